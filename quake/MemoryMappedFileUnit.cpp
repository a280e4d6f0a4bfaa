#include "MemoryMappedFileUnit.h"

#include "TremlarkCommonUnit.h"

#include <QtEndian>

#include <atomic>
#include <exception>

namespace tremlark {

using platform::ViewAccess;

namespace {

constexpr int FatEntries = 32;

QString FailureText(const std::exception& e)
{
    return QString::fromLocal8Bit(e.what());
}

void LogFailure(const char* operation, const QString& message)
{
    WriteErrorLog(QStringLiteral("TMMFileStringList.") + QLatin1String(operation), message);
}

} // namespace

namespace MMFLayout {

TMMF_FAT ReadFat(std::span<const std::byte> block)
{
    TMMF_FAT fat;
    if (block.size() < static_cast<std::size_t>(MMFileFatSize))
        return fat;
    const std::byte* p = block.data();
    fat.Count = qFromLittleEndian<qint32>(p);
    qFromLittleEndian<qint32>(p + 4, FatEntries, fat.StartAdr);
    qFromLittleEndian<qint32>(p + 4 + 4 * FatEntries, FatEntries, fat.Size);
    return fat;
}

void WriteFat(const TMMF_FAT& fat, std::span<std::byte> block)
{
    if (block.size() < static_cast<std::size_t>(MMFileFatSize))
        return;
    std::byte* p = block.data();
    qToLittleEndian<qint32>(fat.Count, p);
    qToLittleEndian<qint32>(fat.StartAdr, FatEntries, p + 4);
    qToLittleEndian<qint32>(fat.Size, FatEntries, p + 4 + 4 * FatEntries);
}

int CountOf(const TMMF_FAT& fat)
{
    return qBound(0, fat.Count, MMFileMaxCount);
}

QString TextAt(const TMMF_FAT& fat, int index, std::span<const std::byte> block)
{
    if (index < 0 || index >= FatEntries)
        return {};
    const qint64 start = fat.StartAdr[index];
    const qint64 size = fat.Size[index];
    if (start < 0 || size < 0 || start + size > static_cast<qint64>(block.size()))
        return {};
    const qsizetype units = static_cast<qsizetype>(size / 2);
    QString text(units, Qt::Uninitialized);
    qFromLittleEndian<char16_t>(block.data() + start, units, text.data());
    return text;
}

} // namespace MMFLayout

TMMFileStringList::TMMFileStringList(bool Server, bool Test) : FServer(Server), FTest(Test)
{
    MapFile(QString::fromLatin1(Test ? MMFileTestName : MMFileName));
}

TMMFileStringList::TMMFileStringList(bool Writer, const QString& Name) : FServer(Writer)
{
    MapFile(Name);
}

void TMMFileStringList::MapFile(const QString& Name)
{
    try {
        if (Name.isEmpty())
            return;
        const std::string name = Name.toStdString();
        // Enabled even without a handle: every later view then fails and the list reads empty.
        if (Writer()) {
            FMMF_Handle = platform::SharedMemory::CreateForWriting(name, static_cast<std::size_t>(FSize));
            FEnabled = true;
            Clear();
        } else {
            FMMF_Handle = platform::SharedMemory::OpenReadOnly(name);
            FEnabled = true;
            // Opened once only: without a block nothing the receiver sends is ever taken, which
            // the operator must be able to read somewhere.
            if (!FMMF_Handle.IsOpen())
                LogFailure("MapFile", QStringLiteral("The shared block \"%1\" cannot be read (%2); nothing the "
                                                     "receiver sends will be taken")
                                          .arg(Name, QString::fromStdString(FMMF_Handle.Refusal())));
            LoadFat();
        }
    } catch (const std::exception& e) {
        FEnabled = false;
        LogFailure("MapFile", FailureText(e));
    }
}

void TMMFileStringList::LoadFat()
{
    try {
        if (!FEnabled)
            return;
        const auto view = FMMF_Handle.MapView(MMFileFatSize, ViewAccess::Read);
        if (!view)
            return;
        Fat = MMFLayout::ReadFat({view.Data(), view.Size()});
        // Pairs with the writer's fence: the texts a table counts are read after the table.
        std::atomic_thread_fence(std::memory_order_acquire);
    } catch (const std::exception& e) {
        LogFailure("LoadFat", FailureText(e));
    }
}

void TMMFileStringList::SaveFat()
{
    try {
        if (!FEnabled)
            return;
        Fat.StartAdr[0] = MMFileFatSize;
        const auto view = FMMF_Handle.MapView(MMFileFatSize, ViewAccess::Write);
        if (!view)
            return;
        MMFLayout::WriteFat(Fat, {view.Data(), view.Size()});
    } catch (const std::exception& e) {
        LogFailure("SaveFat", FailureText(e));
    }
}

bool TMMFileStringList::Add(const QString& Text)
{
    try {
        if (!FEnabled || Text.isEmpty() || !Writer())
            return false;
        // The table copy may have been reread from the block, so its entries are checked too.
        if (Fat.Count < 0 || Fat.Count >= MMFileMaxCount)
            return false;
        Fat.StartAdr[0] = MMFileFatSize;
        const qint64 start = Fat.StartAdr[Fat.Count];
        const qint64 bytes = 2 * static_cast<qint64>(Text.size());
        if (start < MMFileFatSize || start + bytes > FSize)
            return false;

        const auto view = FMMF_Handle.MapView(static_cast<std::size_t>(FSize), ViewAccess::Write);
        if (!view)
            return false;
        qToLittleEndian<char16_t>(Text.utf16(), Text.size(), view.Data() + start);
        Fat.Size[Fat.Count] = static_cast<qint32>(bytes);
        if (Fat.Count < MMFileMaxCount - 1)
            Fat.StartAdr[Fat.Count + 1] = static_cast<qint32>(start + bytes);
        ++Fat.Count;
        // The text is in the block before the table that counts it.
        std::atomic_thread_fence(std::memory_order_release);
        MMFLayout::WriteFat(Fat, {view.Data(), view.Size()});
    } catch (const std::exception& e) {
        LogFailure("Add", FailureText(e));
        return false;
    }
    SaveFat();
    return true;
}

void TMMFileStringList::Clear()
{
    try {
        if (!FEnabled)
            return;
        Fat = TMMF_FAT{};
        Fat.StartAdr[0] = MMFileFatSize;
        SaveFat();
    } catch (const std::exception& e) {
        LogFailure("Clear", FailureText(e));
    }
}

void TMMFileStringList::Init()
{
    LoadFat();
}

QString TMMFileStringList::GetString(int Index)
{
    try {
        if (!FEnabled)
            return {};
        LoadFat();
        if (Index < 0 || Index >= MMFLayout::CountOf(Fat))
            return {};
        const auto view = FMMF_Handle.MapView(static_cast<std::size_t>(FSize), ViewAccess::Read);
        if (!view)
            return {};
        return MMFLayout::TextAt(Fat, Index, {view.Data(), view.Size()});
    } catch (const std::exception& e) {
        LogFailure("GetString", FailureText(e));
        return {};
    }
}

int TMMFileStringList::Count()
{
    if (!FEnabled)
        return 0;
    LoadFat();
    return MMFLayout::CountOf(Fat);
}

} // namespace tremlark
