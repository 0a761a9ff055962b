#pragma once
// The storm part on the processor: the branching lightning bolt grown through the
// curl field, its tube mesh, the seed points the cloud particles are scattered
// around, the two sweeps that run along the bolt, the run-time library's rand()
// sequence that picks the seed points, and the credits' world transform. Nothing
// here needs a device, so every value can be checked on its own.

#include <cstdint>
#include <vector>

#include "effects/curlfield.h"
#include "quor/array.h"
#include "quor/list.h"
#include "quor/matrix.h"
#include "quor/random.h"
#include "quor/vector.h"

namespace Nimbra {

// One point of a branch: its position, the steps walked from the root of the bolt to
// it, and the tube's radius there.
struct LV {
    Quor::Vector3 Position;
    float T;
    float Width;
};
static_assert(sizeof(LV) == 20, "a bolt point is five packed floats");

// A branch: its points in walking order (shared storage, doubling growth).
typedef Quor::List<LV> LightningBranch;
// The bolt: its branches in the order they finished growing (a child before its
// parent).
typedef Quor::Array<LightningBranch, 4> LightningBolt;
// Every point of every branch, scaled for the cloud particles.
typedef Quor::Array<Quor::Vector3, 4> LightningSeedPoints;

// The largest step count any bolt point has reached; program-wide, only ever grows.
extern float LightningBoltLength;
// The two sweep accumulators: "V0" and "V1" times delta time summed over every frame
// the lightning is drawn; program-wide, starting at 0.
extern double LightningSweep0;
extern double LightningSweep1;

// The cell coordinate of a field coordinate: |trunc(c)| mod 32. Values beyond the
// range of an int (or not a number) give cell 0.
int LightningCell(float c);

// The root branch starts at (15, 15, 0) heading along +z, walks 500 steps and has a
// width of 0.1.
constexpr int LightningRootSteps = 500;
constexpr float LightningRootWidth = 0.1f;
// Depths from 0 (the root) to 3; depth 3 never branches.
constexpr int LightningMaxDepth = 3;

// Grows a branch of depth m from p along d, starting at step count t with width w,
// walking n steps (n / 20 at depth 1), and appends it to the bolt after every branch
// it spawns. Each step draws one value from random, and three more when it spawns a
// child, which grows at once from the current point; the generator is thus consumed
// in the order of the recursion. Cell A is the field cell at (x, y, z), cell B the one
// at (x + 5, y + 5, x + 5): its third coordinate comes from x + 5. Raises
// LightningBoltLength to every step count reached.
void GrowLightning(LightningBolt& bolt, const CurlField& field, Quor::Random& random, Quor::Vector3 p, Quor::Vector3 d,
                   float t, float w, int m, int n);
// The whole bolt: the root branch grown from (15, 15, 0) along (0, 0, 1).
void GrowLightningBolt(LightningBolt& bolt, const CurlField& field, Quor::Random& random);

// Appends (10 x, 10 y, -10 z) of every point of every branch, in bolt order.
void AppendLightningSeedPoints(const LightningBolt& bolt, LightningSeedPoints& seeds);

// The vertex of the bolt's mesh: "POSITION" (the branch point), "AXIS" (the branch's
// direction there), "T" (the point's step count), "WIDTH" (the tube's radius there)
// and "SIDE" (-1 or 1: which edge of the band), 36 bytes.
struct LightningVertex {
    Quor::Vector3 Position;
    Quor::Vector3 Axis;
    float T;
    float Width;
    float Side;
};
static_assert(sizeof(LightningVertex) == 36, "a bolt vertex is nine packed floats");

// The tubes as bands that the vertex stage turns to face the eye: every branch of at
// least 2 points gets two vertices per point, sides -1 and 1, with the branch's axis
// there (normalise(p1 - p0) at the first point, normalise(p(i+1) - p(i-1)) inside,
// the last segment at the end). Each segment joins pair s to pair s + 1 with two
// triangles. Indices are 32-bit, a triangle list.
void BuildLightningMesh(const LightningBolt& bolt, Quor::Array<LightningVertex, 4>& vertices,
                        Quor::Array<uint32_t, 4>& indices);

// The sweep positions along the bolt for the accumulators and a bolt length L:
// "Time" = fmod(acc0, L + 10) - 5, "Time2" = fmod(acc1 + L / 2, L + 10) - 5.
float LightningSweepTime(double acc0, float boltLength);
float LightningSweepTime2(double acc1, float boltLength);
// Adds v0 * deltaTime and v1 * deltaTime to the program-wide accumulators.
void AdvanceLightningSweeps(float v0, float v1, double deltaTime);

// The run-time library's pseudo-random function: state = state * 214013 + 2531011
// (mod 2^32), result (state >> 16) & 0x7FFF, starting from state 1. The same sequence
// on every platform.
class RuntimeRand {
public:
    RuntimeRand() : State(1) {}
    int Next()
    {
        State = State * 214013u + 2531011u;
        return static_cast<int>((State >> 16) & 0x7FFFu);
    }
    uint32_t State;
};
// The program-wide rand() state: never reseeded.
extern RuntimeRand ProgramRand;

// A cloud particle, also the vertex of the particle buffer: "POSITION" at offset 0,
// "VELOCITY" at offset 12, 24 bytes.
struct CloudParticle {
    Quor::Vector3 Position;
    Quor::Vector3 Velocity;
};
static_assert(sizeof(CloudParticle) == 24, "a cloud particle is six packed floats");

constexpr int CloudParticleCount = 4000;
// The seed the private generator of the scatter starts from.
constexpr uint32_t CloudParticleSeed = 1;

// Scatters count particles around the seed points: per particle the seed point
// rand() mod (number of seed points), then three signed values a, b, c from random;
// position = seed + (3 c, 3 b, 3 a), velocity 0. Without seed points the offsets
// are taken from the origin.
void ScatterCloudParticles(const LightningSeedPoints& seeds, RuntimeRand& rand, Quor::Random& random,
                           CloudParticle* particles, int count);

// A run of consecutive triangles of the credits' mesh and the box round their corners
// in the mesh's own coordinates.
struct CreditsPiece {
    int FirstIndex;
    int IndexCount;
    Quor::Vector3 Min;
    Quor::Vector3 Max;
};

// The credits' triangles that face away from their front (+y in their own space):
// the backs of the letters and their bevels. Seen from in front of the letters they
// all turn their backs to the eye, so the rasterizer would cull every one of them.
struct CreditsBacks {
    // The index of the first of them once sorted (the count of indices before them).
    int FirstIndex = 0;
    // The box round their corners, and the least |normal y| / |normal xz| among them.
    Quor::Vector3 Min;
    Quor::Vector3 Max;
    float Slope = 0.0f;
};

// Sorts a triangle list's whole triangles, each group in mesh order: those whose face
// normal (b - a) x (c - a) leans less than 60 degrees from -y after the others. Every
// index must lie within the positions.
CreditsBacks SortCreditsBacks(const std::vector<Quor::Vector3>& positions, std::vector<uint32_t>& indices);

// Whether an eye (in the credits' own space) sees every one of the backs from behind:
// in front of their box, and no farther from it sideways (in x and z) than the slope
// times its distance in front. True when there are none.
bool CreditsBacksFaceAway(const CreditsBacks& backs, int indexCount, const Quor::Vector3& eye);

// Splits a triangle list into pieces of at most trianglesPerPiece consecutive
// triangles (at least 1), in order, covering every whole triangle once. Empty when an
// index reaches past the positions.
std::vector<CreditsPiece> SplitCreditsPieces(const std::vector<Quor::Vector3>& positions,
                                             const std::vector<uint32_t>& indices, int trianglesPerPiece);

// Whether the box lies wholly outside the picture of worldViewProj (row vectors, as the
// shaders multiply): all eight corners beyond one side of the frustum, or behind the
// eye. Only then can none of its triangles show.
bool CreditsBoxOutside(const Quor::Vector3& min, const Quor::Vector3& max, const Quor::Matrix4& worldViewProj);

// The index ranges (first index, count) to draw: the pieces not wholly outside the
// picture, neighbours joined, in the mesh's order, so the triangles are drawn in the
// order one draw of the whole mesh draws them.
void VisibleCreditsRuns(const std::vector<CreditsPiece>& pieces, const Quor::Matrix4& worldViewProj,
                        std::vector<std::pair<int, int>>& runs);

// The credits' world transform for a "scroller" value: half a turn about z (3.141592
// radians), then the translation (300, 1500, scroller), then the uniform scale 0.4.
Quor::Matrix4 CreditsWorld(float scroller);

} // namespace Nimbra
