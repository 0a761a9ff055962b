/*
 * Computes the geometry and motion of moving cubes, a seven-piece egg and a shell of cloud
 * sprites. The egg rests on one grid: MechEggPieceHasCell assigns its cells to pieces and
 * MechEggVertex turns grid points into vertices, and the full and coarser builders and the bounds
 * go through these two, so a changed border carries through to them. A cube goes from its random
 * instance through a place on the path to a matrix. The cube instances and the sprites both start
 * by reseeding the generator they are given, so the order of the draws decides the result.
 * BuildCloudSpriteOutlines works on vertices that CreateCloudSprites has filled in.
 */
#include "effects/mechgeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

namespace Nimbra {

namespace {

const float Pi = 3.141592f;

// A face of the cube: its outward normal and two edge directions u, v with u x v =
// normal, so the corners normal + s u + t v run clockwise seen from outside.
struct CubeFace {
    Quor::Vector3 Normal, U, V;
};

const CubeFace CubeFaces[6] = {
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
};

} // namespace

void BuildMechCube(MechCubeVector vertices[MechCubeVertexCount])
{
    // Per face the corners (-1, -1), (1, -1), (1, 1) and (-1, -1), (1, 1), (-1, 1).
    static const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
    int k = 0;
    for (const CubeFace& face : CubeFaces)
        for (const auto& c : corners) {
            // The corner signs scale the two edge directions, giving a cube of side 2 about the
            // origin: corner (-1, -1) of the +x face lands on (1, -1, -1). Positions repeat
            // between faces but normals do not, which keeps the edges hard after indexing.
            vertices[k].Position = face.Normal + face.U * c[0] + face.V * c[1];
            vertices[k].Normal = face.Normal;
            ++k;
        }
}

// Reseeding discards the generator's previous state, so equal counts give equal instances, and a
// smaller count gives the first ones of a larger set.
void CreateMechCubeInstances(MechCubeInstance* instances, int count, Quor::Random& random)
{
    random.SetSeed(MechRandomSeed);
    for (int n = 0; n < count; ++n) {
        MechCubeInstance& c = instances[n];
        c.Phase = random.NextFloat(0.0f, 6.283184f);
        // Each component is drawn in a statement of its own because C++ leaves the order of calls
        // within one argument list open. Reordering these lines would change every value drawn
        // after them.
        c.Offset.x = 2.0f * random.NextSignedFloat();
        c.Offset.y = 2.0f * random.NextSignedFloat();
        c.Offset.z = 2.0f * random.NextSignedFloat();
        c.Axis.x = random.NextSignedFloat();
        c.Axis.y = random.NextSignedFloat();
        c.Axis.z = random.NextSignedFloat();
    }
}

const Quor::Vector3 MechCubePath[MechCubePathPointCount] = {
    {20, -80, 200}, {20, 0, 150}, {20, 40, 90}, {20, 0, 40}, {20, 0, 12}, {0, 0, 0},
};

// Piecewise cubic through the points, which needs count to be at least 1. At f = 0 it yields p1
// and at f = 1 it yields p2; the slopes there are p2 - p0 and p3 - p1, so neighbouring segments
// join without a kink.
Quor::Vector3 EvaluatePath(const Quor::Vector3* points, int count, float u)
{
    // NaN is held at the start like anything below 0.
    u = u >= 0.0f ? std::min(u, 1.0f) : 0.0f;
    // With 6 points, u = 0.5 gives x = 2.5, halfway between points 2 and 3. At u = 1 the index is
    // the last point and f is 0, so the result is that point itself.
    const float x = static_cast<float>(count - 1) * u;
    const int i = static_cast<int>(std::floor(x));
    const float f = x - static_cast<float>(i);
    // Neighbours beyond either end are replaced by the end point, which keeps the reads inside the
    // array.
    const Quor::Vector3& p0 = points[std::max(i - 1, 0)];
    const Quor::Vector3& p1 = points[i];
    const Quor::Vector3& p2 = points[std::min(i + 1, count - 1)];
    const Quor::Vector3& p3 = points[std::min(i + 2, count - 1)];
    const Quor::Vector3 a = p3 - p2 - p0 + p1;
    return a * (f * f * f) + (p0 - p1 - a) * (f * f) + (p2 - p0) * f + p1;
}

Quor::Vector3 MechCubePathAt(float u)
{
    return EvaluatePath(MechCubePath, MechCubePathPointCount, u);
}

// Cubes are spaced evenly along the path by their number and moved on together by splinePos. U has
// no lower clamp here; EvaluatePath holds negative values at the start.
MechCubePlacement PlaceMechCube(int n, float splinePos)
{
    MechCubePlacement p;
    p.U = static_cast<float>(n) / static_cast<float>(MechCubeCount) + splinePos;
    p.Scale = 1.0f;
    // From 0.6 to 0.9 the cube shrinks to nothing, and the cap keeps it there instead of letting
    // the scale turn negative. U = 0.75 gives f = 0.5, Scale = 0.75 and Burst = 0.25^3, about
    // 0.016, so the burst comes almost entirely at the end.
    if (p.U >= 0.6f) {
        p.U = std::min(p.U, 0.9f);
        const float f = (p.U - 0.6f) / 0.3f;
        p.Scale = 1.0f - f * f;
    }
    const float shrunk = 1.0f - p.Scale;
    p.Burst = shrunk * shrunk * shrunk;
    return p;
}

Quor::Matrix4 MechCubeMatrix(const MechCubeInstance& instance, int n, float splinePos, double time)
{
    const MechCubePlacement p = PlaceMechCube(n, splinePos);
    const float angle = static_cast<float>(time + static_cast<double>(instance.Phase));
    const Quor::Matrix4 r = Quor::Matrix4::RotationAxis(Quor::Normalize(instance.Axis), angle);
    const Quor::Matrix4 s = Quor::Matrix4::Scaling(p.Scale, p.Scale, p.Scale);
    const Quor::Matrix4 t1 = Quor::Matrix4::Translation(instance.Offset + MechCubePathAt(p.U));
    // Together with t1 this stretches the cube's distance from the path to 1 + 2 Burst times its
    // offset, three times at the end of the shrinking.
    const Quor::Matrix4 t2 = Quor::Matrix4::Translation(instance.Offset * (2.0f * p.Burst));
    return r * s * t1 * t2;
}

void MechCubeMatrices(const MechCubeInstance* instances, int count, float splinePos, double time,
                      Quor::Matrix4* matrices)
{
    // The index is also the cube's place on the path, so instances has to start at cube 0; passing
    // a later part of the array would move those cubes.
    for (int n = 0; n < count; ++n)
        matrices[n] = MechCubeMatrix(instances[n], n, splinePos, time);
}

namespace {

// Keeps the triangles' order and winding and numbers vertices by first use: A B C C D A becomes
// vertices A B C D with indices 0 1 2 2 3 0. The outputs are cleared first, so list must not point
// into vertices.
template <class V>
void indexTriangleList(const V* list, int count, Quor::Array<V>& vertices, Quor::Array<uint32_t>& indices)
{
    vertices.Clear();
    indices.Clear();
    // Keyed by the vertex's bytes: two vertices are one where every attribute is equal.
    std::unordered_map<std::string, uint32_t> seen;
    // A negative count would turn into a huge size here; held at 0, it leaves both outputs empty.
    seen.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int k = 0; k < count; ++k) {
        std::string key(sizeof(V), '\0');
        std::memcpy(&key[0], &list[k], sizeof(V));
        // The candidate index is the count before the vertex is added. For a key already present,
        // emplace leaves the stored index alone, and that one is used below.
        const auto found = seen.emplace(std::move(key), static_cast<uint32_t>(vertices.Count()));
        if (found.second)
            vertices.Add(list[k]);
        indices.Add(found.first->second);
    }
}

} // namespace

