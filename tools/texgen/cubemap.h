// Cube-map face addressing in the Direct3D convention, and the world axes of the sky.
//
// Faces are stored +X, -X, +Y, -Y, +Z, -Z. Within a face, s runs left to right and t top
// to bottom, both in [-1, 1]; the cube-space direction of (s, t) is the standard table:
//   +X ( 1, -t, -s)   -X (-1, -t,  s)
//   +Y ( s,  1,  t)   -Y ( s, -1, -t)
//   +Z ( s, -t,  1)   -Z (-s, -t, -1)
// The world is z-up and left-handed; shaders look the cube up with
// cube = (world.y, world.z, world.x), a cyclic permutation (so nothing is mirrored):
// world up (+z) is the +Y face and the yaw-0 view direction (+x) is the +Z face.
#pragma once

#include <cmath>

namespace Texgen {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(Vec3 a, Vec3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator*(Vec3 a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
inline float Dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 Normalize(Vec3 v)
{
    float l = std::sqrt(Dot(v, v));
    return l > 0.0f ? v * (1.0f / l) : v;
}

inline Vec3 CubeFaceDirection(int face, float s, float t)
{
    switch (face) {
    case 0:
        return {1.0f, -t, -s};
    case 1:
        return {-1.0f, -t, s};
    case 2:
        return {s, 1.0f, t};
    case 3:
        return {s, -1.0f, -t};
    case 4:
        return {s, -t, 1.0f};
    default:
        return {-s, -t, -1.0f};
    }
}

inline Vec3 WorldFromCube(Vec3 c)
{
    return {c.z, c.x, c.y};
}
inline Vec3 CubeFromWorld(Vec3 w)
{
    return {w.y, w.z, w.x};
}

// Unit world direction through the centre of texel (x, y) of a face of n × n texels.
inline Vec3 CubeTexelWorldDirection(int face, int x, int y, int n)
{
    float s = (2.0f * x + 1.0f) / n - 1.0f;
    float t = (2.0f * y + 1.0f) / n - 1.0f;
    return Normalize(WorldFromCube(CubeFaceDirection(face, s, t)));
}

} // namespace Texgen
