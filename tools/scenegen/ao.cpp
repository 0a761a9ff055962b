/*
 * Bakes ambient occlusion for a mesh with an atlas layout into a square grey image. Each texel is
 * first matched to the nearest triangle in texture space, then a grid of jittered rays is cast
 * from that surface point through a Bvh of the same mesh, and finally the results spread into
 * texels that no triangle reached. The samples and the Bvh are complete before the worker threads
 * start and are only read by them, and each row is written by one thread, so no lock is needed.
 * Random numbers derive from texel coordinates, so the number of threads does not change the
 * image.
 */
#include "ao.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>
#include <thread>

namespace SceneGen {

namespace {

struct Triangle {
    Vec3 A, E1, E2; // corner and the two edges from it
};

struct Node {
    float Lo[3], Hi[3];
    uint32_t First; // leaf: first triangle in order; inner: index of the left child (right = left + 1)
    uint32_t Count; // triangles in a leaf; 0 for inner nodes
};

// A bounding-volume hierarchy over the mesh's triangles, split by the surface-area heuristic.
class Bvh {
public:
    explicit Bvh(const MeshData& mesh)
    {
        // Triangle t is made of indices 3t to 3t + 2. TexelSample::Triangle uses the same
        // numbering, which is what makes the skip argument of Nearest work.
        const size_t n = mesh.Indices.size() / 3;
        tris_.resize(n);
        std::vector<Vec3> centre(n);
        for (size_t t = 0; t < n; ++t) {
            const Vec3& a = mesh.Vertices[mesh.Indices[3 * t]].Position;
            const Vec3& b = mesh.Vertices[mesh.Indices[3 * t + 1]].Position;
            const Vec3& c = mesh.Vertices[mesh.Indices[3 * t + 2]].Position;
            tris_[t] = {a, b - a, c - a};
            centre[t] = (a + b + c) * (1.0f / 3);
        }
        order_.resize(n);
        // build permutes only this list, so tris_ keeps the mesh's numbering.
        std::iota(order_.begin(), order_.end(), 0u);
        // Every split leaves triangles on both sides, so there are at most n leaves and 2n - 1
        // nodes, and the array does not grow during the build.
        nodes_.reserve(2 * n + 1);
        nodes_.push_back({});
        if (n > 0)
            build(0, 0, static_cast<uint32_t>(n), centre);
    }

