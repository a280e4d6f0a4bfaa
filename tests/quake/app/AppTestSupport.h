#pragma once

#include "QStringPrinting.h"
#include "TempFolder.h"
#include "quake/MemoryMappedFileUnit.h"
#include "quake/engine/TremlarkEngine.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <ostream>

namespace apptest {

// A shared block of its own, written by the test and read by the main window.
class TestBlock : public tremlark::TMMFileStringList
{
public:
    TestBlock();
};

// A program folder of its own (AppDir), the application object, the library bound as the
// program binds it, and the sample window answering at once.
class AppTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString Folder() const;
    QString AppFile(const QString& name) const;
    QByteArray ReadAppFile(const QString& name) const;
    void WriteAppFile(const QString& name, const QByteArray& bytes) const;
    // Log lines without their time stamp ("place:message").
    QStringList ErrorLog() const;
    QStringList InfoLog() const;
    // Runs the event loop until done() holds or a generous limit passes; answers done().
    static bool RunUntil(const std::function<bool()>& done);
    // The engine as the program makes and starts it, reading `block`, or an empty list when null;
    // keepFiles: the settings file and the journal in the program folder. Stopped by StopEngine
    // or at the end of the test, after the test's windows are gone.
    tremlark::TTremlarkEngine& StartEngine(std::unique_ptr<tremlark::TMMFileStringList> block = nullptr,
                                           bool keepFiles = false);
    void StopEngine() { FEngine.reset(); }

    testsupport::TempFolder FTemp;
    QStringList FSamples; // texts the sample window was shown with
    std::unique_ptr<tremlark::TTremlarkEngine> FEngine;
};

// Memo lines with their "yyyy/mm/dd hh:nn:ss - " stamp removed (lines without one stay whole).
QStringList Unstamped(const QStringList& lines);

} // namespace apptest
