#pragma once

#include "QStringPrinting.h"
#include "TempFolder.h"
#include "quake/MemoryMappedFileUnit.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

namespace shmtest {

// The list on a block name of the test's own choosing.
class NamedList : public tremlark::TMMFileStringList
{
public:
    NamedList(bool writer, const QString& name) : TMMFileStringList(writer, name) {}
};

// A block name of its own per test (removed before and after) and AppDir in a fresh folder.
class ShmTest : public ::testing::Test
{
protected:
    ShmTest();
    ~ShmTest() override;

    // The whole block as it is now, read past the list; empty when there is none.
    QByteArray BlockBytes() const;
    // Overwrites the table in the block, as a faulty or hostile writer might.
    void PokeFat(const tremlark::TMMF_FAT& fat) const;
    // Lines of the error log in AppDir.
    QStringList ErrorLogLines() const;

    testsupport::TempFolder FTemp;
    const QString Name;
};

} // namespace shmtest
