/*
 * Grows a random branching bolt through a direction field, then turns its points into a ribbon
 * mesh and into seed points around which cloud particles are scattered. The bolt has to be grown
 * before the mesh or the seeds are built, and growing it also raises the global length that
 * callers can pass to the sweep times. The rest culls an indexed mesh: back-facing triangles are
 * sorted to the end, index ranges get bounding boxes, and ranges in view become draw runs. Sorting
 * reorders the indices, so ranges split earlier no longer match their boxes.
 */
#include "effects/stormgeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Nimbra {

// One more than the largest T of any point grown so far; growing only raises it, so a second,
// shorter bolt leaves it unchanged.
float LightningBoltLength = 0.0f;
// Both sweeps are running totals that are wrapped only when read, so a change of speed alters
// their pace without a jump in position.
double LightningSweep0 = 0.0;
double LightningSweep1 = 0.0;
RuntimeRand ProgramRand;

namespace {

// A field cell as a direction.
Quor::Vector3 cellDirection(const CurlField& field, int x, int y, int z)
{
    const CurlCell& c = field(x, y, z);
    return Quor::Normalize(Quor::Vector3(static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z)));
}

} // namespace

// Folds a coordinate into a field index by mirroring negatives: -7.9 truncates to -7 and gives 7.
// The negated comparison also sends NaN to cell 0, and the bound is the largest float below 2^31,
// which keeps the cast to int defined.
int LightningCell(float c)
{
    if (!(std::fabs(c) < 2147483520.0f))
        return 0;
    const int i = static_cast<int>(c); // toward zero
    return std::abs(i) % CurlFieldSize;
}

// Walks n steps from p, recording a point before each move and recursing for side branches, which
// start at the parent's current point and t so that T runs on continuously along them. Side
// branches draw from the same generator in the middle of the parent's walk, so any added or
// reordered draw changes the whole bolt.
void GrowLightning(LightningBolt& bolt, const CurlField& field, Quor::Random& random, Quor::Vector3 p, Quor::Vector3 d,
                   float t, float w, int m, int n)
{
    d = Quor::Normalize(d);
    // Shortens all side branches sharply: with n = 400 at the root, a child is passed 200 and
    // walks 10 steps, its own children 5, then 2. A count that reaches 0 adds an empty branch.
    if (m == 1)
        n = n / 20;
    const float k = 0.4f * std::pow(0.75f, static_cast<float>(m));
    const float step = 2.0f * std::sqrt(2.0f) / (1.0f + 0.3f * static_cast<float>(m));
    // Only the trunk's recorded width is thickened; children are given half of the plain w.
    const float vertexWidth = m == 0 ? 2.2f * w : w;

    LightningBranch branch;
    for (int i = 0; i < n; ++i) {
        const int ax = LightningCell(p.x), ay = LightningCell(p.y), az = LightningCell(p.z);
        const int bx = LightningCell(p.x + 5.0f), by = LightningCell(p.y + 5.0f), bz = LightningCell(p.x + 5.0f);

        LV point;
        point.Position = p;
        point.T = t;
        point.Width = vertexWidth;
        branch.Add(point);

        // The depth test comes first, so branches at the maximum depth draw nothing from the
        // generator.
        if (m < LightningMaxDepth && random.NextFloat() > 0.7f) {
            const Quor::Vector3 r = random.NextVector3();
            GrowLightning(bolt, field, random, p, r * 0.5f + d * 0.5f, t, 0.5f * w, m + 1, (2 * n) / 4);
        }

        const Quor::Vector3 a = cellDirection(field, ax, ay, az);
        const Quor::Vector3 b = cellDirection(field, bx, by, bz);
        // The move uses the direction from before this step's bend, so it must be computed before
        // d is updated.
        const Quor::Vector3 move = (d * 0.65f + a * 0.35f) * step;
        d = Quor::Normalize(d + (a + b) * k);
        p = p + move;
        t = t + 1.0f;
        if (t > LightningBoltLength)
            LightningBoltLength = t;
    }
    // Added after the loop, so side branches precede their parent and the trunk comes last.
    bolt.Add(branch);
}

