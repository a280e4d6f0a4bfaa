#pragma once

#include "MemoryMappedFileUnit.h"
#include "QStringPrinting.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <functional>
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

    testsupport::TempFolder FTemp;
    QStringList FSamples; // texts the sample window was shown with
};

// Memo lines with their "yyyy/mm/dd hh:nn:ss - " stamp removed (lines without one stay whole).
QStringList Unstamped(const QStringList& lines);

} // namespace apptest
