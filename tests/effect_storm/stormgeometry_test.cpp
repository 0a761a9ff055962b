// The storm part on the processor: the bolt grown through the curl field, its tube
// mesh and seed points, the sweeps, the rand() sequence, the cloud scatter and the
// credits' placement.

#include "effects/stormgeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

using Nimbra::CurlField;
using Nimbra::LightningBolt;
using Nimbra::LightningBranch;
using Quor::Vector3;

// The field computed from a generator in its starting state, once per process.
const CurlField& computedField()
{
    static std::unique_ptr<CurlField> field;
    if (!field) {
        field.reset(Nimbra::NewCurlField());
        Quor::Random random;
        Nimbra::ComputeCurlField(*field, random);
    }
    return *field;
}

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool samePoint(const Nimbra::LV& a, const Nimbra::LV& b)
{
    return sameBits(a.Position.x, b.Position.x) && sameBits(a.Position.y, b.Position.y) &&
           sameBits(a.Position.z, b.Position.z) && sameBits(a.T, b.T) && sameBits(a.Width, b.Width);
}

// The depth of a branch from its width: 0.22 at the root, then 0.05, 0.025, 0.0125.
int depthOf(const LightningBranch& branch)
{
    const float w = branch[0].Width;
    if (w > 0.1f)
        return 0;
    return static_cast<int>(std::lround(std::log2(0.1 / w)));
}

float distance(const Vector3& a, const Vector3& b)
{
    return Quor::Length(a - b);
}

