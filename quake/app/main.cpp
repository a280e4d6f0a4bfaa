// Program entry: one running instance unless a first argument admits another; the main window,
// the settings window and the sample window, torn down in reverse order.

#include "DataFolder.h"
#include "DisplayTweetUnit.h"
#include "InstanceLock.h"
#include "LibraryBinding.h"
#include "MainUnit.h"
#include "OptionsUnit.h"
#include "ProgramNames.h"
#include "TremlarkCommonUnit.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

// The folder the program was started from: a link to the program keeps the link's folder, so a
// program folder can be made by linking the executable into it.
QString ProgramFolder(const char* argv0)
{
    const QString invoked = QString::fromLocal8Bit(argv0 ? argv0 : "");
    if (invoked.contains(u'/'))
        return QFileInfo(invoked).absolutePath();
    return QCoreApplication::applicationDirPath();
}

void BindLibrary()
{
    tremlark::BindLibraryToProgram();
    // Not modal: a resident program must keep handling the receiver's messages.
    tremlark::SetCodecFailureNotifier([](const QString& message) {
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Tremlark"), message);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    });
}

} // namespace

int main(int argc, char** argv)
{
    std::unique_ptr<platform::TInstanceLock> lock;
    try {
        lock = platform::TInstanceLock::Acquire(tremlark::InstanceLockSettings(), argc > 1);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Tremlark: %s\n", e.what());
        return 1;
    }
    if (!lock)
        return 0;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tremlark"));
    QApplication::setQuitOnLastWindowClosed(false);
    QString folderNote;
    SetAppDir(tremlark::DataFolder(ProgramFolder(argc > 0 ? argv[0] : nullptr), folderNote));
    BindLibrary();
    if (!folderNote.isEmpty())
        tremlark::WriteInfoLog(QStringLiteral("Tremlark.AppDir"), folderNote);

    using namespace tremlark::app;
    auto mainForm = std::make_unique<TMainForm>();
    auto optionsForm = std::make_unique<TOptionsForm>(mainForm->IniFile());
    auto displayForm = std::make_unique<TDisplayForm>(mainForm.get());
    optionsForm->SetDisplayForm(displayForm.get());
    optionsForm->SetCurrentAreaCode(mainForm->CurrentAreaCode());
    mainForm->SetOptionsForm(optionsForm.get());
    QObject::connect(mainForm.get(), &TMainForm::Closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    try {
        mainForm->StartListening();
    } catch (const std::exception& e) {
        tremlark::WriteErrorLog(QStringLiteral("TMainForm.FormCreate"), QString::fromUtf8(e.what()));
    }
    mainForm->show();
    const int result = QApplication::exec();

    mainForm->StopListening();
    mainForm->SetOptionsForm(nullptr);
    optionsForm->SetDisplayForm(nullptr);
    displayForm.reset();
    optionsForm.reset();
    mainForm.reset();
    return result;
}
