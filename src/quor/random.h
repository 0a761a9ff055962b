#pragma once
// The library's pseudo-random generator (two multiply-with-carry words).

#include <cstdint>

#include "quor/vector.h"

namespace Quor {

class Random {
public:
    // The state SetSeed(1) gives.
    constexpr Random() : z(1), w(2) {}
    explicit Random(uint32_t seed) : z(1), w(2) { SetSeed(seed); }

    // A seed of 0 acts as 1.
    void SetSeed(uint32_t seed)
    {
        if (seed == 0)
            seed = 1;
        z = seed;
        w = seed + 1;
    }

    // One step of the generator, the raw 32-bit value.
    uint32_t Next()
    {
        z = 36969u * (z & 0xFFFFu) + (z >> 16);
        w = 18000u * (w & 0xFFFFu) + (w >> 16);
        return (z << 16) + w;
    }

    // [0, 1) before rounding to single precision.
    float NextFloat();
    // [-1, 1) before rounding.
    float NextSignedFloat();
    // [min, max) before rounding.
    float NextFloat(float min, float max);
    // [0, n) with n taken as unsigned.
    int NextInt(int n);
    // Three signed values; the first one drawn becomes z, the last x.
    Vector3t<float> NextVector3();

    uint32_t z, w;
};

// The program-wide generator, statically initialised to its starting state.
extern Random SharedRandom;

} // namespace Quor
