/*
 * Checks the vector, matrix and quaternion types against results worked out by hand. The
 * conventions they fix belong together: right-handed axes, matrices stored by columns, quaternions
 * with w last, and products that apply the right factor first. Exact comparison is used where the
 * arithmetic is exact, a tolerance where square roots or trigonometry come in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "core/Float3x3.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "support/ValueTesting.h"

namespace cardenor {
namespace {

TEST(VectorMath, PiIsTheFloatJustBelowPi)
{
    std::uint32_t bits;
    std::memcpy(&bits, &piFloat, sizeof bits);
    // The float nearest to pi is 0x40490FDB, which lies slightly above it; this constant is one
    // step lower, so an angle limited by it stays below pi.
    EXPECT_EQ(bits, 0x40490FDAu);
    EXPECT_LT(double(piFloat), std::numbers::pi);
}

TEST(VectorMath, VectorsFollowTheRightHandRule)
{
    EXPECT_EQ(cross(Float3{1, 0, 0}, Float3{0, 1, 0}), (Float3{0, 0, 1}));
    EXPECT_EQ(dot(Float3{1, 2, 3}, Float3{4, -5, 6}), 12.0f);
    EXPECT_EQ(length(Float3{3, 4, 12}), 13.0f);
    EXPECT_EQ(normalize(Float3{0, 0, -2}), (Float3{0, 0, -1}));
    const float nan = std::nanf("");
    EXPECT_FALSE((Float3{nan, 0, 0} == Float3{nan, 0, 0}));
    // A NaN component loses to the number on the other side instead of spreading into the result.
    EXPECT_EQ(maximum(Float3{nan, 1, 5}, Float3{2, 3, 4}), (Float3{2, 3, 5}));
}

TEST(VectorMath, MatricesAreStoredByColumns)
{
    // The last entry is 10 and not 9, because with 9 the columns would be linearly dependent, the
    // determinant 0, and there would be no inverse to test.
    const Float3x3 m({1, 2, 3}, {4, 5, 6}, {7, 8, 10});
    EXPECT_EQ(m(1, 0), 2.0f);  // row 1 of column 0
    EXPECT_EQ((m * Float3{1, 0, 0}), (Float3{1, 2, 3}));
    EXPECT_EQ((m * Float3{0, 0, 1}), (Float3{7, 8, 10}));
    EXPECT_EQ(m.transposed()(0, 1), 2.0f);
    EXPECT_FLOAT_EQ(m.determinant(), -3.0f);
    const Float3x3 product = m.inverse() * m;
    for (int c = 0; c < 3; ++c) expectNear(product.columns[c], Float3x3::identity().columns[c], 1e-5f);
}

TEST(VectorMath, QuaternionProductsTurnByTheRightFactorFirst)
{
    const Quaternion aboutZ = Quaternion::fromAxisAngle({0, 0, 1}, std::numbers::pi_v<float> / 2);
    const Quaternion aboutX = Quaternion::fromAxisAngle({1, 0, 0}, std::numbers::pi_v<float> / 2);
    expectNear(aboutZ.act({1, 0, 0}), {0, 1, 0});
    // (aboutZ * aboutX) turns y about x first (to z), then about z (z stays).
    expectNear((aboutZ * aboutX).act({0, 1, 0}), {0, 0, 1});
    // The order matters: the right factor first turns y about z to -x, which the turn about x then
    // leaves alone.
    expectNear((aboutX * aboutZ).act({0, 1, 0}), {-1, 0, 0});
    EXPECT_EQ(Quaternion{} * aboutX, aboutX);
    // A zero quaternion has no direction to scale, so normalizing it gives the identity rather
    // than a division by zero.
    EXPECT_EQ((Quaternion{0, 0, 0, 0}).normalized(), Quaternion::identity());
    const Quaternion q = (Quaternion{1, 2, 3, 4}).normalized();
    EXPECT_NEAR(q.lengthSquared(), 1.0f, 1e-6f);
    expectNear((q * q.conjugate()).vector(), {0, 0, 0});
}

TEST(VectorMath, TheQuaternionThatTurnsOneDirectionOntoAnother)
{
    const float h = std::sqrt(0.5f);
    struct Case {
        Float3 from, to;
        Quaternion expected;
    };
    // A quarter turn has sine and cosine of 45 degrees, both h. For opposite directions any
    // perpendicular axis would do, so the expected one is pinned: from crossed with the unit axis
    // of its smallest component, the earlier axis on a tie. For (1, 0, 0) that is y, and (1, 0, 0)
    // × (0, 1, 0) = (0, 0, 1).
    const Case cases[] = {
        {{0, 0, 1}, {0, 0, 1}, Quaternion::identity()},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, h, h}},
        {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1, 0}},  // opposite: about z, square to x and y
        {{0, 0, 1}, {0, 0, -1}, {0, 1, 0, 0}},
        {{0, 1, 0}, {0, -1, 0}, {0, 0, -1, 0}},  // x smallest: about (0, 1, 0) × (1, 0, 0)
    };
    for (const Case& c : cases) {
        const Quaternion q = simdQuaternion(c.from, c.to);
        EXPECT_NEAR(q.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(q.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(q.z, c.expected.z, 1e-6f);
        EXPECT_NEAR(q.w, c.expected.w, 1e-6f);
    }
    // 170 degrees: taken in two halves, still a unit turn onto the target.
    const float angle = 170 * std::numbers::pi_v<float> / 180;
    const Float3 to{std::cos(angle), std::sin(angle), 0};
    const Quaternion q = simdQuaternion({1, 0, 0}, to);
    EXPECT_NEAR(q.lengthSquared(), 1.0f, 1e-6f);
    expectNear(q.act({1, 0, 0}), to);
}

TEST(VectorMath, QuaternionFromMatrixMatchesTheRotation)
{
    const float h = std::sqrt(0.5f);
    // The half turns have a trace of -1 and so w = 0, where the usual formula that divides by w
    // breaks down and the largest of x, y and z has to lead instead.
    const struct {
        Float3x3 matrix;
        Quaternion expected;
    } cases[] = {
        {Float3x3::identity(), {0, 0, 0, 1}},
        {Float3x3({-1, 0, 0}, {0, -1, 0}, {0, 0, 1}), {0, 0, 1, 0}},    // half turn about z
        {Float3x3({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}), {0, 0, h, h}},     // +90° about z
        {Float3x3({1, 0, 0}, {0, 0, 1}, {0, -1, 0}), {h, 0, 0, h}},     // +90° about x
        {Float3x3({-1, 0, 0}, {0, 0, -1}, {0, -1, 0}), {0, h, -h, 0}},  // half turn about (0, 1, −1)/√2
    };
    for (const auto& c : cases) {
        const Quaternion q = Quaternion::fromMatrix(c.matrix);
        expectNear(q, c.expected);
        // Checks the meaning as well as the numbers: each axis must land on the matching matrix
        // column.
        for (int axis = 0; axis < 3; ++axis) {
            Float3 unit;
            unit[axis] = 1;
            expectNear(q.act(unit), c.matrix * unit);
        }
    }
}

}  // namespace
}  // namespace cardenor
