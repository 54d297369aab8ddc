// Two volumes: frame of reference, fusion pairing and the centre of their
// overlap, proportional mapping between boxes, containment.
#include <gtest/gtest.h>

#include "VolumeFixtures.h"

namespace cardenor::test {
namespace {

// The frame is set apart from grid() so that a test can pass another one, or an empty text for a
// series without any.
std::shared_ptr<Volume> box(const QString& modality, Int3 size, Float3 spacing, Float3 origin,
                            const QString& frame = QStringLiteral("1.2.3.4"))
{
    Volume::Parameters p = grid(modality, size, spacing, origin);
    p.frame = frame;
    return Volume::make(std::move(p));
}

// An empty frame says nothing about position, so two volumes without one do not match each other,
// although a volume still shares a frame with itself. Modality and size play no part.
TEST(VolumePairGeometry, SharedFrameOfReference)
{
    const auto a = box("CT", {2, 2, 2}, {1, 1, 1}, {}, "");
    const auto b = box("PT", {2, 2, 2}, {1, 1, 1}, {}, "");
    EXPECT_FALSE(a->sharesFrameOfReference(*b));
    EXPECT_TRUE(a->sharesFrameOfReference(*a));
    EXPECT_FALSE(a->sharesFrameOfReference(*box("PT", {2, 2, 2}, {1, 1, 1}, {})));
    EXPECT_TRUE(box("CT", {2, 2, 2}, {1, 1, 1}, {})->sharesFrameOfReference(*box("PT", {1, 1, 1}, {1, 1, 1}, {})));
    EXPECT_FALSE(box("CT", {2, 2, 2}, {1, 1, 1}, {}, "9")->sharesFrameOfReference(*box("PT", {2, 2, 2}, {1, 1, 1}, {})));
}

TEST(VolumePairGeometry, FusionNeedsEmissionOnAnatomyInOneFrame)
{
    // Origins are voxel centres, so this box reaches from -2 to 38 mm on each axis and the CT from
    // -0.5 to 39.5 mm. Fusion asks for a common region, not for equal boxes.
    const auto pt = box("PT", {10, 10, 10}, {4, 4, 4}, {0, 0, 0});
    const auto ct = box("CT", {40, 40, 40}, {1, 1, 1}, {0, 0, 0});
    struct Case {
        const char* name;
        std::shared_ptr<Volume> emission;
        std::shared_ptr<Volume> anatomy;
        bool fuses;
    };
    // Each refused pair breaks one condition: emission over anatomy, more than one slice on both
    // sides, the same frame, or boxes that meet. The last CT begins at x = 199.5 mm, far beyond
    // the PT's end at 38.
    const std::vector<Case> cases = {
        {"PT on CT", pt, ct, true},
        {"NM on MR", box("NM", {10, 10, 10}, {4, 4, 4}, {}), box("MR", {20, 20, 20}, {2, 2, 2}, {}), true},
        {"single-slice PT", box("PT", {10, 10, 1}, {4, 4, 4}, {}), ct, false},
        {"PT on PT", pt, box("PT", {10, 10, 10}, {4, 4, 4}, {}), false},
        {"PT on a single-slice CT", pt, box("CT", {40, 40, 1}, {1, 1, 1}, {}), false},
        {"PT on a CT of another frame", pt, box("CT", {40, 40, 40}, {1, 1, 1}, {}, "5.6"), false},
        {"CT on CT", ct, ct, false},
        {"PT on a CT it does not touch", pt, box("CT", {4, 4, 4}, {1, 1, 1}, {200, 0, 0}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.emission->fusionOverlapCenter(*c.anatomy).has_value(), c.fuses);
    }
}

TEST(VolumePairGeometry, OverlapCenter)
{
    // A small box inside a large one: the small box's centre.
    const auto large = box("CT", {50, 50, 50}, {1, 1, 1}, {0, 0, 0});
    // Half a voxel around the outer centres gives x from 9 to 17, y from 11 to 21 and z from 13 to
    // 25, all inside the large box. The shared part is the small box itself, centred at (13, 16,
    // 19), whichever volume is asked.
    const auto small = box("PT", {4, 5, 6}, {2, 2, 2}, {10, 12, 14});
    ASSERT_TRUE(small->overlapCenter(*large));
    expectNear(*small->overlapCenter(*large), small->worldCenter(), 1e-4f);
    expectNear(*large->overlapCenter(*small), small->worldCenter(), 1e-4f);

    // Two cubes [0, 10]³ and [5, 15] × [0, 10]²: the centre of the shared part.
    const auto left = box("CT", {10, 10, 10}, {1, 1, 1}, {0.5f, 0.5f, 0.5f});
    const auto right = box("CT", {10, 10, 10}, {1, 1, 1}, {5.5f, 0.5f, 0.5f});
    expectNear(*left->overlapCenter(*right), {7.5f, 5, 5}, 1e-5f);

    // This box starts at 29.5 mm and the left one ends at 10, so there is no centre to give.
    EXPECT_EQ(left->overlapCenter(*box("CT", {10, 10, 10}, {1, 1, 1}, {30, 0, 0})), std::nullopt);
}

TEST(VolumePairGeometry, WorldBoundsOfATurnedBox)
{
    Volume::Parameters p = grid("CT", {4, 2, 3}, {1, 1, 1}, {10, 20, 30});
    p.axes = Float3x3({0, 1, 0}, {-1, 0, 0}, {0, 0, 1});  // rows along +y, columns along -x
    const auto [lowest, highest] = Volume::make(std::move(p))->worldBounds();
    // The four voxels of a row run along +y, from 19.5 to 23.5. The two rows step towards -x, so x
    // spans 8.5 to 10.5 and the origin voxel lies at the upper end.
    expectNear(lowest, {8.5f, 19.5f, 29.5f});
    expectNear(highest, {10.5f, 23.5f, 32.5f});
}

TEST(VolumePairGeometry, ProportionalMapping)
{
    const auto a = box("PT", {10, 10, 10}, {2, 2, 2}, {1, 1, 1});     // [0, 20]³
    const auto b = box("CT", {10, 20, 5}, {1, 1, 2}, {0.5f, 0.5f, 1});  // [0, 10] × [0, 20] × [0, 10]
    const auto [minA, maxA] = a->worldBounds();
    const auto [minB, maxB] = b->worldBounds();
    expectNear(a->mapPoint(minA, *b), minB);
    // A point outside the source box is held at its face, so it lands on the target's face and not
    // beyond it.
    expectNear(a->mapPoint(maxA + Float3{5, 5, 5}, *b), maxB);
    // The fractions of the source box are 0.5, 0.25 and 0.75; applied to 10, 20 and 10 mm they
    // give (5, 5, 7.5).
    expectNear(a->mapPoint({10, 5, 15}, *b), {5, 5, 7.5f});

    // An axis thinner than 0.0001 mm scales by 1 / 0.0001.
    const auto thin = box("PT", {1, 10, 10}, {0.00005f, 2, 2}, {0, 1, 1});
    const float minX = thin->worldBounds().first.x;
    // 0.00002 / 0.0001 is 0.2 of the target's 10 mm. Dividing by the true thickness of 0.00005
    // would give 4 instead of 2.
    EXPECT_NEAR(thin->mapPoint({minX + 0.00002f, 5, 5}, *b).x, 2.0f, 1e-3f);
}

TEST(VolumePairGeometry, ContainmentIncludesTheOuterFaces)
{
    // The faces lie half a voxel outside the outer centres: -0.5 and 3.5 in x and y, and -1 and 7
    // in z, where the spacing is 2.
    const auto volume = box("CT", {4, 4, 4}, {1, 1, 2}, {0, 0, 0});
    EXPECT_TRUE(volume->containsWorldPoint({-0.5f, 0, 0}));
    EXPECT_TRUE(volume->containsWorldPoint({3.5f, 3.5f, 7}));
    EXPECT_FALSE(volume->containsWorldPoint({-0.51f, 0, 0}));
    EXPECT_FALSE(volume->containsWorldPoint({0, 0, 7.1f}));
    EXPECT_EQ(volume->lastVoxelIndex(), (Float3{3, 3, 3}));
}

}  // namespace
}  // namespace cardenor::test