TEST(StormGeometryTest, CellWrapsTheTruncatedAbsoluteValue)
{
    const struct {
        float c;
        int cell;
    } cases[] = {{0.0f, 0},  {3.7f, 3},  {-3.7f, 3},  {-0.9f, 0}, {31.99f, 31},
                 {32.0f, 0}, {33.2f, 1}, {-33.9f, 1}, {1e12f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Nimbra::LightningCell(c.c), c.cell) << c.c;
}

TEST(StormGeometryTest, SameBoltFromTheSameGeneratorState)
{
    Quor::Random first(777), second(777);
    LightningBolt a, b;
    Nimbra::GrowLightningBolt(a, computedField(), first);
    Nimbra::GrowLightningBolt(b, computedField(), second);
    ASSERT_EQ(a.Count(), b.Count());
    ASSERT_GT(a.Count(), 100);
    for (int i = 0; i < a.Count(); ++i) {
        ASSERT_EQ(a[i].Count(), b[i].Count()) << "branch " << i;
        for (int j = 0; j < a[i].Count(); ++j)
            ASSERT_TRUE(samePoint(a[i][j], b[i][j])) << "branch " << i << " point " << j;
    }
    EXPECT_EQ(first.z, second.z);
    EXPECT_EQ(first.w, second.w);

    // Another generator state gives another bolt.
    Quor::Random other(778);
    LightningBolt c;
    Nimbra::GrowLightningBolt(c, computedField(), other);
    bool differs = c.Count() != a.Count();
    for (int i = 0; !differs && i < a.Count(); ++i)
        differs = a[i].Count() != c[i].Count();
    EXPECT_TRUE(differs);
}

TEST(StormGeometryTest, RootBranchWalksFiveHundredStepsAndFinishesLast)
{
    Quor::Random random;
    LightningBolt bolt;
    Nimbra::GrowLightningBolt(bolt, computedField(), random);
    const LightningBranch& root = bolt[bolt.Count() - 1];
    ASSERT_EQ(root.Count(), 500);
    EXPECT_EQ(root[0].Position.x, 15.0f);
    EXPECT_EQ(root[0].Position.y, 15.0f);
    EXPECT_EQ(root[0].Position.z, 0.0f);
    EXPECT_FLOAT_EQ(root[0].Width, 0.22f);
    for (int i = 0; i < root.Count(); ++i)
        ASSERT_EQ(root[i].T, static_cast<float>(i));
    EXPECT_GE(Nimbra::LightningBoltLength, 500.0f);
    // Only the root has depth 0.
    for (int i = 0; i + 1 < bolt.Count(); ++i)
        EXPECT_NE(depthOf(bolt[i]), 0) << i;
}

TEST(StormGeometryTest, BranchStepsPerDepth)
{
    // A depth-1 branch spawned from the root is asked for (2 * 500) / 4 = 250 steps
    // and walks 250 / 20 = 12; its children walk (2 * 12) / 4 = 6, theirs 3.
    Quor::Random random(5);
    LightningBolt child;
    Nimbra::GrowLightning(child, computedField(), random, Vector3(15, 15, 0), Vector3(0, 1, 1), 0.0f, 0.05f, 1, 250);
    EXPECT_EQ(child[child.Count() - 1].Count(), 12);

    Quor::Random shared;
    LightningBolt bolt;
    Nimbra::GrowLightningBolt(bolt, computedField(), shared);
    const int expected[4] = {500, 12, 6, 3};
    int perDepth[4] = {0, 0, 0, 0};
    for (int i = 0; i < bolt.Count(); ++i) {
        const int depth = depthOf(bolt[i]);
        ASSERT_GE(depth, 0);
        ASSERT_LE(depth, 3);
        ++perDepth[depth];
        EXPECT_EQ(bolt[i].Count(), expected[depth]) << "branch " << i << " depth " << depth;
    }
    EXPECT_EQ(perDepth[0], 1);
    EXPECT_GT(perDepth[1], 0);
    EXPECT_GT(perDepth[2], 0);
    EXPECT_GT(perDepth[3], 0);
}

TEST(StormGeometryTest, ChildrenFinishBeforeTheirParentAndStartOnIt)
{
    Quor::Random random(99);
    LightningBolt bolt;
    Nimbra::GrowLightningBolt(bolt, computedField(), random);
    // Each branch of depth m > 0 starts on a point of the next branch of depth m - 1
    // that follows it in the bolt.
    for (int i = 0; i + 1 < bolt.Count(); ++i) {
        const int depth = depthOf(bolt[i]);
        int parent = i + 1;
        while (parent < bolt.Count() && depthOf(bolt[parent]) != depth - 1)
            ++parent;
        ASSERT_LT(parent, bolt.Count()) << "branch " << i;
        const Nimbra::LV& start = bolt[i][0];
        bool found = false;
        for (int j = 0; j < bolt[parent].Count() && !found; ++j)
            found = sameBits(bolt[parent][j].T, start.T) && bolt[parent][j].Position.x == start.Position.x &&
                    bolt[parent][j].Position.y == start.Position.y && bolt[parent][j].Position.z == start.Position.z;
        EXPECT_TRUE(found) << "branch " << i;
    }
}

TEST(StormGeometryTest, CellBTakesItsThirdCoordinateFromX)
{
    // A field that is zero except at cell (5, 5, 5), pointing along +x, and at cell
    // (5, 5, 15), pointing along +y. A depth-3 branch (which draws nothing from the
    // generator) from (0, 0, 10) along +z reads cell B at (5, 5, |x + 5|) = (5, 5, 5).
    std::unique_ptr<CurlField> field(Nimbra::NewCurlField());
    (*field)(5, 5, 5) = Nimbra::CurlCell(127, 0, 0, 0);
    (*field)(5, 5, 15) = Nimbra::CurlCell(0, 127, 0, 0);
    Quor::Random random;
    const uint32_t z0 = random.z, w0 = random.w;
    LightningBolt bolt;
    Nimbra::GrowLightning(bolt, *field, random, Vector3(0, 0, 10), Vector3(0, 0, 1), 0.0f, 0.1f, 3, 3);
    EXPECT_EQ(random.z, z0);
    EXPECT_EQ(random.w, w0);
    ASSERT_EQ(bolt.Count(), 1);
    const LightningBranch& b = bolt[0];
    ASSERT_EQ(b.Count(), 3);
    const float step = 2.0f * std::sqrt(2.0f) / 1.9f;
    // The first move follows the starting direction (cell A is zero).
    EXPECT_NEAR(b[1].Position.z - b[0].Position.z, 0.65f * step, 1e-5f);
    EXPECT_EQ(b[1].Position.x, 0.0f);
    // Then the direction has turned toward +x (cell (5, 5, 5)), not toward +y.
    const Vector3 move = b[2].Position - b[1].Position;
    const float k = 0.4f * 0.75f * 0.75f * 0.75f;
    const Vector3 d = Quor::Normalize(Vector3(k, 0.0f, 1.0f));
    EXPECT_NEAR(move.x, 0.65f * step * d.x, 1e-5f);
    EXPECT_EQ(move.y, 0.0f);
    EXPECT_NEAR(move.z, 0.65f * step * d.z, 1e-5f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(b[i].Width, 0.1f); // only the root widens its vertices
}

TEST(StormGeometryTest, StepLengthShrinksWithDepth)
{
    // In a zero field every move is 0.65 * step along the heading.
    std::unique_ptr<CurlField> field(Nimbra::NewCurlField());
    for (int m = 0; m <= 3; ++m) {
        Quor::Random random(3);
        LightningBolt bolt;
        Nimbra::GrowLightning(bolt, *field, random, Vector3(1, 2, 3), Vector3(0, 3, 4), 10.0f, 0.1f, m, 40);
        const LightningBranch& b = bolt[bolt.Count() - 1];
        ASSERT_GE(b.Count(), 2);
        const float step = 2.0f * std::sqrt(2.0f) / (1.0f + 0.3f * m);
        EXPECT_NEAR(distance(b[1].Position, b[0].Position), 0.65f * step, 1e-5f) << m;
        EXPECT_NEAR(b[1].Position.y - b[0].Position.y, 0.65f * step * 0.6f, 1e-5f) << m;
        EXPECT_EQ(b[1].T, 11.0f);
        EXPECT_FLOAT_EQ(b[0].Width, m == 0 ? 0.22f : 0.1f);
    }
}

TEST(StormGeometryTest, SeedPointsScaleEveryPointInBoltOrder)
{
    Quor::Random random;
    LightningBolt bolt;
    Nimbra::GrowLightningBolt(bolt, computedField(), random);
    Nimbra::LightningSeedPoints seeds;
    Nimbra::AppendLightningSeedPoints(bolt, seeds);
    int n = 0;
    for (int b = 0; b < bolt.Count(); ++b)
        for (int i = 0; i < bolt[b].Count(); ++i, ++n) {
            ASSERT_LT(n, seeds.Count());
            const Vector3& p = bolt[b][i].Position;
            ASSERT_EQ(seeds[n].x, 10.0f * p.x);
            ASSERT_EQ(seeds[n].y, 10.0f * p.y);
            ASSERT_EQ(seeds[n].z, -10.0f * p.z);
        }
    EXPECT_EQ(n, seeds.Count());
}

TEST(StormGeometryTest, BandsPairEveryPointAndJoinConsecutivePairs)
{
    Quor::Random random;
    LightningBolt bolt;
    Nimbra::GrowLightningBolt(bolt, computedField(), random);
    // A branch of one point adds nothing.
    LightningBranch single;
    single.Add(Nimbra::LV{Vector3(1, 1, 1), 0.0f, 0.5f});
    bolt.Insert(0, single);

    Quor::Array<Nimbra::LightningVertex, 4> vertices;
    Quor::Array<uint32_t, 4> indices;
    Nimbra::BuildLightningMesh(bolt, vertices, indices);

    int points = 0, segments = 0;
    for (int b = 0; b < bolt.Count(); ++b)
        if (bolt[b].Count() >= 2) {
            points += bolt[b].Count();
            segments += bolt[b].Count() - 1;
        }
    ASSERT_EQ(vertices.Count(), 2 * points);
    ASSERT_EQ(indices.Count(), 6 * segments);

    int first = 0, index = 0;
    for (int b = 0; b < bolt.Count(); ++b) {
        const LightningBranch& branch = bolt[b];
        if (branch.Count() < 2)
            continue;
        for (int i = 0; i < branch.Count(); ++i) {
            const Vector3 next = branch[i < branch.Count() - 1 ? i + 1 : i].Position;
            const Vector3 prev = branch[i > 0 ? i - 1 : i].Position;
            const Vector3 axis = Quor::Normalize(next - prev);
            for (int k = 0; k < 2; ++k) {
                const Nimbra::LightningVertex& v = vertices[first + 2 * i + k];
                ASSERT_EQ(v.Position.x, branch[i].Position.x);
                ASSERT_EQ(v.Position.z, branch[i].Position.z);
                ASSERT_EQ(v.T, branch[i].T);
                ASSERT_EQ(v.Width, branch[i].Width);
                ASSERT_EQ(v.Side, k == 0 ? -1.0f : 1.0f);
                ASSERT_NEAR(Quor::Dot(v.Axis, axis), 1.0f, 1e-5f);
            }
            if (i + 1 < branch.Count()) {
                // Two triangles per segment, each using both sides.
                const uint32_t a = first + 2 * i, c = a + 2;
                const uint32_t want[6] = {a, c, a + 1, c, c + 1, a + 1};
                for (int j = 0; j < 6; ++j)
                    ASSERT_EQ(indices[index + j], want[j]) << "branch " << b << " segment " << i;
                index += 6;
            }
        }
        first += 2 * branch.Count();
    }
    EXPECT_EQ(index, indices.Count());
}

TEST(StormGeometryTest, EndPointsTakeTheAxisOfTheirSegment)
{
    LightningBolt bolt;
    LightningBranch branch;
    branch.Add(Nimbra::LV{Vector3(0, 0, 0), 0.0f, 1.0f});
    branch.Add(Nimbra::LV{Vector3(0, 0, 2), 1.0f, 1.0f});
    branch.Add(Nimbra::LV{Vector3(0, 2, 4), 2.0f, 1.0f});
    bolt.Add(branch);
    Quor::Array<Nimbra::LightningVertex, 4> vertices;
    Quor::Array<uint32_t, 4> indices;
    Nimbra::BuildLightningMesh(bolt, vertices, indices);
    ASSERT_EQ(vertices.Count(), 6);
    // First point: along +z; middle: along (0, 2, 4) - (0, 0, 0); last: along (0, 2, 2).
    const Vector3 want[3] = {Vector3(0, 0, 1), Quor::Normalize(Vector3(0, 2, 4)), Quor::Normalize(Vector3(0, 2, 2))};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 2; ++k) {
            const Vector3& axis = vertices[2 * i + k].Axis;
            EXPECT_NEAR(axis.x, want[i].x, 1e-6f) << i;
            EXPECT_NEAR(axis.y, want[i].y, 1e-6f) << i;
            EXPECT_NEAR(axis.z, want[i].z, 1e-6f) << i;
        }
    EXPECT_EQ(indices.Count(), 12);
}

TEST(StormGeometryTest, SweepsAccumulateAndWrap)
{
    const float length = 513.0f;
    // "V0" = 0 freezes "Time": it stays at fmod(acc0, L + 10) - 5 however long.
    Nimbra::LightningSweep0 = 0.0;
    Nimbra::LightningSweep1 = 0.0;
    for (int i = 0; i < 100; ++i)
        Nimbra::AdvanceLightningSweeps(0.0f, 200.0f, 1.0 / 60.0);
    EXPECT_EQ(Nimbra::LightningSweep0, 0.0);
    EXPECT_EQ(Nimbra::LightningSweepTime(Nimbra::LightningSweep0, length), -5.0f);
    EXPECT_NEAR(Nimbra::LightningSweep1, 200.0 * 100 / 60.0, 1e-9);

    const struct {
        double acc;
        float time, time2;
    } cases[] = {
        {0.0, -5.0f, 251.5f},    {100.0, 95.0f, 351.5f}, {523.0, -5.0f, 251.5f}, // one period L + 10 wraps back
        {522.0, 517.0f, 250.5f},                                                 // just before the wrap: L + 5
        {-3.0, -8.0f, 248.5f},                                                   // negative accumulators run below -5
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(Nimbra::LightningSweepTime(c.acc, length), c.time) << c.acc;
        EXPECT_FLOAT_EQ(Nimbra::LightningSweepTime2(c.acc, length), c.time2) << c.acc;
    }
    Nimbra::LightningSweep0 = 0.0;
    Nimbra::LightningSweep1 = 0.0;
}

TEST(StormGeometryTest, RuntimeRandSequence)
{
    Nimbra::RuntimeRand rand;
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int value : expected)
        EXPECT_EQ(rand.Next(), value);
    // Values stay in [0, 32767] over a long run.
    for (int i = 0; i < 100000; ++i) {
        const int v = rand.Next();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 0x7FFF);
    }
    // The program-wide state starts at 1 like a fresh one.
    EXPECT_EQ(Nimbra::RuntimeRand().State, 1u);
}

