// The main window's pages as classes of their own: each tab shows its page, and each
// authentication page carries every member of its token document to its field and back.
#include "QuillbenchTestSupport.h"

#include "Api11Page.h"
#include "Api20Page.h"
#include "QuillbenchProgram.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>

#include <iterator>
#include <vector>

using namespace quillbench::app;

namespace quillbenchtest {
namespace {

class PagesTest : public QuillbenchTest
{
};

// A document member, the field that shows it (none: radio buttons show it), and the value the case gives it.
struct TMember
{
    const char* Key;
    const char* Field;
    const char* Value;
};

// The compact document of the members in their order, as the pages write it ("/" written "\/").
QString Document(const std::vector<TMember>& members)
{
    QStringList parts;
    for (const TMember& member : members)
        parts << QStringLiteral("\"%1\":\"%2\"")
                     .arg(QLatin1String(member.Key),
                          QString::fromLatin1(member.Value).replace(u'/', QStringLiteral("\\/")));
    return u'{' + parts.join(u',') + u'}';
}

void ExpectFields(const QWidget& page, const std::vector<TMember>& members)
{
    for (const TMember& member : members) {
        if (!member.Field)
            continue;
        const auto* edit = page.findChild<QLineEdit*>(QString::fromLatin1(member.Field));
        ASSERT_NE(edit, nullptr) << member.Field;
        EXPECT_EQ(edit->text(), QString::fromLatin1(member.Value)) << member.Key << " in " << member.Field;
    }
}

TEST_F(PagesTest, EachTabShowsItsOwnPage)
{
    StartProgram();
    const struct
    {
        const char* Caption;
        const char* Shown;
    } tabs[] = {{"Set tokens", "Button13"},
                {"API 1.1 authentication", "Button1"},
                {"API 2.0 authentication", "Button3"},
                {"Tools", "Button10"}};
    auto* tabControl = Control<QTabWidget>("TabControl1");
    ASSERT_EQ(tabControl->count(), static_cast<int>(std::size(tabs)));
    for (int index = 0; index < tabControl->count(); ++index) {
        SelectTab(index);
        EXPECT_EQ(tabControl->tabText(index), QString::fromLatin1(tabs[index].Caption));
        for (int other = 0; other < tabControl->count(); ++other)
            EXPECT_EQ(Control<QAbstractButton>(tabs[other].Shown)->isVisible(), other == index)
                << tabs[other].Shown << " with tab " << index;
    }
}

TEST_F(PagesTest, TheApi11PageCarriesEveryMemberOfItsDocumentBothWays)
{
    const std::vector<TMember> members = {{"consumer_key", "Edit1", "ck"},
                                          {"consumer_key_secret", "Edit2", "cks"},
                                          {"bearer_token", "Edit15", "bt"},
                                          {"access_token", "Edit3", "at"},
                                          {"access_token_secret", "Edit4", "ats"}};
    TApi11Page page;
    page.JsonToTokens(Document(members));
    ExpectFields(page, members);
    EXPECT_EQ(page.TokensToJson(), Document(members));
    EXPECT_TRUE(page.Authorized());

    // A text that is no JSON object changes nothing; a document without the user's tokens is not authorised.
    page.JsonToTokens(QStringLiteral("[\"ck2\"]"));
    ExpectFields(page, members);
    page.JsonToTokens(QStringLiteral("{\"access_token\":\"\"}"));
    EXPECT_FALSE(page.Authorized());
    EXPECT_EQ(page.findChild<QLineEdit*>(QStringLiteral("Edit2"))->text(), QStringLiteral("cks"));
}

TEST_F(PagesTest, TheApi20PageCarriesEveryMemberOfItsDocumentBothWays)
{
    for (const char* method : {"S256", "plain"}) {
        const std::vector<TMember> members = {{"client_id", "Edit8", "cid"},
                                              {"client_id_secret", "Edit7", "cs"},
                                              {"scopes", "Edit6", "tweet.read users.read"},
                                              {"redirect_url", "Edit5", "https://127.0.0.1/home"},
                                              {"challenge_method", nullptr, method},
                                              {"refresh_token", "Edit13", "rt"},
                                              {"bearer_token", "Edit12", "bt"},
                                              {"bearer_token_obtained_at", "Edit11", "2024-05-06T07:08:09.000"}};
        TApi20Page page;
        page.JsonToTokens(Document(members));
        ExpectFields(page, members);
        EXPECT_EQ(page.findChild<QRadioButton*>(QStringLiteral("RadioButton2"))->isChecked(),
                  QLatin1String(method) == QLatin1String("S256"))
            << method;
        EXPECT_EQ(page.TokensToJson(), Document(members));
        EXPECT_TRUE(page.Authorized()) << method;
    }
}

} // namespace
} // namespace quillbenchtest
