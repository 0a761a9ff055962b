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

Puff MakePuff(uint32_t seed, int blobs, float erosion)
{
    Puff p;
    p.seed = seed;
    p.erosion = erosion;
    uint32_t h = Hash(seed);
    auto next = [&h] {
        h = Hash(h + 0x9E3779B9u);
        return Unit(h);
    };
    // Each puff has its own proportions: from tall heaps to wide, flat drifts.
    const float sx = 0.85f + 0.4f * next(), sy = 1.7f - sx;
    // A central body, smaller heads scattered over its upper half, a base of two or
    // three flatter blobs.
    p.blobs.push_back({0.0f, 0.03f, 0.22f + 0.04f * next()});
    for (int i = 1; i < blobs; ++i) {
        float a = -3.14159265f * next(); // upper half (y is down)
        float d = 0.08f + 0.1f * next();
        float r = 0.09f + 0.05f * next();
        p.blobs.push_back({d * std::cos(a) * sx, d * std::sin(a) * sy, r});
    }
    int base = 2 + static_cast<int>(next() * 2.0f);
    for (int i = 0; i < base; ++i) {
        float x = (-0.2f + 0.4f * (i + 0.5f * next()) / base) * sx;
        p.blobs.push_back({x, 0.1f + 0.04f * next(), 0.12f + 0.04f * next()});
    }
    return p;
}

// Shape value at (x, y) in cell units centred on the puff (about -0.5..0.5): the blob
// field plus warped fBm, which roughens the outline into wisps and lumps.
float PuffShape(const Puff& p, float x, float y)
{
    float wx = Fbm2(x * 3.0f, y * 3.0f, p.seed + 1, 3);
    float wy = Fbm2(x * 3.0f + 3.3f, y * 3.0f + 1.7f, p.seed + 2, 3);
    // Cells are drawn a little larger than the blob layout (scale 0.87 = 1/1.15).
    x *= 0.87f;
    y *= 0.87f;
    float qx = x + 0.05f * wx, qy = y + 0.05f * wy;
    // Soft union of the blobs: overlapping blobs saturate toward 1 instead of piling up.
    float outside = 1.0f;
    for (const Blob& b : p.blobs) {
        float dx = qx - b.x, dy = qy - b.y;
        outside *= 1.0f - std::exp(-1.5f * (dx * dx + dy * dy) / (b.r * b.r));
    }
    float field = 1.0f - outside;
    // Detail is strongest where the field is neither empty nor solid: wisps at the rim.
    float detail = Fbm2(x * 6.0f + 0.4f * wx, y * 6.0f + 0.4f * wy, p.seed + 3, 4, 0.5f);
    return field + p.erosion * detail * (0.35f + 2.6f * field * (1.0f - field));
}

} // namespace

Image MakeClouds(const Params& p, int threads)
{
    const int cell = p.Int("cell", 8, 1024);
    const int cols = p.Int("columns", 1, 8), rows = p.Int("rows", 1, 8);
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
            float r = std::sqrt(lx * lx + ly * ly);
            float window = 1.0f - SmoothStep(0.4f, 0.49f, r);
            float shape = PuffShape(puff, lx, ly);
            float alpha = SmoothStep(0.12f, 0.95f, shape) * window;
            if (alpha <= 0.0f) {
                img.At(x, y) = {0, 0, 0, 1};
                continue;
            }
            // Treat the shape as a height field lit from the upper left and the front:
            // flat tops stay bright, slopes turned away fall into the shade colour.
            const float e = 0.01f;
            // Heights saturate so the dense interior is a soft plateau, not a steep hill.
            auto height = [&](float x, float y) { return PuffShape(puff, x, y); };
            float gx = (height(lx + e, ly) - height(lx - e, ly)) / (2 * e);
            float gy = (height(lx, ly + e) - height(lx, ly - e)) / (2 * e);
            float nx = -0.06f * gx, ny = -0.06f * gy, nz = 1.0f;
            float nl = std::sqrt(nx * nx + ny * ny + nz * nz);
            float light = Clamp01((nx * -0.5f + ny * -0.62f + nz * 0.6f) / nl + 0.25f);
            float base = SmoothStep(0.05f, 0.35f, ly); // flatter, greyer underside
            Color c = Mix(shade, lit, Clamp01(light - 0.35f * base));
            float core = 1.0f - SmoothStep(0.0f, 0.42f, r);
            float a = alpha * (0.45f + 0.4f * light + 0.15f * core) * brightness;
            img.At(x, y) = Opaque(c * a);
        }
    });
    return img;
}

} // namespace Texgen