TEST(StormGeometryTest, CloudScatterPicksSeedsByRandAndOffsetsByThePrivateGenerator)
{
    // Seven seed points far apart, so each particle shows which one it took.
    Nimbra::LightningSeedPoints seeds;
    for (int j = 0; j < 7; ++j)
        seeds.Add(Vector3(1000.0f * j, -500.0f, 20.0f));
    const int count = Nimbra::CloudParticleCount;
    std::unique_ptr<Nimbra::CloudParticle[]> particles(new Nimbra::CloudParticle[count]);
    Nimbra::RuntimeRand rand;
    Quor::Random random(Nimbra::CloudParticleSeed);
    Nimbra::ScatterCloudParticles(seeds, rand, random, particles.get(), count);

    Nimbra::RuntimeRand check;
    Quor::Random offsets(1);
    for (int i = 0; i < count; ++i) {
        const int seed = check.Next() % 7;
        const float a = offsets.NextSignedFloat(), b = offsets.NextSignedFloat(), c = offsets.NextSignedFloat();
        const Nimbra::CloudParticle& p = particles[i];
        ASSERT_EQ(static_cast<int>(std::lround(p.Position.x / 1000.0f)), seed) << i;
        ASSERT_FLOAT_EQ(p.Position.x, 1000.0f * seed + 3.0f * c) << i;
        ASSERT_FLOAT_EQ(p.Position.y, -500.0f + 3.0f * b) << i;
        ASSERT_FLOAT_EQ(p.Position.z, 20.0f + 3.0f * a) << i;
        ASSERT_EQ(p.Velocity.x, 0.0f);
        ASSERT_EQ(p.Velocity.y, 0.0f);
        ASSERT_EQ(p.Velocity.z, 0.0f);
    }
    // The first particle takes seed 41 mod 7 = 6.
    EXPECT_EQ(static_cast<int>(std::lround(particles[0].Position.x / 1000.0f)), 6);
    EXPECT_EQ(rand.State, check.State);
}

