#pragma once

// The receiver's side of the bridge tests, as the receiver does it: the named mapping with its
// list, the map pictures in UpImages and the window messages to Tremlark's window.

#include "platform/SharedMemory.h"
#include "quake/link/MMFileLayout.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace bridgetest {

class TReceiverPlay
{
public:
    // Makes the block `blockName` with an empty list; it goes with the object.
    explicit TReceiverPlay(std::string blockName);

    // Appends a record (UTF-8, stored as UTF-16LE as the receiver does); false when it does not fit.
    bool Add(std::string_view record);
    // Empties the list, as the receiver does before its fatinit message.
    void Clear();
    // Posts a message to the window of class TMainForm titled TremlarkForSeismoor; throws
    // platform::EPeerUnreachable when there is none.
    static void Send(std::uint32_t message, std::uint64_t wParam = 0, std::uint64_t lParam = 0);

    // appDir\UpImages\Img<number>.png with `bytes`, appearing whole under its name.
    static void WritePicture(const std::filesystem::path& appDir, const std::string& number, const std::string& bytes);
    // The bytes of a picture file, `size` long, different for each `seed`.
    static std::string PictureBytes(unsigned char seed, std::size_t size = 4096);

private:
    platform::TSharedMemory FBlock;
    platform::TSharedMemoryView FView;
    tremlark::TMMF_FAT FFat;
};

} // namespace bridgetest
