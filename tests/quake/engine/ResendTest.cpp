// A post that the service made and then dropped the connection on before its answer, which
// libcurl sent again by itself on a new connection: each network ends with the post once, and the
// log says what was done about the second sending.
#include "NetworkFixture.h"
#include "quake/SendConditions.h"
#include "quake/engine/PostFanOut.h"
#include "quake/engine/XAccount.h"
#include "quake/engine/XDestination.h"

#include <cctype>
#include <ostream>
#include <set>

using namespace tremlark;

namespace {

struct TResendCase
{
    const char* Name;
    QString Network;    // "X", "Misskey" or "Bluesky"
    std::string Path;   // where its post is made
    bool SentBefore;    // the journal says an earlier run sent the report: looked for before it goes
    QString SecondLine; // part of the network's line on the second report (X's: of the service's answers)
};

void PrintTo(const TResendCase& c, std::ostream* out)
{
    *out << c.Name;
}

// One network wired as the engine wires it, behind a fan-out that threads an earthquake's reports.
class ResendTest : public nettest::NetworkFixture, public ::testing::WithParamInterface<TResendCase>
{
protected:
    void TearDown() override
    {
        FFanOut.SetDestinations({});
        FMisskey.reset();
        FBluesky.reset();
        FX.reset();
        FAccount.Close();
        NetworkFixture::TearDown();
    }

    IDestination* Make()
    {
        const QString network = GetParam().Network;
        if (network == QStringLiteral("Misskey"))
            return (FMisskey = Misskey()).get();
        if (network == QStringLiteral("Bluesky"))
            return (FBluesky = Bluesky()).get();
        AuthorizeIntoAppDir();
        FAccount.CreateClient();
        FX = std::make_unique<TXDestination>(FAccount, TXRules{false, {}}, TThreadRules{true, false}, nullptr);
        return FX.get();
    }
    QStringList PostedLines() const { return NetworkFixture::PostedLines(GetParam().Network); }
    std::vector<std::string> Texts() const { return NetworkFixture::Texts(GetParam().Network); }
    void Offer(const QString& record) { FFanOut.Offer(record, 0, 0, std::chrono::steady_clock::now()); }

    TPostSettings FSettings;
    TSendConditions FConditions;
    TPostFanOut FFanOut{FSettings, FConditions};
    TXAccount FAccount;
    std::unique_ptr<TXDestination> FX;
    std::unique_ptr<TMisskeyDestination> FMisskey;
    std::unique_ptr<TBlueskyDestination> FBluesky;
};

// The first report leaves a kept connection; the second is made, its answer dropped, and sent
// again by libcurl on a new connection; the third follows it.
TEST_P(ResendTest, APostTheServiceMadeBeforeDroppingItsAnswerIsThereOnceAndSaidSo)
{
    const TResendCase& c = GetParam();
    FSettings.ReplyThread = true;
    IDestination* destination = Make();
    ASSERT_NE(destination, nullptr);
    FFanOut.SetDestinations({destination});
    Offer(Report(1));
    ASSERT_TRUE(RunUntil([&] { return PostedLines().size() == 1; })) << Joined(Errors());

    FServer->InjectFault(c.Path, {emulator::TFault::Kind::MadeThenReset, 503, 0, 1, {}});
    if (c.SentBefore) {
        // As the journal hands over a report an earlier run sent: again exactly as it went.
        TDestinationPost post = Post(QStringLiteral("an earlier run's 第2報"), QStringLiteral("第2報 前回の実行"));
        post.SentBefore = TSentTweet{post.Text, {}, {}, {}};
        destination->Offer(std::move(post));
    } else {
        Offer(Report(2));
    }
    ASSERT_TRUE(RunUntil([&] { return PostedLines().size() == 2; })) << Joined(Errors());
    Offer(Report(3));
    ASSERT_TRUE(RunUntil([&] { return PostedLines().size() == 3; })) << Joined(Errors());
    destination->Close(false);

    const std::vector<std::string> texts = Texts();
    EXPECT_EQ(texts.size(), 3u) << Joined(InfoLines(c.Network));
    EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()).size(), texts.size()) << "each once";
    EXPECT_EQ(Requests(c.Path).size(), 4u) << "the second report's post went twice, by libcurl alone";
    // X's lines do not name the report: its answers say what counted.
    const QStringList aboutSecond =
        c.Network == QStringLiteral("X") ? Results() : InfoLines(c.Network).filter(QStringLiteral("第2報"));
    EXPECT_EQ(aboutSecond.filter(c.SecondLine).size(), 1) << Joined(aboutSecond);
    // Taken on its first attempt: no attempt was sent again, and nothing is an error.
    EXPECT_TRUE(InfoLines(QStringLiteral("TWrenpost2.PostTweet")).isEmpty())
        << Joined(InfoLines(QStringLiteral("TWrenpost2.PostTweet")));
    EXPECT_TRUE(Errors().isEmpty()) << Joined(Errors());

    if (c.Network == QStringLiteral("Misskey")) {
        const auto notes = FServer->MisskeyNotes();
        ASSERT_EQ(notes.size(), 3u);
        ASSERT_EQ(Requests("/api/notes/delete").size(), 1u);
        for (const auto& note : notes)
            EXPECT_EQ(Requests("/api/notes/delete")[0].Body.find(note.Id), std::string::npos) << "a note kept";
        // The third report answers the note kept, not the copy deleted.
        if (!c.SentBefore) {
            EXPECT_EQ(notes[2].ReplyId, notes[1].Id);
        }
    }
    if (c.Network == QStringLiteral("Bluesky") && !c.SentBefore) {
        const auto posts = FServer->BlueskyPosts();
        ASSERT_EQ(posts.size(), 3u);
        ASSERT_TRUE(posts[2].ReplyParent);
        EXPECT_EQ(*posts[2].ReplyParent, posts[1].Ref);
    }
}

const TResendCase Cases[] = {
    {"X", QStringLiteral("X"), nettest::TweetPath, false, QStringLiteral("duplicate content")},
    {"X after a restart", QStringLiteral("X"), nettest::TweetPath, true, QStringLiteral("duplicate content")},
    {"Misskey", QStringLiteral("Misskey"), nettest::NotePath, false,
     QStringLiteral(" 第2報 that the server made when the connection dropped")},
    {"Misskey after a restart", QStringLiteral("Misskey"), nettest::NotePath, true,
     QStringLiteral(", a second copy of an earlier run's 第2報 that the server made when the connection dropped")},
    {"Bluesky", QStringLiteral("Bluesky"), nettest::BlueskyPostPath, false,
     QStringLiteral("found among the account's posts")},
    {"Bluesky after a restart", QStringLiteral("Bluesky"), nettest::BlueskyPostPath, true,
     QStringLiteral("found among the account's posts")},
};

INSTANTIATE_TEST_SUITE_P(EveryNetwork, ResendTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TResendCase>& info) {
                             std::string name = info.param.Name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace
