/*
 * Small value types for component-wise arithmetic, with free functions for products, length and
 * normalizing. Binary operators return new vectors; the compound assignments are built on them,
 * and inequality on equality. Length and Normalize are written once for all three sizes and reach
 * the right sum through the Dot overloads. Indexing counts from x, so the order of the fields is
 * part of the interface.
 */
#pragma once
// Fixed-size vectors of 2, 3 and 4 components, in the order x, y, z, w, no padding.

#include <cmath>

namespace Quor {

template <class T> struct Vector2t {
    // Value-initializes the components, so a default vector is zero rather than indeterminate.
    constexpr Vector2t() : x(), y() {}
    constexpr Vector2t(T x_, T y_) : x(x_), y(y_) {}

    // For a T narrower than int the sum is computed as int; the cast brings it back to T
    // explicitly.
    Vector2t operator+(const Vector2t& o) const { return Vector2t(T(x + o.x), T(y + o.y)); }
    Vector2t operator-(const Vector2t& o) const { return Vector2t(T(x - o.x), T(y - o.y)); }
    Vector2t operator-() const { return Vector2t(T(-x), T(-y)); }
    Vector2t operator*(T s) const { return Vector2t(T(x * s), T(y * s)); }
    // With an integer T the quotient truncates toward zero, and s must not be 0.
    Vector2t operator/(T s) const { return Vector2t(T(x / s), T(y / s)); }
    // The right side is computed in full before the assignment, so v += v is correct.
    Vector2t& operator+=(const Vector2t& o) { return *this = *this + o; }
    Vector2t& operator-=(const Vector2t& o) { return *this = *this - o; }
    Vector2t& operator*=(T s) { return *this = *this * s; }
    // Exact comparison without tolerance: a vector with a NaN component is not equal even to
    // itself, while 0.0 and -0.0 match.
    bool operator==(const Vector2t& o) const { return x == o.x && y == o.y; }
    bool operator!=(const Vector2t& o) const { return !(*this == o); }
    // The mask wraps the index: 2 selects x and -1 selects y.
    T& operator[](int i) { return (&x)[i & 1]; }
    const T& operator[](int i) const { return (&x)[i & 1]; }

    T x, y;
};

template <class T> struct Vector3t {
    constexpr Vector3t() : x(), y(), z() {}
    constexpr Vector3t(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}

    Vector3t operator+(const Vector3t& o) const { return Vector3t(T(x + o.x), T(y + o.y), T(z + o.z)); }
    Vector3t operator-(const Vector3t& o) const { return Vector3t(T(x - o.x), T(y - o.y), T(z - o.z)); }
    Vector3t operator-() const { return Vector3t(T(-x), T(-y), T(-z)); }
    Vector3t operator*(T s) const { return Vector3t(T(x * s), T(y * s), T(z * s)); }
    Vector3t operator/(T s) const { return Vector3t(T(x / s), T(y / s), T(z / s)); }
    Vector3t& operator+=(const Vector3t& o) { return *this = *this + o; }
    Vector3t& operator-=(const Vector3t& o) { return *this = *this - o; }
    Vector3t& operator*=(T s) { return *this = *this * s; }
    bool operator==(const Vector3t& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Vector3t& o) const { return !(*this == o); }
    // Three is not a power of two, so the index is clamped instead of wrapped as in the other
    // sizes: -1 selects x and 3 selects z.
    T& operator[](int i) { return (&x)[i < 0 ? 0 : (i > 2 ? 2 : i)]; }
    const T& operator[](int i) const { return (&x)[i < 0 ? 0 : (i > 2 ? 2 : i)]; }

    T x, y, z;
};

template <class T> struct Vector4t {
    constexpr Vector4t() : x(), y(), z(), w() {}
    constexpr Vector4t(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}
    // Appends w_ to a three-component vector; XYZ() takes the first three back out.
    constexpr Vector4t(const Vector3t<T>& v, T w_) : x(v.x), y(v.y), z(v.z), w(w_) {}

    Vector4t operator+(const Vector4t& o) const { return Vector4t(T(x + o.x), T(y + o.y), T(z + o.z), T(w + o.w)); }
    Vector4t operator-(const Vector4t& o) const { return Vector4t(T(x - o.x), T(y - o.y), T(z - o.z), T(w - o.w)); }
    Vector4t operator-() const { return Vector4t(T(-x), T(-y), T(-z), T(-w)); }
    Vector4t operator*(T s) const { return Vector4t(T(x * s), T(y * s), T(z * s), T(w * s)); }
    Vector4t operator/(T s) const { return Vector4t(T(x / s), T(y / s), T(z / s), T(w / s)); }
    Vector4t& operator+=(const Vector4t& o) { return *this = *this + o; }
    Vector4t& operator-=(const Vector4t& o) { return *this = *this - o; }
    Vector4t& operator*=(T s) { return *this = *this * s; }
    bool operator==(const Vector4t& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const Vector4t& o) const { return !(*this == o); }
    // Wraps modulo 4, so 4 selects x and -1 selects w.
    T& operator[](int i) { return (&x)[i & 3]; }
    const T& operator[](int i) const { return (&x)[i & 3]; }
    // Drops w without dividing by it.
    Vector3t<T> XYZ() const { return Vector3t<T>(x, y, z); }

    T x, y, z, w;
};

// T is deduced from both arguments and must agree: 2.0f * v compiles for a float vector, 2 * v
// does not, although v * 2 does.
template <class T> inline Vector2t<T> operator*(T s, const Vector2t<T>& v)
{
    return v * s;
}
template <class T> inline Vector3t<T> operator*(T s, const Vector3t<T>& v)
{
    return v * s;
}
template <class T> inline Vector4t<T> operator*(T s, const Vector4t<T>& v)
{
    return v * s;
}

// Component-wise products.
template <class T> inline Vector2t<T> Scale(const Vector2t<T>& a, const Vector2t<T>& b)
{
    return Vector2t<T>(T(a.x * b.x), T(a.y * b.y));
}
template <class T> inline Vector3t<T> Scale(const Vector3t<T>& a, const Vector3t<T>& b)
{
    return Vector3t<T>(T(a.x * b.x), T(a.y * b.y), T(a.z * b.z));
}
template <class T> inline Vector4t<T> Scale(const Vector4t<T>& a, const Vector4t<T>& b)
{
    return Vector4t<T>(T(a.x * b.x), T(a.y * b.y), T(a.z * b.z), T(a.w * b.w));
}

// The result has the component type, so with an integer T the sum of products must fit in it.
template <class T> inline T Dot(const Vector2t<T>& a, const Vector2t<T>& b)
{
    return a.x * b.x + a.y * b.y;
}
template <class T> inline T Dot(const Vector3t<T>& a, const Vector3t<T>& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <class T> inline T Dot(const Vector4t<T>& a, const Vector4t<T>& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// Perpendicular to both inputs; the order matters, as swapping them flips the sign. (1,0,0) and
// (0,1,0) give (0,0,1).
template <class T> inline Vector3t<T> Cross(const Vector3t<T>& a, const Vector3t<T>& b)
{
    return Vector3t<T>(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// The dot product is converted to float before the root, so the result is float whatever the
// component type: (3,4) gives 5.
template <class V> inline float Length(const V& v)
{
    return std::sqrt(static_cast<float>(Dot(v, v)));
}

// v scaled to unit length; a zero vector stays zero.
template <class V> inline V Normalize(const V& v)
{
    float len = Length(v);
    // The test also fails for a NaN length, and for components so small that their squares
    // underflow to 0; v then comes back unchanged.
    return len > 0.0f ? v / len : v;
}

typedef Vector2t<float> Vector2;
typedef Vector3t<float> Vector3;
typedef Vector4t<float> Vector4;

} // namespace Quor
