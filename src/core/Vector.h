#pragma once

#include <cmath>

// Small fixed vectors of 32-bit floats for patient geometry (millimetres,
// direction cosines). Plain aggregates: no SIMD types in public headers.
namespace cardenor {

struct Float2 {
    float x = 0, y = 0;

    friend bool operator==(const Float2&, const Float2&) = default;
};

struct Float3 {
    float x = 0, y = 0, z = 0;

    friend bool operator==(const Float3&, const Float3&) = default;
    friend Float3 operator+(Float3 a, Float3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Float3 operator-(Float3 a, Float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Float3 operator*(Float3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
};

inline float dot(Float3 a, Float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline Float3 cross(Float3 a, Float3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline float length(Float3 a) { return float(std::sqrt(double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z)); }

// Unit vector along a, each component rounded once from a double-precision
// quotient, so the result is as near unit length as floats allow. The zero
// vector stays zero.
inline Float3 normalize(Float3 a)
{
    const double norm = std::sqrt(double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z);
    if (norm == 0) return a;
    return {float(a.x / norm), float(a.y / norm), float(a.z / norm)};
}

}  // namespace cardenor
