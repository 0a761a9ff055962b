// The mechanical objects' geometry on the processor: the swarm and the cloud sprites
// drawn from the generator after reseeding it, the path, the placement and matrices
// of the cubes, the cube mesh and the seven egg pieces.

#include "effects/mechgeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using Nimbra::CloudVector;
using Nimbra::MechCubeInstance;
using Quor::Vector3;

// The generator's sequence from a seed, as raw 32-bit steps turned into values the
// way the generator defines them (r * 2^-32 in extended precision).
class Sequence {
public:
    // One seed fixes both state words, the second starting one above the first.
    explicit Sequence(uint32_t seed) : z(seed), w(seed + 1) {}
    uint32_t step()
    {
        // Each word multiplies its low 16 bits and adds its high 16 bits as a carry. The largest
        // result, 36970 * 65535, still fits 32 bits, so no bits of the state are lost.
        z = 36969u * (z & 0xFFFFu) + (z >> 16);
        w = 18000u * (w & 0xFFFFu) + (w >> 16);
        // Only the low half of z survives the shift, while w is added whole; the unsigned sum
        // wraps modulo 2^32.
        return (z << 16) + w;
    }
    // The result lies in [0, 1): the largest step gives 1 - 2^-32. Each call uses up exactly one
    // step, so the number and order of calls decide which value each caller gets.
    long double unit() { return static_cast<long double>(step()) / 4294967296.0L; }
    // The bound is widened before the subtraction, so the only rounding to float happens in the
    // final cast. The exact comparisons in the tests depend on that single rounding.
    float range(float lo, float hi) { return static_cast<float>(lo + unit() * (static_cast<long double>(hi) - lo)); }
    float signedValue() { return static_cast<float>(unit() * 2.0L - 1.0L); }
    // The cast truncates, so results run from 0 to n - 1: with n = 3, a unit value of 0.5 becomes
    // 1.5 and then 1. With n = 1 the result is 0, yet a step is still consumed.
    int integer(int n) { return static_cast<int>(unit() * n); }

private:
    uint32_t z, w;
};

void expectVec(const Vector3& v, float x, float y, float z, float tolerance = 1e-4f)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

// The generator is taken by reference so that a caller can inspect the state it is left in after
// the fill.
std::vector<MechCubeInstance> swarm(Quor::Random& random)
{
    std::vector<MechCubeInstance> cubes(Nimbra::MechCubeCount);
    Nimbra::CreateMechCubeInstances(cubes.data(), Nimbra::MechCubeCount, random);
    return cubes;
}

} // namespace

// Fills the swarm from two generators in different states and requires identical bytes, then
// replays the seed through Sequence to check which drawn value lands in which field.
TEST(MechSwarm, ReseedsAndFollowsTheGeneratorsSequence)
{
    Quor::Random fresh;
    Quor::Random used(777);
    // Moves this generator well away from a fresh state, so equal swarms can only come from
    // reseeding inside the fill.
    for (int i = 0; i < 1234; ++i)
        used.Next();
    const std::vector<MechCubeInstance> a = swarm(fresh);
    const std::vector<MechCubeInstance> b = swarm(used);
    ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(MechCubeInstance)), 0);
    // The shared generator is left where 14000 values after the seed leave it.
    Quor::Random after(Nimbra::MechRandomSeed);
    // Seven values go to each cube: one phase, three offset components and three axis components.
    for (int i = 0; i < 7 * Nimbra::MechCubeCount; ++i)
        after.Next();
    EXPECT_EQ(used.z, after.z);
    EXPECT_EQ(used.w, after.w);

    // The seed is written as a literal, so changing MechRandomSeed makes the comparisons below
    // fail instead of moving along with it.
    Sequence seq(43981);
    for (int n = 0; n < Nimbra::MechCubeCount; ++n) {
        const float phase = seq.range(0.0f, 6.283184f);
        // Declarators in one declaration are evaluated left to right, so x, y and z take
        // successive values. Passing the three calls as arguments of one function call would leave
        // their order unspecified.
        const float ox = 2.0f * seq.signedValue(), oy = 2.0f * seq.signedValue(), oz = 2.0f * seq.signedValue();
        const float ax = seq.signedValue(), ay = seq.signedValue(), az = seq.signedValue();
        // The skip has to come after the seven draws. Skipping earlier would leave the sequence
        // behind, and cube 977 would be compared with values belonging to an earlier cube.
        if (n != 0 && n != 1 && n != 977 && n != 1999)
            continue;
        SCOPED_TRACE(n);
        // Exact equality is intended here: both sides must perform the same extended-precision
        // arithmetic and round to float in the same way.
        EXPECT_EQ(a[n].Phase, phase);
        EXPECT_EQ(a[n].Offset.x, ox);
        EXPECT_EQ(a[n].Offset.y, oy);
        EXPECT_EQ(a[n].Offset.z, oz);
        EXPECT_EQ(a[n].Axis.x, ax);
        EXPECT_EQ(a[n].Axis.y, ay);
        EXPECT_EQ(a[n].Axis.z, az);
    }
    for (const MechCubeInstance& c : a) {
        ASSERT_GE(c.Phase, 0.0f);
        ASSERT_LT(c.Phase, 6.283184f);
        ASSERT_GE(c.Offset.x, -2.0f);
        ASSERT_LT(c.Offset.x, 2.0f);
        ASSERT_GE(c.Axis.z, -1.0f);
        ASSERT_LT(c.Axis.z, 1.0f);
    }
}

