// Signed distances of simple 2D shapes (negative inside) and their anti-aliased coverage.
#pragma once

#include <algorithm>
#include <cmath>

#include "image.h"

namespace Texgen {

inline float Length(float x, float y)
{
    return std::sqrt(x * x + y * y);
}

inline float SdCircle(float x, float y, float r)
{
    return Length(x, y) - r;
}
inline float SdRing(float x, float y, float r, float width)
{
    return std::fabs(Length(x, y) - r) - 0.5f * width;
}
inline float SdRoundBox(float x, float y, float hx, float hy, float radius)
{
    float qx = std::fabs(x) - hx + radius, qy = std::fabs(y) - hy + radius;
    return Length(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - radius;
}
// Capsule from (ax, ay) to (bx, by) with radius r.
inline float SdSegment(float x, float y, float ax, float ay, float bx, float by, float r)
{
    float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    float h = Clamp01((px * dx + py * dy) / std::max(1e-12f, dx * dx + dy * dy));
    return Length(px - dx * h, py - dy * h) - r;
}

// Coverage of a shape whose signed distance is sd, for a pixel `aa` units wide.
inline float Coverage(float sd, float aa)
{
    return Clamp01(0.5f - sd / aa);
}

// Paints colour c with coverage a over pixel p (straight alpha "over").
inline void Paint(Rgba& p, const Color& c, float a)
{
    a = Clamp01(a);
    float outA = a + p.a * (1.0f - a);
    if (outA <= 0.0f) {
        p = {0, 0, 0, 0};
        return;
    }
    p.r = (c.r * a + p.r * p.a * (1.0f - a)) / outA;
    p.g = (c.g * a + p.g * p.a * (1.0f - a)) / outA;
    p.b = (c.b * a + p.b * p.a * (1.0f - a)) / outA;
    p.a = outA;
}

// Adds light (for glowing graphics on black).
inline void AddLight(Rgba& p, const Color& c, float a)
{
    p.r += c.r * a;
    p.g += c.g * a;
    p.b += c.b * a;
}

} // namespace Texgen
