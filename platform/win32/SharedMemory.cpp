/*
 * Shares named blocks of memory between processes through Windows file mappings. A TSharedMemory
 * owns the mapping handle, got by creating or opening a name, and MapView turns it into a
 * TSharedMemoryView, which owns one mapped address range. Both types are move-only in effect: a
 * move empties the source, so each handle and address is released once. Failures give a closed
 * block or an empty view rather than an exception from the mapping calls.
 */
#include "platform/SharedMemory.h"

#include "SystemMessage.h"
#include "WideText.h"

#include <windows.h>

#include <exception>
#include <optional>
#include <utility>

namespace platform {
namespace {

// A name that is empty or not UTF-8 names no block, like any other name the system refuses.
std::optional<std::wstring> BlockName(const std::string& name)
{
    if (name.empty())
        return std::nullopt;
    try {
        return ToWide(name);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

TSharedMemoryView::~TSharedMemoryView()
{
    Release();
}

TSharedMemoryView::TSharedMemoryView(TSharedMemoryView&& other) noexcept
    : FAddress(std::exchange(other.FAddress, nullptr)), FLength(std::exchange(other.FLength, 0))
{}

TSharedMemoryView& TSharedMemoryView::operator=(TSharedMemoryView&& other) noexcept
{
    // Without this test a self-move would unmap the view and then keep nothing.
    if (this != &other) {
        Release();
        FAddress = std::exchange(other.FAddress, nullptr);
        FLength = std::exchange(other.FLength, 0);
    }
    return *this;
}

// Clearing the members makes a second call harmless, as when the destructor runs on a view that
// was moved from.
void TSharedMemoryView::Release() noexcept
{
    if (FAddress)
        UnmapViewOfFile(FAddress);
    FAddress = nullptr;
    FLength = 0;
}

TSharedMemory::~TSharedMemory()
{
    Close();
}

// The source is left closed and not writable, so its destructor closes nothing and its MapView
// gives an empty view.
TSharedMemory::TSharedMemory(TSharedMemory&& other) noexcept
    : FHandle(std::exchange(other.FHandle, nullptr)), FWritable(std::exchange(other.FWritable, false)),
      FRefusal(std::move(other.FRefusal))
{}

TSharedMemory& TSharedMemory::operator=(TSharedMemory&& other) noexcept
{
    if (this != &other) {
        Close();
        FHandle = std::exchange(other.FHandle, nullptr);
        FWritable = std::exchange(other.FWritable, false);
        FRefusal = std::move(other.FRefusal);
    }
    return *this;
}

void TSharedMemory::Close() noexcept
{
    if (FHandle)
        CloseHandle(FHandle);
    FHandle = nullptr;
}

TSharedMemory TSharedMemory::CreateForWriting(const std::string& name, std::size_t size)
{
    TSharedMemory block;
    const std::optional<std::wstring> wide = BlockName(name);
    if (!wide)
        return block;
    // The system takes the size as two 32-bit halves: 0x180000000 gives high 1 and low 0x80000000.
    // The widening comes first because shifting a 32-bit size_t by 32 is undefined.
    const auto high = static_cast<DWORD>(static_cast<unsigned long long>(size) >> 32);
    const auto low = static_cast<DWORD>(size & 0xFFFFFFFFu);
    // Backed by the paging file; an existing mapping of this name is handed back as it is.
    block.FHandle = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, high, low, wide->c_str());
    block.FWritable = block.FHandle != nullptr;
    return block;
}

TSharedMemory TSharedMemory::OpenReadOnly(const std::string& name)
{
    TSharedMemory block;
    const std::optional<std::wstring> wide = BlockName(name);
    if (!wide) {
        block.FRefusal = "not a valid block name";
        return block;
    }
    block.FHandle = OpenFileMappingW(FILE_MAP_READ, FALSE, wide->c_str());
    if (!block.FHandle) {
        // Read before any other call can overwrite the thread's last error.
        const DWORD error = GetLastError();
        block.FRefusal = error == ERROR_FILE_NOT_FOUND ? "no such block" : SystemMessage(error);
    }
    return block;
}

void TSharedMemory::Remove(const std::string&)
{
    // A Windows mapping goes away with its last handle; there is no name to drop.
}

bool TSharedMemory::IsOpen() const
{
    return FHandle != nullptr;
}

// A name stays with its mapping while a handle is open, so it cannot pass to another block
// meanwhile.
bool TSharedMemory::NameNowNamesAnother(const std::string&) const
{
    return false;
}

TSharedMemoryView TSharedMemory::MapView(std::size_t length, TViewAccess access) const
{
    // A zero length has to be stopped here, since MapViewOfFile takes it as the whole mapping and
    // the view would then record a length of 0.
    if (!FHandle || length == 0 || (access == TViewAccess::Write && !FWritable))
        return {};
    // A view longer than the mapping fails here rather than faulting later.
    void* address = MapViewOfFile(FHandle, access == TViewAccess::Write ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, length);
    if (!address)
        return {};
    // The view keeps the mapping alive by itself, so it may outlive this object and its handle.
    return TSharedMemoryView(address, length);
}

} // namespace platform
