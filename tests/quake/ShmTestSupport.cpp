/*
 * Gives each test a shared block whose name holds the process id and the test's name, and works on
 * that block directly, not through the list, so that a test can compare raw bytes or plant a table
 * of its own. The constructor and the destructor both remove the name, and the error log is read
 * back from the fixture's own folder.
 */
#include "ShmTestSupport.h"

#include "quake/TremlarkCommonUnit.h"

#include <QFile>

#include <unistd.h>

namespace shmtest {

using platform::TSharedMemory;
using platform::TViewAccess;

ShmTest::ShmTest()
    : Name(QStringLiteral("wrenpost-shm-%1-%2")
               .arg(getpid())
               .arg(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())))
{
    TSharedMemory::Remove(Name.toStdString());
    SetAppDir(QString::fromStdString(FTemp.Path().string()));
}

ShmTest::~ShmTest()
{
    TSharedMemory::Remove(Name.toStdString());
}

QByteArray ShmTest::BlockBytes() const
{
    const auto block = TSharedMemory::OpenReadOnly(Name.toStdString());
    const auto view = block.MapView(tremlark::MMFileSize, TViewAccess::Read);
    if (!view)
        return {};
    return QByteArray(reinterpret_cast<const char*>(view.Data()), static_cast<qsizetype>(view.Size()));
}

void ShmTest::PokeFat(const tremlark::TMMF_FAT& fat) const
{
    const auto block = TSharedMemory::CreateForWriting(Name.toStdString(), tremlark::MMFileSize);
    const auto view = block.MapView(tremlark::MMFileSize, TViewAccess::Write);
    ASSERT_TRUE(view);
    tremlark::mmf_layout::WriteFat(fat, {view.Data(), view.Size()});
}

QStringList ShmTest::ErrorLogLines() const
{
    QFile file(AppFilePath(QString::fromLatin1(tremlark::ErrorLogFileName)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Splitting at CRLF leaves an empty piece after the last line end; skipping it makes the
    // list's size the number of lines.
    return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

} // namespace shmtest
