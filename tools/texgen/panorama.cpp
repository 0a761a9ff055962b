/*
 * Resamples a strip of six cube faces into a longitude-latitude image half as high as it is wide.
 * Each output pixel centre becomes a direction, which CubeFromWorld converts before the face and
 * nearest texel are chosen.
 */
#include <cmath>

#include "cubemap.h"
#include "generators.h"

namespace Texgen {

Image CubePanorama(const Image& strip, int width)
{
    const int n = strip.height;
    if (strip.width != 6 * n || n <= 0)
        throw Error("a cube strip is six square faces side by side");
    const int height = width / 2;
    Image pano(width, height);
    const float pi = 3.14159265f;
    for (int y = 0; y < height; ++y) {
        float el = pi * (0.5f - (y + 0.5f) / height);
        for (int x = 0; x < width; ++x) {
            // Azimuth grows to the right, matching a yaw that turns the view toward +y.
            float az = 2.0f * pi * ((x + 0.5f) / width - 0.5f);
            Vec3 c = CubeFromWorld({std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el)});
            float ax = std::fabs(c.x), ay = std::fabs(c.y), az3 = std::fabs(c.z);
            int face;
            float s, t, m;
            // The largest component selects the face, in strip order +x, -x, +y, -y, +z, -z. Ties
            // go to x, then y, so directions on an edge still get exactly one face.
            if (ax >= ay && ax >= az3) {
                m = ax;
                face = c.x > 0 ? 0 : 1;
                s = c.x > 0 ? -c.z : c.z;
                t = -c.y;
            } else if (ay >= az3) {
                m = ay;
                face = c.y > 0 ? 2 : 3;
                s = c.x;
                t = c.y > 0 ? c.z : -c.z;
            } else {
                m = az3;
                face = c.z > 0 ? 4 : 5;
                s = c.z > 0 ? c.x : -c.x;
                t = -c.y;
            }
            // Dividing by m brings s into [-1, 1]; s / m = 1 would give column n, hence the clamp
            // to n - 1.
            int px = std::min(n - 1, std::max(0, static_cast<int>((s / m * 0.5f + 0.5f) * n)));
            int py = std::min(n - 1, std::max(0, static_cast<int>((t / m * 0.5f + 0.5f) * n)));
            pano.At(x, y) = strip.At(face * n + px, py);
        }
    }
    return pano;
}

} // namespace Texgen
