/*
 * Builds, combines and applies 4 x 4 transforms, with a 3 x 3 type for the part without
 * translation. The factories return ready matrices, products chain them, and the Transform methods
 * apply the result to a point, a direction or a four-component vector. Arithmetic returns a new
 * value and leaves its operands alone. What callers must watch is the order of factors, since the
 * * operator and Product take them in opposite order.
 */
#pragma once
// 4 x 4 matrix in the row-vector convention: element (r, c) is stored at 4r + c,
// a point p transforms as p * M, and a translation sits in elements 12, 13, 14.

#include <cmath>

#include "quor/vector.h"

namespace Quor {

template <class T> struct Matrix4t {
    // The identity.
    constexpr Matrix4t() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}
    constexpr Matrix4t(T m0, T m1, T m2, T m3, T m4, T m5, T m6, T m7, T m8, T m9, T m10, T m11, T m12, T m13, T m14,
                       T m15)
        : m{m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15}
    {}

    static constexpr Matrix4t Identity() { return Matrix4t(); }
    static constexpr Matrix4t Zero() { return Matrix4t(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }
    static Matrix4t Translation(T x, T y, T z)
    {
        Matrix4t r;
        r.m[12] = x;
        r.m[13] = y;
        r.m[14] = z;
        return r;
    }
    static Matrix4t Translation(const Vector3t<T>& v) { return Translation(v.x, v.y, v.z); }
    static Matrix4t Scaling(T x, T y, T z)
    {
        Matrix4t r;
        r.m[0] = x;
        r.m[5] = y;
        r.m[10] = z;
        return r;
    }
    static Matrix4t Scaling(const Vector3t<T>& v) { return Scaling(v.x, v.y, v.z); }

    // Rotation by angle (radians) about axis, used as given without normalising;
    // an angle of exactly 0 gives the identity.
    static Matrix4t RotationAxis(const Vector3t<T>& axis, T angle)
    {
        if (angle == 0)
            return Matrix4t();
        const T x = axis.x, y = axis.y, z = axis.z;
        // For a quarter turn about (0, 0, 1), c = 0, s = 1 and h = 1, so (1, 0, 0) maps to (0, 1,
        // 0). Only an axis of length 1 gives a pure rotation: with (0, 0, 2) the same turn makes
        // element 10 equal 4 and stretches z.
        const T c = std::cos(angle), s = std::sin(angle), h = 1 - c;
        return Matrix4t(c + h * x * x, h * x * y + z * s, h * x * z - y * s, 0, h * x * y - z * s, c + h * y * y,
                        h * y * z + x * s, 0, h * x * z + y * s, h * y * z - x * s, c + h * z * z, 0, 0, 0, 0, 1);
    }
    static Matrix4t RotationX(T angle) { return RotationAxis(Vector3t<T>(1, 0, 0), angle); }
    static Matrix4t RotationY(T angle) { return RotationAxis(Vector3t<T>(0, 1, 0), angle); }
    static Matrix4t RotationZ(T angle) { return RotationAxis(Vector3t<T>(0, 0, 1), angle); }

    // The mask keeps the index within the 16 elements, so out-of-range pairs wrap instead of
    // failing: (1, 4) gives 8, which is element (2, 0), and (0, -1) gives 15.
    T& operator()(int r, int c) { return m[(4 * r + c) & 15]; }
    T operator()(int r, int c) const { return m[(4 * r + c) & 15]; }
    T& operator[](int i) { return m[i & 15]; }
    T operator[](int i) const { return m[i & 15]; }
    T* GetData() { return m; }
    const T* GetData() const { return m; }

    // Ordinary matrix product this * b: P[i][j] = sum over k = 0..3 of this[i][k] * b[k][j].
    // A point transformed by the result goes through this first, then b.
    Matrix4t operator*(const Matrix4t& b) const
    {
        // With S scaling by 2 and T moving x by 1, S * T takes x = 1 to 2 and then 3, while
        // S.Product(T) takes it to 2 and then 4. Building the result in p keeps the operands
        // intact, even when b is this matrix.
        Matrix4t p = Zero();
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                T sum = m[4 * i] * b.m[j];
                for (int k = 1; k < 4; ++k)
                    sum += m[4 * i + k] * b.m[4 * k + j];
                p.m[4 * i + j] = sum;
            }
        return p;
    }
    // The library's product operation applied to this with b: the ordinary product
    // b * this, which transforms a point by b first, then by this.
    Matrix4t Product(const Matrix4t& b) const { return b * (*this); }

