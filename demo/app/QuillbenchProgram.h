#pragma once

#include <memory>

namespace quillbench::app {

class TBrowserForm;
class TTwitterAuthorizeForm;

// Registers the script gate's scheme with the web engine. Must run before the application object
// exists: a later registration is ignored.
void RegisterGateScheme();

// The program's two windows: the main window, then the hidden browser window, tied together by
// their signals (neither knows the other); torn down in the reverse order. The library must be
// bound (BindLibraryToDemo) before.
class TQuillbenchProgram
{
public:
    TQuillbenchProgram();
    ~TQuillbenchProgram();
    TQuillbenchProgram(const TQuillbenchProgram&) = delete;
    TQuillbenchProgram& operator=(const TQuillbenchProgram&) = delete;

    TTwitterAuthorizeForm& MainForm() const { return *FMainForm; }
    TBrowserForm& BrowserForm() const { return *FBrowserForm; }

private:
    std::unique_ptr<TTwitterAuthorizeForm> FMainForm;
    std::unique_ptr<TBrowserForm> FBrowserForm;
};

} // namespace quillbench::app
