/*
 * Drives TSimpleGate from a navigation in a fake browser to the operation run on a fake receiver.
 * The gate stops a call URL, decodes it and broadcasts the text with its tag appended; the gate
 * with that tag picks it up, parses it against the receiver's table and has a worker hand the call
 * to the Qt event loop. Calls therefore arrive only while the test pumps events, which Settle
 * does, whereas cancelling and the loaded flag can be checked at once. Time comes from a clock the
 * tests set themselves.
 */
#include "demo/SimpleGateUnit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace quillbench;

namespace {

using namespace std::chrono_literals;

// The gate hands calls to the thread of a Qt event loop; the tests' main thread plays that part.
void EnsureApplication()
{
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // have to be static.
    static int argc = 1;
    static char name[] = "demo_tests";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object per process, so later tests reuse the first. The thread
    // that creates it is the one calls are expected on.
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// A browser control reduced to what the gate uses: navigations are offered to the handler and
// count as cancelled when the handler stops them.
class TestBrowser : public IGateBrowser
{
public:
    void SetShouldStartLoadHandler(TNavigationHandler handler) override { FHandler = std::move(handler); }
    void Stop() override { FStopped = true; }
    // Scripts are recorded, not run; a test plays the page's answer by navigating to a return URL.
    void EvaluateScript(const QString& script) override { Scripts.push_back(script); }

    // True when the navigation was cancelled.
    bool Navigate(const QString& url)
    {
        // Clears the result of the previous navigation, so the return value tells whether the
        // handler called Stop during this one.
        FStopped = false;
        if (FHandler)
            FHandler(url);
        return FStopped;
    }

    std::vector<QString> Scripts;

private:
    TNavigationHandler FHandler;
    bool FStopped = false;
};

class TestReceiver : public IGateReceiver
{
public:
    // The operations capture this, so the receiver has to outlive any gate that may still run
    // them. "Fail" throws without recording anything.
    TCallableTable CallableTable() const override
    {
        return {
            {"VideoMetaData", {TParamKind::Text}, [this](const auto& args) { Record("VideoMetaData", args); }},
            {"Ping", {}, [this](const auto& args) { Record("Ping", args); }},
            {"Fail", {}, [](const auto&) { throw std::runtime_error("failing operation"); }},
        };
    }

    struct Call
    {
        QString name;
        std::vector<TCallArg> args;
        QThread* thread;
    };
    // Mutable because the table, and with it the recording, is made in const methods.
    mutable std::vector<Call> Calls;

private:
    // Appends without a lock, which relies on the operations running on a single thread; the
    // thread is stored so that a test can check it.
    void Record(const QString& name, const std::vector<TCallArg>& args) const
    {
        Calls.push_back({name, args, QThread::currentThread()});
    }
};

class SimpleGateTest : public ::testing::Test
{
protected:
    void SetUp() override { EnsureApplication(); }

    // Runs the event loop until the gate's call workers are done; the deadline only guards a hang.
    static void Settle(const TSimpleGate& gate)
    {
        QDeadlineTimer guard(10s);
        // Workers need this thread's event loop to finish a call, so merely sleeping here would
        // hang until the deadline.
        while (gate.RunningCalls() > 0 && !guard.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // One more pass handles events that were posted just before the count reached zero.
        QCoreApplication::processEvents();
        // A fatal failure leaves only this helper; the calling test carries on.
        ASSERT_EQ(gate.RunningCalls(), 0);
    }

    std::vector<QString> CallNames(const TestReceiver& receiver) const
    {
        std::vector<QString> names;
        for (const auto& call : receiver.Calls)
            names.push_back(call.name);
        return names;
    }

    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point(100s);
    // Reads now at each call, so a test moves the gate's time by assigning to that member.
    TGateClock clock = [this] { return now; };
    // Browser and receiver belong to the fixture and the gates are locals of the test bodies, so a
    // gate is gone before the objects it refers to.
    TestBrowser browser;
    TestReceiver receiver;
};

// The scheme must open the address and be followed directly by the colon: it does not count inside
// a path, and "korvexx" is a different scheme.
TEST_F(SimpleGateTest, OrdinaryAddressesPassUntouched)
{
    TSimpleGate gate(receiver, &browser, "korvex", 0, clock);
    std::vector<QString> broadcast;
    // Declared after the vector its callback fills, and so destroyed before it.
    auto listener = TextMessageBroadcast().Subscribe([&](const QString& text) { broadcast.push_back(text); });

    EXPECT_FALSE(browser.Navigate("https://example.com/korvex:Ping()"));
    EXPECT_FALSE(browser.Navigate("korvexx:Ping()"));
    Settle(gate);
    EXPECT_TRUE(broadcast.empty());
    EXPECT_TRUE(receiver.Calls.empty());
}

TEST_F(SimpleGateTest, CallUrlIsCancelledAndPerformedOnTheUserInterfaceThread)
{
    TSimpleGate gate(receiver, &browser, "korvex", 0, clock);
    std::vector<QString> broadcast;
    auto listener = TextMessageBroadcast().Subscribe([&](const QString& text) { broadcast.push_back(text); });

    EXPECT_TRUE(browser.Navigate("korvex:VideoMetaData(12.345_1280_720)"));
    Settle(gate);
    // The trailing "_0" is the gate's tag. The argument has underscores of its own and must come
    // through whole, so just the last part may be cut off.
    EXPECT_EQ(broadcast, (std::vector<QString>{"VideoMetaData(12.345_1280_720)_0"}));
    ASSERT_EQ(receiver.Calls.size(), 1u);
    EXPECT_EQ(receiver.Calls[0].args, (std::vector<TCallArg>{QString("12.345_1280_720")}));
    EXPECT_EQ(receiver.Calls[0].thread, QCoreApplication::instance()->thread());
}

// "%6Borvex" is recognised because decoding comes before the scheme is compared.
TEST_F(SimpleGateTest, SchemeAndNameMatchIgnoringCaseAndEscapesAreDecoded)
{
    TSimpleGate gate(receiver, &browser, "KorVex", 0, clock);
    // One at a time: calls in quick succession may reach the receiver in any order.
    for (const char* url : {"KORVEX:ping", "korvex:videometadata(%27caf%C3%A9%27)", "%6Borvex:VideoMetaData(%u3042)"}) {
        EXPECT_TRUE(browser.Navigate(url)) << url;
        Settle(gate);
    }
    ASSERT_EQ(CallNames(receiver), (std::vector<QString>{"Ping", "VideoMetaData", "VideoMetaData"}));
    EXPECT_EQ(receiver.Calls[1].args, (std::vector<TCallArg>{QStringLiteral("caf\u00E9")}));
    EXPECT_EQ(receiver.Calls[2].args, (std::vector<TCallArg>{QStringLiteral("\u3042")}));
}

// The window runs from the last accepted call, and a repeat exactly two seconds later passes: 1999
// ms is refused and 2000 ms accepted, although a refused repeat lies in between. Only the latest
// text is remembered, so after "Ping();" at 2500 ms the plain "Ping()" passes at 2600 ms.
TEST_F(SimpleGateTest, TheSameCallWithinTwoSecondsIsIgnored)
{
    TSimpleGate gate(receiver, &browser, "korvex", 0, clock);
    const struct
    {
        std::chrono::milliseconds at;
        QString url;
        bool accepted;
    } steps[] = {
        {0ms, "korvex:Ping()", true},    {1000ms, "KORVEX:PING()", false}, {1999ms, "korvex:Ping()", false},
        {2000ms, "korvex:Ping()", true}, {2500ms, "korvex:Ping();", true}, {2600ms, "korvex:Ping()", true},
        {4600ms, "korvex:Ping()", true},
    };
    const auto start = now;
    for (const auto& step : steps) {
        // Each time counts from the start, not from the previous step.
        now = start + step.at;
        // A repeat is neither dispatched nor cancelled.
        EXPECT_EQ(browser.Navigate(step.url), step.accepted) << step.at.count();
    }
    Settle(gate);
    EXPECT_EQ(receiver.Calls.size(), 5u);
}

// One callback can be pending at a time, and an answer uses it up. The second return URL is still
// cancelled but finds no callback, and neither answer is broadcast or treated as a call.
TEST_F(SimpleGateTest, ScriptAnswerReachesItsCallbackOnce)
{
    TSimpleGate gate(receiver, &browser, "korvex", 0, clock);
    std::vector<QString> first;
    std::vector<QString> second;
    gate.CallScript("answer(1)", [&](const QString& value) { first.push_back(value); });
    gate.CallScript("answer(2)", [&](const QString& value) { second.push_back(value); });
    EXPECT_EQ(browser.Scripts, (std::vector<QString>{"answer(1)", "answer(2)"}));

    std::vector<QString> broadcast;
    auto listener = TextMessageBroadcast().Subscribe([&](const QString& text) { broadcast.push_back(text); });
    EXPECT_TRUE(browser.Navigate("korvex:RETURN=a%2Cb"));
    EXPECT_TRUE(browser.Navigate("korvex:return=again"));
    Settle(gate);

    EXPECT_TRUE(first.empty()) << "a newer script replaces the pending callback";
    EXPECT_EQ(second, (std::vector<QString>{"a,b"}));
    EXPECT_TRUE(broadcast.empty());
    EXPECT_TRUE(receiver.Calls.empty());
}

// The first announcement is broadcast without its argument, so "ScriptLoaded(video)" becomes
// "ScriptLoaded_3". Once the flag is set, a further one goes out as written, like an ordinary
// call.
TEST_F(SimpleGateTest, FirstScriptLoadedAnnouncementSetsLoadedLaterOnesAreCalls)
{
    TSimpleGate gate(receiver, &browser, "korvex", 3, clock);
    std::vector<QString> broadcast;
    auto listener = TextMessageBroadcast().Subscribe([&](const QString& text) { broadcast.push_back(text); });

    EXPECT_FALSE(gate.Loaded());
    EXPECT_TRUE(browser.Navigate("korvex:ScriptLoaded(video)"));
    EXPECT_TRUE(gate.Loaded());
    EXPECT_TRUE(browser.Navigate("korvex:scriptloaded"));
    Settle(gate);
    EXPECT_EQ(broadcast, (std::vector<QString>{"ScriptLoaded_3", "scriptloaded_3"}));

    // Without a browser the gate still listens to the broadcast, and it ignores case there too.
    TSimpleGate other(receiver, nullptr, "korvex", 4, clock);
    TextMessageBroadcast().Broadcast("SCRIPTLOADED_4");
    EXPECT_TRUE(other.Loaded()) << "an announcement broadcast from elsewhere counts too";
}

// Both gates hear each broadcast and must compare the whole tag, or "_12" could be taken for tag
// 1. Tag 12 ends up with two calls, its own navigation and the broadcast "Ping()_12".
TEST_F(SimpleGateTest, GatesWithTagsOneAndTwelveKeepTheirCallsApart)
{
    TestBrowser otherBrowser;
    TestReceiver otherReceiver;
    TSimpleGate one(receiver, &browser, "korvex", 1, clock);
    TSimpleGate twelve(otherReceiver, &otherBrowser, "korvex", 12, clock);

    browser.Navigate("korvex:VideoMetaData(from_1)");
    otherBrowser.Navigate("korvex:VideoMetaData(from_12)");
    TextMessageBroadcast().Broadcast("Ping()_12");
    TextMessageBroadcast().Broadcast("ScriptLoaded_12");
    Settle(one);
    Settle(twelve);

    ASSERT_EQ(CallNames(receiver), (std::vector<QString>{"VideoMetaData"}));
    EXPECT_EQ(receiver.Calls[0].args, (std::vector<TCallArg>{QString("from_1")}));
    ASSERT_EQ(otherReceiver.Calls.size(), 2u);
    EXPECT_FALSE(one.Loaded());
    EXPECT_TRUE(twelve.Loaded());
}

// The navigation is cancelled before the text is parsed, so a wrong count or an unknown name still
// returns true. The last URL shows that the gate keeps working after an operation has thrown.
TEST_F(SimpleGateTest, BadCallsEndSilentlyAndAFailingOperationIsSwallowed)
{
    TSimpleGate gate(receiver, &browser, "korvex", 0, clock);
    for (const char* url : {"korvex:VideoMetaData(a,b)", "korvex:Unknown()", "korvex:Ping(1)", "korvex:Fail()",
                            "korvex:VideoMetaData(after)"})
        EXPECT_TRUE(browser.Navigate(url)) << url;
    Settle(gate);
    ASSERT_EQ(CallNames(receiver), (std::vector<QString>{"VideoMetaData"}));
    EXPECT_EQ(receiver.Calls[0].args, (std::vector<TCallArg>{QString("after")}));
}

// The browser lives on with its handler slot, so the gate's end has to detach both the handler and
// the broadcast subscription.
TEST_F(SimpleGateTest, BrowserThatOutlivesItsGateNoLongerReachesIt)
{
    {
        TSimpleGate gate(receiver, &browser, "korvex", 0, clock);
    }
    EXPECT_FALSE(browser.Navigate("korvex:Ping()"));
    TextMessageBroadcast().Broadcast("Ping()_0");
    // Settle needs a gate to ask, so the loop is pumped directly to give a leftover call the
    // chance to show up.
    QCoreApplication::processEvents();
    EXPECT_TRUE(receiver.Calls.empty());
}

} // namespace
