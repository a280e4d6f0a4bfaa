#pragma once

#include <cstddef>
#include <string>

namespace platform {

enum class TViewAccess
{
    Read,
    Write
};

// A mapped window onto a shared-memory block, unmapped when the object goes.
class TSharedMemoryView
{
public:
    TSharedMemoryView() = default;
    ~TSharedMemoryView();
    TSharedMemoryView(TSharedMemoryView&& other) noexcept;
    TSharedMemoryView& operator=(TSharedMemoryView&& other) noexcept;
    TSharedMemoryView(const TSharedMemoryView&) = delete;
    TSharedMemoryView& operator=(const TSharedMemoryView&) = delete;

    explicit operator bool() const { return FAddress != nullptr; }
    std::byte* Data() const { return static_cast<std::byte*>(FAddress); }
    std::size_t Size() const { return FLength; }

private:
    friend class TSharedMemory;
    TSharedMemoryView(void* address, std::size_t length) : FAddress(address), FLength(length) {}
    void Release() noexcept;

    void* FAddress = nullptr;
    std::size_t FLength = 0;
};

// A named block of shared memory. Either side may end up without a handle (no such block,
// another owner, a bad name); every view of such an object is empty, nothing is thrown.
class TSharedMemory
{
public:
    TSharedMemory() = default;
    ~TSharedMemory();
    TSharedMemory(TSharedMemory&& other) noexcept;
    TSharedMemory& operator=(TSharedMemory&& other) noexcept;
    TSharedMemory(const TSharedMemory&) = delete;
    TSharedMemory& operator=(const TSharedMemory&) = delete;

    // Creates the block readable and writable by this user only, or opens the existing one. A
    // block this object created goes when the object does, as the system drops a mapping once
    // its last handle is closed; a reader that has it open keeps what it mapped.
    static TSharedMemory CreateForWriting(const std::string& name, std::size_t size);
    // Opens an existing block for reading; never creates one.
    static TSharedMemory OpenReadOnly(const std::string& name);
    // Drops the name, so the next writer starts a fresh block (POSIX keeps blocks until then).
    static void Remove(const std::string& name);

    bool IsOpen() const;
    // Whether `name` now names another block than the one this object holds (its writer ended and
    // a new one made the block anew), or none. On Windows a name keeps its mapping while any
    // handle is open, so it never names another while this one is held.
    bool NameNowNamesAnother(const std::string& name) const;
    bool Writable() const { return FWritable; }
    // Why OpenReadOnly gave no handle ("no such block", "it belongs to another user"); empty otherwise.
    const std::string& Refusal() const { return FRefusal; }
    // A view of the first `length` bytes; empty when there is no handle, the block is shorter,
    // or a writable view is asked of a block opened for reading.
    TSharedMemoryView MapView(std::size_t length, TViewAccess access) const;

private:
    void Close() noexcept;

#ifdef _WIN32
    void* FHandle = nullptr;
#else
    int FHandle = -1;
    std::string FCreatedName; // POSIX keeps a name until it is removed
#endif
    bool FWritable = false;
    std::string FRefusal;
};

} // namespace platform