void GrowLightningBolt(LightningBolt& bolt, const CurlField& field, Quor::Random& random)
{
    GrowLightning(bolt, field, random, Quor::Vector3(15.0f, 15.0f, 0.0f), Quor::Vector3(0.0f, 0.0f, 1.0f), 0.0f,
                  LightningRootWidth, 0, LightningRootSteps);
}

// Appends without clearing. A side branch's first point repeats its parent's, so forks are seeded
// more than once and picked more often.
void AppendLightningSeedPoints(const LightningBolt& bolt, LightningSeedPoints& seeds)
{
    for (int b = 0; b < bolt.Count(); ++b) {
        const LightningBranch& branch = bolt[b];
        for (int i = 0; i < branch.Count(); ++i) {
            const Quor::Vector3& p = branch[i].Position;
            seeds.Add(Quor::Vector3(10.0f * p.x, 10.0f * p.y, -10.0f * p.z));
        }
    }
}

// Each point becomes two vertices at the same position that differ only in Side, to be spread
// apart by Width later. Branches with fewer than two points have no direction and are skipped.
void BuildLightningMesh(const LightningBolt& bolt, Quor::Array<LightningVertex, 4>& vertices,
                        Quor::Array<uint32_t, 4>& indices)
{
    for (int b = 0; b < bolt.Count(); ++b) {
        const LightningBranch& branch = bolt[b];
        const int count = branch.Count();
        if (count < 2)
            continue;
        const uint32_t first = static_cast<uint32_t>(vertices.Count());
        for (int i = 0; i < count; ++i) {
            // Neighbours are clamped at the ends, so the axis is a central difference inside the
            // branch and one-sided at its tips.
            const Quor::Vector3& next = branch[i + 1 < count ? i + 1 : i].Position;
            const Quor::Vector3& prev = branch[i > 0 ? i - 1 : i].Position;
            LightningVertex v;
            v.Position = branch[i].Position;
            v.Axis = Quor::Normalize(next - prev);
            v.T = branch[i].T;
            v.Width = branch[i].Width;
            for (float side : {-1.0f, 1.0f}) {
                v.Side = side;
                vertices.Add(v);
            }
        }
        for (int s = 0; s + 1 < count; ++s) {
            // With first = 0, segment 0 gives the triangles 0, 2, 1 and 2, 3, 1.
            const uint32_t a = first + 2u * s, c = a + 2u;
            for (uint32_t index : {a, c, a + 1u, c, c + 1u, a + 1u})
                indices.Add(index);
        }
    }
}

// Runs from -5 to boltLength + 5 for a total that is not negative, so the sweep starts before the
// bolt and leaves it fully before wrapping. With length 100, a total of 112 wraps to 2 and gives
// -3.
float LightningSweepTime(double acc0, float boltLength)
{
    return static_cast<float>(std::fmod(acc0, static_cast<double>(boltLength) + 10.0) - 5.0);
}

float LightningSweepTime2(double acc1, float boltLength)
{
    const double length = static_cast<double>(boltLength);
    // The half-length offset keeps equal totals apart: with length 100 and a total of 0 this gives
    // 45, where the first sweep gives -5.
    return static_cast<float>(std::fmod(acc1 + 0.5 * length, length + 10.0) - 5.0);
}

void AdvanceLightningSweeps(float v0, float v1, double deltaTime)
{
    LightningSweep0 += static_cast<double>(v0) * deltaTime;
    LightningSweep1 += static_cast<double>(v1) * deltaTime;
}

