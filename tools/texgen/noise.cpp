/*
 * Builds gradient noise and cellular noise from hashes of integer lattice coordinates, with no
 * stored state, so calls from several threads agree. Noise2 and Noise3 blend ramps from the
 * corners of the enclosing cell; the fractal sums call them once per octave with a shifted seed
 * and divide by the total amplitude. Cellular2 instead scans jittered points around the sample.
 * Tiling comes from wrapping lattice indices before they are hashed, while distances still use the
 * unwrapped position.
 */
#include "noise.h"

#include <algorithm>

namespace Texgen {

namespace {

// The curve and its first two derivatives meet neighbouring cells smoothly: both derivatives are
// zero at t = 0 and t = 1, so no crease shows along lattice lines.
inline float Fade(float t)
{
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

inline int FastFloor(float v)
{
    // The cast truncates toward zero, so -1.25 gives -1 and the comparison lowers it to -2; an
    // exact -2.0 stays -2. The value must fit an int.
    int i = static_cast<int>(v);
    return (v < static_cast<float>(i)) ? i - 1 : i;
}

// A light integer mix, enough to pick one of sixteen gradients.
inline uint32_t Mix(uint32_t h)
{
    h ^= h >> 15;
    // Multiplying carries differences in the low bits upward; Noise2 picks its gradient from the
    // top four bits.
    h *= 0x2c1b3c6dU;
    h ^= h >> 12;
    return h;
}

// A period of zero or less leaves the index alone. The remainder keeps the sign of i, so -1 with
// period 4 gives -1 and needs the period added to become 3.
inline int Wrap(int i, int period)
{
    if (period <= 0)
        return i;
    int m = i % period;
    return m < 0 ? m + period : m;
}

// Sixteen unit gradients evenly around the circle.
const float kGrad2[16][2] = {
    {1.0f, 0.0f},  {0.92388f, 0.38268f},   {0.70711f, 0.70711f},   {0.38268f, 0.92388f},
    {0.0f, 1.0f},  {-0.38268f, 0.92388f},  {-0.70711f, 0.70711f},  {-0.92388f, 0.38268f},
    {-1.0f, 0.0f}, {-0.92388f, -0.38268f}, {-0.70711f, -0.70711f}, {-0.38268f, -0.92388f},
    {0.0f, -1.0f}, {0.38268f, -0.92388f},  {0.70711f, -0.70711f},  {0.92388f, -0.38268f},
};

// The twelve cube-edge gradients (plus four repeats to make sixteen).
const float kGrad3[16][3] = {
    {1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {1, 0, 1}, {-1, 0, 1}, {1, 0, -1}, {-1, 0, -1},
    {0, 1, 1}, {0, -1, 1}, {0, 1, -1}, {0, -1, -1}, {1, 1, 0}, {-1, 1, 0}, {0, -1, 1}, {0, -1, -1},
};

inline float Grad3(int ix, int iy, int iz, uint32_t seed, float dx, float dy, float dz)
{
    const float* g = kGrad3[Hash(ix, iy, iz, seed) & 15];
    return g[0] * dx + g[1] * dy + g[2] * dz;
}

} // namespace

float Noise2(float x, float y, uint32_t seed, int periodX, int periodY)
{
    int ix = FastFloor(x), iy = FastFloor(y);
    // Take the offsets before wrapping. At x = 3.5 with period 4 the corners become 3 and 0, yet
    // dx must stay 0.5.
    float dx = x - ix, dy = y - iy;
    int x0 = ix, x1 = ix + 1, y0 = iy, y1 = iy + 1;
    if (periodX > 0)
        x0 = Wrap(x0, periodX), x1 = Wrap(x1, periodX);
    if (periodY > 0)
        y0 = Wrap(y0, periodY), y1 = Wrap(y1, periodY);
    // One full hash per lattice row, a light mix per corner.
    uint32_t r0 = Hash(static_cast<uint32_t>(y0) + seed * 0x85EBCA77U);
    uint32_t r1 = Hash(static_cast<uint32_t>(y1) + seed * 0x85EBCA77U);
    uint32_t cx0 = static_cast<uint32_t>(x0) * 0x9E3779B1U, cx1 = static_cast<uint32_t>(x1) * 0x9E3779B1U;
    const float* g00 = kGrad2[Mix(cx0 ^ r0) >> 28];
    const float* g10 = kGrad2[Mix(cx1 ^ r0) >> 28];
    const float* g01 = kGrad2[Mix(cx0 ^ r1) >> 28];
    const float* g11 = kGrad2[Mix(cx1 ^ r1) >> 28];
    float n00 = g00[0] * dx + g00[1] * dy;
    float n10 = g10[0] * (dx - 1.0f) + g10[1] * dy;
    float n01 = g01[0] * dx + g01[1] * (dy - 1.0f);
    float n11 = g11[0] * (dx - 1.0f) + g11[1] * (dy - 1.0f);
    float u = Fade(dx), v = Fade(dy);
    float a = n00 + (n10 - n00) * u;
    float b = n01 + (n11 - n01) * u;
    // Unit gradients in two dimensions peak near 0.707, so the factor of about the square root of
    // 2 stretches the range to about [-1, 1].
    return 1.4142f * (a + (b - a) * v);
}

// Blends eight corner ramps along x, then y, then z. Unlike Noise2 it has no period and no final
// scale.
float Noise3(float x, float y, float z, uint32_t seed)
{
    float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    int ix = static_cast<int>(fx), iy = static_cast<int>(fy), iz = static_cast<int>(fz);
    float dx = x - fx, dy = y - fy, dz = z - fz;
    float u = Fade(dx), v = Fade(dy), w = Fade(dz);
    float n000 = Grad3(ix, iy, iz, seed, dx, dy, dz);
    float n100 = Grad3(ix + 1, iy, iz, seed, dx - 1, dy, dz);
    float n010 = Grad3(ix, iy + 1, iz, seed, dx, dy - 1, dz);
    float n110 = Grad3(ix + 1, iy + 1, iz, seed, dx - 1, dy - 1, dz);
    float n001 = Grad3(ix, iy, iz + 1, seed, dx, dy, dz - 1);
    float n101 = Grad3(ix + 1, iy, iz + 1, seed, dx - 1, dy, dz - 1);
    float n011 = Grad3(ix, iy + 1, iz + 1, seed, dx, dy - 1, dz - 1);
    float n111 = Grad3(ix + 1, iy + 1, iz + 1, seed, dx - 1, dy - 1, dz - 1);
    float a0 = n000 + (n100 - n000) * u, a1 = n010 + (n110 - n010) * u;
    float b0 = n001 + (n101 - n001) * u, b1 = n011 + (n111 - n011) * u;
    float c0 = a0 + (a1 - a0) * v, c1 = b0 + (b1 - b0) * v;
    return c0 + (c1 - c0) * w;
}

float Fbm2(float x, float y, uint32_t seed, int octaves, float gain, int periodX, int periodY, float lastOctaveWeight)
{
    float sum = 0.0f, amp = 1.0f, norm = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        float w = (o == octaves - 1) ? lastOctaveWeight : 1.0f;
        // The weight fades only the last octave's contribution; norm still counts its full
        // amplitude, so the other octaves keep their scale as it fades.
        sum += w * amp * Noise2(x, y, seed + 101u * o, periodX, periodY);
        norm += amp;
        x *= 2.0f;
        y *= 2.0f;
        // Rotate-free octave shift keeps periodic lattices aligned.
        x += 17.31f * (periodX == 0);
        y += 9.17f * (periodY == 0);
        // Periods must double with the coordinates: u * 64 with period 64 becomes u * 128 with
        // period 128, the same tile. Zero stays zero, so a non-periodic axis stays so.
        periodX *= 2;
        periodY *= 2;
        amp *= gain;
    }
    return norm > 0.0f ? sum / norm : 0.0f;
}

// Taking the absolute value folds each octave at its zero crossings, which makes the creases.
// There is no period here, so the octave shift is unconditional.
float Billow2(float x, float y, uint32_t seed, int octaves, float gain, float lastOctaveWeight)
{
    float sum = 0.0f, amp = 1.0f, norm = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        float w = (o == octaves - 1) ? lastOctaveWeight : 1.0f;
        sum += w * amp * std::fabs(Noise2(x, y, seed + 101u * o));
        norm += amp;
        x = 2.0f * x + 17.31f;
        y = 2.0f * y + 9.17f;
        amp *= gain;
    }
    return norm > 0.0f ? std::min(1.0f, sum / norm) : 0.0f;
}

float Fbm3(float x, float y, float z, uint32_t seed, int octaves, float gain)
{
    float sum = 0.0f, amp = 1.0f, norm = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * Noise3(x, y, z, seed + 101u * o);
        norm += amp;
        // A fixed rotation between octaves hides the lattice directions.
        float nx = 1.6f * x + 1.2f * y, ny = -1.2f * x + 1.6f * y;
        // Since 1.6² + 1.2² = 4, x and y double just as z does while turning about 37 degrees. The
        // offsets keep the octaves from all being zero at the origin, a lattice point.
        x = nx + 5.3f;
        y = ny + 1.7f;
        z = 2.0f * z + 3.1f;
        amp *= gain;
    }
    return norm > 0.0f ? sum / norm : 0.0f;
}

