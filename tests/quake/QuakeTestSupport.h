#pragma once

#include "QStringPrinting.h"
#include "TempFolder.h"
#include "quake/TremlarkCommonUnit.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <ostream>

namespace quaketest {

// AppDir in a fresh folder and a clock that stands still at a chosen moment.
class QuakeTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString Folder() const;
    void SetNow(const QDateTime& now) { FNow = now; }
    // Raw bytes of a file in AppDir; empty when it does not exist.
    QByteArray ReadAppFile(const QString& name) const;
    // Lines of the error log, without their CR LF.
    QStringList ErrorLogLines() const;

    testsupport::TempFolder FTemp;
    QDateTime FNow{QDate(2024, 3, 1), QTime(9, 5, 3)};
};

QDateTime Local(int year, int month, int day, int hour, int minute, int second, int msec = 0);

} // namespace quaketest