void ScatterCloudParticles(const LightningSeedPoints& seeds, RuntimeRand& rand, Quor::Random& random,
                           CloudParticle* particles, int count)
{
    const int seedCount = seeds.Count();
    for (int i = 0; i < count; ++i) {
        // Drawn even when there are no seeds, so the shared generator always advances by count.
        const int r = rand.Next();
        const Quor::Vector3 seed = seedCount > 0 ? seeds[r % seedCount] : Quor::Vector3(0.0f, 0.0f, 0.0f);
        // Separate statements fix the draw order, which constructor arguments would not; the first
        // draw goes to z.
        const float a = random.NextSignedFloat();
        const float b = random.NextSignedFloat();
        const float c = random.NextSignedFloat();
        particles[i].Position = seed + Quor::Vector3(3.0f * c, 3.0f * b, 3.0f * a);
        particles[i].Velocity = Quor::Vector3(0.0f, 0.0f, 0.0f);
    }
}

// Cuts the list in order, dropping an incomplete last triangle. Ten triangles at four per piece
// give ranges 0+12, 12+12 and 24+6. One index out of range voids the whole result.
std::vector<CreditsPiece> SplitCreditsPieces(const std::vector<Quor::Vector3>& positions,
                                             const std::vector<uint32_t>& indices, int trianglesPerPiece)
{
    std::vector<CreditsPiece> pieces;
    const size_t perPiece = 3u * static_cast<size_t>(std::max(trianglesPerPiece, 1));
    const size_t count = indices.size() - indices.size() % 3;
    for (size_t first = 0; first < count; first += perPiece) {
        const size_t end = std::min(count, first + perPiece);
        CreditsPiece piece;
        piece.FirstIndex = static_cast<int>(first);
        piece.IndexCount = static_cast<int>(end - first);
        for (size_t i = first; i < end; ++i) {
            if (indices[i] >= positions.size())
                return {};
            const Quor::Vector3& p = positions[indices[i]];
            if (i == first) {
                piece.Min = p;
                piece.Max = p;
            }
            piece.Min = Quor::Vector3(std::min(piece.Min.x, p.x), std::min(piece.Min.y, p.y), std::min(piece.Min.z, p.z));
            piece.Max = Quor::Vector3(std::max(piece.Max.x, p.x), std::max(piece.Max.y, p.y), std::max(piece.Max.z, p.z));
        }
        pieces.push_back(piece);
    }
    return pieces;
}

// A stable partition in place: both groups keep their order and one or two leftover indices stay
// at the end. Every index must be valid for positions.
CreditsBacks SortCreditsBacks(const std::vector<Quor::Vector3>& positions, std::vector<uint32_t>& indices)
{
    CreditsBacks backs;
    const size_t count = indices.size() - indices.size() % 3;
    std::vector<uint32_t> front, back;
    front.reserve(count);
    float slope = 1e30f;
    for (size_t i = 0; i < count; i += 3) {
        const Quor::Vector3& a = positions[indices[i]];
        const Quor::Vector3& b = positions[indices[i + 1]];
        const Quor::Vector3& c = positions[indices[i + 2]];
        const Quor::Vector3 n = Quor::Cross(b - a, c - a);
        const float across = std::sqrt(n.x * n.x + n.z * n.z);
        // cos 60 degrees = 1/2: -n.y above half the length.
        const bool away = n.y < 0.0f && 4.0f * n.y * n.y > n.x * n.x + n.y * n.y + n.z * n.z;
        std::vector<uint32_t>& group = away ? back : front;
        group.insert(group.end(), indices.begin() + i, indices.begin() + i + 3);
        if (!away)
            continue;
        // Keeps the smallest slope, the back tilted furthest from straight down the y axis, so one
        // value bounds them all. A normal of (3, -4, 0) counts as a back, since 64 > 25, and has
        // slope 4/3.
        slope = std::min(slope, across > 0.0f ? -n.y / across : 1e30f);
        if (back.size() == 3) {
            backs.Min = a;
            backs.Max = a;
        }
        for (const Quor::Vector3* p : {&a, &b, &c}) {
            backs.Min =
                Quor::Vector3(std::min(backs.Min.x, p->x), std::min(backs.Min.y, p->y), std::min(backs.Min.z, p->z));
            backs.Max =
                Quor::Vector3(std::max(backs.Max.x, p->x), std::max(backs.Max.y, p->y), std::max(backs.Max.z, p->z));
        }
    }
    backs.FirstIndex = static_cast<int>(front.size());
    backs.Slope = back.empty() ? 0.0f : slope;
    std::copy(front.begin(), front.end(), indices.begin());
    std::copy(back.begin(), back.end(), indices.begin() + front.size());
    return backs;
}

