/*
 * Plays the receiver towards the bridge through three channels: text records in a named shared
 * block, picture files in a folder and messages to a window. The constructor maps the block and
 * writes an empty table into it; Add then appends through FFat, the object's own copy of that
 * table, and Clear resets the copy and the block together. Changing the list sends no message, so
 * a caller that wants the bridge told must call Send afterwards. Send and the picture functions
 * are static and need no block.
 */
#include "ReceiverPlay.h"

#include "platform/PeerMessageSender.h"
#include "quake/link/ProgramNames.h"

#include <windows.h>

#include <fstream>
#include <stdexcept>

namespace bridgetest {
namespace {

std::u16string Utf16(std::string_view utf8)
{
    // MultiByteToWideChar fails on a length of 0, so empty text is answered here; after that, a
    // size of 0 means a real failure.
    if (utf8.empty())
        return {};
    const int size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (size <= 0)
        throw std::runtime_error("not UTF-8");
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    // wchar_t has 16 bits on Windows, so the units are copied one for one and surrogate pairs stay
    // whole.
    return std::u16string(wide.begin(), wide.end());
}

} // namespace

// FView maps FBlock and so must be initialised after it, which the order of the fields in the
// class settles.
TReceiverPlay::TReceiverPlay(std::string blockName)
    : FBlock(platform::TSharedMemory::CreateForWriting(blockName, tremlark::MMFileSize)),
      FView(FBlock.MapView(tremlark::MMFileSize, platform::TViewAccess::Write)), FFat(tremlark::mmf_layout::EmptyFat())
{
    if (!FView)
        throw std::runtime_error("cannot make the block " + blockName);
    Clear();
}

bool TReceiverPlay::Add(std::string_view record)
{
    return tremlark::mmf_layout::AppendText(FFat, Utf16(record), std::span<std::byte>(FView.Data(), FView.Size()));
}

void TReceiverPlay::Clear()
{
    FFat = tremlark::mmf_layout::EmptyFat();
    tremlark::mmf_layout::WriteFat(FFat, std::span<std::byte>(FView.Data(), FView.Size()));
}

void TReceiverPlay::Send(std::uint32_t message, std::uint64_t wParam, std::uint64_t lParam)
{
    platform::TPeerMessageSender(tremlark::PeerChannel()).Send(message, wParam, lParam);
}

void TReceiverPlay::WritePicture(const std::filesystem::path& appDir, const std::string& number,
                                 const std::string& bytes)
{
    const std::filesystem::path folder = appDir / "UpImages";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / ("Img" + number + ".png");
    const std::filesystem::path staged = folder / ("Img" + number + ".png.new");
    {
        std::ofstream out(staged, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write the picture");
    }
    // The inner block has closed and flushed the staged file by now, so a reader never finds a
    // half-written picture under the final name.
    std::filesystem::rename(staged, file);
}

std::string TReceiverPlay::PictureBytes(unsigned char seed, std::size_t size)
{
    // The bridge forwards the file's bytes as they are: a PNG's signature, then bytes of every value.
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    // Since 31 is odd, any 256 bytes in a row are all different; with seed 1 the first is 8 * 31 +
    // 1 = 249. A size below 8 still gives the whole signature.
    for (std::size_t i = bytes.size(); i < size; ++i)
        bytes.push_back(static_cast<char>((i * 31 + seed) & 0xFF));
    return bytes;
}

} // namespace bridgetest
