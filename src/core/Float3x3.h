#pragma once

#include "core/Vector.h"

namespace cardenor {

// A 3 × 3 matrix of 32-bit floats stored by columns: `columns[c][r]` is the
// element of row r and column c, and m * v combines the columns with the
// components of v.
struct Float3x3 {
    Float3 columns[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    constexpr Float3x3() = default;
    constexpr Float3x3(Float3 c0, Float3 c1, Float3 c2) : columns{c0, c1, c2} {}

    static constexpr Float3x3 identity() { return {}; }
    // A diagonal matrix (a scale along each axis).
    static constexpr Float3x3 diagonal(Float3 d) { return {{d.x, 0, 0}, {0, d.y, 0}, {0, 0, d.z}}; }

    constexpr float operator()(int row, int column) const { return columns[column][row]; }

    friend constexpr bool operator==(const Float3x3& a, const Float3x3& b)
    {
        return a.columns[0] == b.columns[0] && a.columns[1] == b.columns[1] && a.columns[2] == b.columns[2];
    }

    friend constexpr Float3 operator*(const Float3x3& m, Float3 v)
    {
        return m.columns[0] * v.x + m.columns[1] * v.y + m.columns[2] * v.z;
    }

    friend constexpr Float3x3 operator*(const Float3x3& a, const Float3x3& b)
    {
        return {a * b.columns[0], a * b.columns[1], a * b.columns[2]};
    }

    constexpr Float3x3 transposed() const
    {
        const auto& c = columns;
        return {{c[0].x, c[1].x, c[2].x}, {c[0].y, c[1].y, c[2].y}, {c[0].z, c[1].z, c[2].z}};
    }

    constexpr float determinant() const { return dot(columns[0], cross(columns[1], columns[2])); }

    // The inverse through the adjugate; a singular matrix gives infinite or
    // NaN elements, which callers test for where it matters.
    constexpr Float3x3 inverse() const
    {
        const Float3 r0 = cross(columns[1], columns[2]);
        const Float3 r1 = cross(columns[2], columns[0]);
        const Float3 r2 = cross(columns[0], columns[1]);
        const float inverseDeterminant = 1.0f / dot(columns[0], r0);
        // r0, r1, r2 are the rows of the adjugate.
        return Float3x3(r0 * inverseDeterminant, r1 * inverseDeterminant, r2 * inverseDeterminant).transposed();
    }
};

}  // namespace cardenor
