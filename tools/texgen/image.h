// Float images, small colour helpers and a row-parallel loop.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "params.h"

namespace Texgen {

struct Rgba {
    float r = 0, g = 0, b = 0, a = 1;
};

// Straight (not premultiplied) RGBA, values in 0..1, row 0 at the top.
struct Image {
    int width = 0, height = 0;
    std::vector<Rgba> pixels;

    Image() = default;
    Image(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h) {}
    Rgba& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    const Rgba& At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// An encoded file: its name in the cache folder and its bytes.
struct EncodedFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Runs body(y) for y in [0, rows) on `threads` workers (0 = hardware concurrency, at most 8).
// Each row is computed by exactly one call, so results never depend on the thread count.
void ParallelRows(int rows, int threads, const std::function<void(int)>& body);

inline float Clamp01(float v)
{
    return std::min(1.0f, std::max(0.0f, v));
}
inline float Mix(float a, float b, float t)
{
    return a + (b - a) * t;
}
inline float SmoothStep(float e0, float e1, float x)
{
    float t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}
inline Color Mix(const Color& a, const Color& b, float t)
{
    return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t)};
}
inline Color operator*(const Color& c, float s)
{
    return {c.r * s, c.g * s, c.b * s};
}
inline Color operator*(const Color& a, const Color& b)
{
    return {a.r * b.r, a.g * b.g, a.b * b.b};
}
inline Color operator+(const Color& a, const Color& b)
{
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
inline Rgba Opaque(const Color& c)
{
    return {c.r, c.g, c.b, 1.0f};
}

} // namespace Texgen
