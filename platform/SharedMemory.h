#pragma once

#include <cstddef>
#include <string>

namespace platform {

enum class ViewAccess
{
    Read,
    Write
};

// A mapped window onto a shared-memory block, unmapped when the object goes.
class SharedMemoryView
{
public:
    SharedMemoryView() = default;
    ~SharedMemoryView();
    SharedMemoryView(SharedMemoryView&& other) noexcept;
    SharedMemoryView& operator=(SharedMemoryView&& other) noexcept;
    SharedMemoryView(const SharedMemoryView&) = delete;
    SharedMemoryView& operator=(const SharedMemoryView&) = delete;

    explicit operator bool() const { return FAddress != nullptr; }
    std::byte* Data() const { return static_cast<std::byte*>(FAddress); }
    std::size_t Size() const { return FLength; }

private:
    friend class SharedMemory;
    SharedMemoryView(void* address, std::size_t length) : FAddress(address), FLength(length) {}
    void Release() noexcept;

    void* FAddress = nullptr;
    std::size_t FLength = 0;
};

// A named block of shared memory. Either side may end up without a handle (no such block,
// another owner, a bad name); every view of such an object is empty, nothing is thrown.
class SharedMemory
{
public:
    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Creates the block readable and writable by this user only, or opens the existing one.
    static SharedMemory CreateForWriting(const std::string& name, std::size_t size);
    // Opens an existing block for reading; never creates one.
    static SharedMemory OpenReadOnly(const std::string& name);
    // Drops the name, so the next writer starts a fresh block (POSIX keeps blocks until then).
    static void Remove(const std::string& name);

    bool IsOpen() const;
    bool Writable() const { return FWritable; }
    // Why OpenReadOnly gave no handle ("no such block", "it belongs to another user"); empty otherwise.
    const std::string& Refusal() const { return FRefusal; }
    // A view of the first `length` bytes; empty when there is no handle, the block is shorter,
    // or a writable view is asked of a block opened for reading.
    SharedMemoryView MapView(std::size_t length, ViewAccess access) const;

private:
    void Close() noexcept;

#ifdef _WIN32
    void* FHandle = nullptr;
#else
    int FHandle = -1;
#endif
    bool FWritable = false;
    std::string FRefusal;
};

} // namespace platform
