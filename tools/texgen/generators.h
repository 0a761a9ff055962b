// The texture generators. Each reads its parameters and returns a float image; the
// dispatcher picks one by the "generator" key and encodes by the file extension.
#pragma once

#include <string>

#include "image.h"
#include "params.h"

namespace Texgen {

struct Options {
    int threads = 0; // 0: hardware concurrency (at most 8)
};

Image MakeSky(const Params& p, int threads);           // cube strip, 6n × n
Image MakeOverlay(const Params& p, int threads);       // RGBA frame overlay
Image MakeEmblem(const Params& p, int threads);        // rings and rays (video-wall picture)
Image MakeFace(const Params& p, int threads);          // face-like graphic (video-wall picture)
Image MakeScroll(const Params& p, int threads);        // horizontally tileable text band
Image MakeFloor(const Params& p, int threads);         // tileable stage floor panels
Image MakePattern(const Params& p, int threads);       // tileable grid/stripe mask
Image MakeClouds(const Params& p, int threads);        // 4 × 2 atlas of cloud puffs
Image MakeCeramic(const Params& p, int threads);       // tileable dark glaze (colour)
Image MakeCeramicNormal(const Params& p, int threads); // matching tangent-space normals
Image MakeGradient(const Params& p, int threads);      // colour ramp

// Generates the file `name` (".jpg" or ".png") from its parameters; optionally hands back
// the image before encoding. Throws Texgen::Error.
EncodedFile GenerateTexture(const std::string& name, const Params& params, const Options& options,
                            Image* imageOut = nullptr);

// An equirectangular panorama (azimuth 0 = world +x in the middle, up at the top) of a
// cube strip, for looking at the sky as a whole.
Image CubePanorama(const Image& strip, int width);

// Shared helpers for generators.
inline Color ToLinear(Color c)
{
    return {std::pow(std::max(c.r, 0.0f), 2.2f), std::pow(std::max(c.g, 0.0f), 2.2f),
            std::pow(std::max(c.b, 0.0f), 2.2f)};
}
inline Color ToDisplay(Color c)
{
    return {std::pow(std::max(c.r, 0.0f), 1.0f / 2.2f), std::pow(std::max(c.g, 0.0f), 1.0f / 2.2f),
            std::pow(std::max(c.b, 0.0f), 1.0f / 2.2f)};
}

} // namespace Texgen