void IndexTriangleList(const MechVector* list, int count, Quor::Array<MechVector>& vertices,
                       Quor::Array<uint32_t>& indices)
{
    indexTriangleList(list, count, vertices, indices);
}

void IndexTriangleList(const MechCubeVector* list, int count, Quor::Array<MechCubeVector>& vertices,
                       Quor::Array<uint32_t>& indices)
{
    indexTriangleList(list, count, vertices, indices);
}

void IndexTriangleList(const CloudVector* list, int count, Quor::Array<CloudVector>& vertices,
                       Quor::Array<uint32_t>& indices)
{
    indexTriangleList(list, count, vertices, indices);
}

// The cases divide the grid without gap or overlap, so a cell moved out of one piece has to be
// added to another. The remainders wrap an index one past the end back to the first row or column.
bool MechEggPieceHasCell(int piece, int i, int j)
{
    const int r = j % MechEggGridSize;
    const int c = i % MechEggGridSize;
    switch (piece) {
    case 0:
        return r < 48;
    case 1:
        return r >= 48 && ((r < 64 && c >= 64) || (r < 72 && c > 104));
    case 2:
        return r >= 48 && ((r < 64 && c < 64) || (r < 72 && c < 24));
    case 3:
        // Multiplied out, this is columns 64 to 104 in rows 64 to 71 and columns from 64 up in
        // rows 72 to 79, the cells that pieces 1, 2 and 4 leave free there.
        return r < 80 && !((r < 64 || c < 64 || c > 104) && (r < 72 || c < 105));
    case 4:
        return r >= 48 && r < 80 && ((r >= 64 && c < 64 && c > 23) || (r >= 72 && c < 24));
    case 5:
        return r >= 80 && (c <= 39 || c >= 88);
    case 6:
        return r >= 80 && c >= 40 && c <= 87;
    default:
        return false;
    }
}

