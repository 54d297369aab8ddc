#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "support/VRTPhantoms.h"
#include "vrt/VRTActivityScale.h"
#include "vrt/VRTCutSelection.h"
#include "vrt/VRTMask.h"

namespace cardenor {
namespace {

std::vector<Point> square(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

int marked(const VRTMask& mask) { return std::accumulate(mask.pixels.begin(), mask.pixels.end(), 0); }

TEST(VRTLassoMask, FillsPixelCentresInsideByTheEvenOddRule)
{
    const Camera camera = test::frontCamera();
    const auto mask = VRTMask::make(square(10, 10, 30, 30), camera);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->width, 20);
    EXPECT_EQ(mask->height, 20);
    EXPECT_EQ(marked(*mask), 400);
    EXPECT_EQ(mask->bounds(), (Float2{0, 0}));
    EXPECT_EQ(mask->depthAxis, (Float4{0, 0, 0, 0}));
    // The world point under view (15.5, 20.5) lands on column 5.5, row 10.5.
    const Float3 p = camera.worldPoint({15.5, 20.5});
    const auto apply = [p](Float4 a) { return a.x * p.x + a.y * p.y + a.z * p.z + a.w; };
    EXPECT_NEAR(apply(mask->u), 5.5, 1e-4);
    EXPECT_NEAR(apply(mask->v), 10.5, 1e-4);
    EXPECT_TRUE(mask->covers(p));
    EXPECT_FALSE(mask->covers(camera.worldPoint({35, 20})));

    // Two points; a box thinner than 2 points; wholly left of the pane.
    EXPECT_FALSE(VRTMask::make({{10, 10}, {30, 30}}, camera));
    EXPECT_FALSE(VRTMask::make({{10, 10}, {10.9, 30}, {10.2, 40}}, camera));
    EXPECT_FALSE(VRTMask::make(square(-40, 10, -20, 30), camera));

    // Beyond the right edge the box is clipped at the pane's size.
    const auto clipped = VRTMask::make(square(90, 10, 130, 30), camera);
    ASSERT_TRUE(clipped);
    EXPECT_EQ(clipped->width, 10);
}

TEST(VRTLassoMask, LeavesTheDoublyEnclosedPartOfAFigureEightOut)
{
    // A pentagram: its centre pentagon is enclosed twice.
    std::vector<Point> star;
    for (int k = 0; k < 5; ++k) {
        const double angle = -M_PI / 2 + k * 4 * M_PI / 5;
        star.push_back({50 + 40 * std::cos(angle), 50 + 40 * std::sin(angle)});
    }
    const Camera camera = test::frontCamera();
    const auto mask = VRTMask::make(star, camera);
    ASSERT_TRUE(mask);
    EXPECT_FALSE(mask->covers(camera.worldPoint({50.5, 50.5})));  // the centre
    EXPECT_TRUE(mask->covers(camera.worldPoint({50.5, 15.5})));   // the top point
}

TEST(VRTLassoMask, FollowsThePerspectiveOfTheCamera)
{
    const Camera camera = test::frontCamera(300);
    const auto mask = VRTMask::make(square(10, 10, 90, 90), camera);
    ASSERT_TRUE(mask);
    // (n / d, 1 − n·c / d) with the centre at the origin.
    EXPECT_NEAR(mask->projectionAxis.y, 1.0 / 300, 1e-7);
    EXPECT_EQ(mask->projectionAxis.w, 1);
    // A point behind the centre plane shrinks towards the view centre: it
    // is covered where the view shows it, not at its parallel place.
    const Float3 deep{35, 100, 0};
    const Point shown = camera.viewPoint(deep);
    EXPECT_LT(shown.x, 90);
    EXPECT_TRUE(mask->covers(deep));
    // Behind the eye (w < 1e-5) nothing is covered.
    EXPECT_FALSE(mask->covers(Float3{0, -400, 0}));
}

TEST(VRTCutSelection, FindsTheSlabInFrontOfTheFirstTissue)
{
    const auto volume = test::depthPhantom();
    const auto cut = VRTCutSelection::make(VRTContour{Pane::anatomy, test::frontCamera(), square(30, 30, 70, 70)}, *volume);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->extent, 64);
    EXPECT_EQ(cut->mask.bounds(), (Float2{21, 41}));
    EXPECT_EQ(cut->mask.depthAxis, (Float4{0, 1, 0, 32}));
    // Depth 21 and 41 are the ends of the slab, both covered.
    EXPECT_TRUE(cut->mask.covers({0, -11, 0}));
    EXPECT_TRUE(cut->mask.covers({0, 9, 0}));
    EXPECT_FALSE(cut->mask.covers({0, 9.5f, 0}));

