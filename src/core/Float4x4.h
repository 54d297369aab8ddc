/*
 * Holds a column-stored 4 × 4 float matrix that maps homogeneous vectors and points and can be
 * inverted. Element access takes row then column, while storage is indexed column first, and
 * `inverse` crosses between the two: it copies through `operator()` into row-major doubles, builds
 * the adjugate there and writes the quotients back by column. A default-constructed matrix is the
 * identity, which `identity()` relies on.
 */
#pragma once

#include "core/Vector.h"

namespace cardenor {

// A 4 × 4 matrix of 32-bit floats stored by columns, like Float3x3:
// `columns[c][r]` is the element of row r and column c. Homogeneous points
// carry w = 1, directions w = 0.
struct Float4x4 {
    Float4 columns[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    constexpr Float4x4() = default;
    constexpr Float4x4(Float4 c0, Float4 c1, Float4 c2, Float4 c3) : columns{c0, c1, c2, c3} {}

    static constexpr Float4x4 identity() { return {}; }

    constexpr float operator()(int row, int column) const { return columns[column][row]; }

    friend constexpr bool operator==(const Float4x4& a, const Float4x4& b)
    {
        return a.columns[0] == b.columns[0] && a.columns[1] == b.columns[1] && a.columns[2] == b.columns[2] &&
               a.columns[3] == b.columns[3];
    }

    friend constexpr Float4 operator*(const Float4x4& m, Float4 v)
    {
        // With w = 0 the last column contributes nothing, so a translation held there moves points
        // and leaves directions alone.
        return m.columns[0] * v.x + m.columns[1] * v.y + m.columns[2] * v.z + m.columns[3] * v.w;
    }

    // The image of a point (w = 1), without the division by w.
    constexpr Float3 transformPoint(Float3 p) const
    {
        // The resulting w is discarded, so this is the true image as long as the bottom row is 0,
        // 0, 0, 1; for a projection, multiply a Float4 instead and divide by its w.
        const Float4 r = *this * Float4{p.x, p.y, p.z, 1};
        return {r.x, r.y, r.z};
    }

    // The inverse by cofactors, in double precision and rounded once to
    // float; a singular matrix gives infinite or NaN elements.
    Float4x4 inverse() const
    {
        // Double also widens the range: scaling three axes by 1e-16 has a determinant of 1e-48,
        // which would be zero in float.
        double m[16];  // row-major copy
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) m[4 * r + c] = (*this)(r, c);
        double inv[16];
        // `inv` receives the adjugate: inv[4 * r + c] is the signed 3 × 3 minor left after
        // deleting row c and column r of `m`. These first four entries form its first column and
        // use nothing from row 0 of `m`.
        inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
                 m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
        inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
                 m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
        inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
                 m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
        inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
                  m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
        // The next three groups of four leave out rows 1, 2 and 3 of `m` in the same way.
        inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
                 m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
        inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
                 m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
        inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
                 m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
        inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
                  m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
        inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
                 m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
        inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
                 m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
        inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
                  m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
        inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
                  m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
        inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
                 m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
        inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
                 m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
        inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
                  m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
        inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
                  m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
        // Expansion along row 0, reusing the first four cofactors. For a diagonal of 2, 4, 5, 1,
        // inv[0] is 20 and the determinant 40, so the first element of the inverse is 20 / 40 =
        // 0.5.
        const double determinant = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
        Float4x4 result;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) result.columns[c][r] = float(inv[4 * r + c] / determinant);
        return result;
    }
};

}  // namespace cardenor
