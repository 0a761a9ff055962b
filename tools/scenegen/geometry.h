#pragma once
// Triangle meshes as the scene generator builds them, before they become PSG meshes.
#include <cmath>
#include <cstdint>
#include <vector>

#include "psg/writer.h"

namespace SceneGen {

struct Vec2 {
    float x = 0, y = 0;
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
    Vec3() = default;
    Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Vec3 operator-() const { return {-x, -y, -z}; }
    Vec3& operator+=(const Vec3& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};

inline float Dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(const Vec3& a)
{
    return std::sqrt(Dot(a, a));
}
inline Vec3 Normalize(const Vec3& a)
{
    float l = Length(a);
    return l > 0 ? a * (1.0f / l) : Vec3(0, 0, 0);
}

// The vertex every generated model carries (interleaved, 56 bytes).
struct Vertex {
    Vec3 Position;
    Vec3 Normal;
    Vec2 TexCoord;
    Vec3 Tangent;  // direction of increasing u on the surface
    Vec3 Binormal; // direction of increasing v on the surface
};

constexpr int VertexStride = 56;

// A 3x3 linear map applied to positions and directions; rows are the images of x, y, z:
// p' = p.x * X + p.y * Y + p.z * Z.
struct Basis {
    Vec3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
    Vec3 Apply(const Vec3& p) const { return X * p.x + Y * p.y + Z * p.z; }
    float Determinant() const { return Dot(X, Cross(Y, Z)); }
};

struct MeshData {
    std::vector<Vertex> Vertices;
    std::vector<uint32_t> Indices; // triangle list

    uint32_t AddVertex(const Vertex& v)
    {
        Vertices.push_back(v);
        return static_cast<uint32_t>(Vertices.size() - 1);
    }
    void AddTriangle(uint32_t a, uint32_t b, uint32_t c)
    {
        Indices.push_back(a);
        Indices.push_back(b);
        Indices.push_back(c);
    }
    // Appends another mesh.
    void Append(const MeshData& other);
    // Applies a linear map and a translation: positions p -> B(p) + offset, directions -> B(d)
    // renormalised. A mirroring map (negative determinant) reverses every triangle so that
    // faces keep their outward winding.
    void Transform(const Basis& b, const Vec3& offset);
    // Reverses every triangle (turns faces inside out) and flips normals.
    void FlipFaces();
    void Bounds(Vec3& lo, Vec3& hi) const;
};

// Sum over triangles of a . (b x c) / 6: positive when every (b - a) x (c - a) of a closed
// mesh points outward.
double SignedVolume(const MeshData& m);

// Number of edges used by other than exactly two triangles in opposite directions after
// merging vertices at equal positions: 0 for a closed, consistently wound surface.
size_t OpenEdgeCount(const MeshData& m);

// The PSG mesh: one interleaved vertex buffer of stride 56 with POSITION (float3),
// NORMAL (float3), TEXCOORD (float2), TANGENT (float3) and BINORMAL (float3), indexed
// triangle list with 16-bit indices when they fit.
PsgWriter::Mesh ToPsgMesh(const MeshData& m);

// A scene of one drawable over one mesh, with the model's pivot transform "World" bound as
// an identity constant.
PsgWriter::Scene SingleMeshScene(const MeshData& m);

} // namespace SceneGen
