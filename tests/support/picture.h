#pragma once
// Reading a PNG file from a test as 8-bit RGB.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace TestSupport {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// The picture in the file as RGB rows, top row first; 0 x 0 when it cannot be read.
Picture readPng(const std::filesystem::path& p);

} // namespace TestSupport