// The eye must be in the same space as the positions. False means only that a back might be
// visible.
bool CreditsBacksFaceAway(const CreditsBacks& backs, int indexCount, const Quor::Vector3& eye)
{
    if (backs.FirstIndex >= indexCount)
        return true;
    // A back's normal n has n.y < 0 and |n.xz| <= |n.y| / slope, so from an eye e in
    // front of its point p, (e - p) . n <= |n.xz| (|e.xz - p.xz| - slope (e.y - p.y)),
    // which is at most 0 for every point of the box under the test below.
    const float ahead = eye.y - backs.Max.y;
    if (!(ahead > 0.0f))
        return false;
    // The box side farthest from the eye is the worst case: with slope 4/3 and the eye 30 ahead,
    // the box may reach 40 sideways.
    const float dx = std::max(std::fabs(eye.x - backs.Min.x), std::fabs(eye.x - backs.Max.x));
    const float dz = std::max(std::fabs(eye.z - backs.Min.z), std::fabs(eye.z - backs.Max.z));
    return std::sqrt(dx * dx + dz * dz) <= backs.Slope * ahead;
}

// True only when all eight corners lie beyond the same plane, so a box past a corner of the view
// may be kept but a visible one is not dropped. The far plane is not tested.
bool CreditsBoxOutside(const Quor::Vector3& min, const Quor::Vector3& max, const Quor::Matrix4& worldViewProj)
{
    // Each side of the frustum is a plane in homogeneous clip space (x = w, x = -w, ...),
    // so a corner's side holds whatever the sign of its w; w < 0 is behind the eye.
    int left = 0, right = 0, below = 0, above = 0, behind = 0;
    for (int k = 0; k < 8; ++k) {
        const Quor::Vector4 corner((k & 1) ? max.x : min.x, (k & 2) ? max.y : min.y, (k & 4) ? max.z : min.z, 1.0f);
        const Quor::Vector4 c = worldViewProj.Transform(corner);
        left += c.x < -c.w;
        right += c.x > c.w;
        below += c.y < -c.w;
        above += c.y > c.w;
        behind += c.w < 0.0f;
    }
    return left == 8 || right == 8 || below == 8 || above == 8 || behind == 8;
}

void VisibleCreditsRuns(const std::vector<CreditsPiece>& pieces, const Quor::Matrix4& worldViewProj,
                        std::vector<std::pair<int, int>>& runs)
{
    runs.clear();
    for (const CreditsPiece& piece : pieces) {
        if (CreditsBoxOutside(piece.Min, piece.Max, worldViewProj))
            continue;
        // Joins ranges that touch, which relies on pieces being in index order: 0+12 and 12+12
        // become 0+24, while 0+12 and 24+6 stay separate.
        if (!runs.empty() && runs.back().first + runs.back().second == piece.FirstIndex)
            runs.back().second += piece.IndexCount;
        else
            runs.emplace_back(piece.FirstIndex, piece.IndexCount);
    }
}

Quor::Matrix4 CreditsWorld(float scroller)
{
    // The factor order matters: swapping translation and scaling would change how far one unit of
    // scroller moves the mesh.
    return Quor::Matrix4::RotationZ(3.141592f) * Quor::Matrix4::Translation(300.0f, 1500.0f, scroller) *
           Quor::Matrix4::Scaling(0.4f, 0.4f, 0.4f);
}

} // namespace Nimbra
