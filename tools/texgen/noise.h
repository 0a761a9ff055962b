// Deterministic noise: integer hashing, gradient noise (optionally periodic), fBm and
// cellular noise. Everything is a pure function of its arguments.
#pragma once

#include <cmath>
#include <cstdint>

namespace Texgen {

inline uint32_t Hash(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}
inline uint32_t Hash(int32_t a, int32_t b, uint32_t seed)
{
    return Hash(static_cast<uint32_t>(a) * 0x9E3779B1U ^ Hash(static_cast<uint32_t>(b) + seed * 0x85EBCA77U));
}
inline uint32_t Hash(int32_t a, int32_t b, int32_t c, uint32_t seed)
{
    return Hash(static_cast<uint32_t>(c) * 0xC2B2AE3DU ^ Hash(a, b, seed));
}
// Uniform value in [0, 1) from a hash.
inline float Unit(uint32_t h)
{
    return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

// Gradient noise in about [-1, 1]. A period > 0 wraps the lattice so the noise repeats
// every `period` units along that axis (use integer periods for tileable textures).
float Noise2(float x, float y, uint32_t seed, int periodX = 0, int periodY = 0);
float Noise3(float x, float y, float z, uint32_t seed);

// Fractal sums with lacunarity 2 and the given gain; periods double with each octave,
// so a periodic fBm stays periodic over the base period. The fraction of the last octave
// that is used (0..1) lets callers fade octaves smoothly for anti-aliasing.
float Fbm2(float x, float y, uint32_t seed, int octaves, float gain = 0.5f, int periodX = 0, int periodY = 0,
           float lastOctaveWeight = 1.0f);
float Fbm3(float x, float y, float z, uint32_t seed, int octaves, float gain = 0.5f);
// Sum of absolute octaves, in [0, 1]: rounded billows with creased valleys.
float Billow2(float x, float y, uint32_t seed, int octaves, float gain = 0.5f, float lastOctaveWeight = 1.0f);

// Cellular noise on a lattice of jittered points: distances to the nearest and second
// nearest point and the nearest point's hash. Periodic when period > 0.
struct Cell {
    float f1, f2;
    uint32_t id;
};
Cell Cellular2(float x, float y, uint32_t seed, int periodX = 0, int periodY = 0, float jitter = 0.9f);

} // namespace Texgen
