// The receiver's messages over the real peer socket, handled by the main window.
#include "AppTestSupport.h"

#include "ConditionsPage.h"
#include "MainUnit.h"
#include "OptionsUnit.h"
#include "RunDir.h"
#include "platform/PeerMessageSender.h"
#include "quake/SendConditions.h"
#include "quake/link/PeerMessages.h"
#include "quake/link/ProgramNames.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

using namespace tremlark;
using namespace tremlark::app;
namespace msg = tremlark::peer_message;

namespace {

// The records the engine took, in the order its journal took them.
QStringList TakenRecords(const QByteArray& journal)
{
    QStringList records;
    for (const QByteArray& line : journal.split('\n')) {
        const QJsonObject step = QJsonDocument::fromJson(line).object();
        if (step.contains(QStringLiteral("taken")))
            records << step.value(QStringLiteral("record")).toString();
    }
    return records;
}

class PeerMessagesTest : public apptest::AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        auto block = std::make_unique<apptest::TestBlock>();
        FBlock = block.get();
        FMain = std::make_unique<TMainForm>(StartEngine(std::move(block), true));
        FOptions = std::make_unique<TOptionsForm>(*FEngine);
        FMain->SetOptionsForm(FOptions.get());
        FEngine->StartListening();
    }
    void TearDown() override
    {
        FMain->SetOptionsForm(nullptr);
        FOptions.reset();
        FMain.reset();
        AppTest::TearDown();
    }
    QStringList Memo() const
    {
        return apptest::Unstamped(FOptions->Memo1()->toPlainText().split(u'\n', Qt::SkipEmptyParts));
    }
    QStringList Taken() const { return TakenRecords(ReadAppFile(QStringLiteral("TremlarkJournal.jsonl"))); }
    // Sends the messages, then a final SHOW whose memo line says all before it were handled.
    void SendAndWait(const std::vector<std::array<std::uint64_t, 3>>& messages)
    {
        const qsizetype shows = Memo().count(QStringLiteral("Show"));
        for (const auto& [m, w, l] : messages)
            FSender.Send(static_cast<std::uint32_t>(m), w, l);
        FSender.Send(msg::Show, 0, 0);
        ASSERT_TRUE(RunUntil([&] { return Memo().count(QStringLiteral("Show")) > shows; }));
    }

    platform::TPeerMessageSender FSender{tremlark::PeerChannel()};
    apptest::TestBlock* FBlock = nullptr;
    std::unique_ptr<TMainForm> FMain;
    std::unique_ptr<TOptionsForm> FOptions;
};

TEST_F(PeerMessagesTest, AreaCodeIsTakenOnlyBelow1000)
{
    SendAndWait({{msg::AreaCode, 999, 0}, {msg::AreaCode, 1000, 0}, {msg::AreaCode, 0xFFFFFFFFu, 0}});
    EXPECT_EQ(FMain->CurrentAreaCode(), 999);
    EXPECT_EQ(FOptions->Settings().CurrentAreaCode, 999);
    EXPECT_EQ(Memo(), (QStringList{QStringLiteral("AreaCode: 999"), QStringLiteral("Show")}));
    EXPECT_EQ(InfoLog(),
              (QStringList{QStringLiteral("From Seismoor:AreaCode Received"), QStringLiteral("From Seismoor:Show")}));
    EXPECT_TRUE(FOptions->isVisible());
}

TEST_F(PeerMessagesTest, ConditionsFollowTheBitLayout)
{
    SendAndWait({{msg::Conditions, 10 | (7u << 16), 2}});
    const TPopupCondition taken = FOptions->Engine().Conditions().SeismoorCondition();
    EXPECT_EQ(taken.Mag, 10);
    EXPECT_EQ(taken.Shindo, 7);
    EXPECT_TRUE(taken.MagEnabled);
    EXPECT_FALSE(taken.Keiho);
    EXPECT_FALSE(taken.ShindoEnabled);
    // The receiver's set is in force by default, so the page shows it, and only it.
    TConditionsPage* page = FOptions->ConditionsPage();
    EXPECT_EQ(page->MagValue()->text(), QStringLiteral("5.0"));
    EXPECT_EQ(page->ShindoValue()->text(), QStringLiteral("3.5"));
    EXPECT_TRUE(page->MagBox()->isChecked());
    EXPECT_FALSE(page->ShindoBox()->isChecked());
    EXPECT_FALSE(page->ConditionGroup()->isEnabled());
    EXPECT_EQ(Memo().front(), QStringLiteral("Popup Conditions Received"));
    EXPECT_TRUE(FOptions->Memo1()->toPlainText().startsWith(QStringLiteral("Popup Conditions Received")));

    SendAndWait({{msg::Conditions, 3 | (12u << 16), 5}});
    EXPECT_EQ(FOptions->Engine().Conditions().SeismoorCondition(), (TPopupCondition{true, 3, 12, false, true}));
    EXPECT_EQ(InfoLog(), (QStringList{QStringLiteral("From Seismoor:Show"), QStringLiteral("From Seismoor:Show")}));
}

