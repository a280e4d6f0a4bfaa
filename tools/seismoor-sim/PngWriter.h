#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace seismoorsim {

// An 8-bit RGB picture as a PNG file image; `rgb` holds width * height * 3 bytes, row by row.
std::string EncodePng(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb);

// Image numbers name files, so only short runs of letters, digits, '-' and '_' are taken.
bool ValidImageNumber(const std::string& number);

// Writes a small map picture to appDir/UpImages/Img<number>.png (folder made when missing).
// The file appears whole, under its final name, or not at all. Throws on failure.
std::filesystem::path WriteMapImage(const std::filesystem::path& appDir, const std::string& number);

} // namespace seismoorsim
