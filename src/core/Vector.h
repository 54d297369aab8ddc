#pragma once

#include <cmath>

// Small vectors of 32-bit floats, the way patient points, directions,
// pans and colours are held throughout the workstation. Arithmetic is
// component-wise in single precision; equality compares every component
// as floats, so a NaN component never equals anything.
namespace cardenor {

struct Float2 {
    float x = 0;
    float y = 0;

    constexpr float operator[](int i) const { return i == 0 ? x : y; }
    constexpr float& operator[](int i) { return i == 0 ? x : y; }

    friend constexpr bool operator==(Float2 a, Float2 b) { return a.x == b.x && a.y == b.y; }
    friend constexpr Float2 operator+(Float2 a, Float2 b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Float2 operator-(Float2 a, Float2 b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr Float2 operator-(Float2 a) { return {-a.x, -a.y}; }
    friend constexpr Float2 operator*(Float2 a, float s) { return {a.x * s, a.y * s}; }
    friend constexpr Float2 operator*(float s, Float2 a) { return a * s; }
};

struct Float3 {
    float x = 0;
    float y = 0;
    float z = 0;

    constexpr float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
    constexpr float& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }

    friend constexpr bool operator==(Float3 a, Float3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
    friend constexpr Float3 operator+(Float3 a, Float3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend constexpr Float3 operator-(Float3 a, Float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend constexpr Float3 operator-(Float3 a) { return {-a.x, -a.y, -a.z}; }
    friend constexpr Float3 operator*(Float3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
    friend constexpr Float3 operator*(float s, Float3 a) { return a * s; }
    friend constexpr Float3 operator/(Float3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
    // Component-wise product and quotient.
    friend constexpr Float3 operator*(Float3 a, Float3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    friend constexpr Float3 operator/(Float3 a, Float3 b) { return {a.x / b.x, a.y / b.y, a.z / b.z}; }
    Float3& operator+=(Float3 b) { return *this = *this + b; }
    Float3& operator-=(Float3 b) { return *this = *this - b; }
};

struct Float4 {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 0;

    constexpr float operator[](int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    constexpr float& operator[](int i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }

    friend constexpr bool operator==(Float4 a, Float4 b)
    {
        return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    }
    friend constexpr Float4 operator+(Float4 a, Float4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
    friend constexpr Float4 operator-(Float4 a, Float4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
    friend constexpr Float4 operator*(Float4 a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
    friend constexpr Float4 operator*(float s, Float4 a) { return a * s; }
};

constexpr float dot(Float2 a, Float2 b) { return a.x * b.x + a.y * b.y; }
constexpr float dot(Float3 a, Float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr float dot(Float4 a, Float4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

constexpr Float3 cross(Float3 a, Float3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

constexpr float lengthSquared(Float3 v) { return dot(v, v); }
inline float length(Float2 v) { return std::sqrt(dot(v, v)); }
inline float length(Float3 v) { return std::sqrt(dot(v, v)); }

// The unit vector of v, each component rounded once from a double-precision
// quotient, so the result is as near unit length as floats allow; a zero
// vector gives NaN components, as a division by its zero length does.
inline Float3 normalize(Float3 v)
{
    const double norm = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    return {float(v.x / norm), float(v.y / norm), float(v.z / norm)};
}

// Component-wise minimum and maximum; a NaN component of either side gives
// the other side's component.
inline Float3 minimum(Float3 a, Float3 b) { return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)}; }
inline Float3 maximum(Float3 a, Float3 b) { return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)}; }

}  // namespace cardenor
