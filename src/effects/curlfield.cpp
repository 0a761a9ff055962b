/*
 * Builds a periodic vector grid from smoothed noise, keeps it in a cache file and moves particles
 * along its curl. LoadOrComputeCurlField tries the file first; if that fails, noise passes through
 * SmoothCurlGrid and CurlFieldFromGrid into the field, which is then written out. CurlStep reads
 * the finished field through CurlFlow, once per particle and step. Grid lookups wrap by masking,
 * so neighbours across an edge come from the opposite side.
 */
#include "effects/curlfield.h"

#include <cmath>
#include <cstdio>

#include <unistd.h>

namespace Nimbra {

const char* const CurlFieldPath = "cache/curl.dat";

namespace {

const int kN = CurlFieldSize;
// Masking wraps only because the size is a power of two: -1 & 31 is 31 and 32 & 31 is 0.
const int kMask = CurlFieldSize - 1;

// The smoothing kernel's weights, indexed [dz + 2][dy + 2][dx + 2].
struct SmoothKernel {
    SmoothKernel()
    {
        // The added 2 keeps the centre finite: it weighs 1/2, a face neighbour 1/3 and a far
        // corner 1/14.
        for (int dz = -2; dz <= 2; ++dz)
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    Weights[dz + 2][dy + 2][dx + 2] = 1.0f / static_cast<float>(dx * dx + dy * dy + dz * dz + 2);
        // Dividing by this sum in SmoothCurlGrid makes the result a mean, so a constant grid stays
        // unchanged.
        float sum = 0.0f;
        for (int dz = 0; dz < 5; ++dz)
            for (int dy = 0; dy < 5; ++dy)
                for (int dx = 0; dx < 5; ++dx)
                    sum += Weights[dz][dy][dx];
        WeightSum = sum;
    }
    float Weights[5][5][5];
    float WeightSum;
};

const SmoothKernel& smoothKernel()
{
    static const SmoothKernel kernel;
    return kernel;
}

// The field component as a signed-normalised texture reads it.
inline float snorm(signed char b)
{
    // -128 / 127 falls just below -1, so the bytes -128 and -127 both read as -1.
    const float v = static_cast<float>(b) / 127.0f;
    return v < -1.0f ? -1.0f : v;
}

inline Quor::Vector3 cellValue(const CurlField& field, int x, int y, int z)
{
    const CurlCell& c = field(x & kMask, y & kMask, z & kMask);
    return Quor::Vector3(snorm(c.x), snorm(c.y), snorm(c.z));
}

inline Quor::Vector3 mix(const Quor::Vector3& a, const Quor::Vector3& b, float t)
{
    return a + (b - a) * t;
}

} // namespace

CurlField* NewCurlField()
{
    // The caller owns the field and must delete it.
    return new CurlField(kN, kN, kN, CurlFieldRowPitch, CurlFieldSlicePitch);
}

signed char CurlComponent(float scaledDifference)
{
    // The clamp has to precede the integer cast, because converting an out-of-range float is
    // undefined. An input of 300 becomes 127.
    float v = scaledDifference;
    if (!(v >= -128.0f)) // also catches NaN, which has no meaningful byte
        v = v != v ? 0.0f : -128.0f;
    if (v > 127.0f)
        v = 127.0f;
    return static_cast<signed char>(static_cast<int>(v)); // truncation toward zero
}

// The two grids must be distinct: writing in place would feed already smoothed cells into their
// neighbours' sums.
void SmoothCurlGrid(const Quor::Map3D<float>& source, Quor::Map3D<float>& destination)
{
    const SmoothKernel& kernel = smoothKernel();
    for (int z = 0; z < kN; ++z)
        for (int y = 0; y < kN; ++y)
            for (int x = 0; x < kN; ++x) {
                float sum = 0.0f;
                for (int dz = -2; dz <= 2; ++dz) {
                    const int sz = (z + dz) & kMask;
                    for (int dy = -2; dy <= 2; ++dy) {
                        const int sy = (y + dy) & kMask;
                        const float* w = kernel.Weights[dz + 2][dy + 2];
                        for (int dx = -2; dx <= 2; ++dx)
                            sum += w[dx + 2] * source((x + dx) & kMask, sy, sz);
                    }
                }
                destination(x, y, z) = sum / kernel.WeightSum;
            }
}

void ComputeCurlField(CurlField& field, Quor::Random& random)
{
    // The += below relies on this grid starting at zero. The field's pitches fit because a float
    // takes four bytes, like a CurlCell.
    Quor::Map3D<float> a(kN, kN, kN, CurlFieldRowPitch, CurlFieldSlicePitch);
    Quor::Map3D<float> b(kN, kN, kN, CurlFieldRowPitch, CurlFieldSlicePitch);
    for (int i = 1; i <= 8; ++i) {
        const float s = 1.0f / static_cast<float>(i);
        for (int z = 0; z < kN; ++z)
            for (int y = 0; y < kN; ++y)
                for (int x = 0; x < kN; ++x)
                    a(x, y, z) += s * random.NextSignedFloat();
        // Two smoothings bring the result back into a for the next octave. Earlier noise is
        // smoothed again by each later pass: the first octave goes through 16 smoothings, the last
        // through 2.
        SmoothCurlGrid(a, b);
        SmoothCurlGrid(b, a);
    }
    CurlFieldFromGrid(a, field);
}

void CurlFieldFromGrid(const Quor::Map3D<float>& a, CurlField& field)
{
    for (int z = 0; z < kN; ++z)
        for (int y = 0; y < kN; ++y)
            for (int x = 0; x < kN; ++x) {
                const float f = a(x, y, z);
                // A difference of 0.01 gives 80, while 0.02 gives 160 and is stored as 127. At x =
                // 0 the neighbour is cell 31.
                const float gx = 8000.0f * (f - a((x - 1) & kMask, y, z));
                const float gy = 8000.0f * (f - a(x, (y - 1) & kMask, z));
                const float gz = 8000.0f * (f - a(x, y, (z - 1) & kMask));
                field(x, y, z) = CurlCell(CurlComponent(gx), CurlComponent(gy), CurlComponent(gz), 0);
            }
}

bool ReadCurlField(CurlField& field, const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    // The grid is packed (pitches 4, 128, 4096), so its block is the file's record order.
    const size_t got = std::fread(field.GetData(), 1, CurlFieldBytes, file);
    std::fclose(file);
    // A longer file also succeeds, since reading stops at CurlFieldBytes.
    return got == static_cast<size_t>(CurlFieldBytes);
}

bool WriteCurlField(const CurlField& field, const char* path)
{
    // Written under a name of this process's own and renamed into place, so a reader
    // (another run starting at the same time, or the lightning) never sees half a file.
    char temporary[4096];
    const int n = std::snprintf(temporary, sizeof temporary, "%s.%ld.tmp", path, static_cast<long>(getpid()));
    // snprintf returns the length it needed without the terminator, so a result equal to the
    // buffer size already means a cut-off name.
    if (n < 0 || n >= static_cast<int>(sizeof temporary))
        return false;
    std::FILE* file = std::fopen(temporary, "wb");
    if (!file)
        return false;
    const size_t put = std::fwrite(field.GetData(), 1, CurlFieldBytes, file);
    // Closing flushes buffered bytes, so a write error may show up only here.
    const bool closed = std::fclose(file) == 0;
    // The rename runs only after a full write and a good close; otherwise the file at path keeps
    // its old contents.
    if (put != static_cast<size_t>(CurlFieldBytes) || !closed || std::rename(temporary, path) != 0) {
        std::remove(temporary);
        return false;
    }
    return true;
}

CurlFieldOrigin LoadOrComputeCurlField(CurlField& field, const char* path)
{
    if (ReadCurlField(field, path))
        return CurlFieldRead;
    // Overwrites every cell, so bytes left by a short read do not matter. This advances
    // SharedRandom by 262144 draws; a cache hit leaves it untouched.
    ComputeCurlField(field, Quor::SharedRandom);
    return WriteCurlField(field, path) ? CurlFieldComputedWritten : CurlFieldComputedOnly;
}

void CreateCurlParticles(CurlParticle* particles, int count, uint32_t seed)
{
    Quor::Random random(seed);
    for (int i = 0; i < count; ++i) {
        const float a = random.NextSignedFloat();
        const float b = random.NextSignedFloat();
        const float c = random.NextSignedFloat();
        const float d = random.NextSignedFloat();
        const float length = std::sqrt(b * b + c * c + d * d);
        // The distance from the origin is 40 * |a|, and a negative a flips the direction: -0.5
        // lands 20 units out on the opposite side.
        const float scale = static_cast<float>(CurlParticleRadius * a);
        particles[i].Position = Quor::Vector3(scale * d / length, scale * c / length, scale * b / length);
        particles[i].Velocity = Quor::Vector3(0.0f, 0.0f, 0.0f);
    }
}

Quor::Vector3 CurlFlow(const CurlField& field, const Quor::Vector3& position)
{
    const Quor::Vector3 c = position * CurlStepConstants::CellsPerUnit;
    // Floor, not a cast, keeps the fractions in range for negative positions: -1.5 world units is
    // cell -0.5, giving index -1 (wrapped to 31) and fraction 0.5.
    const float fx = std::floor(c.x), fy = std::floor(c.y), fz = std::floor(c.z);
    const int x = static_cast<int>(fx), y = static_cast<int>(fy), z = static_cast<int>(fz);
    const float tx = c.x - fx, ty = c.y - fy, tz = c.z - fz;
    const Quor::Vector3 v000 = cellValue(field, x, y, z), v100 = cellValue(field, x + 1, y, z);
    const Quor::Vector3 v010 = cellValue(field, x, y + 1, z), v110 = cellValue(field, x + 1, y + 1, z);
    const Quor::Vector3 v001 = cellValue(field, x, y, z + 1), v101 = cellValue(field, x + 1, y, z + 1);
    const Quor::Vector3 v011 = cellValue(field, x, y + 1, z + 1), v111 = cellValue(field, x + 1, y + 1, z + 1);
    // The partial derivatives of the trilinear interpolant, per cell.
    const Quor::Vector3 dx = mix(mix(v100 - v000, v110 - v010, ty), mix(v101 - v001, v111 - v011, ty), tz);
    // Each derivative blends four edge differences along its own axis by the other two fractions,
    // so dy does not depend on ty.
    const Quor::Vector3 dy = mix(mix(v010 - v000, v110 - v100, tx), mix(v011 - v001, v111 - v101, tx), tz);
    const Quor::Vector3 dz = mix(mix(v001 - v000, v101 - v100, tx), mix(v011 - v010, v111 - v110, tx), ty);
    return Quor::Vector3(dy.z - dz.y, dz.x - dx.z, dx.y - dy.x);
}

CurlParticle CurlStep(const CurlField& field, const CurlParticle& particle, float attractorStrength)
{
    typedef CurlStepConstants K;
    const Quor::Vector3 p = particle.Position;
    Quor::Vector3 v = particle.Velocity;
    const Quor::Vector3 flow = CurlFlow(field, p) * K::FlowSpeed;
    // Closes about 2.7% of the gap to the flow per step (1.6 / 60).
    v = v + (flow - v) * (K::Response * K::TimeStep);
    const float r = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    // The share of the radius beyond the boundary: at r = 55 it is 11 / 55 = 0.2, so multiplying
    // by p gives a pull proportional to the 11 units of excess. The 1e-6 avoids 0 / 0 at the
    // origin.
    const float outside = std::fmax(r - K::BoundaryRadius, 0.0f) / std::fmax(r, 1e-6f);
    const Quor::Vector3 acceleration = p * -(K::Gather + attractorStrength * K::Pull + outside * K::Boundary);
    v = v + acceleration * K::TimeStep;
    CurlParticle next;
    // Moves with the velocity just updated (semi-implicit Euler), which keeps spring forces
    // steadier than the old velocity would.
    next.Position = p + v * K::TimeStep;
    next.Velocity = v;
    return next;
}

} // namespace Nimbra
