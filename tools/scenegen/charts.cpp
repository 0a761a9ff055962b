/*
 * Flattens planar polygons into charts measured in model units and packs those charts into one
 * square atlas. Faces are added, merged and rotated while texture coordinates are still in model
 * units. Packing has to come last and run once, because it reads those coordinates and overwrites
 * them with atlas positions. The vertex list and VertexChart run in parallel, so both must grow
 * together and in the same order.
 */
#include "charts.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace SceneGen {

void ChartedMesh::AddFace(const std::vector<Vec3>& polygon, const Vec3& outward, bool hidden)
{
    std::vector<Vec3> poly = polygon;
    Vec3 n(0, 0, 0); // Newell's normal
    // The sum is twice the polygon's area along its normal, wherever the origin lies, so collinear
    // corners cannot spoil it as they could a normal taken from three corners.
    for (size_t i = 0; i < poly.size(); ++i)
        n += Cross(poly[i], poly[(i + 1) % poly.size()]);
    if (Dot(n, outward) < 0) {
        std::reverse(poly.begin(), poly.end());
        n = -n;
    }
    n = Normalize(n);
    // Chart axes: along the longest edge, and across it in the face plane.
    size_t longest = 0;
    float best = -1;
    for (size_t i = 0; i < poly.size(); ++i) {
        float l = Length(poly[(i + 1) % poly.size()] - poly[i]);
        if (l > best)
            best = l, longest = i;
    }
    Vec3 e1 = Normalize(poly[(longest + 1) % poly.size()] - poly[longest]);
    Vec3 e2 = Cross(n, e1);
    float lo1 = 1e30f, lo2 = 1e30f, hi1 = -1e30f, hi2 = -1e30f;
    for (const Vec3& p : poly) {
        float a = Dot(p, e1), b = Dot(p, e2);
        lo1 = std::min(lo1, a), hi1 = std::max(hi1, a), lo2 = std::min(lo2, b), hi2 = std::max(hi2, b);
    }
    int chart = AddChart(hi1 - lo1, hi2 - lo2, hidden);
    uint32_t first = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        Vertex v;
        v.Position = poly[i];
        v.Normal = n;
        v.TexCoord = {Dot(poly[i], e1) - lo1, Dot(poly[i], e2) - lo2};
        v.Tangent = e1;
        v.Binormal = e2;
        uint32_t id = AddVertex(v, chart);
        if (i == 0)
            first = id;
    }
    // The fan around the first corner needs a convex polygon and vertex ids that follow one
    // another.
    for (uint32_t i = 1; i + 1 < poly.size(); ++i)
        Mesh.AddTriangle(first, first + i, first + i + 1);
}

void ChartedMesh::Append(const ChartedMesh& other)
{
    // Read before the insert: with 5 charts already here, the other mesh's chart 2 becomes 7.
    int base = static_cast<int>(Charts.size());
    Charts.insert(Charts.end(), other.Charts.begin(), other.Charts.end());
    for (int c : other.VertexChart)
        VertexChart.push_back(c + base);
    Mesh.Append(other.Mesh);
}

void ChartedMesh::Transform(const Basis& b, const Vec3& offset)
{
    // Chart sizes and TexCoords can stay as they are because a rotation keeps lengths; a scaling
    // map would make them disagree with the geometry.
    Mesh.Transform(b, offset);
}

namespace {

// Shelf packing at a scale; returns false when the charts do not fit.
bool shelfPack(const std::vector<int>& order, const std::vector<Chart>& charts, float scale, int size, int padding,
               int hiddenCell, std::vector<AtlasLayout::Rect>& rects)
{
    // The first shelf starts beside the hidden cell and is at least as tall, so later shelves,
    // which start at x = 0, pass below it.
    int x = hiddenCell, y = 0, shelf = hiddenCell;
    for (int c : order) {
        // The extra texel is there because layouts start and end on texel centres: 10 units at
        // scale 2 with padding 2 take 20 + 1 + 4 = 25 texels.
        int w = static_cast<int>(std::ceil(charts[c].Width * scale)) + 1 + 2 * padding;
        int h = static_cast<int>(std::ceil(charts[c].Height * scale)) + 1 + 2 * padding;
        if (w > size)
            return false;
        if (x + w > size) {
            y += shelf;
            x = 0;
            shelf = 0;
        }
        if (y + h > size)
            return false;
        rects[c] = {x, y, w, h};
        x += w;
        shelf = std::max(shelf, h);
    }
    return true;
}

} // namespace

AtlasLayout PackCharts(ChartedMesh& mesh, int size, int padding)
{
    AtlasLayout layout;
    layout.Size = size;
    layout.Padding = padding;
    layout.Rects.assign(mesh.Charts.size(), {});
    const int hiddenCell = 2 + 2 * padding;

    std::vector<int> order;
    double area = 0;
    for (size_t i = 0; i < mesh.Charts.size(); ++i)
        if (!mesh.Charts[i].Hidden) {
            order.push_back(static_cast<int>(i));
            area += double(mesh.Charts[i].Width) * mesh.Charts[i].Height;
        }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const Chart &ca = mesh.Charts[a], &cb = mesh.Charts[b];
        if (ca.Height != cb.Height)
            return ca.Height > cb.Height;
        return ca.Width > cb.Width;
    });

    // Largest common scale that fits, by bisection.
    float lo = 0, hi = area > 0 ? float(std::sqrt(double(size) * size / area)) : 1.0f;
    std::vector<AtlasLayout::Rect> rects(mesh.Charts.size()), best = rects;
    // hi starts at the scale where the bare chart area would fill the whole atlas, so nothing
    // larger can fit. lo moves only to scales that did fit.
    for (int it = 0; it < 40; ++it) {
        float mid = (lo + hi) / 2;
        if (shelfPack(order, mesh.Charts, mid, size, padding, hiddenCell, rects)) {
            lo = mid;
            best = rects;
        } else {
            hi = mid;
        }
    }
    shelfPack(order, mesh.Charts, lo, size, padding, hiddenCell, best);
    for (size_t i = 0; i < mesh.Charts.size(); ++i)
        if (mesh.Charts[i].Hidden)
            best[i] = {0, 0, hiddenCell, hiddenCell};
    layout.Rects = best;
    layout.TexelsPerUnit = lo;

    for (size_t v = 0; v < mesh.Mesh.Vertices.size(); ++v) {
        int c = mesh.VertexChart[v];
        const AtlasLayout::Rect& r = layout.Rects[c];
        Vec2& t = mesh.Mesh.Vertices[v].TexCoord;
        if (mesh.Charts[c].Hidden) {
            t = {hiddenCell * 0.5f / size, hiddenCell * 0.5f / size};
        } else {
            // The half texel puts the layout's origin on a texel centre: X = 6, padding 2, t.x = 3
            // and scale 4 in a 64-texel atlas give 20.5 / 64.
            t = {(r.X + padding + 0.5f + t.x * lo) / size, (r.Y + padding + 0.5f + t.y * lo) / size};
        }
    }
    return layout;
}

} // namespace SceneGen