    // Distance to the nearest hit closer than tMax (skipping triangle `skip`), or tMax.
    float Nearest(const Vec3& o, const Vec3& d, float tMax, uint32_t skip) const
    {
        if (tris_.empty())
            return tMax;
        // A zero component gives an infinity. In hitBox that axis then leaves the range alone when
        // the origin lies strictly between the two planes and empties it when the origin lies
        // outside them.
        float inv[3] = {1.0f / d.x, 1.0f / d.y, 1.0f / d.z};
        uint32_t stack[64];
        int sp = 0;
        stack[sp++] = 0;
        float best = tMax;
        float entry;
        if (!hitBox(nodes_[0], o, inv, best, entry))
            return tMax;
        while (sp > 0) {
            const Node& nd = nodes_[stack[--sp]];
            if (nd.Count > 0) {
                for (uint32_t i = nd.First; i < nd.First + nd.Count; ++i) {
                    uint32_t t = order_[i];
                    // The ray starts just above this triangle, and rounding could otherwise report
                    // it as a hit at almost no distance.
                    if (t == skip)
                        continue;
                    float h = hitTriangle(tris_[t], o, d);
                    // A miss comes back as -1 and a hit behind the origin as a negative distance,
                    // so h > 0 drops both. Lowering best also shortens the range used for later
                    // boxes.
                    if (h > 0 && h < best)
                        best = h;
                }
                continue;
            }
            // Visit the nearer child first so the search range shrinks early.
            float e0 = 0, e1 = 0;
            bool h0 = hitBox(nodes_[nd.First], o, inv, best, e0), h1 = hitBox(nodes_[nd.First + 1], o, inv, best, e1);
            if (h0 && h1 && sp + 2 <= 64) {
                // The stack is last in, first out, so the nearer child is pushed second.
                stack[sp++] = e0 <= e1 ? nd.First + 1 : nd.First;
                stack[sp++] = e0 <= e1 ? nd.First : nd.First + 1;
            } else if (h0 && sp < 64) {
                stack[sp++] = nd.First;
            } else if (h1 && sp < 64) {
                stack[sp++] = nd.First + 1;
            }
        }
        return best;
    }

private:
    // Fills the existing slot `node` from order_[first, first + count), reordering that range on
    // the way.
    void build(uint32_t node, uint32_t first, uint32_t count, const std::vector<Vec3>& centre)
    {
        // Filled locally and stored by index, so no reference into nodes_ is held while children
        // are appended.
        Node nd;
        float inf = std::numeric_limits<float>::infinity();
        for (int k = 0; k < 3; ++k)
            nd.Lo[k] = inf, nd.Hi[k] = -inf;
        for (uint32_t i = first; i < first + count; ++i)
            growBox(tris_[order_[i]], nd.Lo, nd.Hi);
        if (count <= 4) {
            nd.First = first;
            nd.Count = count;
            nodes_[node] = nd;
            return;
        }
        // Surface-area heuristic over every split position of the centroid order on each axis.
        // Full sorts with the index as tie-break keep the build independent of the library.
        auto sortAxis = [&](int axis) {
            std::sort(order_.begin() + first, order_.begin() + first + count, [&](uint32_t a, uint32_t b) {
                float ca = centre[a][axis], cb = centre[b][axis];
                return ca != cb ? ca < cb : a < b;
            });
        };
        // Half the surface area is enough, because costs are only compared: a 1 by 2 by 3 box
        // gives 11 instead of 22.
        auto area = [](const float lo[3], const float hi[3]) {
            float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
            return dx * dy + dy * dz + dz * dx;
        };
        int bestAxis = 0;
        // The middle is the fallback when no cost is below infinity. With at least 5 triangles
        // here, it leaves both sides non-empty.
        uint32_t bestSplit = count / 2;
        float bestCost = std::numeric_limits<float>::infinity();
        std::vector<float> leftArea(count);
        for (int axis = 0; axis < 3; ++axis) {
            sortAxis(axis);
            float lo[3] = {inf, inf, inf}, hi[3] = {-inf, -inf, -inf};
            // The forward sweep stores in leftArea[i] the area around the first i + 1 triangles,
            // so the backward sweep can price each split without growing the left box again.
            for (uint32_t i = 0; i < count; ++i) {
                growBox(tris_[order_[first + i]], lo, hi);
                leftArea[i] = area(lo, hi);
            }
            for (int k = 0; k < 3; ++k)
                lo[k] = inf, hi[k] = -inf;
            // Split i puts i triangles on the left and count - i on the right. For count 5 and i =
            // 2 the cost is leftArea[1] * 2 plus the right area * 3. Stopping at 1 keeps the left
            // side non-empty.
            for (uint32_t i = count - 1; i >= 1; --i) {
                growBox(tris_[order_[first + i]], lo, hi);
                float cost = leftArea[i - 1] * i + area(lo, hi) * (count - i);
                if (cost < bestCost)
                    bestCost = cost, bestAxis = axis, bestSplit = i;
            }
        }
        // The loop leaves the range sorted by the last axis, so the winning order has to be
        // restored before the split position means anything.
        sortAxis(bestAxis);
        uint32_t mid = first + bestSplit;
        uint32_t left = static_cast<uint32_t>(nodes_.size());
        // Both children are appended before either is built, because building the left one appends
        // more nodes and the right must stay at left + 1.
        nodes_.push_back({});
        nodes_.push_back({});
        nd.First = left;
        nd.Count = 0;
        nodes_[node] = nd;
        build(left, first, mid - first, centre);
        build(left + 1, mid, first + count - mid, centre);
    }

    static void growBox(const Triangle& t, float lo[3], float hi[3])
    {
        Vec3 p[3] = {t.A, t.A + t.E1, t.A + t.E2};
        for (const Vec3& q : p)
            for (int k = 0; k < 3; ++k)
                lo[k] = std::min(lo[k], q[k]), hi[k] = std::max(hi[k], q[k]);
    }

