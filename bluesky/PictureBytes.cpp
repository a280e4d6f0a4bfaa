/*
 * Turns a post's picture into bytes with a content type, or into words saying why it cannot go.
 * Bytes held in the post win over its path, and what either source gives then passes the same
 * checks for emptiness, size and type. A post with neither ends in Trouble too, as an empty path
 * has no file size.
 */
#include "PictureBytes.h"

#include "wrenhttp/PictureType.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

namespace bluesky {

namespace {

std::string TooLarge(std::uintmax_t size, std::size_t maxBytes)
{
    return "the picture is " + std::to_string(size) + " bytes, over the service's " + std::to_string(maxBytes) +
           "; it was not sent";
}

} // namespace

TPictureBytes LoadPicture(const TBlueskyPost& post, std::size_t maxBytes)
{
    TPictureBytes picture;
    if (post.ImageBytes.empty()) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(post.ImagePath, error);
        if (error) {
            picture.Trouble = "the picture could not be read: " + error.message();
            return picture;
        }
        // Asked before the file is opened, so that a huge one never fills memory.
        if (size > maxBytes) {
            picture.Trouble = TooLarge(size, maxBytes);
            return picture;
        }
        std::ifstream file(post.ImagePath, std::ios::binary);
        picture.Bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (!file.good() && !file.eof()) {
            picture.Trouble = "the picture could not be read";
            return picture;
        }
    } else {
        picture.Bytes = post.ImageBytes;
    }
    // The size is checked again for bytes that came with the post, or a file that grew since it
    // was measured.
    if (picture.Bytes.empty())
        picture.Trouble = "the picture is empty";
    else if (picture.Bytes.size() > maxBytes)
        picture.Trouble = TooLarge(picture.Bytes.size(), maxBytes);
    else {
        picture.Type = post.ImageType.empty() ? wrenpost::PictureTypeOf(picture.Bytes) : post.ImageType;
        if (picture.Type.empty())
            picture.Trouble = "the picture is of no type the service shows";
    }
    // A refused picture gives up its bytes, leaving only the reason.
    if (!picture.Trouble.empty())
        picture.Bytes.clear();
    return picture;
}

} // namespace bluesky