    // Element-wise operations (used by interpolation).
    Matrix4t operator+(const Matrix4t& o) const
    {
        Matrix4t r;
        for (int i = 0; i < 16; ++i)
            r.m[i] = m[i] + o.m[i];
        return r;
    }
    Matrix4t operator-(const Matrix4t& o) const
    {
        Matrix4t r;
        for (int i = 0; i < 16; ++i)
            r.m[i] = m[i] - o.m[i];
        return r;
    }
    // Element 15 is scaled too, so a weighted sum of affine matrices keeps it at 1 only when the
    // weights add up to 1. Such a blend need not be a rotation: half the identity plus half a 180
    // degree turn about z leaves 0 in elements 0 and 5.
    Matrix4t operator*(T s) const
    {
        Matrix4t r;
        for (int i = 0; i < 16; ++i)
            r.m[i] = m[i] * s;
        return r;
    }
    // Compares without tolerance: 0 equals -0, rounding differences count, and a matrix holding
    // NaN is unequal even to itself.
    bool operator==(const Matrix4t& o) const
    {
        for (int i = 0; i < 16; ++i)
            if (!(m[i] == o.m[i]))
                return false;
        return true;
    }
    bool operator!=(const Matrix4t& o) const { return !(*this == o); }

    Matrix4t Transposed() const
    {
        Matrix4t r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                r.m[4 * i + j] = m[4 * j + i];
        return r;
    }

    // The inverse; a singular matrix gives the zero matrix.
    Matrix4t Inverse() const
    {
        const T* a = m;
        T inv[16];
        // inv receives the adjugate: each entry is a signed 3 x 3 determinant, stored already
        // transposed, so that only the division by the full determinant remains. For Scaling(2, 4,
        // 5), inv[0] is 4 * 5 * 1 = 20.
        inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
                 a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
        inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
                 a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
        inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
                 a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
        inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
                  a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
        inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
                 a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
        inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
                 a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
        inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
                 a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
        inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
                  a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
        inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
                 a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
        inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
                 a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
        inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
                  a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
        inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
                  a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
        inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
                 a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
        inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
                 a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
        inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
                  a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
        inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
                  a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
        // Expands the determinant along the first row, reusing the first column of inv. In the
        // scaling example it is 2 * 20 = 40, and element 0 of the result becomes 20 / 40 = 0.5.
        T det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
        // Only an exact 0 counts as singular. A nearly singular matrix passes and yields very
        // large elements, and a NaN determinant yields NaN throughout.
        if (det == 0)
            return Zero();
        T invDet = 1 / det;
        Matrix4t r;
        for (int i = 0; i < 16; ++i)
            r.m[i] = inv[i] * invDet;
        return r;
    }

    // p * M for the point (p, 1), without the perspective divide.
    Vector3t<T> TransformPoint(const Vector3t<T>& p) const
    {
        // Elements 3, 7, 11 and 15 are not read, so this suits matrices whose last column is 0, 0,
        // 0, 1; a projection needs Transform and a division by its w.
        return Vector3t<T>(p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                           p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]);
    }
    // p * M for the direction (p, 0).
    Vector3t<T> TransformVector(const Vector3t<T>& p) const
    {
        return Vector3t<T>(p.x * m[0] + p.y * m[4] + p.z * m[8], p.x * m[1] + p.y * m[5] + p.z * m[9],
                           p.x * m[2] + p.y * m[6] + p.z * m[10]);
    }
    Vector4t<T> Transform(const Vector4t<T>& p) const
    {
        // w decides how far the translation counts: under Translation(5, 0, 0), (1, 2, 3, 1)
        // becomes (6, 2, 3, 1), while (1, 2, 3, 0) stays as it is.
        return Vector4t<T>(
            p.x * m[0] + p.y * m[4] + p.z * m[8] + p.w * m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + p.w * m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + p.w * m[14], p.x * m[3] + p.y * m[7] + p.z * m[11] + p.w * m[15]);
    }

    T m[16];
};

// Allows the scalar on the left. T is deduced from both arguments, so the scalar must have exactly
// the element type: for a Matrix4, 2.0f * a compiles and 2 * a does not.
template <class T> inline Matrix4t<T> operator*(T s, const Matrix4t<T>& a)
{
    return a * s;
}

// 3 x 3 matrix, element (r, c) at 3r + c; the identity by default.
template <class T> struct Matrix3t {
    constexpr Matrix3t() : m{1, 0, 0, 0, 1, 0, 0, 0, 1} {}
    // The upper-left 3 x 3 block of a 4 x 4 matrix.
    explicit Matrix3t(const Matrix4t<T>& a) : m{a.m[0], a.m[1], a.m[2], a.m[4], a.m[5], a.m[6], a.m[8], a.m[9], a.m[10]}
    {}
    // 9 is no power of two, so a mask cannot wrap the index; adding 9 before the second % 9 brings
    // negative ones into range. (0, -1) gives -1, then 8, and (2, 3) gives 9, then 0.
    T& operator()(int r, int c) { return m[((3 * r + c) % 9 + 9) % 9]; }
    T operator()(int r, int c) const { return m[((3 * r + c) % 9 + 9) % 9]; }

    T m[9];
};

typedef Matrix4t<float> Matrix4;
typedef Matrix3t<float> Matrix3;

} // namespace Quor