TEST(StormGeometryTest, CreditsSitAtTheirPlaceAndMoveAlongZ)
{
    const Quor::Matrix4 atZero = Nimbra::CreditsWorld(0.0f);
    const Vector3 origin = atZero.TransformPoint(Vector3(0, 0, 0));
    EXPECT_NEAR(origin.x, 120.0f, 1e-4f);
    EXPECT_NEAR(origin.y, 600.0f, 1e-4f);
    EXPECT_NEAR(origin.z, 0.0f, 1e-4f);
    // Half a turn about z: model +x reads along world -x, model +z stays up.
    const Vector3 right = atZero.TransformPoint(Vector3(10, 0, 0)) - origin;
    EXPECT_NEAR(right.x, -4.0f, 1e-4f);
    EXPECT_NEAR(right.y, 0.0f, 1e-4f);
    const Vector3 up = atZero.TransformPoint(Vector3(0, 0, 10)) - origin;
    EXPECT_NEAR(up.z, 4.0f, 1e-5f);
    // The track moves it along z only, 0.4 units per unit.
    const Vector3 moved = Nimbra::CreditsWorld(250.0f).TransformPoint(Vector3(0, 0, 0));
    EXPECT_NEAR(moved.x, 120.0f, 1e-4f);
    EXPECT_NEAR(moved.y, 600.0f, 1e-4f);
    EXPECT_NEAR(moved.z, 100.0f, 1e-4f);
}