    const auto air = VRTCutSelection::make(VRTContour{Pane::anatomy, test::frontCamera(), square(30, 30, 70, 70)}, *test::depthPhantom(true));
    ASSERT_TRUE(air);
    EXPECT_EQ(air->mask.bounds(), (Float2{0, 20}));
    EXPECT_FALSE(VRTCutSelection::make(VRTContour{Pane::anatomy, test::frontCamera(), {{1, 1}, {2, 2}}}, *volume));
}

TEST(VRTCutSelection, DepthSlidersKeepTheSlabOrderedAndRenewTheID)
{
    auto cut = *VRTCutSelection::make(VRTContour{Pane::anatomy, test::frontCamera(), square(30, 30, 70, 70)}, *test::depthPhantom());
    EXPECT_EQ(cut.extent, 64);
    const QString id = cut.mask.id;
    cut.setDepth(21, false);  // the same value keeps the id
    EXPECT_EQ(cut.mask.id, id);
    cut.setDepth(std::nanf(""), true);
    cut.setDepth(INFINITY, false);
    EXPECT_EQ(cut.mask.bounds(), (Float2{21, 41}));
    EXPECT_EQ(cut.mask.id, id);

    struct Case {
        float value;
        bool isFar;
        Float2 bounds;
    } const cases[] = {
        {5, true, {21, 22}},    // far below near + 1
        {30, false, {21, 22}},  // near above far − 1: stays 1 below far
        {90, true, {21, 64}},   // far beyond the extent
        {-3, false, {0, 64}},
    };
    for (const Case& c : cases) {
        cut.setDepth(c.value, c.isFar);
        EXPECT_EQ(cut.mask.bounds(), c.bounds) << c.value;
    }
    EXPECT_NE(cut.mask.id, id);

    // A NaN bound always counts as a change.
    VRTMask mask;
    mask.setBounds({std::nanf(""), 1});
    mask.id = QStringLiteral("A");
    mask.setBounds(mask.bounds());
    EXPECT_NE(mask.id, QStringLiteral("A"));
}

TEST(VRTActivityScale, IsLogarithmicAboveTheKneeAndInvertible)
{
    EXPECT_EQ(VRTActivityScale::position(0, 12, 30), 0);
    EXPECT_DOUBLE_EQ(VRTActivityScale::position(30, 12, 30), 1);
    EXPECT_EQ(VRTActivityScale::value(0, 12, 30), 0);
    EXPECT_EQ(VRTActivityScale::value(1, 12, 30), 30);
    EXPECT_EQ(VRTActivityScale::value(1.2, 12, 30), 30);
    EXPECT_EQ(VRTActivityScale::value(-0.5, 12, 30), 0);
    for (const double t : {0.1, 0.25, 0.5, 0.9})
        EXPECT_NEAR(VRTActivityScale::position(VRTActivityScale::value(t, 12, 30), 12, 30), t, 1e-12);
    EXPECT_NEAR(VRTActivityScale::value(0.5, 100, 1000), std::sqrt(1001.0) - 1, 1e-9);
    EXPECT_NEAR(VRTActivityScale::value(0.5, 1e-5, 1), 1e-6 * std::expm1(0.5 * std::log1p(1e6)), 1e-12);
}

}  // namespace
}  // namespace cardenor
