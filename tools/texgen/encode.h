// JPEG (libjpeg) and PNG (libpng) writers into memory.
#pragma once

#include <cstdint>
#include <vector>

#include "image.h"

namespace Texgen {

struct JpegOptions {
    int quality = 92;
    bool fullChroma = true; // 4:4:4 sampling (no colour bleeding on sharp graphics)
    float dither = 0.0f;    // amplitude of the triangular dither in 8-bit steps
};

// 3-component RGB JPEG; alpha is ignored.
std::vector<uint8_t> EncodeJpeg(const Image& image, const JpegOptions& options);

// 8-bit PNG, colour type RGB (withAlpha false) or RGBA, not interlaced.
std::vector<uint8_t> EncodePng(const Image& image, bool withAlpha, float dither = 0.0f);

// The 8-bit value of channel c (0..3) of pixel (x, y), with optional deterministic dither.
uint8_t Quantize(float v, int x, int y, int c, float dither);

} // namespace Texgen
