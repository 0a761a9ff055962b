#pragma once
// Ambient occlusion baked into a mesh's atlas by casting rays against the mesh itself.
#include <cstdint>
#include <vector>

#include "charts.h"

namespace SceneGen {

struct AoSettings {
    int Rays = 96;       // rays per texel (rounded to a square number for stratification)
    float Radius = 6.0f; // occluders farther than this do not count, in model units
    int Threads = 0;     // 0: one per hardware thread
};

// Grey RGB image, rows from the top.
struct RgbImage {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Pixels; // Width * Height * 3
};

// Bakes ambient occlusion (1 = open, 0 = closed) for every texel covered by a visible
// chart (texels touching a triangle's edge included), then fills the gutters and the rest
// of the atlas by repeated dilation so filtering and mip levels never reach undefined
// texels. The result does not depend on the thread count.
RgbImage BakeAmbientOcclusion(const ChartedMesh& mesh, const AtlasLayout& layout, const AoSettings& settings);

} // namespace SceneGen
