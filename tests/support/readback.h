#pragma once
// Reading a rendered 8-bit RGBA texture back from the headless device.

#include "ostra/globals.h"
#include "platform/d3d10/d3d10.h"
#include "rastel/dx10/device.h"
#include "rastel/dx10/texture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace TestSupport {

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    // Mean of a channel over the rectangle [x0, x1) x [y0, y1).
    double mean(int channel, int x0, int y0, int x1, int y1) const
    {
        double sum = 0.0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                sum += at(x, y)[channel];
        return sum / ((x1 - x0) * (y1 - y0));
    }
    bool operator==(const Image& o) const { return width == o.width && height == o.height && rgba == o.rgba; }
};

// Level 0 of a texture of the engine's device.
inline Image ReadTexture(Rastel::Texture2D* texture)
{
    auto* device = static_cast<Rastel::DX10Device*>(Ostra::Device);
    auto* native = static_cast<Rastel::DX10Texture2D*>(texture)->GetNativeTexture();
    Image image;
    NativeGL::SubresourceLayout layout;
    EXPECT_EQ(NativeGL::ReadSubresource(device->GetNativeDevice(), native, 0, image.rgba, &layout), NativeGL::S_OK);
    image.width = static_cast<int>(layout.width);
    image.height = static_cast<int>(layout.height);
    return image;
}

} // namespace TestSupport
