#include "quor/random.h"

namespace Quor {

// Constant-initialised, so it is in its starting state before any dynamic initialiser runs.
Random SharedRandom;

namespace {
// 2^-32. Products are formed in extended precision and rounded once to float.
const long double kScale = 2.3283064365386962890625e-10L;
} // namespace

float Random::NextFloat()
{
    return static_cast<float>(static_cast<long double>(Next()) * kScale);
}

float Random::NextSignedFloat()
{
    return static_cast<float>(static_cast<long double>(Next()) * kScale * 2.0L - 1.0L);
}

float Random::NextFloat(float min, float max)
{
    const long double r = static_cast<long double>(Next()) * kScale;
    return static_cast<float>(static_cast<long double>(min) +
                              r * (static_cast<long double>(max) - static_cast<long double>(min)));
}

int Random::NextInt(int n)
{
    // r * 2^-32 * n truncated is exactly the high word of the 64-bit product.
    const uint64_t product = static_cast<uint64_t>(Next()) * static_cast<uint32_t>(n);
    return static_cast<int>(static_cast<uint32_t>(product >> 32));
}

Vector3t<float> Random::NextVector3()
{
    const float first = NextSignedFloat();
    const float second = NextSignedFloat();
    const float third = NextSignedFloat();
    return Vector3t<float>(third, second, first);
}

} // namespace Quor
