#pragma once
// The geometry of the mechanical-objects part, computed on the processor: the cube
// swarm's instance parameters and its path, the per-frame instance matrices, the
// seven-piece egg over its 128 x 128 grid and the cloud-sprite shell. Nothing here
// needs a device, so every value can be checked on its own.

#include <cstdint>

#include "quor/array.h"
#include "quor/matrix.h"
#include "quor/random.h"
#include "quor/vector.h"

namespace Nimbra {

// The seed both the swarm and the cloud sprites reseed the generator with, so that
// their content is the same on every run.
constexpr uint32_t MechRandomSeed = 43981;

// The cube mesh's vertex: "POSITION" at offset 0, "NORMAL" at offset 12.
struct MechCubeVector {
    Quor::Vector3 Position;
    Quor::Vector3 Normal;
};
static_assert(sizeof(MechCubeVector) == 24, "a cube vertex is six packed floats");

// The egg's vertex: "POSITION", "NORMAL", "TANGENT", "BINORMAL" and "UV".
struct MechVector {
    Quor::Vector3 Position;
    Quor::Vector3 Normal;
    Quor::Vector3 Tangent;
    Quor::Vector3 Binormal;
    Quor::Vector2 UV;
};
static_assert(sizeof(MechVector) == 56, "an egg vertex is fourteen packed floats");

// The cloud sprite's vertex: "POSITION", "UV", "UVOFF" and "ALPHA".
struct CloudVector {
    Quor::Vector3 Position;
    Quor::Vector2 UV;
    Quor::Vector2 UVOffset;
    float Alpha;
};
static_assert(sizeof(CloudVector) == 32, "a sprite vertex is eight packed floats");

// ---- Cube swarm ---------------------------------------------------------------------

constexpr int MechCubeCount = 2000;
constexpr int MechCubeVertexCount = 36;
// The swarm is drawn only while "MechCubeSplinePos" is below this.
constexpr float MechCubeHiddenFrom = 2.0f;

// One cube's constant parameters: seven floats.
struct MechCubeInstance {
    float Phase;          // [0, 6.283184): added to the music time as the spin angle
    Quor::Vector3 Offset; // [-2, 2) per component: the place beside the path
    Quor::Vector3 Axis;   // [-1, 1) per component: the spin axis before normalising
};
static_assert(sizeof(MechCubeInstance) == 28, "an instance record is seven packed floats");

// The 36 vertices of the cube with corners at +-1: two triangles per face, per-face
// normals, wound so that (b - a) x (c - a) points out of the cube.
void BuildMechCube(MechCubeVector vertices[MechCubeVertexCount]);

// Reseeds random with 43981 and draws, per instance in order: the phase (a range
// draw), the offset x, y, z (twice a signed value each), the axis x, y, z (a signed
// value each).
void CreateMechCubeInstances(MechCubeInstance* instances, int count, Quor::Random& random);

// The six control points of the swarm's path, from (20, -80, 200) to the origin.
constexpr int MechCubePathPointCount = 6;
extern const Quor::Vector3 MechCubePath[MechCubePathPointCount];

// The cubic through n points at u, clamped to [0, 1]: x = (n - 1) u, i = floor(x),
// f = x - i; P0..P3 the points i - 1, i, i + 1, i + 2 clamped to the ends; a = P3 - P2
// - P0 + P1; a f^3 + (P0 - P1 - a) f^2 + (P2 - P0) f + P1.
Quor::Vector3 EvaluatePath(const Quor::Vector3* points, int count, float u);
// The same over MechCubePath.
Quor::Vector3 MechCubePathAt(float u);

// Where cube n stands at a spline position s: u = n / 2000 + s; from u = 0.6 on, u is
// held at 0.9 at most and the cube shrinks by 1 - f^2 with f = (u - 0.6) / 0.3, while
// Burst = (1 - scale)^3 pushes it out along its offset.
struct MechCubePlacement {
    float U;
    float Scale;
    float Burst;
};
MechCubePlacement PlaceMechCube(int n, float splinePos);

// R * S * T1 * T2 (R applied first): the rotation about normalise(axis) by time +
// phase radians, the scale of the placement, the translation to offset +
// path(u) and the translation by 2 * offset * Burst.
Quor::Matrix4 MechCubeMatrix(const MechCubeInstance& instance, int n, float splinePos, double time);
// The matrices of count instances.
void MechCubeMatrices(const MechCubeInstance* instances, int count, float splinePos, double time,
                      Quor::Matrix4* matrices);

// A triangle list as an indexed one: every distinct vertex (equal in every byte)
// once, in the order of its first use, and per vertex of the list the index of its
// copy, so the indexed draw gives the same triangles in the same order. The driver
// shades a vertex once per use in a list drawn without indices, and about once in
// all where the indices let it find the vertices it has shaded.
void IndexTriangleList(const MechVector* list, int count, Quor::Array<MechVector>& vertices,
                       Quor::Array<uint32_t>& indices);
void IndexTriangleList(const MechCubeVector* list, int count, Quor::Array<MechCubeVector>& vertices,
                       Quor::Array<uint32_t>& indices);
void IndexTriangleList(const CloudVector* list, int count, Quor::Array<CloudVector>& vertices,
                       Quor::Array<uint32_t>& indices);

// ---- Egg ------------------------------------------------------------------------------

constexpr int MechEggGridSize = 128;
constexpr int MechEggPieceCount = 7;

// Whether cell (i, j) of the grid (i the column, j the row) belongs to the piece.
bool MechEggPieceHasCell(int piece, int i, int j);

// The vertex of grid point (a, b): u = a / 128, v = b / 128, theta = 3.141592 v, phi =
// 2 * 3.141592 u; position (14 cos phi sin theta, 10 sin phi sin theta, 10 cos theta),
// normal = normalise(position), tangent = world y projected onto the surface and
// normalised ((1, 0, 0) where the normal is along y), binormal = tangent x normal,
// uv = (16 u, 8 v).
MechVector MechEggVertex(int a, int b);

// The triangles of a piece: for each of its cells (columns i outer, rows j inner,
// both 0 to 127), six vertices at grid points (i + 1, j), (i, j), (i, j + 1),
// (i, j + 1), (i + 1, j + 1), (i + 1, j).
void BuildMechEggPiece(int piece, Quor::Array<MechVector>& vertices);

// Levels of detail of the shell: a level's grid keeps every ColumnStep-th column line
// and every RowStep-th row line of the full grid, and every line along which two
// pieces meet, so each of its cells lies in one piece and the pieces keep their
// outlines. Level 0 is the full grid, where a column spans twice the angle of a
// row; from level 1 on both span the same.
struct MechEggLevel {
    int ColumnStep;
    int RowStep;
};
constexpr int MechEggLevelCount = 5;
constexpr MechEggLevel MechEggLevels[MechEggLevelCount] = {{1, 1}, {1, 2}, {2, 4}, {4, 8}, {8, 16}};

// The grid lines (0 to 128, rising) of a level's columns or rows.
Quor::Array<int> MechEggGridLines(int step, bool columns);
// Whether the shell between rows j and j1 of the grid comes near a pole: where its
// true normal's z reaches 0.84 or more in size (the egg shader's flat polar glaze
// begins at 0.86). For a row the largest such z lies at column 0.
bool MechEggRowsNearPole(int j, int j1);
// The triangles of a piece at a level: BuildMechEggPiece over the level's cells
// (columns outer, rows inner), each cell's six vertices at its corners in the same
// order. Level 0 gives exactly BuildMechEggPiece. With nearPoleFrom, the cells near a
// pole come after all the others (each group in that order), and *nearPoleFrom is
// the first vertex of theirs.
void BuildMechEggPieceLevel(int piece, int level, Quor::Array<MechVector>& vertices, int* nearPoleFrom = nullptr);
// The coarsest level whose facets stand less than a pixel inside the true shell
// (along the ray from the centre: at most 3.5 a^2 world units for a facet spanning a
// radians of the grid's angles, about twice what they do) when a world unit at the
// shell covers pixelsPerUnit pixels; level 0 when none does. Finer facets would not
// change the outline, and on a pixel's worth of surface cost the rasterizer more in
// partly covered blocks than they add.
int MechEggLevelFor(float pixelsPerUnit);

// Two spheres about a piece of the closed shell (before MechEggPieceOffset moves it):
// one about the centre of the box about its full-grid vertices, one about the
// shell's centre (the origin), each out to the farthest of those vertices. Every
// level's triangles lie inside both, since their corners are grid points of the
// piece; the box's sphere is the tighter one for a piece that covers a small part
// of the shell, the other for a ring around it.
struct MechEggBounds {
    Quor::Vector3 Centre;
    float Radius;
    float ShellRadius;
};
MechEggBounds MechEggPieceBounds(int piece);

// The opening distance for "MechOpenAmt": k = 4 (1 - (1 - open)^2).
float MechEggOpening(float open);
// Where the piece moves for an opening distance k.
Quor::Vector3 MechEggPieceOffset(int piece, float k);

// ---- Cloud sprites --------------------------------------------------------------------

constexpr int CloudSpriteCount = 900;
constexpr int CloudSpriteVertexCount = CloudSpriteCount * 6;

// Reseeds random with 43981 and, per sprite, draws a = 2 * 3.141592 * (signed value),
// b = 3.141592 * (signed value), the radius in [40, 280), then the second uv offset
// (an integer in [0, 1) times 0.5), the first uv offset (an integer in [0, 3) times
// 0.25) and the alpha in [0.05, 0.25). Writes six vertices per sprite at the centre
// radius * (cos a sin b, cos b, sin a sin b) with the corners (0, 1), (1, 1), (1, 0),
// (1, 0), (0, 0), (0, 1) as "UV".
void CreateCloudSprites(CloudVector vertices[CloudSpriteVertexCount], Quor::Random& random);

// The sprites cut to the outline of their puff: per sprite an octagon of "UV" corners
// (in the sprite's own 0 to 1 square, clockwise on screen like the quad's) drawn as
// six triangles fanned from its first corner. A puff of "clouds.jpg" is black outside
// its outline in the texture and in its first two smaller mip levels, even where a
// bilinear read reaches a texel further (the drawing clamps reads to those levels);
// a cell without an outline keeps the whole square.
constexpr int CloudOutlineCorners = 8;
constexpr int CloudOutlineVertexCount = CloudSpriteCount * 3 * (CloudOutlineCorners - 2);
// The outlines of the atlas cells the sprites use: row 0, columns 0 to 2.
extern const float CloudOutlines[3][CloudOutlineCorners][2];
// The outline triangles of the sprites CreateCloudSprites wrote (position, uv offset
// and alpha taken from each sprite's first vertex).
void BuildCloudSpriteOutlines(const CloudVector sprites[CloudSpriteVertexCount],
                              CloudVector outlines[CloudOutlineVertexCount]);

} // namespace Nimbra
