// The client made from the token files, and the credentials page.
#include "AppTestSupport.h"

#include "CredentialsPage.h"
#include "OptionsUnit.h"
#include "TestPostPage.h"
#include "platform/DataProtection.h"
#include "platform/ProtectedTextFile.h"

#include <QPlainTextEdit>
#include <QPushButton>

using namespace tremlark::app;

namespace {

// Writes token files into the test's folder, builds the options form on them and compares the
// resulting client with what the credentials page shows. The files have to be there before the
// form is made, because its construction reads them; later changes count only after a reload. The
// cases run from two good files, through one missing file, to documents that are valid JSON of the
// wrong shape, incomplete, or not JSON.
const QByteArray V1 =
    R"({"consumer_key":"ck","consumer_key_secret":"cks-123","access_token":"at","access_token_secret":"ats-45"})";
// The adjacent literals join into one JSON object, so each piece has to end or begin with the
// comma between two members.
const QByteArray V2 = R"({"client_id":"cid","client_id_secret":"cs","scopes":"tweet.write","redirect_url":"http://x/",)"
                      R"("challenge_method":"S256","refresh_token":"rt-1","bearer_token":"bt-22",)"
                      R"("bearer_token_obtained_at":"2024-03-01T09:05:03+09:00"})";

class CredentialsTest : public apptest::AppTest
{
protected:
    // Gives the full path that the protected writer needs; the plain files go through WriteAppFile
    // with the bare name.
    std::filesystem::path TokenFile(const char* name) const { return FTemp / name; }
};

TEST_F(CredentialsTest, BothFilesMakeTheClientAndFillThePageMasked)
{
    // One file as an earlier program left it (plain), one protected.
    WriteAppFile(QStringLiteral("v1_Tokens.json"), "\xEF\xBB\xBF" + V1);
    platform::WriteProtectedText(TokenFile("v2_Tokens.json"), V2.toStdString());
    TOptionsForm form(StartEngine());
    ASSERT_NE(form.Client(), nullptr);
    EXPECT_EQ(form.Client()->v1_ConsumerKey, "ck");
    EXPECT_EQ(form.Client()->v2_BearerToken, "bt-22");
    const TCredentialsPage* page = form.CredentialsPage();
    // Secrets are masked with one star per character, so "cks-123" gives seven and "cs" two, while
    // the two keys, the client id and the date are shown as they are.
    const std::vector<std::pair<const char*, const char*>> shown{{"consumer key", "ck"},
                                                                 {"consumer key secret", "*******"},
                                                                 {"access token", "at"},
                                                                 {"access token secret", "******"},
                                                                 {"client id", "cid"},
                                                                 {"client id secret", "**"},
                                                                 {"refresh token", "****"},
                                                                 {"bearer token", "*****"},
                                                                 {"last refresh date", "2024-03-01T09:05:03+09:00"}};
    for (const auto& [label, text] : shown)
        EXPECT_EQ(page->FieldText(QString::fromLatin1(label)), QString::fromLatin1(text)) << label;
    EXPECT_TRUE(InfoLog().contains(QStringLiteral("TZozIdazoQuueCtrl.Create:Wrenpost2 Created")));
}

TEST_F(CredentialsTest, OneFileAloneMakesNoClientAndPostDoesNothing)
{
    WriteAppFile(QStringLiteral("v1_Tokens.json"), V1);
    TOptionsForm form(StartEngine());
    EXPECT_EQ(form.Client(), nullptr);
    // The file does hold a consumer key, but the page is filled from the client, and without the
    // second file there is none.
    EXPECT_EQ(form.CredentialsPage()->FieldText(QStringLiteral("consumer key")), QString());
    form.TestPostPage()->TextBox()->setPlainText(QStringLiteral("hello"));
    form.TestPostPage()->PostButton()->click();
    EXPECT_FALSE(wrenpost::IsPosting);
    EXPECT_TRUE(InfoLog().isEmpty());
}

TEST_F(CredentialsTest, PartialDocumentsAndAnArrayDocument)
{
    WriteAppFile(QStringLiteral("v1_Tokens.json"), R"(["not", "an object"])");
    WriteAppFile(QStringLiteral("v2_Tokens.json"), R"({"client_id":"only"})");
    TOptionsForm form(StartEngine());
    // A client needs both files to exist, not to be usable: the array in the first one still
    // leaves an object behind, only an empty one.
    ASSERT_NE(form.Client(), nullptr);
    // The failed first document skips the rest of the set-up: no OAuth 2.0 tokens, one line.
    EXPECT_EQ(form.Client()->v2_ClientID, "");
    EXPECT_EQ(form.CredentialsPage()->FieldText(QStringLiteral("client id")), QString());
    EXPECT_EQ(ErrorLog(), QStringList{QStringLiteral("TOptionsForm.FormCreate:Invalid class typecast")});
    // This line belongs to a set-up that ran to its end, so it is missing although the client
    // exists.
    EXPECT_FALSE(InfoLog().contains(QStringLiteral("TZozIdazoQuueCtrl.Create:Wrenpost2 Created")));

    // The documents read again once the first is whole: the page shows what the partial one holds,
    // and keeps it when the next one is no JSON at all.
    WriteAppFile(QStringLiteral("v1_Tokens.json"), V1);
    form.XAccount().ReloadClient();
    EXPECT_EQ(form.CredentialsPage()->FieldText(QStringLiteral("consumer key")), QStringLiteral("ck"));
    EXPECT_EQ(form.CredentialsPage()->FieldText(QStringLiteral("client id")), QStringLiteral("only"));
    // A member the document lacks leaves its field empty and does not spoil the others.
    EXPECT_EQ(form.CredentialsPage()->FieldText(QStringLiteral("bearer token")), QString());
    WriteAppFile(QStringLiteral("v2_Tokens.json"), "no json at all");
    form.XAccount().ReloadClient();
    EXPECT_EQ(form.CredentialsPage()->FieldText(QStringLiteral("client id")), QStringLiteral("only"));
}

} // namespace