// Column a runs around the z axis and row b from the +z pole to the -z pole, on an ellipsoid with
// half axes 14, 10 and 10. The normal is the direction from the centre.
MechVector MechEggVertex(int a, int b)
{
    const float u = static_cast<float>(a) / 128.0f;
    const float v = static_cast<float>(b) / 128.0f;
    const float theta = v * Pi;
    const float phi = 2.0f * Pi * u;
    const float sinTheta = std::sin(theta);

    MechVector m;
    m.Position =
        Quor::Vector3(14.0f * std::cos(phi) * sinTheta, 10.0f * std::sin(phi) * sinTheta, 10.0f * std::cos(theta));
    m.Normal = Quor::Normalize(m.Position);
    const Quor::Vector3 up(0.0f, 1.0f, 0.0f);
    // The up direction less its part along the normal, which leaves a vector in the plane
    // perpendicular to the normal.
    const Quor::Vector3 along = up - m.Normal * Quor::Dot(m.Normal, up);
    // Along the y axis (either way) the projection vanishes; x is the tangent there.
    const float length = Quor::Length(along);
    m.Tangent = length > 0.0f && !(m.Normal.x == 0.0f && m.Normal.y == 1.0f && m.Normal.z == 0.0f)
                    ? along / length
                    : Quor::Vector3(1.0f, 0.0f, 0.0f);
    m.Binormal = Quor::Cross(m.Tangent, m.Normal);
    // Not wrapped: column 128 gets 16 where column 0 gets 0, so the texture runs on across the
    // closing seam and indexing keeps the two columns apart.
    m.UV = Quor::Vector2(16.0f * u, 8.0f * v);
    return m;
}

