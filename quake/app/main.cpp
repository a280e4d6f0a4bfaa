// Program entry: one running instance unless a first argument admits another; the engine, then
// the main window, the settings window and the sample window, torn down in reverse order.

#include "DisplayTweetUnit.h"
#include "MainUnit.h"
#include "OptionsUnit.h"
#include "platform/InstanceLock.h"
#include "quake/DataFolder.h"
#include "quake/LibraryBinding.h"
#include "quake/TremlarkCodec.h"
#include "quake/TremlarkCommonUnit.h"
#include "quake/engine/TremlarkEngine.h"
#include "quake/link/ProgramNames.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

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
    SetAppDir(tremlark::DataFolder(tremlark::ProgramFolder(argc > 0 ? argv[0] : nullptr), folderNote));
    BindLibrary();
    if (!folderNote.isEmpty())
        tremlark::WriteInfoLog(QStringLiteral("Tremlark.AppDir"), folderNote);

    using namespace tremlark::app;
    auto engine = std::make_unique<tremlark::TTremlarkEngine>();
    engine->Start();
    auto mainForm = std::make_unique<TMainForm>(*engine);
    auto optionsForm = std::make_unique<TOptionsForm>(*engine);
    auto displayForm = std::make_unique<TDisplayForm>(mainForm.get());
    optionsForm->SetDisplayForm(displayForm.get());
    mainForm->SetOptionsForm(optionsForm.get());
    QObject::connect(mainForm.get(), &TMainForm::Closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    try {
        engine->StartListening();
    } catch (const std::exception& e) {
        tremlark::WriteErrorLog(QStringLiteral("TMainForm.FormCreate"), QString::fromUtf8(e.what()));
    }
    mainForm->show();
    const int result = QApplication::exec();

    mainForm->SetOptionsForm(nullptr);
    optionsForm->SetDisplayForm(nullptr);
    displayForm.reset();
    optionsForm.reset();
    mainForm.reset();
    engine->Stop();
    engine.reset();
    return result;
}
