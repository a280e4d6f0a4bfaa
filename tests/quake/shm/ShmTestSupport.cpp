/*
 * Gives each shared-memory test a block name and an application directory of its own. The name
 * joins the process ID and the test's name, and the block is removed both before and after the
 * test, so one left by a crashed run is not picked up. Tests read the raw block, overwrite its
 * table or read the error log through the helpers.
 */
#include "ShmTestSupport.h"

#include "TremlarkCommonUnit.h"

#include <QFile>

#include <unistd.h>

namespace shmtest {

using platform::SharedMemory;
using platform::ViewAccess;

ShmTest::ShmTest()
    : Name(QStringLiteral("wrenpost-shm-%1-%2")
               .arg(getpid())
               .arg(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())))
{
    SharedMemory::Remove(Name.toStdString());
    SetAppDir(QString::fromStdString(FTemp.Path().string()));
}

ShmTest::~ShmTest()
{
    SharedMemory::Remove(Name.toStdString());
}

QByteArray ShmTest::BlockBytes() const
{
    const auto block = SharedMemory::OpenReadOnly(Name.toStdString());
    const auto view = block.MapView(tremlark::MMFileSize, ViewAccess::Read);
    // An empty array means that the block could not be mapped.
    if (!view)
        return {};
    return QByteArray(reinterpret_cast<const char*>(view.Data()), static_cast<qsizetype>(view.Size()));
}

void ShmTest::PokeFat(const tremlark::TMMF_FAT& fat) const
{
    const auto block = SharedMemory::CreateForWriting(Name.toStdString(), tremlark::MMFileSize);
    const auto view = block.MapView(tremlark::MMFileSize, ViewAccess::Write);
    ASSERT_TRUE(view);
    tremlark::MMFLayout::WriteFat(fat, {view.Data(), view.Size()});
}

QStringList ShmTest::ErrorLogLines() const
{
    QFile file(AppFilePath(QString::fromLatin1(tremlark::ErrorLogFileName)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

} // namespace shmtest