TEST_F(PeerMessagesTest, DataQueuesEveryNewTextOnceAndFatInitStartsOver)
{
    ASSERT_TRUE(FBlock->Enabled());
    ASSERT_TRUE(FBlock->Add(QStringLiteral("5,first")));
    ASSERT_TRUE(FBlock->Add(QStringLiteral("5,second")));
    SendAndWait({{msg::Data, 0, 0}, {msg::Data, 0, 0}});
    EXPECT_EQ(FMain->MMF_Count(), 2);
    EXPECT_EQ(Taken(), (QStringList{QStringLiteral("5,first"), QStringLiteral("5,second")}));

    FBlock->Clear();
    SendAndWait({{msg::FatInit, 0, 0}});
    EXPECT_EQ(FMain->MMF_Count(), 0);
    ASSERT_TRUE(FBlock->Add(QStringLiteral("5,third")));
    ASSERT_TRUE(FBlock->Add(QStringLiteral("5,fourth")));
    ASSERT_TRUE(FBlock->Add(QStringLiteral("5,fifth")));
    SendAndWait({{msg::Data, 0, 0}});
    EXPECT_EQ(FMain->MMF_Count(), 3);
    EXPECT_EQ(Taken(), (QStringList{QStringLiteral("5,first"), QStringLiteral("5,second"), QStringLiteral("5,third"),
                                    QStringLiteral("5,fourth"), QStringLiteral("5,fifth")}));
    EXPECT_EQ(Memo(), (QStringList{QStringLiteral("Received"), QStringLiteral("Received"), QStringLiteral("Show"),
                                   QStringLiteral("Init"), QStringLiteral("Show"), QStringLiteral("Received"),
                                   QStringLiteral("Show")}));
    EXPECT_TRUE(InfoLog().contains(QStringLiteral("From Seismoor:Fat Initialized")));
    EXPECT_EQ(InfoLog().count(QStringLiteral("From Seismoor:Data Received")), 3);
}

TEST_F(PeerMessagesTest, UnknownNumbersAndBadLinesChangeNothing)
{
    SendAndWait({{0x0442, 1, 1}, {1, 2, 3}});
    const std::string path = (platform::RunDir(tremlark::RunDirPrefix) / "TremlarkForSeismoor").string();
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const char lines[] = "not a message\n1089 999\n1089 999 0\n";
    ASSERT_EQ(write(fd, lines, sizeof(lines) - 1), static_cast<ssize_t>(sizeof(lines) - 1));
    close(fd);
    ASSERT_TRUE(RunUntil([&] { return FMain->CurrentAreaCode() == 999; }));
    EXPECT_GE(ErrorLog().filter(QStringLiteral("TMainForm.PeerMessage:")).size(), 2);
    EXPECT_EQ(Memo(), (QStringList{QStringLiteral("Show"), QStringLiteral("AreaCode: 999")}));
}

TEST_F(PeerMessagesTest, CloseMessageClosesTheMainWindow)
{
    int closed = 0;
    QObject::connect(FMain.get(), &TMainForm::Closed, [&closed] { ++closed; });
    FSender.Send(msg::Close, 0, 0);
    ASSERT_TRUE(RunUntil([&] { return closed == 1; }));
    EXPECT_EQ(Memo(), QStringList{QStringLiteral("Close")});
    EXPECT_EQ(InfoLog(), QStringList{QStringLiteral("From Seismoor:Close")});
    EXPECT_TRUE(wrenpost::Terminating);

    // Another close, by message or by "終了", is logged but ends nothing more: a second end
    // request would cut short the teardown's wait for a post in flight.
    SendAndWait({{msg::Close, 0, 0}});
    FMain->PopupMenu()->actions().at(2)->trigger();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(Memo(), (QStringList{QStringLiteral("Close"), QStringLiteral("Close"), QStringLiteral("Show")}));
}

// A receiver that restarts without its reset message: the program reads its new list from the
// start, whether the new receiver made the block anew or emptied the table of the same one.
class ReceiverRestartTest : public apptest::AppTest
{
protected:
    // The receiver's side of the block the engine opens by name (the test's own name).
    class ReceiverBlock : public TMMFileStringList
    {
    public:
        ReceiverBlock() : TMMFileStringList(true, qEnvironmentVariable("TREMLARK_SHARED_BLOCK")) {}
    };