    static bool hitBox(const Node& n, const Vec3& o, const float inv[3], float tMax, float& entry)
    {
        // Starting at 0 rejects boxes behind the origin and gives entry 0 when the origin is
        // inside. Starting t1 at tMax rejects boxes beyond the nearest hit so far.
        float t0 = 0, t1 = tMax;
        for (int k = 0; k < 3; ++k) {
            float a = (n.Lo[k] - o[k]) * inv[k], b = (n.Hi[k] - o[k]) * inv[k];
            // A negative direction meets the high plane first.
            if (a > b)
                std::swap(a, b);
            t0 = std::max(t0, a);
            t1 = std::min(t1, b);
            if (t0 > t1)
                return false;
        }
        entry = t0;
        return true;
    }

    // Ray against a triangle from either side; the distance or -1.
    static float hitTriangle(const Triangle& t, const Vec3& o, const Vec3& d)
    {
        Vec3 p = Cross(d, t.E2);
        float det = Dot(t.E1, p);
        // Near zero the ray runs parallel to the triangle or the triangle has no area. Taking the
        // absolute value lets both sides count as hits.
        if (std::fabs(det) < 1e-12f)
            return -1;
        float inv = 1.0f / det;
        Vec3 s = o - t.A;
        float u = Dot(s, p) * inv;
        // u and v are the weights of the ends of E1 and E2; the point is inside when neither is
        // negative and their sum is at most 1.
        if (u < 0 || u > 1)
            return -1;
        Vec3 q = Cross(s, t.E1);
        float v = Dot(d, q) * inv;
        if (v < 0 || u + v > 1)
            return -1;
        return Dot(t.E2, q) * inv;
    }

