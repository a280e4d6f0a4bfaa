/*
 * Turns addresses of a private scheme, which a web page tries to load, into calls of native
 * handlers. An accepted address either answers the pending script or is broadcast with the gate's
 * tag; the gate hears its own broadcast and runs the call. Parsing happens on a detached worker,
 * while the handler runs on the thread that built the gate. Workers co-own a block of state with
 * the gate, so they can finish after it is gone.
 */
#include "demo/SimpleGateUnit.h"

#include "GateCallParser.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <thread>

namespace quillbench {

// What a call worker needs after the gate may be gone: the table, a context object on the
// user-interface thread to hand calls to, and whether the gate still lives.
struct TSimpleGate::TShared
{
    // The context object belongs to the thread that builds the gate and handlers run there, so the
    // gate must be created on the user-interface thread.
    explicit TShared(TCallableTable table) : Table(std::move(table)), Context(new QObject) {}
    ~TShared()
    {
        // The last owner may be a worker, and a QObject should be deleted directly only in its own
        // thread.
        if (QThread::currentThread() == Context->thread())
            delete Context;
        else
            Context->deleteLater();
    }
    TShared(const TShared&) = delete;
    TShared& operator=(const TShared&) = delete;

    const TCallableTable Table;
    QObject* const Context;
    std::atomic<bool> Alive{true};
    std::atomic<int> RunningCalls{0};
};

namespace {
constexpr auto RepeatWindow = std::chrono::seconds(2);
const QString ReturnPrefix = QStringLiteral("return=");
const QString ScriptLoadedText = QStringLiteral("ScriptLoaded");
} // namespace

TSimpleGate::TSimpleGate(const IGateReceiver& Receiver, IGateBrowser* WebBrowser, const QString& Scheme, int32_t Tag,
                         TGateClock Clock)
    : FWebBrowser(WebBrowser), FScheme(Scheme.toLower()), FTagSuffix(QStringLiteral("_") + QString::number(Tag)),
      FClock(std::move(Clock)), FShared(std::make_shared<TShared>(Receiver.CallableTable())),
      FHandlerToken(std::make_shared<int>(0))
{
    // The browser can keep this handler longer than the gate lives; the token expires with the
    // gate, and the handler then does nothing.
    if (FWebBrowser) {
        FWebBrowser->SetShouldStartLoadHandler([this, token = std::weak_ptr<int>(FHandlerToken)](const QString& url) {
            if (token.lock())
                ShouldStartLoad(url);
        });
    }
    FSubscription = TextMessageBroadcast().Subscribe([this](const QString& text) { MessageListener(text); });
}

TSimpleGate::~TSimpleGate()
{
    // A call already queued to the user-interface thread sees this flag and skips its handler.
    FShared->Alive = false;
}

void TSimpleGate::CallScript(const QString& Script, TResultProc ResultProc)
{
    // One callback is kept, so a second script started before the first returns replaces it. It is
    // stored first because the answer may come during the evaluation.
    FResultProc = std::move(ResultProc);
    if (FWebBrowser)
        FWebBrowser->EvaluateScript(Script);
}

int TSimpleGate::RunningCalls() const
{
    return FShared->RunningCalls.load();
}

std::optional<QString> TSimpleGate::CheckCallUrl(const QString& url)
{
    const QString decoded = PercentDecodeCallUrl(url);
    const QString prefix = FScheme + u':';
    if (!decoded.startsWith(prefix, Qt::CaseInsensitive))
        return std::nullopt;
    const auto now = FClock();
    if (FLastReturnTime) {
        // The absolute difference also works when the clock steps back. The same text 1.5 seconds
        // after an accepted one is dropped, at 2 seconds it passes; a dropped repeat does not
        // restart the window.
        const auto elapsed = now > *FLastReturnTime ? now - *FLastReturnTime : *FLastReturnTime - now;
        if (elapsed < RepeatWindow && decoded.compare(FLastReturnString, Qt::CaseInsensitive) == 0)
            return std::nullopt;
    }
    FLastReturnString = decoded;
    FLastReturnTime = now;
    return decoded.mid(prefix.size());
}

void TSimpleGate::ShouldStartLoad(const QString& url)
{
    const std::optional<QString> callText = CheckCallUrl(url);
    if (!callText)
        return;
    if (callText->startsWith(ReturnPrefix, Qt::CaseInsensitive)) {
        // Taken before the call, so a callback that starts another script keeps its new one.
        if (TResultProc pending = std::exchange(FResultProc, nullptr))
            pending(callText->mid(ReturnPrefix.size()));
    } else if (!FScriptLoaded && callText->startsWith(ScriptLoadedText, Qt::CaseInsensitive)) {
        // Set before the broadcast, which calls MessageListener before it returns.
        FScriptLoaded = true;
        TextMessageBroadcast().Broadcast(ScriptLoadedText + FTagSuffix);
    } else
        TextMessageBroadcast().Broadcast(*callText + FTagSuffix);
    if (FWebBrowser)
        FWebBrowser->Stop();
}

void TSimpleGate::MessageListener(const QString& text)
{
    // The underscore in the suffix keeps tags apart: a gate with tag 1 ignores a text ending in
    // _11.
    if (text.compare(ScriptLoadedText + FTagSuffix, Qt::CaseInsensitive) == 0)
        FScriptLoaded = true;
    else if (text.endsWith(FTagSuffix, Qt::CaseSensitive))
        CallEvent(text.chopped(FTagSuffix.size()));
}

void TSimpleGate::CallEvent(const QString& text)
{
    const std::shared_ptr<TShared> shared = FShared;
    // Counted before the thread starts, so RunningCalls includes the call at once; the outer
    // handler takes it back if no thread can be started.
    ++shared->RunningCalls;
    try {
        std::thread([shared, text] {
            try {
                std::optional<TGateCall> call = ParseGateCall(text, shared->Table);
                if (call) {
                    // Blocking keeps the worker's stack, and with it the captured references,
                    // alive until the handler has finished.
                    QMetaObject::invokeMethod(
                        shared->Context,
                        [&shared, &call] {
                            if (!shared->Alive)
                                return;
                            try {
                                call->Callable->Handler(call->Args);
                            } catch (...) {
                                // A failing operation must not take the user-interface thread down.
                            }
                        },
                        Qt::BlockingQueuedConnection);
                }
            } catch (...) {
                // The worker ends silently, as every malformed call does.
            }
            --shared->RunningCalls;
        }).detach();
    } catch (...) {
        --shared->RunningCalls;
    }
}

} // namespace quillbench
