#pragma once

#include <QString>

#include <functional>

namespace quillbench {

// What the script gate needs from a browser control: a hook on every navigation before it starts,
// stopping the navigation under way, and running a script in the page.
class IGateBrowser
{
public:
    using TNavigationHandler = std::function<void(const QString& url)>;

    virtual ~IGateBrowser() = default;
    // Replaces any earlier handler. The navigation goes ahead unless the handler calls Stop.
    virtual void SetShouldStartLoadHandler(TNavigationHandler handler) = 0;
    virtual void Stop() = 0;
    virtual void EvaluateScript(const QString& script) = 0;
};

} // namespace quillbench
