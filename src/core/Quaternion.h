#pragma once

#include "core/Float3x3.h"
#include "core/Vector.h"

namespace cardenor {

// π as the workstation's rotations take it in single precision: the float
// just below π (3.14159250…), not the nearest float (3.14159274…).
inline constexpr float piFloat = 3.1415925f;

// A rotation as a unit quaternion (x, y, z, w) of 32-bit floats, w the
// scalar part; identity (0, 0, 0, 1). Products are Hamilton products: a * b
// turns a vector by b first, then by a.
struct Quaternion {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 1;

    static constexpr Quaternion identity() { return {}; }

    // The rotation about a unit axis u by `radians`: (u·sin(θ/2), cos(θ/2)).
    static Quaternion fromAxisAngle(Float3 unitAxis, float radians)
    {
        const float s = std::sin(radians / 2);
        return {unitAxis.x * s, unitAxis.y * s, unitAxis.z * s, std::cos(radians / 2)};
    }

    // The rotation of a rotation matrix, by the trace-based method; ties
    // between diagonal elements go to the earlier axis.
    static Quaternion fromMatrix(const Float3x3& m);

    constexpr Float3 vector() const { return {x, y, z}; }
    constexpr float lengthSquared() const { return x * x + y * y + z * z + w * w; }
    constexpr Quaternion conjugate() const { return {-x, -y, -z, w}; }
    // The conjugate divided by the squared length: undoes this rotation.
    constexpr Quaternion inverse() const
    {
        const float squared = lengthSquared();
        return {-x / squared, -y / squared, -z / squared, w / squared};
    }

    // The unit quaternion in the same direction; a quaternion of squared
    // length exactly 0 becomes the identity.
    Quaternion normalized() const
    {
        const float squared = lengthSquared();
        if (squared == 0) return identity();
        const float scale = 1.0f / std::sqrt(squared);
        return {x * scale, y * scale, z * scale, w * scale};
    }

    // v turned by this rotation: v + w·t + (q.xyz × t) with t = 2·(q.xyz × v).
    constexpr Float3 act(Float3 v) const
    {
        const Float3 q = vector();
        const Float3 t = cross(q, v) * 2.0f;
        return v + t * w + cross(q, t);
    }

    friend constexpr Quaternion operator*(Quaternion a, Quaternion b)
    {
        const Float3 av = a.vector();
        const Float3 bv = b.vector();
        const Float3 v = bv * a.w + av * b.w + cross(av, bv);
        return {v.x, v.y, v.z, a.w * b.w - dot(av, bv)};
    }

    friend constexpr bool operator==(Quaternion a, Quaternion b)
    {
        return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    }
};

inline Quaternion Quaternion::fromMatrix(const Float3x3& m)
{
    // m(r, c): row r, column c.
    const float trace = m(0, 0) + m(1, 1) + m(2, 2);
    if (trace >= 0) {
        const float r = 2 * std::sqrt(1 + trace);
        return {(m(2, 1) - m(1, 2)) / r, (m(0, 2) - m(2, 0)) / r, (m(1, 0) - m(0, 1)) / r, r / 4};
    }
    if (m(0, 0) >= m(1, 1) && m(0, 0) >= m(2, 2)) {
        const float r = 2 * std::sqrt(1 + m(0, 0) - m(1, 1) - m(2, 2));
        return {r / 4, (m(0, 1) + m(1, 0)) / r, (m(0, 2) + m(2, 0)) / r, (m(2, 1) - m(1, 2)) / r};
    }
    if (m(1, 1) >= m(2, 2)) {
        const float r = 2 * std::sqrt(1 + m(1, 1) - m(0, 0) - m(2, 2));
        return {(m(0, 1) + m(1, 0)) / r, r / 4, (m(1, 2) + m(2, 1)) / r, (m(0, 2) - m(2, 0)) / r};
    }
    const float r = 2 * std::sqrt(1 + m(2, 2) - m(0, 0) - m(1, 1));
    return {(m(0, 2) + m(2, 0)) / r, (m(1, 2) + m(2, 1)) / r, r / 4, (m(1, 0) - m(0, 1)) / r};
}

// The rotation that turns the unit direction `from` onto the unit direction
// `to`: the shortest turn, taken in two halves beyond a right angle so that
// it stays accurate; opposite directions give a half-turn about an axis
// square to `from` (the cross product with the coordinate axis along which
// `from` is smallest).
inline Quaternion simdQuaternion(Float3 from, Float3 to)
{
    const auto unit = [](Float3 v) { return v * (1.0f / std::sqrt(dot(v, v))); };
    // The turn from a to b about their common axis, b at most a right angle away.
    const auto reduced = [&](Float3 a, Float3 b) {
        const Float3 h = unit(a + b);
        const Float3 axis = cross(a, h);
        return Quaternion{axis.x, axis.y, axis.z, dot(a, h)};
    };
    if (dot(from, to) >= 0) return reduced(from, to);
    const Float3 sum = unit(from) + unit(to);
    if (dot(sum, sum) <= 1.4210855e-14f) {
        const Float3 size{std::fabs(from.x), std::fabs(from.y), std::fabs(from.z)};
        const Float3 axis = size.x <= size.y && size.x <= size.z ? Float3{1, 0, 0}
                            : size.y <= size.z                   ? Float3{0, 1, 0}
                                                                 : Float3{0, 0, 1};
        const Float3 turn = unit(cross(from, axis));
        return {turn.x, turn.y, turn.z, 0};
    }
    const Float3 half = unit(sum);
    return reduced(from, half) * reduced(half, to);
}

}  // namespace cardenor