void BuildMechEggPiece(int piece, Quor::Array<MechVector>& vertices)
{
    vertices.Clear();
    for (int i = 0; i < MechEggGridSize; ++i)
        for (int j = 0; j < MechEggGridSize; ++j) {
            if (!MechEggPieceHasCell(piece, i, j))
                continue;
            // Two triangles sharing the diagonal from (i + 1, j) to (i, j + 1). The far edge is i
            // + 1 even in the last column, which keeps the texture coordinate rising there.
            vertices.Add(MechEggVertex(i + 1, j));
            vertices.Add(MechEggVertex(i, j));
            vertices.Add(MechEggVertex(i, j + 1));
            vertices.Add(MechEggVertex(i, j + 1));
            vertices.Add(MechEggVertex(i + 1, j + 1));
            vertices.Add(MechEggVertex(i + 1, j));
        }
}

// Borders are gathered over the whole grid and not for one piece, so adjoining pieces built with
// the same steps have the same vertices along their common edge. With a step of 16, for example,
// row 72 is kept as well, because pieces 1 and 3 meet there. The step must be above 0.
Quor::Array<int> MechEggGridLines(int step, bool columns)
{
    Quor::Array<int> lines;
    for (int line = 0; line <= MechEggGridSize; ++line) {
        bool keep = line % step == 0 || line == MechEggGridSize;
        // A border between two pieces: a cell on one side of the line and its
        // neighbour on the other belong to different pieces.
        for (int k = 0; !keep && line > 0 && line < MechEggGridSize && k < MechEggGridSize; ++k)
            for (int piece = 0; piece < MechEggPieceCount; ++piece) {
                const bool before = columns ? MechEggPieceHasCell(piece, line - 1, k) : MechEggPieceHasCell(piece, k, line - 1);
                const bool after = columns ? MechEggPieceHasCell(piece, line, k) : MechEggPieceHasCell(piece, k, line);
                if (before != after) {
                    keep = true;
                    break;
                }
            }
        if (keep)
            lines.Add(line);
    }
    return lines;
}

// Uses the gradient of the ellipsoid (squared half axes 196, 100, 100), not the stored vertex
// normal. Column 0 lies on the long axis, where the normal leans most toward z within a row, so it
// answers for the whole row. Row 29 gives about 0.85 and passes, row 30 about 0.839 and does not.
bool MechEggRowsNearPole(int j, int j1)
{
    for (const int row : {j, j1}) {
        const Quor::Vector3 p = MechEggVertex(0, row).Position;
        const Quor::Vector3 n = Quor::Normalize(Quor::Vector3(p.x / 196.0f, p.y / 100.0f, p.z / 100.0f));
        if (std::fabs(n.z) >= 0.84f)
            return true;
    }
    return false;
}

// With nearPoleFrom, the vertices from that index on belong to cells near a pole; it equals the
// vertex count when the piece has none. A null pointer gives a single pass in grid order.
void BuildMechEggPieceLevel(int piece, int level, Quor::Array<MechVector>& vertices, int* nearPoleFrom)
{
    const MechEggLevel& l = MechEggLevels[level];
    const Quor::Array<int> columns = MechEggGridLines(l.ColumnStep, true);
    const Quor::Array<int> rows = MechEggGridLines(l.RowStep, false);
    vertices.Clear();
    // One pass over the cells, or two with the cells near a pole in the second.
    for (int group = nearPoleFrom ? 0 : -1; group < (nearPoleFrom ? 2 : 0); ++group) {
        if (group == 1)
            *nearPoleFrom = vertices.Count();
        for (int x = 0; x + 1 < columns.Count(); ++x)
            for (int y = 0; y + 1 < rows.Count(); ++y) {
                const int i = columns[x], j = rows[y], i1 = columns[x + 1], j1 = rows[y + 1];
                // One corner speaks for the whole coarse cell, because MechEggGridLines keeps the
                // borders and so no cell spans two pieces.
                if (!MechEggPieceHasCell(piece, i, j))
                    continue;
                if (group >= 0 && MechEggRowsNearPole(j, j1) != (group == 1))
                    continue;
                vertices.Add(MechEggVertex(i1, j));
                vertices.Add(MechEggVertex(i, j));
                vertices.Add(MechEggVertex(i, j1));
                vertices.Add(MechEggVertex(i, j1));
                vertices.Add(MechEggVertex(i1, j1));
                vertices.Add(MechEggVertex(i1, j));
            }
    }
}

