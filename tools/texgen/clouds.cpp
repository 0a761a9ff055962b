// An atlas of soft cloud puffs on black; luminance doubles as the sprite's alpha. Each
// cell holds one puff: a cluster of soft blobs eroded by billowy noise, lit from above,
// fading to pure black well inside the cell so neighbouring cells never bleed together.
#include <algorithm>
#include <cmath>

#include "generators.h"
#include "noise.h"

namespace Texgen {

namespace {

struct Blob {
    float x, y, r;
};

struct Puff {
    std::vector<Blob> blobs;
    uint32_t seed;
    float erosion;
};

Puff MakePuff(uint32_t seed, int blobs, float erosion) {
    Puff p;
    p.seed = seed;
    p.erosion = erosion;
    uint32_t h = Hash(seed);
    auto next = [&h] { h = Hash(h + 0x9E3779B9u); return Unit(h); };
    // A large central body, then smaller blobs around its upper half (cumulus heads)
    // and a flatter base.
    p.blobs.push_back({0.0f, 0.05f, 0.3f + 0.05f * next()});
    for (int i = 1; i < blobs; ++i) {
        float a = -3.14159265f * (0.05f + 0.9f * next());  // upper half (y is down)
        float d = 0.12f + 0.14f * next();
        float r = 0.12f + 0.12f * next();
        p.blobs.push_back({d * std::cos(a) * 1.3f, d * std::sin(a) * 0.9f, r});
    }
    p.blobs.push_back({-0.15f + 0.1f * next(), 0.2f, 0.2f});
    p.blobs.push_back({0.15f + 0.1f * next(), 0.2f, 0.19f});
    return p;
}

// Density at (x, y) in cell units centred on the puff (about -0.5..0.5).
float PuffDensity(const Puff& p, float x, float y) {
    float field = 0.0f;
    for (const Blob& b : p.blobs) {
        float dx = x - b.x, dy = y - b.y;
        float q = (dx * dx + dy * dy) / (b.r * b.r);
        field += std::exp(-q * 1.6f);
    }
    float wx = Fbm2(x * 4.0f, y * 4.0f, p.seed + 1, 3);
    float wy = Fbm2(x * 4.0f + 3.3f, y * 4.0f + 1.7f, p.seed + 2, 3);
    float billow = 1.0f - std::fabs(Fbm2(x * 7.0f + 0.6f * wx, y * 7.0f + 0.6f * wy, p.seed + 3, 5, 0.55f));
    float d = field - p.erosion * (1.0f - billow) - 0.35f;
    // The base is flatter and softer.
    d -= 0.5f * SmoothStep(0.2f, 0.42f, y);
    return Clamp01(d * 1.4f);
}

}  // namespace

Image MakeClouds(const Params& p, int threads) {
    const int cell = p.Int("cell", 8, 2048);
    const int cols = p.Int("columns", 1, 16), rows = p.Int("rows", 1, 16);
    const uint32_t seed = static_cast<uint32_t>(p.Int("seed"));
    const int blobs = p.Int("blobs", 1, 32);
    const float erosion = p.Float("erosion"), brightness = p.Float("brightness");
    const Color lit = p.Colour("lit"), shade = p.Colour("shade");
    std::vector<Puff> puffs;
    for (int i = 0; i < cols * rows; ++i)
        puffs.push_back(MakePuff(seed + 977u * i, blobs - (i % 3), erosion * (0.8f + 0.15f * (i % 4))));

    Image img(cols * cell, rows * cell);
    ParallelRows(rows * cell, threads, [&](int y) {
        int cj = y / cell;
        for (int x = 0; x < cols * cell; ++x) {
            int ci = x / cell;
            const Puff& puff = puffs[cj * cols + ci];
            float lx = ((x - ci * cell) + 0.5f) / cell - 0.5f, ly = ((y - cj * cell) + 0.5f) / cell - 0.5f;
            // Window: exactly zero near the cell border.
            float r = std::max(std::fabs(lx), std::fabs(ly));
            float window = 1.0f - SmoothStep(0.36f, 0.47f, r);
            float d = PuffDensity(puff, lx, ly) * window;
            if (d <= 0.0f) {
                img.At(x, y) = {0, 0, 0, 1};
                continue;
            }
            // Light from above: less density toward the light means a lit surface.
            float above = PuffDensity(puff, lx, ly - 0.05f) * window;
            float light = Clamp01(0.55f + (d - above) * 2.0f);
            Color c = Mix(shade, lit, light);
            float a = std::pow(d, 0.8f) * brightness;
            img.At(x, y) = Opaque(c * a);
        }
    });
    return img;
}

}  // namespace Texgen