TEST(MechSwarm, PathThroughTheSixPoints)
{
    // Parameters outside 0 to 1 are expected to hold at the end points, as the rows for -3 and 7.5
    // show. Six points make five segments of 0.2 each. The halfway value for 0.9 matches a cubic
    // with end slopes P2 - P0 and P3 - P1, which gives (5 (P1 + P2) - (P0 + P3)) / 8: x = (100 -
    // 20) / 8 = 10 and z = (60 - 40) / 8 = 2.5.
    struct Case {
        float u;
        Vector3 expected;
    } cases[] = {
        {0.0f, {20, -80, 200}},
        {0.5f, {20, 25, 61}},
        {1.0f, {0, 0, 0}},
        {0.2f, {20, 0, 150}},
        {-3.0f, {20, -80, 200}},
        {7.5f, {0, 0, 0}},
        // Segment 4 to 5 (f = 0.5): P0 = (20, 0, 40), P1 = (20, 0, 12), P2 = P3 = origin.
        {0.9f, {10, 0, 2.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.u);
        expectVec(Nimbra::MechCubePathAt(c.u), c.expected.x, c.expected.y, c.expected.z);
    }
    // Continuous across a control point.
    const Vector3 below = Nimbra::MechCubePathAt(0.4f - 1e-5f), above = Nimbra::MechCubePathAt(0.4f + 1e-5f);
    // The two samples are 2e-5 apart, or 1e-4 of a segment. With a slope of about 110 per segment
    // here they should differ by roughly 0.011, so 0.02 admits the motion but not a jump.
    EXPECT_LT(Quor::Length(below - above), 0.02f);
}

TEST(MechSwarm, PlacementShrinksFromSixTenthsAndVanishesAtNineTenths)
{
    // The rows fit u = s + n / 2000, capped at 0.9 but not held at 0 from below: cube 400 at s =
    // -1 gives -0.8. With h = (u - 0.6) / 0.3 limited to 0 to 1, the scale is 1 - h^2 and the
    // burst h^6. For cube 1500, h = 0.5, giving 0.75 and 1/64.
    struct Case {
        int n;
        float s;
        float u, scale, burst;
    } cases[] = {
        {0, 0.0f, 0.0f, 1.0f, 0.0f},           {1000, 0.0f, 0.5f, 1.0f, 0.0f},  {1200, 0.0f, 0.6f, 1.0f, 0.0f},
        {1500, 0.0f, 0.75f, 0.75f, 0.015625f}, {1800, 0.0f, 0.9f, 0.0f, 1.0f},  {1999, 0.0f, 0.9f, 0.0f, 1.0f},
        {0, 1.5f, 0.9f, 0.0f, 1.0f},           {400, -1.0f, -0.8f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " at " << c.s);
        const Nimbra::MechCubePlacement p = Nimbra::PlaceMechCube(c.n, c.s);
        EXPECT_NEAR(p.U, c.u, 1e-6f);
        EXPECT_NEAR(p.Scale, c.scale, 1e-5f);
        EXPECT_NEAR(p.Burst, c.burst, 1e-5f);
    }
}

TEST(MechSwarm, InstanceMatrixRotatesScalesAndCarriesTheCubeOutward)
{
    MechCubeInstance c;
    c.Phase = 0.25f;
    c.Offset = Vector3(1.5f, -0.5f, 1.0f);
    // The axis has length 0.5 on purpose: a rotation built from it without normalising would fail
    // the unit-length expectations below.
    c.Axis = Vector3(0.0f, 0.0f, 0.5f);
    const double t = 1.0;

    // On the path: n = 1000 at s = 0 is u = 0.5, full size, no burst.
    Quor::Matrix4 m = Nimbra::MechCubeMatrix(c, 1000, 0.0f, t);
    // The origin lands on the path point plus the cube's offset: (20, 25, 61) + (1.5, -0.5, 1) =
    // (21.5, 24.5, 62).
    expectVec(m.TransformPoint(Vector3(0, 0, 0)), 21.5f, 24.5f, 62.0f);
    // Rotation about z by t + phase = 1.25 radians, the axis normalised first.
    const Vector3 x = m.TransformVector(Vector3(1, 0, 0));
    // A positive angle carries x towards y. TransformVector leaves out the translation, so this
    // sees only rotation and scale.
    expectVec(x, std::cos(1.25f), std::sin(1.25f), 0.0f, 1e-5f);
    expectVec(m.TransformVector(Vector3(0, 0, 1)), 0.0f, 0.0f, 1.0f, 1e-5f);

    // Half-way through the burst: u = 0.75, scale 0.75, g = 1/64, pushed by 2 g offset.
    m = Nimbra::MechCubeMatrix(c, 1500, 0.0f, t);
    const Vector3 path = Nimbra::MechCubePathAt(0.75f);
    const float g2 = 2.0f / 64.0f;
    // The offset counts once for the cube's place in the swarm and 2 g more for the burst, a
    // factor of 1 + 2/64 here. The shrinking scale must not reach this translation.
    expectVec(m.TransformPoint(Vector3(0, 0, 0)), path.x + 1.5f * (1 + g2), path.y - 0.5f * (1 + g2),
              path.z + 1.0f * (1 + g2));
    EXPECT_NEAR(Quor::Length(m.TransformVector(Vector3(0, 1, 0))), 0.75f, 1e-5f);

    // Gone at the end: held at path(0.9), no size left, three offsets out.
    m = Nimbra::MechCubeMatrix(c, 1999, 0.0f, t);
    EXPECT_LT(Quor::Length(m.TransformVector(Vector3(1, 1, 1))), 1e-5f);
    // With g = 1 the factor is 3, so (10, 0, 2.5) + 3 * (1.5, -0.5, 1) = (14.5, -1.5, 5.5). The
    // position stays meaningful even though the cube has no size left.
    expectVec(m.TransformPoint(Vector3(0, 0, 0)), 14.5f, -1.5f, 5.5f);

    // The batch is the same per instance.
    Quor::Matrix4 batch[3];
    const MechCubeInstance three[3] = {c, c, c};
    // The three instances are equal, but each matrix also depends on its index n, which places the
    // cube along the path. The batch must therefore number them from 0.
    Nimbra::MechCubeMatrices(three, 3, 0.3f, 2.5, batch);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(batch[n], Nimbra::MechCubeMatrix(c, n, 0.3f, 2.5));
}

TEST(MechSwarm, CubeMeshIsClosedWithOutwardClockwiseFaces)
{
    Nimbra::MechCubeVector v[Nimbra::MechCubeVertexCount];
    Nimbra::BuildMechCube(v);
    for (int t = 0; t < 12; ++t) {
        SCOPED_TRACE(t);
        const Vector3 a = v[3 * t].Position, b = v[3 * t + 1].Position, c = v[3 * t + 2].Position;
        const Vector3 n = v[3 * t].Normal;
        EXPECT_EQ(Quor::Dot(n, n), 1.0f);
        // Both normals have unit length, so a dot product of exactly 1 means that the third corner
        // carries the same normal as the first.
        EXPECT_EQ(Quor::Dot(v[3 * t + 2].Normal, n), 1.0f);
        const Vector3 cross = Quor::Cross(b - a, c - a);
        // The two edges have length 2 and meet at a right angle, so the cross product has length
        // 4. The positive sign fixes the winding: swapping two corners would give -4.
        EXPECT_FLOAT_EQ(Quor::Dot(cross, n), 4.0f);
        for (const Vector3& p : {a, b, c}) {
            EXPECT_EQ(std::fabs(p.x), 1.0f);
            EXPECT_EQ(std::fabs(p.y), 1.0f);
            EXPECT_EQ(std::fabs(p.z), 1.0f);
            EXPECT_EQ(Quor::Dot(p, n), 1.0f); // on the face of that normal
        }
    }
}

// Counts the owners of each of the 128 by 128 cells, where i is the column around the shell and j
// the row from pole to pole, then checks the size and the borders of each piece.
TEST(MechEgg, PiecesPartitionTheGrid)
{
    int counts[Nimbra::MechEggPieceCount] = {};
    for (int i = 0; i < 128; ++i)
        for (int j = 0; j < 128; ++j) {
            int owners = 0;
            for (int k = 0; k < Nimbra::MechEggPieceCount; ++k)
                if (Nimbra::MechEggPieceHasCell(k, i, j)) {
                    ++owners;
                    ++counts[k];
                }
            // One owner exactly rules out both a hole, with 0 owners, and an overlap, with 2 or
            // more.
            ASSERT_EQ(owners, 1) << i << ", " << j;
        }
    // Rows 0-47; the two bands 48-63 halves with their 64-71 wings; the two middle
    // blocks; the bottom split at columns 40 and 87.
    const int expected[Nimbra::MechEggPieceCount] = {
        48 * 128, 16 * 64 + 8 * 23, 16 * 64 + 8 * 24, 16 * 41 + 8 * 23, 16 * 40 + 8 * 24, 48 * 80, 48 * 48};
    // The seven expected counts add up to 16384 = 128 * 128. Piece 1, for example, has 1024 + 184
    // = 1208 cells.
    for (int k = 0; k < Nimbra::MechEggPieceCount; ++k)
        EXPECT_EQ(counts[k], expected[k]) << "piece " << k;
    // Counts alone would not notice a piece of the right size in the wrong place, so these cells
    // sit at corners and on both sides of borders: in row 71, column 105 belongs to piece 1 and
    // column 104 to piece 3.
    struct Cell {
        int i, j, piece;
    } cells[] = {{0, 0, 0},    {127, 47, 0}, {64, 48, 1},  {105, 71, 1}, {63, 63, 2}, {23, 71, 2},
                 {64, 64, 3},  {104, 79, 3}, {105, 72, 3}, {24, 64, 4},  {0, 72, 4},  {39, 80, 5},
                 {88, 127, 5}, {40, 80, 6},  {87, 127, 6}, {104, 71, 3}, {24, 71, 4}};
    for (const Cell& c : cells)
        EXPECT_TRUE(Nimbra::MechEggPieceHasCell(c.piece, c.i, c.j)) << c.i << ", " << c.j;
}

TEST(MechEgg, VerticesLieOnTheEllipsoidWithAnOrthonormalFrame)
{
    struct Point {
        int a, b;
    } points[] = {{0, 0}, {0, 64}, {32, 64}, {96, 64}, {17, 101}, {128, 128}, {64, 1}};
    for (const Point& p : points) {
        SCOPED_TRACE(testing::Message() << p.a << ", " << p.b);
        const Nimbra::MechVector v = Nimbra::MechEggVertex(p.a, p.b);
        // Grid points run from 0 to 128 inclusive, one more than the cells in each direction.
        // Columns 0 and 128 meet at the same place on the shell but have different texture
        // coordinates.
        const float u = p.a / 128.0f, w = p.b / 128.0f;
        const float theta = w * 3.141592f, phi = 2.0f * 3.141592f * u;
        expectVec(v.Position, 14 * std::cos(phi) * std::sin(theta), 10 * std::sin(phi) * std::sin(theta),
                  10 * std::cos(theta));
        // The expected normal is the direction from the centre to the vertex, not the gradient of
        // the ellipsoid.
        const Vector3 n = Quor::Normalize(v.Position);
        expectVec(v.Normal, n.x, n.y, n.z, 1e-6f);
        EXPECT_NEAR(Quor::Length(v.Tangent), 1.0f, 1e-5f);
        EXPECT_NEAR(Quor::Dot(v.Tangent, v.Normal), 0.0f, 1e-5f);
        // The order of this product sets the handedness of the frame; reversing it would flip the
        // binormal's sign.
        const Vector3 b = Quor::Cross(v.Tangent, v.Normal);
        expectVec(v.Binormal, b.x, b.y, b.z, 1e-6f);
        EXPECT_FLOAT_EQ(v.UV.x, 16.0f * u);
        EXPECT_FLOAT_EQ(v.UV.y, 8.0f * w);
        EXPECT_FALSE(std::isnan(v.Tangent.x) || std::isnan(v.Binormal.y));
    }
    // The pole: normal (0, 0, 1), tangent straight along y.
    const Nimbra::MechVector top = Nimbra::MechEggVertex(5, 0);
    expectVec(top.Position, 0, 0, 10);
    expectVec(top.Tangent, 0, 1, 0);
    // Where the normal points along y the tangent falls back to x without NaN.
    const Nimbra::MechVector side = Nimbra::MechEggVertex(32, 64);
    // Confirms that (32, 64) really is the case in question. Its tangent's length, right angle and
    // freedom from NaN were already checked in the loop above, where this point is listed.
    EXPECT_GT(side.Normal.y, 0.9999f);
}

TEST(MechEgg, PieceTrianglesFollowTheCellCorners)
{
    Quor::Array<Nimbra::MechVector> piece;
    Nimbra::BuildMechEggPiece(6, piece);
    ASSERT_EQ(piece.Count(), 48 * 48 * 6);
    // The first cell of piece 6 is (40, 80).
    const int corners[6][2] = {{41, 80}, {40, 80}, {40, 81}, {40, 81}, {41, 81}, {41, 80}};
    for (int k = 0; k < 6; ++k) {
        const Nimbra::MechVector expected = Nimbra::MechEggVertex(corners[k][0], corners[k][1]);
        // A byte comparison demands that the piece store exactly what MechEggVertex returns, which
        // is what lets neighbouring cells meet without a rounding gap.
        EXPECT_EQ(std::memcmp(&piece[k], &expected, sizeof expected), 0) << k;
    }
    int total = 0;
    for (int k = 0; k < Nimbra::MechEggPieceCount; ++k) {
        // The array still holds the previous piece on entry, so the total comes to 98304 only if
        // each build replaces the old contents instead of appending.
        Nimbra::BuildMechEggPiece(k, piece);
        total += piece.Count();
    }
    EXPECT_EQ(total, 128 * 128 * 6);
}

TEST(MechEgg, LevelsOfDetailKeepEveryPieceOutlineAndStayOnTheShell)
{
    Quor::Array<Nimbra::MechVector> full, coarse;
    for (int k = 0; k < Nimbra::MechEggPieceCount; ++k) {
        Nimbra::BuildMechEggPiece(k, full);
        Nimbra::BuildMechEggPieceLevel(k, 0, coarse);
        ASSERT_EQ(coarse.Count(), full.Count());
        EXPECT_EQ(std::memcmp(coarse.GetData(), full.GetData(), full.Count() * sizeof full[0]), 0) << k;
    }
    for (int level = 1; level < Nimbra::MechEggLevelCount; ++level) {
        // The flag selects column lines when true and row lines when false. The step is an upper
        // limit on spacing, since lines may also be needed at piece borders that are not multiples
        // of it.
        const Quor::Array<int> columns = Nimbra::MechEggGridLines(Nimbra::MechEggLevels[level].ColumnStep, true);
        const Quor::Array<int> rows = Nimbra::MechEggGridLines(Nimbra::MechEggLevels[level].RowStep, false);
        ASSERT_EQ(columns[0], 0);
        ASSERT_EQ(rows[rows.Count() - 1], 128);
        int cells[Nimbra::MechEggPieceCount] = {};
        for (int x = 0; x + 1 < columns.Count(); ++x)
            for (int y = 0; y + 1 < rows.Count(); ++y) {
                ASSERT_LE(columns[x + 1] - columns[x], Nimbra::MechEggLevels[level].ColumnStep);
                ASSERT_LE(rows[y + 1] - rows[y], Nimbra::MechEggLevels[level].RowStep);
                int owner = 0;
                // The search has no upper limit and relies on each cell having an owner, which
                // PiecesPartitionTheGrid establishes.
                while (!Nimbra::MechEggPieceHasCell(owner, columns[x], rows[y]))
                    ++owner;
                ++cells[owner];
                // Every cell of the full grid inside belongs to the same piece.
                for (int i = columns[x]; i < columns[x + 1]; ++i)
                    for (int j = rows[y]; j < rows[y + 1]; ++j)
                        ASSERT_TRUE(Nimbra::MechEggPieceHasCell(owner, i, j))
                            << "level " << level << ", cell " << i << ", " << j;
            }
        for (int k = 0; k < Nimbra::MechEggPieceCount; ++k) {
            Nimbra::BuildMechEggPieceLevel(k, level, coarse);
            // Each coarse cell still yields two triangles, hence six vertices, whatever its size.
            EXPECT_EQ(coarse.Count(), 6 * cells[k]) << "level " << level << ", piece " << k;
        }
    }
    // Piece 6 at level 2 (columns every 2nd, rows every 4th) starts with cell (40, 80).
    Nimbra::BuildMechEggPieceLevel(6, 2, coarse);
    const int corners[6][2] = {{42, 80}, {40, 80}, {40, 84}, {40, 84}, {42, 84}, {42, 80}};
    for (int k = 0; k < 6; ++k) {
        const Nimbra::MechVector expected = Nimbra::MechEggVertex(corners[k][0], corners[k][1]);
        EXPECT_EQ(std::memcmp(&coarse[k], &expected, sizeof expected), 0) << k;
    }

    // The level chosen for a pixel density keeps every facet within a pixel of the
    // shell (measured along the ray from the centre, at the middle of
    // each edge and of each triangle), unless it is the finest there is; finer views
    // take finer levels.
    int previous = Nimbra::MechEggLevelCount;
    for (const float pixelsPerUnit : {0.2f, 0.7f, 2.0f, 6.0f, 15.0f, 40.0f, 60.0f, 200.0f}) {
        const int level = Nimbra::MechEggLevelFor(pixelsPerUnit);
        EXPECT_LE(level, previous) << pixelsPerUnit;
        previous = level;
        float worst = 0.0f;
        for (int k = 0; k < Nimbra::MechEggPieceCount; ++k) {
            Nimbra::BuildMechEggPieceLevel(k, level, coarse);
            for (int t = 0; t + 2 < coarse.Count(); t += 3) {
                const Vector3 a = coarse[t].Position, b = coarse[t + 1].Position, c = coarse[t + 2].Position;
                for (const Vector3& p : {(a + b) * 0.5f, (b + c) * 0.5f, (c + a) * 0.5f, (a + b + c) * (1.0f / 3.0f)}) {
                    // Dividing by the half-axes maps the shell to the unit sphere, so r is the
                    // fraction of the way from the centre to the shell along this ray.
                    const float r = Quor::Length(Vector3(p.x / 14.0f, p.y / 10.0f, p.z / 10.0f));
                    // The ray meets the shell at p / r, which makes the gap |p| (1 / r - 1). For p
                    // = (0, 9.9, 0), r is 0.99 and the gap 0.1, or 0.6 pixels at 6 pixels per
                    // unit.
                    worst = std::max(worst, Quor::Length(p) * (1.0f / r - 1.0f));
                }
            }
        }
        // Level 0 is exempt because there is nothing finer to choose when the density keeps
        // growing.
        if (level > 0)
            EXPECT_LT(worst * pixelsPerUnit, 1.0f) << "level " << level << " at " << pixelsPerUnit;
    }
    EXPECT_EQ(Nimbra::MechEggLevelFor(200.0f), 0);
    EXPECT_EQ(Nimbra::MechEggLevelFor(60.0f), 1);
    EXPECT_EQ(Nimbra::MechEggLevelFor(15.0f), 2);
    EXPECT_EQ(Nimbra::MechEggLevelFor(0.2f), Nimbra::MechEggLevelCount - 1);
}

TEST(MechEgg, IndexedPiecesDrawTheSameTrianglesFromEachGridPointOnce)
{
    // Every piece at every level: the indices pick out the triangle list vertex for
    // vertex, each distinct vertex is stored once, and they are stored in the order
    // of their first use.
    Quor::Array<Nimbra::MechVector> list, vertices;
    Quor::Array<uint32_t> indices;
    for (int level = 0; level < Nimbra::MechEggLevelCount; ++level)
        for (int k = 0; k < Nimbra::MechEggPieceCount; ++k) {
            Nimbra::BuildMechEggPieceLevel(k, level, list);
            Nimbra::IndexTriangleList(list.GetData(), list.Count(), vertices, indices);
            ASSERT_EQ(indices.Count(), list.Count());
            // Counts the distinct vertices met so far, which is also the index that the next new
            // vertex must receive.
            uint32_t next = 0;
            for (int v = 0; v < list.Count(); ++v) {
                ASSERT_LT(indices[v], static_cast<uint32_t>(vertices.Count()));
                ASSERT_EQ(std::memcmp(&vertices[indices[v]], &list[v], sizeof list[v]), 0)
                    << "level " << level << ", piece " << k << ", vertex " << v;
                // An index may repeat an earlier vertex or introduce exactly the next one. The
                // first cell of piece 6 reads 0, 1, 2, 2, 3, 0, which takes the counter to 4.
                ASSERT_LE(indices[v], next);
                if (indices[v] == next)
                    ++next;
            }
            // If the counter falls short of the stored count, some vertex is never used by an
            // index.
            ASSERT_EQ(next, static_cast<uint32_t>(vertices.Count()));
            for (int a = 1; a < vertices.Count(); ++a)
                ASSERT_NE(std::memcmp(&vertices[a - 1], &vertices[a], sizeof vertices[a]), 0);
            // A cell's six corners are four grid points, shared with its neighbours: on
            // the full grid about one new point per cell.
            EXPECT_LT(vertices.Count() * (level == 0 ? 4 : 1), list.Count()) << "level " << level << ", piece " << k;
        }

    // The cube: four corners per face, each face's two triangles sharing two.
    Nimbra::MechCubeVector cube[Nimbra::MechCubeVertexCount];
    Nimbra::BuildMechCube(cube);
    Quor::Array<Nimbra::MechCubeVector> corners;
    Nimbra::IndexTriangleList(cube, Nimbra::MechCubeVertexCount, corners, indices);
    // Six faces with four corners each make 24 rather than 8, because a corner shared by three
    // faces carries a different normal on each and cannot be merged.
    ASSERT_EQ(corners.Count(), 24);
    for (int v = 0; v < Nimbra::MechCubeVertexCount; ++v)
        EXPECT_EQ(std::memcmp(&corners[indices[v]], &cube[v], sizeof cube[v]), 0) << v;

    // The cloud sprites' octagons: eight corners each, their six fan triangles kept.
    std::vector<Nimbra::CloudVector> sprites(Nimbra::CloudSpriteVertexCount);
    std::vector<Nimbra::CloudVector> outlines(Nimbra::CloudOutlineVertexCount);
    Quor::Random random;
    Nimbra::CreateCloudSprites(sprites.data(), random);
    // The outlines are derived from the sprites, so the sprites have to be filled first.
    Nimbra::BuildCloudSpriteOutlines(sprites.data(), outlines.data());
    Quor::Array<Nimbra::CloudVector> octagons;
    Nimbra::IndexTriangleList(outlines.data(), Nimbra::CloudOutlineVertexCount, octagons, indices);
    // An octagon fan has 8 corners but 18 list entries. The exact count also shows that no corner
    // is merged between different sprites.
    EXPECT_EQ(octagons.Count(), Nimbra::CloudSpriteCount * Nimbra::CloudOutlineCorners);
    ASSERT_EQ(indices.Count(), Nimbra::CloudOutlineVertexCount);
    for (int v = 0; v < Nimbra::CloudOutlineVertexCount; ++v)
        ASSERT_EQ(std::memcmp(&octagons[indices[v]], &outlines[v], sizeof outlines[v]), 0) << v;
}

TEST(MechEgg, PieceBoundsHoldEveryLevelAndAreTighterThanTheShell)
{
    Quor::Array<Nimbra::MechVector> list;
    for (int k = 0; k < Nimbra::MechEggPieceCount; ++k) {
        const Nimbra::MechEggBounds bounds = Nimbra::MechEggPieceBounds(k);
        for (int level = 0; level < Nimbra::MechEggLevelCount; ++level) {
            Nimbra::BuildMechEggPieceLevel(k, level, list);
            for (int v = 0; v < list.Count(); ++v) {
                // There is no tolerance, so the radius has to cover rounding as well. The coarse
                // levels are included because one pair of bounds serves whichever level is drawn.
                ASSERT_LE(Quor::Length(list[v].Position - bounds.Centre), bounds.Radius)
                    << "piece " << k << ", level " << level << ", vertex " << v;
                ASSERT_LE(Quor::Length(list[v].Position), bounds.ShellRadius)
                    << "piece " << k << ", level " << level << ", vertex " << v;
            }
        }
        // The shell's longest half-axis is 14: the sphere about the origin is at most that.
        EXPECT_LE(bounds.ShellRadius, 14.01f) << k;
    }
    // A patch at the bottom of the shell in a sphere of its own much smaller than the shell.
    EXPECT_LT(Nimbra::MechEggPieceBounds(6).Radius, 10.0f);
}

TEST(MechEgg, OpeningDistanceAndPieceOffsets)
{
    // The four values fit 4 x (2 - x): at 0.5 this gives 4 * 0.5 * 1.5 = 3, it peaks at 4 for x =
    // 1 and returns to 0 at 2.
    EXPECT_EQ(Nimbra::MechEggOpening(0.0f), 0.0f);
    EXPECT_EQ(Nimbra::MechEggOpening(1.0f), 4.0f);
    EXPECT_FLOAT_EQ(Nimbra::MechEggOpening(0.5f), 3.0f);
    EXPECT_FLOAT_EQ(Nimbra::MechEggOpening(2.0f), 0.0f); // past 1 it closes again
    for (int k = 0; k < Nimbra::MechEggPieceCount; ++k) {
        const Vector3 closed = Nimbra::MechEggPieceOffset(k, 0.0f);
        EXPECT_EQ(Quor::Dot(closed, closed), 0.0f) << k;
    }
    const Vector3 open[Nimbra::MechEggPieceCount] = {{0, 0, 4.8f},          {1.6f, -3.2f, 1.6f},  {1.6f, 3.2f, 1.6f},
                                                     {-1.6f, -3.2f, -1.6f}, {-1.6f, 3.2f, -1.6f}, {1.6f, 0, -4.8f},
                                                     {-1.6f, 0, -4.8f}};
    for (int k = 0; k < Nimbra::MechEggPieceCount; ++k) {
        SCOPED_TRACE(k);
        // An opening of 4 is the widest in the values above. Pieces 1 and 2, and likewise 3 and 4,
        // move in mirrored directions across y, while 5 and 6 are mirrored across x.
        const Vector3 o = Nimbra::MechEggPieceOffset(k, 4.0f);
        expectVec(o, open[k].x, open[k].y, open[k].z, 1e-6f);
    }
}

TEST(MechClouds, SpritesFollowTheGeneratorsSequence)
{
    std::vector<CloudVector> a(Nimbra::CloudSpriteVertexCount), b(Nimbra::CloudSpriteVertexCount);
    Quor::Random first;
    Quor::Random second(5);
    // Leaves the second generator with another seed and position, so that equal sprites show that
    // the fill reseeds it.
    second.Next();
    Nimbra::CreateCloudSprites(a.data(), first);
    Nimbra::CreateCloudSprites(b.data(), second);
    ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(CloudVector)), 0);

    Sequence seq(43981);
    const float corners[6][2] = {{0, 1}, {1, 1}, {1, 0}, {1, 0}, {0, 0}, {0, 1}};
    int used[3] = {};
    for (int s = 0; s < Nimbra::CloudSpriteCount; ++s) {
        // Six values are drawn for each sprite in this order: two angles, radius, v, cell and
        // alpha. Reordering these lines would hand each value to the wrong quantity.
        const float angleA = 2.0f * 3.141592f * seq.signedValue();
        const float angleB = 3.141592f * seq.signedValue();
        const float radius = seq.range(40.0f, 280.0f);
        // The result is 0 each time, but the draw has to stay: without it the cell, the alpha and
        // all later sprites would be read one value too early.
        const float v = seq.integer(1) * 0.5f;
        const int cell = seq.integer(3);
        const float alpha = seq.range(0.05f, 0.25f);
        ++used[cell];
        // Spherical coordinates with y as the polar axis, unlike the egg, whose poles lie on z.
        // The length of this vector is the radius, which is checked separately below.
        const Vector3 centre(radius * std::cos(angleA) * std::sin(angleB), radius * std::cos(angleB),
                             radius * std::sin(angleA) * std::sin(angleB));
        for (int k = 0; k < 6; ++k) {
            // The six vertices of a sprite share one position, its centre, and are told apart by
            // their UV corner.
            const CloudVector& c = a[6 * s + k];
            ASSERT_NEAR(c.Position.x, centre.x, 1e-3f) << s;
            ASSERT_NEAR(c.Position.y, centre.y, 1e-3f) << s;
            ASSERT_NEAR(c.Position.z, centre.z, 1e-3f) << s;
            ASSERT_NEAR(Quor::Length(c.Position), radius, 1e-3f) << s;
            ASSERT_EQ(c.UV.x, corners[k][0]);
            ASSERT_EQ(c.UV.y, corners[k][1]);
            // The three cells start at 0, 0.25 and 0.5 across the atlas.
            ASSERT_EQ(c.UVOffset.x, cell * 0.25f) << s;
            ASSERT_EQ(c.UVOffset.y, v);
            // Alpha comes straight from the sequence and can be compared exactly, while the
            // positions pass through sines and cosines and need a tolerance.
            ASSERT_EQ(c.Alpha, alpha) << s;
        }
    }
    // Every one of the three atlas cells is used.
    for (int cell : used)
        EXPECT_GT(cell, 200);
}