// Pieces cover every whole triangle once, in order; a stray index refuses the split.
TEST(StormGeometryTest, CreditsPiecesCoverEveryTriangleInOrder)
{
    const std::vector<Vector3> positions = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 2, 0), Vector3(0, 0, -3)};
    // Seven triangles and a stray pair of indices past the last whole one.
    std::vector<uint32_t> indices = {0, 1, 2, 0, 1, 3, 1, 2, 3, 0, 2, 3, 0, 1, 2, 0, 1, 3, 1, 2, 3, 0, 1};
    const std::vector<Nimbra::CreditsPiece> pieces = Nimbra::SplitCreditsPieces(positions, indices, 3);
    ASSERT_EQ(pieces.size(), 3u);
    const int counts[3] = {9, 9, 3};
    int next = 0;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(pieces[k].FirstIndex, next);
        EXPECT_EQ(pieces[k].IndexCount, counts[k]);
        next += counts[k];
    }
    // The first piece holds all four corners.
    EXPECT_EQ(pieces[0].Min.x, 0.0f);
    EXPECT_EQ(pieces[0].Max.x, 1.0f);
    EXPECT_EQ(pieces[0].Max.y, 2.0f);
    EXPECT_EQ(pieces[0].Min.z, -3.0f);
    EXPECT_EQ(pieces[0].Max.z, 0.0f);
    // The last one only triangle (1, 2, 3).
    EXPECT_EQ(pieces[2].Min.x, 0.0f);
    EXPECT_EQ(pieces[2].Max.x, 1.0f);
    EXPECT_EQ(pieces[2].Max.z, 0.0f);

    indices[4] = 4;
    EXPECT_TRUE(Nimbra::SplitCreditsPieces(positions, indices, 3).empty());
}