// Returns the highest level that passes, or 0 when none does. The measure grows with the square of
// the angle: a = 0.1 passes below about 28.6 pixels per unit, a = 0.2 only below about 7.1.
int MechEggLevelFor(float pixelsPerUnit)
{
    int level = 0;
    for (int k = 1; k < MechEggLevelCount; ++k) {
        const float columnAngle = 2.0f * Pi * static_cast<float>(MechEggLevels[k].ColumnStep) / MechEggGridSize;
        const float rowAngle = Pi * static_cast<float>(MechEggLevels[k].RowStep) / MechEggGridSize;
        const float a = std::max(columnAngle, rowAngle);
        if (3.5f * a * a * pixelsPerUnit < 1.0f)
            level = k;
    }
    return level;
}

// Centre is the middle of the bounding box, while ShellRadius is measured from the origin. Coarser
// levels reuse grid points of the same piece, so these bounds hold for them too. The shift from
// MechEggPieceOffset is not included. An unknown piece gives zeros.
MechEggBounds MechEggPieceBounds(int piece)
{
    Quor::Array<MechVector> triangles;
    BuildMechEggPiece(piece, triangles);
    MechEggBounds bounds = {Quor::Vector3(0.0f, 0.0f, 0.0f), 0.0f, 0.0f};
    if (triangles.Count() == 0)
        return bounds;
    Quor::Vector3 lo = triangles[0].Position, hi = lo;
    for (int k = 1; k < triangles.Count(); ++k) {
        const Quor::Vector3& p = triangles[k].Position;
        lo = Quor::Vector3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = Quor::Vector3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    bounds.Centre = (lo + hi) * 0.5f;
    for (int k = 0; k < triangles.Count(); ++k) {
        bounds.Radius = std::max(bounds.Radius, Quor::Length(triangles[k].Position - bounds.Centre));
        bounds.ShellRadius = std::max(bounds.ShellRadius, Quor::Length(triangles[k].Position));
    }
    // A margin for the rounding of the distances computed from them.
    bounds.Radius *= 1.0001f;
    bounds.ShellRadius *= 1.0001f;
    return bounds;
}

// Rises quickly and eases out: 0, 3 and 4 for open at 0, 0.5 and 1. Values outside that range are
// not clamped, and above 1 the result falls again.
float MechEggOpening(float open)
{
    const float closed = 1.0f - open;
    return 4.0f * (1.0f - closed * closed);
}

// Linear in k, so at 0 the pieces close up exactly. Each shift points to the side of the egg where
// the piece lies; at k = 4 piece 0 has moved 4.8 along +z.
Quor::Vector3 MechEggPieceOffset(int piece, float k)
{
    switch (piece) {
    case 0:
        return Quor::Vector3(0.0f, 0.0f, 1.2f * k);
    case 1:
        return Quor::Vector3(0.4f * k, -0.8f * k, 0.4f * k);
    case 2:
        return Quor::Vector3(0.4f * k, 0.8f * k, 0.4f * k);
    case 3:
        return Quor::Vector3(-0.4f * k, -0.8f * k, -0.4f * k);
    case 4:
        return Quor::Vector3(-0.4f * k, 0.8f * k, -0.4f * k);
    case 5:
        return Quor::Vector3(0.4f * k, 0.0f, -1.2f * k);
    case 6:
        return Quor::Vector3(-0.4f * k, 0.0f, -1.2f * k);
    default:
        return Quor::Vector3(0.0f, 0.0f, 0.0f);
    }
}

void CreateCloudSprites(CloudVector vertices[CloudSpriteVertexCount], Quor::Random& random)
{
    static const float corners[6][2] = {{0, 1}, {1, 1}, {1, 0}, {1, 0}, {0, 0}, {0, 1}};
    random.SetSeed(MechRandomSeed);
    for (int s = 0; s < CloudSpriteCount; ++s) {
        const float a = 2.0f * Pi * random.NextSignedFloat();
        const float b = Pi * random.NextSignedFloat();
        const float radius = random.NextFloat(40.0f, 280.0f);
        const float sinB = std::sin(b);
        const Quor::Vector3 centre = Quor::Vector3(std::cos(a) * sinB, std::cos(b), std::sin(a) * sinB) * radius;
        Quor::Vector2 offset;
        // Drawn before x; swapping the two would change this sprite and the ones after it.
        offset.y = static_cast<float>(random.NextInt(1)) * 0.5f;
        offset.x = static_cast<float>(random.NextInt(3)) * 0.25f;
        const float alpha = random.NextFloat(0.05f, 0.25f);
        for (int k = 0; k < 6; ++k) {
            CloudVector& v = vertices[6 * s + k];
            // All six vertices carry the centre and differ only in UV, which is what tells the
            // corners apart.
            v.Position = centre;
            v.UV = Quor::Vector2(corners[k][0], corners[k][1]);
            v.UVOffset = offset;
            v.Alpha = alpha;
        }
    }
}

// Measured on the generated atlas as the engine decodes it and builds its mip chain:
// the 8-sided hull (sides along the axes and the diagonals) of every texel that is not
// black in the cell, in mip levels 0 to 2, grown by the reach of a bilinear read at
// that level and by 0.01, cut to the square.
const float CloudOutlines[3][CloudOutlineCorners][2] = {
    {{0.9532f, 0.6978f}, {0.9532f, 0.2822f}, {0.6711f, 0.0000f}, {0.2088f, 0.0000f},
     {0.0000f, 0.2088f}, {0.0000f, 0.6310f}, {0.3297f, 0.9607f}, {0.6903f, 0.9607f}},
    {{1.0000f, 0.6510f}, {1.0000f, 0.2889f}, {0.7111f, 0.0000f}, {0.1286f, 0.0000f},
     {0.0000f, 0.1286f}, {0.0000f, 0.6160f}, {0.3448f, 0.9607f}, {0.6903f, 0.9607f}},
    {{0.2638f, 1.0000f}, {0.7913f, 1.0000f}, {1.0000f, 0.7913f}, {1.0000f, 0.1887f},
     {0.8113f, 0.0000f}, {0.1436f, 0.0000f}, {0.0000f, 0.1436f}, {0.0000f, 0.7362f}},
};

// Needs separate arrays, since a sprite's outline takes more vertices than its six. An offset of
// (0.5, 0) selects outline 2; column 3 and the second row get the square.
void BuildCloudSpriteOutlines(const CloudVector sprites[CloudSpriteVertexCount],
                              CloudVector outlines[CloudOutlineVertexCount])
{
    // The whole square, clockwise on screen from its upper right corner, for a cell
    // without an outline.
    static const float square[CloudOutlineCorners][2] = {{1, 1}, {1, 0.5f}, {1, 0}, {0.5f, 0},
                                                         {0, 0}, {0, 0.5f}, {0, 1}, {0.5f, 1}};
    int k = 0;
    for (int s = 0; s < CloudSpriteCount; ++s) {
        const CloudVector& sprite = sprites[6 * s];
        const int column = static_cast<int>(std::lround(sprite.UVOffset.x * 4.0f));
        const bool outlined = sprite.UVOffset.y == 0.0f && column >= 0 && column < 3;
        const float(*corners)[2] = outlined ? CloudOutlines[column] : square;
        // A fan from corner 0, which covers the outline exactly because it is convex: eight
        // corners make 6 triangles, 18 vertices.
        for (int t = 1; t + 1 < CloudOutlineCorners; ++t)
            for (const int c : {0, t, t + 1}) {
                CloudVector& v = outlines[k++];
                v = sprite;
                v.UV = Quor::Vector2(corners[c][0], corners[c][1]);
            }
    }
}

} // namespace Nimbra
