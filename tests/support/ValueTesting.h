/*
 * Lets GoogleTest print the value types by their components and compares vectors and quaternions
 * within a tolerance. GoogleTest finds PrintTo by argument-dependent lookup, which is why the
 * overloads stand in `cardenor` and not in its `test` namespace.
 */
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "core/ClosedRange.h"
#include "core/Decimal.h"
#include "core/Geometry.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "core/WidthLevel.h"

// Readable failure messages and tolerant comparisons for the small value types.
namespace cardenor {

inline void PrintTo(const Decimal& value, std::ostream* os) { *os << value.text(); }
inline void PrintTo(Float2 v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ")"; }
inline void PrintTo(Float3 v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ", " << v.z << ")"; }
inline void PrintTo(Float4 v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ", " << v.z << ", " << v.w << ")"; }
inline void PrintTo(Quaternion q, std::ostream* os) { *os << "(" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")"; }
inline void PrintTo(Point p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
inline void PrintTo(Rect r, std::ostream* os) { *os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")"; }
inline void PrintTo(WidthLevel w, std::ostream* os) { *os << w.width << " / " << w.level; }
inline void PrintTo(const ClosedRange<Decimal>& r, std::ostream* os) { *os << r.lowerBound.text() << " … " << r.upperBound.text(); }

// Checks each component on its own, so one call can report several failures and the test goes on.
// From 16 upwards neighbouring floats lie more than 1e-6 apart, so the default tolerance then
// demands equality: pass a larger one for big coordinates.
inline void expectNear(Float3 a, Float3 b, float tolerance = 1e-6f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

inline void expectNear(Float4 a, Float4 b, float tolerance = 1e-6f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

// Compares components, not rotations: q and −q turn alike but fail here.
inline void expectNear(Quaternion a, Quaternion b, float tolerance = 1e-6f)
{
    expectNear(Float4{a.x, a.y, a.z, a.w}, Float4{b.x, b.y, b.z, b.w}, tolerance);
}

}  // namespace cardenor