    void SetUp() override
    {
        AppTest::SetUp();
        FReceiver = std::make_unique<ReceiverBlock>();
        FEngine = std::make_unique<TTremlarkEngine>(nullptr, true);
        FEngine->Start();
        FEngine->StartListening();
    }
    void TearDown() override
    {
        AppTest::TearDown();
        FReceiver.reset();
    }
    // Adds the texts, sends the data message and waits until `queued` records were taken.
    void Hand(const QStringList& texts, int queued)
    {
        for (const QString& text : texts)
            ASSERT_TRUE(FReceiver->Add(text)) << text.toStdString();
        FSender.Send(msg::Data, 0, 0);
        ASSERT_TRUE(RunUntil([&] { return Queued().size() >= queued; }))
            << "queued " << Queued().size() << " of " << queued;
    }
    // The records taken, in the order the journal took them.
    QStringList Queued() const { return TakenRecords(ReadAppFile(QStringLiteral("TremlarkJournal.jsonl"))); }
    int RestartLines() const
    {
        return static_cast<int>(InfoLog().filter(QStringLiteral("The receiver started again")).size());
    }

    platform::TPeerMessageSender FSender{tremlark::PeerChannel()};
    std::unique_ptr<ReceiverBlock> FReceiver;
};

TEST_F(ReceiverRestartTest, ABlockMadeAnewIsReadFromItsStart)
{
    Hand({QStringLiteral("5,a"), QStringLiteral("5,b")}, 2);
    // The old receiver ends (its block goes with it) and a new one makes the block again, with more
    // texts than the old list had, so that only the new object tells it apart.
    FReceiver.reset();
    FReceiver = std::make_unique<ReceiverBlock>();
    Hand({QStringLiteral("5,c"), QStringLiteral("5,d"), QStringLiteral("5,e")}, 5);
    Hand({QStringLiteral("5,f")}, 6);
    EXPECT_EQ(Queued(), (QStringList{QStringLiteral("5,a"), QStringLiteral("5,b"), QStringLiteral("5,c"),
                                     QStringLiteral("5,d"), QStringLiteral("5,e"), QStringLiteral("5,f")}));
    EXPECT_EQ(RestartLines(), 1);
}

TEST_F(ReceiverRestartTest, AListStartedAgainInTheSameBlockIsReadFromItsStart)
{
    Hand({QStringLiteral("5,a"), QStringLiteral("5,b")}, 2);
    // Shorter than what was read.
    FReceiver->Clear();
    Hand({QStringLiteral("5,c")}, 3);
    // As long as what was read, but other texts.
    FReceiver->Clear();
    Hand({QStringLiteral("5,d"), QStringLiteral("5,e"), QStringLiteral("5,f")}, 6);
    Hand({QStringLiteral("5,g")}, 7);
    EXPECT_EQ(Queued(),
              (QStringList{QStringLiteral("5,a"), QStringLiteral("5,b"), QStringLiteral("5,c"), QStringLiteral("5,d"),
                           QStringLiteral("5,e"), QStringLiteral("5,f"), QStringLiteral("5,g")}));
    EXPECT_EQ(RestartLines(), 2);
}

// With no feed yet, the receiver's reports are remembered all the same: a feed switched on later
// (whose history may bring them again) does not post them twice.
TEST_F(ReceiverRestartTest, TheReceiversReportsAreRememberedForAFeedSwitchedOnLater)
{
    Hand({QStringLiteral("0,20140413181612,7,1,20140413181702,20140413224802,20140413224902,福島県沖,289,"
                         "37.30N 141.20E,5.1,60,1.8,3,80.5,153.2,0,123456789,正常,,98")},
         1);
    tremlark::TRecordJournal journal;
    journal.Open(AppFile(QStringLiteral("TremlarkJournal.jsonl")));
    tremlark::TReportGate gate;
    gate.Restore(journal.SeenReports());
    EXPECT_EQ(gate.Offer({QStringLiteral("20140413181612"), 7, QStringLiteral("0"), QStringLiteral("P2P"), 0}),
              tremlark::TReportGate::TVerdict::Duplicate);
}

TEST_F(ReceiverRestartTest, ADataMessageLateBeforeTheResetTakesNothingTwice)
{
    Hand({QStringLiteral("5,a"), QStringLiteral("5,b")}, 2);
    // The receiver emptied its list, said so and wrote anew; its data message of before the reset
    // is handled only now, and finds the new list already.
    FReceiver->Clear();
    ASSERT_TRUE(FReceiver->Add(QStringLiteral("5,c")));
    FSender.Send(msg::Data, 0, 0);
    FSender.Send(msg::FatInit, 0, 0);
    FSender.Send(msg::Data, 0, 0);
    ASSERT_TRUE(RunUntil([&] { return InfoLog().count(QStringLiteral("From Seismoor:Data Received")) == 3; }));
    Hand({QStringLiteral("5,d")}, 4);
    EXPECT_EQ(Queued(), (QStringList{QStringLiteral("5,a"), QStringLiteral("5,b"), QStringLiteral("5,c"),
                                     QStringLiteral("5,d")}));
}

} // namespace
