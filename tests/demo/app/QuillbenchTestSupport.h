#pragma once

#include "QStringPrinting.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class QWebEngineView;

namespace quillbench::app {
class TQuillbenchProgram;
}

namespace quillbenchtest {

// One request the emulator recorded.
struct TRecorded
{
    std::string Method, Path, Query, Body;
};

// The wrenpost-emulator executable, started on a free port with a record file of its own.
class TEmulatorProcess
{
public:
    explicit TEmulatorProcess(const QString& folder);
    ~TEmulatorProcess();
    QString Base() const { return FBase; }
    QString CaFile() const { return FCaFile; }
    std::vector<TRecorded> Requests() const;
    std::vector<TRecorded> RequestsTo(const std::string& path) const;

private:
    QProcess FProcess;
    QString FRecordFile;
    QString FBase;
    QString FCaFile;
};

// Runs the event loop until done() holds or a generous limit passes; answers done().
bool RunUntil(const std::function<bool()>& done, int limitMs = 30000);
// Runs a script in the page and waits for its answer.
QVariant RunScript(QWebEngineView& view, const QString& script);

// The demo's windows in a fresh working folder (token files) and program folder (AppDir), against
// one emulator shared by the whole test program.
class QuillbenchTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Creates the windows and shows the main window, as the program does.
    void StartProgram();
    // Closes and destroys the windows, as the program does when it ends.
    void EndProgram();
    quillbench::app::TQuillbenchProgram& Program() const { return *FProgram; }

    template <typename T> T* Control(const char* name) const
    {
        T* found = MainWindow()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    template <typename T> T* BrowserControl(const char* name) const
    {
        T* found = BrowserWindow()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QWidget* MainWindow() const;
    QWidget* BrowserWindow() const;
    QWebEngineView* WebView() const;
    void Click(const char* name) const;
    void ClickInBrowser(const char* name) const;
    void SelectTab(int index) const;
    QString Text(const char* name) const;
    void Paste(const char* button, const QString& text) const;
    // Pastes the emulator's application credentials and presses "Set".
    void SetEmulatorCredentials() const;
    // Runs both flows through the browser, as a user would.
    void AuthorizePin() const;
    void AuthorizePkce(bool s256) const;
    // Waits until the browser has loaded a page whose body shows the text.
    bool PageShows(const QString& text) const;
    // The log view's lines with their time stamps removed.
    QStringList LogLines() const;
    // Chooses the file in the composer's media dialog.
    void ChooseMedia(const QString& path) const;

    QString WorkFolder() const;
    QString AppFolder() const;

    static inline TEmulatorProcess* FEmulator = nullptr;
    static inline testsupport::TempFolder* EmulatorFolder = nullptr;
    testsupport::TempFolder FWork;
    testsupport::TempFolder FApp;
    std::unique_ptr<quillbench::app::TQuillbenchProgram> FProgram;
};

} // namespace quillbenchtest
