#pragma once
// Meshes made of UV charts: every vertex belongs to one chart, whose flat layout (in model
// units) is packed into a texture atlas without overlap. Used for baked maps.
#include <vector>

#include "geometry.h"

namespace SceneGen {

struct Chart {
    float Width = 0, Height = 0; // extent of the chart's layout, in model units, from (0, 0)
    bool Hidden = false;         // faces nobody sees (buried in other parts): no atlas space
};

struct ChartedMesh {
    MeshData Mesh;                // Vertex.TexCoord holds chart layout coordinates until packed
    std::vector<int> VertexChart; // chart of every vertex
    std::vector<Chart> Charts;

    int AddChart(float width, float height, bool hidden)
    {
        Charts.push_back(Chart{width, height, hidden});
        return static_cast<int>(Charts.size() - 1);
    }
    uint32_t AddVertex(const Vertex& v, int chart)
    {
        VertexChart.push_back(chart);
        return Mesh.AddVertex(v);
    }
    // A planar convex polygon as its own chart, flat shaded. The winding is chosen so that the
    // face's (b - a) x (c - a) points along `outward`.
    void AddFace(const std::vector<Vec3>& polygon, const Vec3& outward, bool hidden = false);
    void Append(const ChartedMesh& other);
    // Applies a proper rotation (determinant +1) and an offset.
    void Transform(const Basis& b, const Vec3& offset);
};

struct AtlasLayout {
    int Size = 0;            // atlas width and height in texels
    int Padding = 0;         // empty texels kept around each chart
    float TexelsPerUnit = 0; // the scale every chart got
    struct Rect {
        int X = 0, Y = 0, W = 0, H = 0;
    };
    std::vector<Rect> Rects; // per chart, in texels, including padding (hidden charts: the hidden cell)
};

// Packs every visible chart into a Size x Size atlas at the largest common scale that fits
// (shelf packing, tallest first), rewrites every vertex's TexCoord to atlas coordinates in
// 0..1 (v downward, texel rows from the top) and returns the layout. Hidden charts all map
// to one small cell in the corner. Deterministic.
AtlasLayout PackCharts(ChartedMesh& mesh, int size, int padding);

} // namespace SceneGen