// Culling drops only triangles wholly outside the picture: every triangle with a
// corner inside the frustum lies in a run drawn, the runs keep the mesh's order, and
// triangles off to the sides or behind the eye are left out.
TEST(StormGeometryTest, CreditsRunsKeepEveryTriangleInThePicture)
{
    // Looking along +z from the origin, 90 degrees each way: |x| < w, |y| < w, w = z.
    Quor::Matrix4 view = Quor::Matrix4::Zero();
    view.m[0] = 1.0f;
    view.m[5] = 1.0f;
    view.m[10] = 1.0f;
    view.m[14] = -1.0f;
    view.m[11] = 1.0f;
    std::vector<Vector3> positions;
    std::vector<uint32_t> indices;
    uint32_t state = 12345;
    auto next = [&state](float lo, float hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
    };
    for (int t = 0; t < 2000; ++t) {
        const Vector3 c(next(-40.0f, 40.0f), next(-40.0f, 40.0f), next(-15.0f, 30.0f));
        for (int k = 0; k < 3; ++k) {
            indices.push_back(static_cast<uint32_t>(positions.size()));
            positions.push_back(c + Vector3(next(-1.0f, 1.0f), next(-1.0f, 1.0f), next(-1.0f, 1.0f)));
        }
    }
    const std::vector<Nimbra::CreditsPiece> pieces = Nimbra::SplitCreditsPieces(positions, indices, 1);
    std::vector<std::pair<int, int>> runs;
    Nimbra::VisibleCreditsRuns(pieces, view, runs);
    ASSERT_FALSE(runs.empty());
    int drawn = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
        EXPECT_EQ(runs[r].first % 3, 0);
        EXPECT_EQ(runs[r].second % 3, 0);
        if (r > 0) {
            EXPECT_GT(runs[r].first, runs[r - 1].first + runs[r - 1].second) << "neighbours are joined";
        }
        drawn += runs[r].second;
    }
    auto isDrawn = [&runs](int index) {
        for (const auto& run : runs)
            if (index >= run.first && index < run.first + run.second)
                return true;
        return false;
    };
    int inside = 0;
    for (size_t i = 0; i < indices.size(); i += 3) {
        bool seen = false;
        for (int k = 0; k < 3; ++k) {
            const Vector3& p = positions[indices[i + k]];
            seen = seen || (p.z > 0.0f && std::fabs(p.x) < p.z && std::fabs(p.y) < p.z);
        }
        inside += seen;
        if (seen) {
            EXPECT_TRUE(isDrawn(static_cast<int>(i))) << "triangle " << i / 3;
        }
    }
    ASSERT_GT(inside, 100);
    EXPECT_LT(drawn, static_cast<int>(indices.size()) / 2) << "most of the field is out of the picture";
}