    std::vector<Triangle> tris_;
    std::vector<uint32_t> order_;
    std::vector<Node> nodes_;
};

// Each step can be undone on 32 bits, so different inputs give different outputs. Zero maps to
// zero, which callers must allow for.
uint32_t hash(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

float unitFloat(uint32_t h)
{
    // The top 24 bits fit a float exactly, so the result is at least 0 and stays below 1.
    return (h >> 8) * (1.0f / 16777216.0f);
}

// Where a texel samples the surface: a triangle and barycentric weights.
struct TexelSample {
    float Distance = std::numeric_limits<float>::infinity(); // texels from the triangle (0 inside)
    uint32_t Triangle = 0;
    float B0 = 0, B1 = 0, B2 = 0;
};

// Closest point of triangle abc to p, as barycentric weights, and its distance.
void closestOnTriangle(Vec2 p, Vec2 a, Vec2 b, Vec2 c, float& w0, float& w1, float& w2, float& dist)
{
    auto cross2 = [](Vec2 u, Vec2 v) { return u.x * v.y - u.y * v.x; };
    Vec2 ab{b.x - a.x, b.y - a.y}, ac{c.x - a.x, c.y - a.y}, ap{p.x - a.x, p.y - a.y};
    float area = cross2(ab, ac);
    // Dividing by the signed area makes the weights come out the same for either winding.
    // Triangles with almost no area go straight to the edge search.
    if (std::fabs(area) > 1e-12f) {
        float l1 = cross2(ap, ac) / area, l2 = cross2(ab, ap) / area, l0 = 1 - l1 - l2;
        if (l0 >= 0 && l1 >= 0 && l2 >= 0) {
            w0 = l0, w1 = l1, w2 = l2, dist = 0;
            return;
        }
    }
    dist = std::numeric_limits<float>::infinity();
    const Vec2 pts[3] = {a, b, c};
    // Edge e runs from corner e to the next, so the third corner gets weight 0. On edge 2, from c
    // to a, f = 0.25 gives weights 0.25, 0 and 0.75.
    for (int e = 0; e < 3; ++e) {
        Vec2 s = pts[e], t = pts[(e + 1) % 3];
        Vec2 st{t.x - s.x, t.y - s.y}, sp{p.x - s.x, p.y - s.y};
        float l2 = st.x * st.x + st.y * st.y;
        // An edge of zero length uses its start point instead of dividing by zero.
        float f = l2 > 0 ? std::clamp((sp.x * st.x + sp.y * st.y) / l2, 0.0f, 1.0f) : 0.0f;
        float dx = s.x + st.x * f - p.x, dy = s.y + st.y * f - p.y;
        float d = std::sqrt(dx * dx + dy * dy);
        if (d < dist) {
            dist = d;
            float w[3] = {0, 0, 0};
            w[e] = 1 - f;
            w[(e + 1) % 3] = f;
            w0 = w[0], w1 = w[1], w2 = w[2];
        }
    }
}

} // namespace

RgbImage BakeAmbientOcclusion(const ChartedMesh& mesh, const AtlasLayout& layout, const AoSettings& settings)
{
    const int size = layout.Size;
    const MeshData& m = mesh.Mesh;
    const size_t triCount = m.Indices.size() / 3;

    // Which surface point each texel shows.
    std::vector<TexelSample> samples(static_cast<size_t>(size) * size);
    for (size_t t = 0; t < triCount; ++t) {
        uint32_t i0 = m.Indices[3 * t], i1 = m.Indices[3 * t + 1], i2 = m.Indices[3 * t + 2];
        // Hidden triangles get no texels but still go into the Bvh, so they keep shading the
        // visible ones. The first corner's chart decides for the whole triangle.
        if (mesh.Charts[mesh.VertexChart[i0]].Hidden)
            continue;
        Vec2 a{m.Vertices[i0].TexCoord.x * size, m.Vertices[i0].TexCoord.y * size};
        Vec2 b{m.Vertices[i1].TexCoord.x * size, m.Vertices[i1].TexCoord.y * size};
        Vec2 c{m.Vertices[i2].TexCoord.x * size, m.Vertices[i2].TexCoord.y * size};
        // The box is widened by one texel, more than the 0.75 reach tested below, and clipped to
        // the image.
        int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}) - 1)));
        int x1 = std::min(size - 1, int(std::ceil(std::max({a.x, b.x, c.x}) + 1)));
        int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}) - 1)));
        int y1 = std::min(size - 1, int(std::ceil(std::max({a.y, b.y, c.y}) + 1)));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                float w0 = 0, w1 = 0, w2 = 0, d = 0;
                closestOnTriangle(Vec2{x + 0.5f, y + 0.5f}, a, b, c, w0, w1, w2, d);
                TexelSample& s = samples[static_cast<size_t>(y) * size + x];
                // A texel's corner is about 0.71 from its centre, so a reach of 0.75 takes in
                // every texel the triangle touches. The strict comparison leaves a tie with the
                // earlier triangle.
                if (d <= 0.75f && d < s.Distance)
                    s = {d, static_cast<uint32_t>(t), w0, w1, w2};
            }
    }

    Bvh bvh(m);
    // The ray count is rounded to a square grid: 64 gives 8 by 8, and 50 gives 7 by 7, or 49 rays.
    const int grid = std::max(1, int(std::lround(std::sqrt(double(std::max(1, settings.Rays))))));
    const float radius = settings.Radius;
    const float eps = radius * 5e-4f;
    // -1 marks a texel without a sample; the dilation below looks for it.
    std::vector<float> ao(samples.size(), -1.0f);

    auto bakeRow = [&](int y) {
        for (int x = 0; x < size; ++x) {
            const TexelSample& s = samples[static_cast<size_t>(y) * size + x];
            if (!std::isfinite(s.Distance))
                continue;
            const Vertex& va = m.Vertices[m.Indices[3 * s.Triangle]];
            const Vertex& vb = m.Vertices[m.Indices[3 * s.Triangle + 1]];
            const Vertex& vc = m.Vertices[m.Indices[3 * s.Triangle + 2]];
            Vec3 p = va.Position * s.B0 + vb.Position * s.B1 + vc.Position * s.B2;
            // The face normal follows the winding of the corners, so that winding decides which
            // side the rays leave from.
            Vec3 n = Normalize(Cross(vb.Position - va.Position, vc.Position - va.Position));
            // Orthonormal frame around the normal.
            float sign = n.z >= 0 ? 1.0f : -1.0f;
            // sign matches n.z, so the divisor is never smaller than 1 in size, even for a normal
            // along the z axis: n.z = -1 gives ka = 0.5.
            float ka = -1.0f / (sign + n.z), kb = n.x * n.y * ka;
            Vec3 t1(1 + sign * n.x * n.x * ka, sign * kb, -sign * n.x);
            Vec3 t2(kb, sign + n.y * n.y * ka, -n.y);
            Vec3 origin = p + n * eps;
            uint32_t seed = hash(static_cast<uint32_t>(y) * 0x9E3779B1u ^ static_cast<uint32_t>(x) * 0x85EBCA77u);
            double occlusion = 0;
            for (int i = 0; i < grid; ++i)
                for (int j = 0; j < grid; ++j) {
                    // Adding 1 moves the sequence off zero, which hash maps to itself and which is
                    // the seed of texel (0, 0).
                    seed = hash(seed + 1);
                    // Each ray stays in its own cell of the unit square: with a grid of 4, i = 1
                    // gives u1 from 0.25 up to 0.5.
                    float u1 = (i + unitFloat(seed)) / grid;
                    seed = hash(seed + 1);
                    float u2 = (j + unitFloat(seed)) / grid;
                    // Square-root spacing on the disk, with height sqrt(1 - u1), gives unit
                    // directions whose density follows the cosine to the normal, so a plain
                    // average needs no weights.
                    float r = std::sqrt(u1), phi = 6.2831853f * u2;
                    Vec3 d =
                        t1 * (r * std::cos(phi)) + t2 * (r * std::sin(phi)) + n * std::sqrt(std::max(0.0f, 1 - u1));
                    float h = bvh.Nearest(origin, d, radius, s.Triangle);
                    if (h < radius) {
                        // Nearer hits count more: one at half the radius adds 0.75, and one close
                        // to the radius adds almost nothing.
                        float f = h / radius;
                        occlusion += 1.0 - f * f;
                    }
                }
            // Each ray adds at most 1, so the mean stays between 0 and 1 and cannot be mistaken
            // for the -1 mark.
            ao[static_cast<size_t>(y) * size + x] = float(1.0 - occlusion / (grid * grid));
        }
    };

    // hardware_concurrency may return 0 when the number is unknown, hence the minimum of one
    // thread.
    int threads = settings.Threads > 0 ? settings.Threads : int(std::max(1u, std::thread::hardware_concurrency()));
    std::atomic<int> nextRow{0};
    std::vector<std::thread> pool;
    for (int k = 0; k < threads; ++k)
        pool.emplace_back([&] {
            // fetch_add hands each row to one thread, so slow rows do not hold up the others.
            for (int y; (y = nextRow.fetch_add(1)) < size;)
                bakeRow(y);
        });
    for (std::thread& t : pool)
        t.join();

    // Dilate into every unfilled texel: each pass fills the texels next to filled ones with
    // the mean of their filled neighbours.
    std::vector<float> next = ao;
    // A pass reads ao and writes next, so the filled area grows by one texel all round regardless
    // of scan order. The loop ends when a pass fills nothing.
    for (bool changed = true; changed;) {
        changed = false;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                size_t i = static_cast<size_t>(y) * size + x;
                if (ao[i] >= 0)
                    continue;
                float sum = 0;
                int count = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        int nx = x + dx, ny = y + dy;
                        if ((dx || dy) && nx >= 0 && ny >= 0 && nx < size && ny < size) {
                            float v = ao[static_cast<size_t>(ny) * size + nx];
                            if (v >= 0)
                                sum += v, ++count;
                        }
                    }
                if (count) {
                    next[i] = sum / count;
                    changed = true;
                }
            }
        ao = next;
    }

    RgbImage img;
    img.Width = img.Height = size;
    img.Pixels.resize(static_cast<size_t>(size) * size * 3);
    for (size_t i = 0; i < ao.size(); ++i) {
        // A negative value is left only when no texel was sampled at all, and the image is then
        // white.
        float v = ao[i] < 0 ? 1.0f : std::clamp(ao[i], 0.0f, 1.0f);
        uint8_t b = static_cast<uint8_t>(std::lround(v * 255.0f));
        img.Pixels[3 * i] = img.Pixels[3 * i + 1] = img.Pixels[3 * i + 2] = b;
    }
    return img;
}

} // namespace SceneGen
