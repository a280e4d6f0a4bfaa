#pragma once

#include "demo/CallableTable.h"
#include "demo/GateBrowser.h"
#include "demo/TextMessageBroadcast.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quillbench {

using TResultProc = std::function<void(const QString& returned)>;
using TGateClock = std::function<std::chrono::steady_clock::time_point()>;

// Lets page scripts call the receiver's operations by navigating to "scheme:Name(args)" and lets
// the host run a script whose answer comes back as "scheme:return=value". Decoded calls travel
// through the text-message broadcast tagged with "_" + tag, so several gates can share a process.
// Create and use the gate on the user-interface thread; calls are performed there.
class TSimpleGate
{
public:
    TSimpleGate(const IGateReceiver& Receiver, IGateBrowser* WebBrowser, const QString& Scheme, int32_t Tag,
                TGateClock Clock = std::chrono::steady_clock::now);
    ~TSimpleGate();
    TSimpleGate(const TSimpleGate&) = delete;
    TSimpleGate& operator=(const TSimpleGate&) = delete;

    // Replaces any pending answer callback and asks the browser to run the script.
    void CallScript(const QString& Script, TResultProc ResultProc);
    bool Loaded() const { return FScriptLoaded.load(); }
    // Calls still being parsed or waiting for the user-interface thread.
    int RunningCalls() const;

private:
    struct TShared;

    // The call text of a call URL; none for other addresses and for repeats within 2 seconds.
    std::optional<QString> CheckCallUrl(const QString& url);
    void ShouldStartLoad(const QString& url);
    void MessageListener(const QString& text);
    void CallEvent(const QString& text);

    IGateBrowser* FWebBrowser;
    QString FScheme;
    QString FTagSuffix;
    TGateClock FClock;
    TResultProc FResultProc;
    std::optional<std::chrono::steady_clock::time_point> FLastReturnTime;
    QString FLastReturnString;
    std::atomic<bool> FScriptLoaded{false};
    std::shared_ptr<TShared> FShared;
    // The browser's handler holds only a weak reference, so a browser that outlives the gate calls nothing.
    std::shared_ptr<int> FHandlerToken;
    // Last member: unsubscribed first on destruction, before anything the listener uses goes away.
    TTextMessageBroadcast::TSubscription FSubscription;
};

} // namespace quillbench
