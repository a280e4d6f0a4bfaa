#include "quake/MemoryMappedFileUnit.h"

#include "quake/TremlarkCommonUnit.h"
#include "quake/link/ProgramNames.h"

#include <atomic>
#include <exception>

namespace tremlark {

using platform::TViewAccess;

namespace {

QString FailureText(const std::exception& e)
{
    return QString::fromLocal8Bit(e.what());
}

void LogFailure(const char* operation, const QString& message)
{
    WriteErrorLog(QStringLiteral("TMMFileStringList.") + QLatin1String(operation), message);
}

} // namespace

TMMFileStringList::TMMFileStringList(bool Server, bool Test) : FServer(Server), FTest(Test)
{
    if (!Test && SharedBlockNameFromEnvironment())
        WriteInfoLog(QStringLiteral("TMMFileStringList.Create"),
                     QStringLiteral("The shared block is \"%1\", named by %2, not the receiver's")
                         .arg(QString::fromStdString(SharedBlockName()), QLatin1String(SharedBlockVariable)));
    MapFile(Test ? QString::fromLatin1(MMFileTestName) : QString::fromStdString(SharedBlockName()));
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
        FName = Name;
        const std::string name = Name.toStdString();
        // Enabled even without a handle: every later view then fails and the list reads empty.
        if (Writer()) {
            FMMF_Handle = platform::TSharedMemory::CreateForWriting(name, static_cast<std::size_t>(FSize));
            FEnabled = true;
            Clear();
        } else {
            FMMF_Handle = platform::TSharedMemory::OpenReadOnly(name);
            FEnabled = true;
            // Without a block nothing the receiver sends is taken until it is there, which the
            // operator must be able to read somewhere.
            if (!FMMF_Handle.IsOpen())
                LogFailure("MapFile", QStringLiteral("The shared block \"%1\" cannot be read (%2); nothing the "
                                                     "receiver sends is taken until it can")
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
        const auto view = FMMF_Handle.MapView(MMFileFatSize, TViewAccess::Read);
        if (!view)
            return;
        Fat = mmf_layout::ReadFat({view.Data(), view.Size()});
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
        const auto view = FMMF_Handle.MapView(MMFileFatSize, TViewAccess::Write);
        if (!view)
            return;
        mmf_layout::WriteFat(Fat, {view.Data(), view.Size()});
    } catch (const std::exception& e) {
        LogFailure("SaveFat", FailureText(e));
    }
}

bool TMMFileStringList::Add(const QString& Text)
{
    try {
        if (!FEnabled || Text.isEmpty() || !Writer())
            return false;
        const auto view = FMMF_Handle.MapView(static_cast<std::size_t>(FSize), TViewAccess::Write);
        if (!view)
            return false;
        const QStringView units(Text);
        if (!mmf_layout::AppendText(Fat, {units.utf16(), static_cast<std::size_t>(units.size())},
                                    {view.Data(), view.Size()}))
            return false;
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
        Fat = mmf_layout::EmptyFat();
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
        if (Index < 0 || Index >= mmf_layout::CountOf(Fat))
            return {};
        const auto view = FMMF_Handle.MapView(static_cast<std::size_t>(FSize), TViewAccess::Read);
        if (!view)
            return {};
        return QString::fromStdU16String(mmf_layout::TextAt(Fat, Index, {view.Data(), view.Size()}));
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
    return mmf_layout::CountOf(Fat);
}

} // namespace tremlark