Cell Cellular2(float x, float y, uint32_t seed, int periodX, int periodY, float jitter)
{
    float fx = std::floor(x), fy = std::floor(y);
    int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    Cell c{1e9f, 1e9f, 0};
    // A 5 x 5 neighbourhood keeps the second distance exact for any jitter up to 1.
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            // Only the hash uses the wrapped cell; the point is placed from the unwrapped one, so
            // distances run straight across the tile edge and both sides see the same id.
            int cx = Wrap(ix + i, periodX), cy = Wrap(iy + j, periodY);
            uint32_t h = Hash(cx, cy, seed);
            // Jitter 0 puts points at cell centres; 0.85 keeps them within 0.075 to 0.925 of the
            // cell.
            float px = fx + i + 0.5f + jitter * (Unit(h) - 0.5f);
            float py = fy + j + 0.5f + jitter * (Unit(Hash(h)) - 0.5f);
            float ddx = px - x, ddy = py - y;
            float d = std::sqrt(ddx * ddx + ddy * ddy);
            if (d < c.f1) {
                // The old nearest distance must move to f2 before f1 is overwritten.
                c.f2 = c.f1;
                c.f1 = d;
                c.id = h;
            } else if (d < c.f2) {
                c.f2 = d;
            }
        }
    }
    return c;
}

} // namespace Texgen