// A letter's faces: the front (normal +y), a wall (+x), a back bevel ((1, -1, 0)), the
// back (-y) and a wall leaning back by 20 degrees (70 from -y), which stays with the
// fronts.
std::vector<Vector3> creditsFacePositions()
{
    return {Vector3(0, 0, 0), Vector3(0, 0, 1),
            Vector3(1, 0, 0), // front: (b - a) x (c - a) = +y
            Vector3(1, 0, 0), Vector3(1, 1, 0),
            Vector3(1, 0, 1), // wall: +x
            Vector3(1, 1, 0), Vector3(2, 2, 0),
            Vector3(1, 1, 1), // bevel: (1, -1, 0)
            Vector3(0, 2, 0), Vector3(1, 2, 0),
            Vector3(0, 2, 1), // back: -y
            Vector3(0, 1, 0), Vector3(std::tan(0.3491f), 0, 0),
            Vector3(0, 1, 1)};
}

// The five faces above in mesh order, one triangle each.
std::vector<uint32_t> creditsFaceIndices()
{
    std::vector<uint32_t> indices;
    for (uint32_t i = 0; i < 15; ++i)
        indices.push_back(i);
    return indices;
}

TEST(StormGeometryTest, CreditsBacksSortAfterTheRestInMeshOrder)
{
    std::vector<uint32_t> indices = creditsFaceIndices();
    const Nimbra::CreditsBacks backs = Nimbra::SortCreditsBacks(creditsFacePositions(), indices);
    const std::vector<uint32_t> want = {0, 1, 2, 3, 4, 5, 12, 13, 14, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(indices, want);
    EXPECT_EQ(backs.FirstIndex, 9);
    EXPECT_NEAR(backs.Slope, 1.0f, 1e-5f) << "the bevel leans most";
    EXPECT_EQ(backs.Min.x, 0.0f);
    EXPECT_EQ(backs.Max.y, 2.0f);
    EXPECT_EQ(backs.Max.z, 1.0f);
}

// Wherever the test says the backs face away, every back is seen from behind (its
// culled side); from the other side or too far sideways it does not say so.
TEST(StormGeometryTest, CreditsBacksFaceAwayOnlyFromWhereEveryBackIsSeenFromBehind)
{
    const std::vector<Vector3> positions = creditsFacePositions();
    std::vector<uint32_t> indices = creditsFaceIndices();
    const Nimbra::CreditsBacks backs = Nimbra::SortCreditsBacks(positions, indices);
    const int count = static_cast<int>(indices.size());
    EXPECT_TRUE(Nimbra::CreditsBacksFaceAway(backs, count, Vector3(1, 50, 0.5f)));
    EXPECT_FALSE(Nimbra::CreditsBacksFaceAway(backs, count, Vector3(1, -50, 0.5f))) << "behind the letters";
    EXPECT_FALSE(Nimbra::CreditsBacksFaceAway(backs, count, Vector3(80, 50, 0.5f))) << "far to the side";
    EXPECT_TRUE(Nimbra::CreditsBacksFaceAway(backs, backs.FirstIndex, Vector3(1, -50, 0.5f))) << "no backs drawn";

    Quor::Random random;
    int away = 0;
    for (int k = 0; k < 4000; ++k) {
        const Vector3 eye(40.0f * random.NextSignedFloat(), 40.0f * random.NextSignedFloat(),
                          40.0f * random.NextSignedFloat());
        if (!Nimbra::CreditsBacksFaceAway(backs, count, eye))
            continue;
        ++away;
        for (int i = backs.FirstIndex; i < count; i += 3) {
            const Vector3& a = positions[indices[i]];
            const Vector3 n = Quor::Cross(positions[indices[i + 1]] - a, positions[indices[i + 2]] - a);
            EXPECT_LE(Quor::Dot(eye - a, n), 0.0f) << eye.x << " " << eye.y << " " << eye.z;
        }
    }
    EXPECT_GT(away, 400);
}

} // namespace
