#pragma once
// PNG output of RGB images.
#include <string>

#include "ao.h"

namespace SceneGen {

// Writes an 8-bit RGB PNG (truecolour, not interlaced); throws std::runtime_error on failure.
void WritePng(const std::string& path, const RgbImage& image);

} // namespace SceneGen
