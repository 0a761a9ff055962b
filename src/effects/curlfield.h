#pragma once
// The curl field of the particle part and its cache file, and the particle
// simulation step as the processor computes it.
//
// The field is a periodic 32 x 32 x 32 grid of four signed bytes per cell (x, y, z,
// 0), x varying fastest: the wrapped backward differences of smoothed random noise,
// scaled by 8000 and clamped to a signed byte. It is computed once from the
// program-wide generator and cached in "cache/curl.dat" (the raw 131072 bytes of the
// grid, no header). The particle part uploads it as a signed-normalised 3D texture
// that the cloud particles reuse; the lightning reads the file back.

#include <cstdint>

#include "quor/map3d.h"
#include "quor/random.h"
#include "quor/vector.h"

namespace Nimbra {

// One cell: the signed x, y and z components and a zero byte.
typedef Quor::Vector4t<signed char> CurlCell;
// The 32 x 32 x 32 field, row pitch 128 bytes, slice pitch 4096 bytes.
typedef Quor::Map3D<CurlCell> CurlField;

constexpr int CurlFieldSize = 32;
constexpr int CurlFieldRowPitch = 128;
constexpr int CurlFieldSlicePitch = 4096;
constexpr int CurlFieldBytes = 131072;

// The cache file, relative to the working folder.
extern const char* const CurlFieldPath;

// A new zero-filled field of the size and pitches above.
CurlField* NewCurlField();

// A scaled difference stored as a signed byte: clamped to [-128, 127], then
// truncated toward zero (-12.7 is stored as -12).
signed char CurlComponent(float scaledDifference);

// Smooths a periodic float grid into another of the same size: each cell becomes the
// mean of its 5 x 5 x 5 neighbourhood, weighted by 1 / (dx^2 + dy^2 + dz^2 + 2),
// coordinates wrapping around.
void SmoothCurlGrid(const Quor::Map3D<float>& source, Quor::Map3D<float>& destination);

// Computes the field from the generator: eight octaves of noise added with weight
// 1/i into grid A (cells z outermost, then y, then x), each followed by smoothing A
// into B and B back into A; then the wrapped backward differences of A times 8000.
// Draws 8 * 32768 values from random.
void ComputeCurlField(CurlField& field, Quor::Random& random);

// The field from a smoothed grid: each cell holds the wrapped backward differences
// (f - A(x-1, y, z), f - A(x, y-1, z), f - A(x, y, z-1)) times 8000 as CurlComponent
// bytes, and a zero fourth byte.
void CurlFieldFromGrid(const Quor::Map3D<float>& grid, CurlField& field);

// Reads the cache file into the field. False when the file does not open or holds
// fewer than 131072 bytes (the field's contents are then unspecified).
bool ReadCurlField(CurlField& field, const char* path);
// Writes the field as the cache file (created or truncated). False when the file
// cannot be opened or written.
bool WriteCurlField(const CurlField& field, const char* path);

// How LoadOrComputeCurlField obtained the field.
enum CurlFieldOrigin {
    CurlFieldRead = 0,            // read from the cache file
    CurlFieldComputedWritten = 1, // computed and written to the cache file
    CurlFieldComputedOnly = 2,    // computed; the cache file could not be written
};

// Reads the cache file, or (when it is missing or shorter than the field) computes
// the field from Quor::SharedRandom and writes the file. When the file cannot be
// written the computed field is used as it is.
CurlFieldOrigin LoadOrComputeCurlField(CurlField& field, const char* path = CurlFieldPath);

// A particle, also the vertex of the particle buffers: "POSITION" at offset 0 and
// "VELOCITY" at offset 12, 24 bytes.
struct CurlParticle {
    Quor::Vector3 Position;
    Quor::Vector3 Velocity;
};
static_assert(sizeof(CurlParticle) == 24, "a particle is six packed floats");

constexpr int CurlParticleCount = 10000;
// The radius of the ball the particles start in.
constexpr double CurlParticleRadius = 40.0;

// The starting particles: with a generator seeded with seed, four signed values a,
// b, c, d per particle; position 40 * a * (d, c, b) / |(b, c, d)|, velocity 0.
void CreateCurlParticles(CurlParticle* particles, int count, uint32_t seed = 1);

// Constants of the simulation step, shared with "curl.hlsl".
struct CurlStepConstants {
    static constexpr float TimeStep = 1.0f / 60.0f;
    // Field cells per world unit: one period of the field spans 96 world units.
    static constexpr float CellsPerUnit = 1.0f / 3.0f;
    // World units per second of flow per unit of curl.
    static constexpr float FlowSpeed = 320.0f;
    // How fast a particle's velocity follows the flow (per second).
    static constexpr float Response = 1.6f;
    // Acceleration toward the origin per world unit of distance: always (Gather) and
    // per unit of "Attractor" (Pull).
    static constexpr float Gather = 0.05f;
    static constexpr float Pull = 0.6f;
    // Past this radius a spring of strength Boundary pulls particles back.
    static constexpr float BoundaryRadius = 44.0f;
    static constexpr float Boundary = 4.0f;
};

// The flow at a world position: the curl of the field read as a vector potential
// (each component as the texture reads it, byte / 127, not below -1), interpolated
// trilinearly between texel centres at whole cells and wrapping; its unit is the
// potential's change per cell. Within a cell the curl of the
// interpolant is exact, and across a face its normal component is continuous, so
// the flow carries no sources or sinks and the particles neither bunch nor thin out.
Quor::Vector3 CurlFlow(const CurlField& field, const Quor::Vector3& position);
// One 1/60 s simulation step of a particle, as "curl.hlsl" computes it.
CurlParticle CurlStep(const CurlField& field, const CurlParticle& particle, float attractorStrength);

} // namespace Nimbra
