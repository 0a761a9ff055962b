/*
 * Edits indexed triangle meshes in place, measures whether they are closed and which way they
 * face, and converts them for PSG output. Index order and normals both carry the facing of a
 * surface, so the edits keep the two in step. Conversion copies the vertices as they stand, so
 * edits belong before it.
 */
#include "geometry.h"

#include <cstring>
#include <limits>
#include <map>
#include <tuple>

namespace SceneGen {

void MeshData::Append(const MeshData& other)
{
    uint32_t base = static_cast<uint32_t>(Vertices.size());
    Vertices.insert(Vertices.end(), other.Vertices.begin(), other.Vertices.end());
    for (uint32_t i : other.Indices)
        Indices.push_back(base + i);
}

void MeshData::Transform(const Basis& b, const Vec3& offset)
{
    for (Vertex& v : Vertices) {
        v.Position = b.Apply(v.Position) + offset;
        // Directions go through the same map as positions, which keeps normals perpendicular to
        // their faces for rotations, mirrors and uniform scales, but not for uneven ones.
        v.Normal = Normalize(b.Apply(v.Normal));
        v.Tangent = Normalize(b.Apply(v.Tangent));
        v.Binormal = Normalize(b.Apply(v.Binormal));
    }
    if (b.Determinant() < 0)
        for (size_t t = 0; t + 2 < Indices.size(); t += 3)
            std::swap(Indices[t + 1], Indices[t + 2]);
}

void MeshData::FlipFaces()
{
    for (size_t t = 0; t + 2 < Indices.size(); t += 3)
        std::swap(Indices[t + 1], Indices[t + 2]);
    for (Vertex& v : Vertices)
        v.Normal = -v.Normal;
}

void MeshData::Bounds(Vec3& lo, Vec3& hi) const
{
    // An empty mesh leaves lo at +infinity and hi at -infinity, so lo > hi tells the caller there
    // were no vertices.
    float inf = std::numeric_limits<float>::infinity();
    lo = Vec3(inf, inf, inf);
    hi = Vec3(-inf, -inf, -inf);
    for (const Vertex& v : Vertices) {
        lo = Vec3(std::min(lo.x, v.Position.x), std::min(lo.y, v.Position.y), std::min(lo.z, v.Position.z));
        hi = Vec3(std::max(hi.x, v.Position.x), std::max(hi.y, v.Position.y), std::max(hi.z, v.Position.z));
    }
}

double SignedVolume(const MeshData& m)
{
    // Each term is six times the signed volume of the tetrahedron from the origin to one triangle.
    // The triangle (1,0,0), (0,1,0), (0,0,1) adds 1, giving 1/6. On a closed mesh the parts
    // outside the surface cancel, and doubles limit the rounding in that cancellation.
    double sum = 0;
    for (size_t t = 0; t + 2 < m.Indices.size(); t += 3) {
        const Vec3& a = m.Vertices[m.Indices[t]].Position;
        const Vec3& b = m.Vertices[m.Indices[t + 1]].Position;
        const Vec3& c = m.Vertices[m.Indices[t + 2]].Position;
        double cx = double(b.y) * c.z - double(b.z) * c.y;
        double cy = double(b.z) * c.x - double(b.x) * c.z;
        double cz = double(b.x) * c.y - double(b.y) * c.x;
        sum += a.x * cx + a.y * cy + a.z * cz;
    }
    return sum / 6.0;
}

size_t OpenEdgeCount(const MeshData& m)
{
    // Weld vertices by exact position, then count directed edges: every edge of a closed,
    // consistently wound surface appears once in each direction.
    std::map<std::tuple<float, float, float>, uint32_t> weld;
    std::vector<uint32_t> id(m.Vertices.size());
    for (size_t i = 0; i < m.Vertices.size(); ++i) {
        const Vec3& p = m.Vertices[i].Position;
        // emplace keeps an existing entry, so later vertices at the same position get the first
        // one's id. Positions that differ by a rounding error stay separate and show up as open
        // edges.
        auto it = weld.emplace(std::make_tuple(p.x, p.y, p.z), static_cast<uint32_t>(weld.size())).first;
        id[i] = it->second;
    }
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    for (size_t t = 0; t + 2 < m.Indices.size(); t += 3)
        for (int e = 0; e < 3; ++e) {
            uint32_t a = id[m.Indices[t + e]], b = id[m.Indices[t + (e + 1) % 3]];
            // An edge whose ends weld together has no length and no opposite partner to look for.
            if (a == b)
                continue;
            edges[{a, b}] += 1;
        }
    size_t open = 0;
    for (const auto& [edge, count] : edges) {
        auto back = edges.find({edge.second, edge.first});
        int reverse = back == edges.end() ? 0 : back->second;
        // An edge used in one direction only has one map entry and counts once, so a lone triangle
        // gives 3. If both directions occur in unequal numbers, both entries count.
        if (count != reverse)
            ++open;
    }
    return open;
}

PsgWriter::Mesh ToPsgMesh(const MeshData& m)
{
    PsgWriter::Mesh mesh;
    mesh.PrimitiveType = 3;
    mesh.VertexCount = static_cast<int32_t>(m.Vertices.size());
    // The last argument is the byte offset within a vertex and must follow the float order written
    // below: 12 + 12 + 8 + 12 + 12 = 56.
    mesh.AddAttribute("POSITION", 3, PsgWriter::Format::RGB32Float, 0, 0);
    mesh.AddAttribute("NORMAL", 3, PsgWriter::Format::RGB32Float, 0, 12);
    mesh.AddAttribute("TEXCOORD", 2, PsgWriter::Format::RG32Float, 0, 24);
    mesh.AddAttribute("TANGENT", 3, PsgWriter::Format::RGB32Float, 0, 32);
    mesh.AddAttribute("BINORMAL", 3, PsgWriter::Format::RGB32Float, 0, 44);
    PsgWriter::ByteWriter bytes;
    for (const Vertex& v : m.Vertices) {
        const float f[14] = {v.Position.x, v.Position.y, v.Position.z, v.Normal.x,  v.Normal.y,
                             v.Normal.z,   v.TexCoord.x, v.TexCoord.y, v.Tangent.x, v.Tangent.y,
                             v.Tangent.z,  v.Binormal.x, v.Binormal.y, v.Binormal.z};
        for (float x : f)
            bytes.F32(x);
    }
    mesh.AddVertexBuffer(VertexStride, bytes.Data());
    mesh.SetIndices(m.Indices);
    return mesh;
}

PsgWriter::Scene SingleMeshScene(const MeshData& m)
{
    PsgWriter::Scene scene;
    int32_t world = scene.AddConstantMatrix(PsgWriter::IdentityMatrix());
    int32_t mesh = scene.AddMesh(ToPsgMesh(m));
    PsgWriter::Drawable d;
    d.Bindings.push_back({"World", world});
    d.Mesh = mesh;
    scene.AddDrawable(d);
    return scene;
}

} // namespace SceneGen
