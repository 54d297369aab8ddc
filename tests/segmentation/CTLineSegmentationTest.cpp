/*
 * Exercises the path from a drawn line to a finished CT lesion mask, on synthetic volumes whose
 * right answer is known voxel by voxel. CTLineInitialization turns the line into a HU window and a
 * search radius, LesionMask grows a region from the line's midpoint within them, and the clean-up
 * may then cut off thin connections. An adjustment replaces the derived window and radius, and a
 * previous mask can lend its geometry. Expected cells come from the same phantom shapes that fill
 * the volume, so changing a phantom's size or spacing also changes the pinned counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "preferences/StationConfiguration.h"
#include "segmentation/CTRegionCleanUp.h"
#include "segmentation/LesionMask.h"
#include "segmentation/SegmentationError.h"
#include "support/LesionPhantoms.h"
#include "support/QtPrinting.h"

namespace cardenor {
namespace {

using test::Phantom;

SegmentationSettings mode(SegmentationMode m)
{
    SegmentationSettings settings;
    settings.mode = m;
    return settings;
}

// A 40 HU ball of radius 8 mm in fat (−100 HU), 64³ at 0.8 mm.
Phantom softTissueBall()
{
    return Phantom::ct({64, 64, 64}, 0.8f, [](Float3 p) { return test::inBall(p, {}, 8) ? 40.0f : -100.0f; });
}

TEST(CTLineSegmentation, BallAcrossALine)
{
    const Phantom phantom = softTissueBall();
    const auto volume = phantom.make();
    const auto ball = phantom.voxelsWhere([](Float3 p) { return test::inBall(p, {}, 8); });
    // At 0.8 mm the radius of 8 mm is 10 voxels, and 4,169 voxel centres lie within that distance
    // of the central one.
    ASSERT_EQ(ball.size(), 4169u);

    // The 49 profile samples over the central 80 %: 41 inside (40 HU), two
    // halfway across the rim (−30 HU) and six in fat.
    const LesionLine line{{-12, 0, 0}, {12, 0, 0}};
    // The central 80 % of 24 mm runs from −9.6 to 9.6 mm in steps of 0.4. The samples at ±8.4 fall
    // between a ball voxel at 8.0 and a fat voxel at 8.8, hence (40 − 100) / 2 = −30. The mean is
    // 980 / 49 = 20.
    const double mean = (41 * 40.0 - 2 * 30.0 - 6 * 100.0) / 49;
    // The squared deviations sum to 107,800; divided by 49 that is 2,200, whose root is about
    // 46.90. The division is by the full count, not by one less.
    const double sd = std::sqrt((41 * std::pow(40 - mean, 2) + 2 * std::pow(-30 - mean, 2) + 6 * std::pow(-100 - mean, 2)) / 49);
    EXPECT_NEAR(mean, 20, 1e-12);
    EXPECT_NEAR(sd, 46.90, 0.005);
    const auto initialization = CTLineInitialization::make(line, *volume, SegmentationMode::lesion, std::nullopt, {});
    // The window is the mean ± 1.8 standard deviations, here about −64.4 to 104.4 HU: it takes in
    // the ball at 40 and leaves out the fat at −100.
    EXPECT_NEAR(initialization.hu.lowerBound, mean - 1.8 * sd, 1e-4);
    EXPECT_NEAR(initialization.hu.upperBound, mean + 1.8 * sd, 1e-4);
    // The search radius grows with the line: 1.35 × 24 mm = 32.4 mm.
    EXPECT_FLOAT_EQ(initialization.radius, 1.35f * 24);

    const auto mask = LesionMask::segment(line, volume, mode(SegmentationMode::lesion), {}, Float3{0, 0, 1}, std::nullopt, nullptr);
    EXPECT_EQ(mask->cells, ball);
    // Growth starts from the midpoint of the line.
    EXPECT_EQ(mask->seed, (Float3{0, 0, 0}));
    EXPECT_EQ(mask->initialization, initialization);
    const auto rows = mask->statisticsRows(StationConfiguration());
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].first, "L × S");
    // 4,169 voxels × 0.8³ mm³ = 2,134.5 mm³, shown as 2.13 cm³.
    EXPECT_EQ(rows[1], (LesionMask::Row{"Volume", "2.13 cm³"}));
    EXPECT_EQ(rows[2], (LesionMask::Row{"Mean", "40.00 HU"}));
    EXPECT_EQ(rows[3], (LesionMask::Row{"Min", "40.00 HU"}));
    EXPECT_EQ(rows[4], (LesionMask::Row{"Max", "40.00 HU"}));
    EXPECT_EQ(rows[5].first, "3D diameter");
    ASSERT_EQ(mask->axes.size(), 2u);
    for (const LesionLine& caliper : mask->axes) {
        // The true diameter is 16 mm. The ceiling adds the diagonal of a voxel face, 0.8 × √2 ≈
        // 1.13 mm, for measurements that run to voxel corners; the 3D limit below adds the space
        // diagonal, 0.8 × √3 ≈ 1.39 mm.
        EXPECT_GE(caliper.length(), 16.0f);
        EXPECT_LE(caliper.length(), 17.13f);
    }
    ASSERT_TRUE(mask->spatialDiameter);
    EXPECT_GE(*mask->spatialDiameter, 16.0f);
    EXPECT_LE(*mask->spatialDiameter, 17.39f);
    EXPECT_EQ(mask->huDistribution, (LesionMask::HUDistribution{40, 0, 40.0 * 4169}));
    EXPECT_EQ(mask->drawingAxes.size(), 2u);

    // A line inside the ball profiles 40 HU alone: the window is exactly 40.
    const LesionLine inner{{-8, 0, 0}, {8, 0, 0}};
    // The central 80 % of this line ends at ±6.4 mm, well inside the ball, so the deviation is 0
    // and the window shrinks to a point. The range is closed, so voxels of exactly 40 HU still
    // belong and the whole ball is found.
    const auto exact = CTLineInitialization::make(inner, *volume, SegmentationMode::lesion, std::nullopt, {});
    EXPECT_EQ(exact.hu, (ClosedRange<float>{40, 40}));
    EXPECT_EQ(LesionMask::segment(inner, volume, mode(SegmentationMode::lesion), {}, std::nullopt, std::nullopt, nullptr)->cells,
              ball);

    // An adjustment that gives the same cells keeps the previous geometry.
    const auto adjusted = LesionMask::segment(line, volume, mode(SegmentationMode::lesion), {}, Float3{0, 0, 1},
                                              mask->adjustment(), mask);
    // A new mask is returned although its cells match; the geometry is what carries over from the
    // previous one.
    EXPECT_NE(adjusted, mask);
    EXPECT_EQ(adjusted->cells, mask->cells);
    EXPECT_EQ(adjusted->faces, mask->faces);
    EXPECT_EQ(adjusted->axes, mask->axes);
    // With its source volume and every figure the card and the report show.
    EXPECT_EQ(adjusted->source, mask->source);
    EXPECT_EQ(adjusted->huDistribution, mask->huDistribution);
    EXPECT_EQ(adjusted->statisticsRows(StationConfiguration()), rows);
}

// A lung nodule (radius 4 mm, 20 HU) in lung (−850 HU), 64³ at 0.5 mm, and a
// 40 HU vessel of radius 1.5 mm along z at x = `vessel`, joined to it by a
// one-voxel bridge on the x axis from 4 mm to 5.6 mm.
Phantom lungNodule(float vessel)
{
    // The first match wins, so where shapes overlap the nodule's 20 HU covers the vessel's 40.
    // With the vessel at 7 mm its wall reaches 5.5 mm, which leaves the bridge voxels at 4.5 and
    // 5.0 mm. The position is captured by value because the phantom uses the function after this
    // call has returned.
    return Phantom::ct({64, 64, 64}, 0.5f, [vessel](Float3 p) {
        if (test::inBall(p, {}, 4)) return 20.0f;
        // The small factor keeps voxels that lie exactly on the 1.5 mm radius inside despite
        // rounding.
        if ((p.x - vessel) * (p.x - vessel) + p.y * p.y <= 2.25f * (1 + 1e-5f)) return 40.0f;
        if (p.y == 0 && p.z == 0 && p.x > 4 && p.x <= 5.6f) return 20.0f;
        return -850.0f;
    });
}

TEST(CTLineSegmentation, LungNoduleLosesItsVesselAtTheBridge)
{
    StationConfiguration lung;
    // This window admits the nodule at 20 HU and the vessel at 40 HU alike, so the threshold
    // cannot part them; the cut has to come from the shape.
    lung.lungMin = -600;
    lung.lungMax = 150;
    const LesionLine line{{0, -4, 0}, {0, 4, 0}};
    const Phantom bridged = lungNodule(7);
    const auto nodule = bridged.voxelsWhere([](Float3 p) { return test::inBall(p, {}, 4); });
    ASSERT_EQ(nodule.size(), 2109u);
    const auto mask = LesionMask::segment(line, bridged.make(), mode(SegmentationMode::lung), lung, Float3{0, 0, 1},
                                          std::nullopt, nullptr);
    EXPECT_EQ(mask->cells, nodule);
    EXPECT_TRUE(mask->reachedBoundary);  // the vessel met the search sphere before the clean-up
    const auto rows = mask->statisticsRows(lung);
    // Lung mode reports five rows where lesion mode gave six, with the two diameters as separate
    // rows and the volume in mm³.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].first, "Maximum");
    EXPECT_EQ(rows[1].first, "Perpendicular");
    EXPECT_EQ(rows[2].first, "Volume");
    EXPECT_TRUE(rows[2].second.endsWith(u"mm³"));

    // A vessel that runs through the nodule is part of it.
    const auto overlapping = LesionMask::segment(line, lungNodule(4).make(), mode(SegmentationMode::lung), lung,
                                                 Float3{0, 0, 1}, std::nullopt, nullptr);
    // These points lie 6 mm along the vessel, outside the nodule's 4 mm radius, so they are
    // present just when the vessel was kept.
    EXPECT_TRUE(overlapping->contains({4, 0, 6}));
    EXPECT_TRUE(overlapping->contains({4, 0, -6}));
}

TEST(CTLineSegmentation, CleanUpLeavesWhatItCannotDecide)
{
    const Phantom bridged = lungNodule(7);
    const auto volume = bridged.make();
    const Int3 size = bridged.size;
    // Collects the matching voxels twice, as a set of indices for lookup and as a list with x
    // running fastest. cleanUpCTRegion() takes both, and they must describe the same voxels.
    const auto regionOf = [&](const std::function<bool(Float3)>& test) {
        std::vector<Int3> list;
        std::unordered_set<std::int64_t> cells;
        for (std::int64_t z = 0; z < size.z; ++z)
            for (std::int64_t y = 0; y < size.y; ++y)
                for (std::int64_t x = 0; x < size.x; ++x)
                    if (test(bridged.centre({x, y, z}))) {
                        list.push_back({x, y, z});
                        cells.insert(bridged.index({x, y, z}));
                    }
        return std::pair{cells, list};
    };
    const LesionLine line{{0, -4, 0}, {0, 4, 0}};

    // 31 cells: no opening at all.
    auto [small, smallList] = regionOf([](Float3 p) { return p.x >= 0 && p.x < 15.5f && p.y == 0 && p.z == 0; });
    ASSERT_EQ(smallList.size(), 31u);
    const auto smallBefore = smallList;
    cleanUpCTRegion(*volume, small, smallList, line, smallList[5]);
    EXPECT_EQ(smallList, smallBefore);

    // Nodule, bridge and a stretch of vessel, started in the bridge: the
    // start would be cut away, so nothing is.
    auto [joined, joinedList] = regionOf([](Float3 p) {
        const bool nodule = test::inBall(p, {}, 4);
        const bool vessel = (p.x - 7) * (p.x - 7) + p.y * p.y <= 2.25f * (1 + 1e-5f) && std::abs(p.z) <= 4;
        const bool bridge = p.y == 0 && p.z == 0 && p.x > 4 && p.x <= 5.6f;
        return nodule || vessel || bridge;
    });
    const auto joinedBefore = joinedList;
    const auto cellsBefore = joined;
    // Index 42 is (42 − 32) × 0.5 = 5 mm from the centre, on the bridge. The unchanged result also
    // lets the next call reuse the same region.
    cleanUpCTRegion(*volume, joined, joinedList, line, {32 + 10, 32, 32});  // x = 5 mm
    EXPECT_EQ(joinedList, joinedBefore);
    EXPECT_EQ(joined, cellsBefore);

    // Started in the nodule it cuts the bridge, keeping the list's order.
    cleanUpCTRegion(*volume, joined, joinedList, line, {32, 32, 32});
    EXPECT_EQ(joined, bridged.voxelsWhere([](Float3 p) { return test::inBall(p, {}, 4); }));
    std::vector<Int3> expectedOrder;
    // Filtering the earlier list by the surviving cells gives the expected order, so both a
    // reordered list and one out of step with the set would fail.
    for (Int3 v : joinedBefore)
        if (joined.contains(bridged.index(v))) expectedOrder.push_back(v);
    EXPECT_EQ(joinedList, expectedOrder);
}

TEST(CTLineSegmentation, LineFailuresSayWhatToDraw)
{
    const Phantom phantom = softTissueBall();
    const auto volume = phantom.make();
    Phantom gap = softTissueBall();
    // Just the voxel centred at 2.4 mm on the x axis is missing, directly on the line, which shows
    // that a single gap is enough to refuse the profile.
    gap.value = [](Float3 p) { return std::abs(p.x - 2.4f) < 0.1f && p.y == 0 && p.z == 0 ? NAN : 40.0f; };
    const auto missing = gap.make();
    const auto dense = Phantom::ct({64, 64, 64}, 0.8f, [](Float3) { return 200.0f; }).make();
    Phantom emission = softTissueBall();
    emission.modality = QStringLiteral("PT");
    const auto pet = emission.make();

    struct Case {
        std::shared_ptr<Volume> volume;
        SegmentationMode mode;
        LesionLine line;
        const char* message;
    };
    // The limits behind the cases: 0.39 mm is under half the 0.8 mm spacing, and x = 30 mm lies
    // past the last voxel centre at 31 × 0.8 = 24.8 mm. Uptake mode on CT and lesion mode on PT
    // get the same sentence as a line that is too short.
    const Case cases[] = {
        {volume, SegmentationMode::lesion, {{0, 0, 0}, {0.39f, 0, 0}}, "Draw a line across the target on a CT slice."},
        {volume, SegmentationMode::lesion, {{0, 0, 0}, {NAN, 0, 0}}, "Draw a line across the target on a CT slice."},
        {volume, SegmentationMode::uptake, {{-12, 0, 0}, {12, 0, 0}}, "Draw a line across the target on a CT slice."},
        {pet, SegmentationMode::lesion, {{-12, 0, 0}, {12, 0, 0}}, "Draw a line across the target on a CT slice."},
        {volume, SegmentationMode::lesion, {{-12, 0, 0}, {30, 0, 0}}, "Keep both ends of the line inside the CT volume."},
        {missing, SegmentationMode::lesion, {{-12, 0, 0}, {12, 0, 0}}, "The line crosses missing CT data."},
        {dense, SegmentationMode::node, {{-12, 0, 0}, {12, 0, 0}},
         "The profile is outside the soft-tissue HU range. Redraw across the target."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(test::failureMessage([&] { CTLineInitialization::make(c.line, *c.volume, c.mode, std::nullopt, {}); }), c.message);
    }
    // Exactly half the smallest spacing is long enough.
    EXPECT_NO_THROW(CTLineInitialization::make({{0, 0, 0}, {0.4f, 0, 0}}, *volume, SegmentationMode::lesion, std::nullopt, {}));
    // No start inside the window: an adjustment gets an empty mask, a new
    // line a sentence.
    const auto empty = LesionMask::segment({{-12, 0, 0}, {12, 0, 0}}, volume, mode(SegmentationMode::lesion), {}, std::nullopt,
                                           SegmentationAdjustment{ClosedRange<float>{500, 600}, 0.41f, 30}, nullptr);
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_EQ(empty->center, (Float3{0, 0, 0}));
    // The same hopeless window of 500 to 600 HU, this time passed straight to grow() as a fresh
    // line's initialization, has to throw instead of returning an empty mask.
    EXPECT_EQ(test::failureMessage([&] {
                  LesionMask::grow(volume, {0, 0, 0}, mode(SegmentationMode::lesion),
                                   CTLineInitialization{{{-12, 0, 0}, {12, 0, 0}}, {500, 600}, 30}, std::nullopt, false,
                                   false, std::make_shared<SegmentationPeakCache>(), nullptr);
              }),
              "Redraw across the target with its midpoint inside eligible tissue.");
}

TEST(CTLineSegmentation, LungWindowComesFromTheStation)
{
    const Phantom phantom = softTissueBall();
    const auto volume = phantom.make();
    const LesionLine line{{-12, 0, 0}, {12, 0, 0}};
    {
        StationConfiguration reversed;
        reversed.lungMin = 100;
        reversed.lungMax = -100;
        // Reversed limits are reported instead of being swapped silently.
        EXPECT_EQ(test::failureMessage(
                      [&] { CTLineInitialization::make(line, *volume, SegmentationMode::lung, std::nullopt, reversed); }),
                  "Set the lung window minimum below its maximum.");
        // An adjustment's own window wins, in lung mode too.
        const auto adjusted = CTLineInitialization::make(line, *volume, SegmentationMode::lung,
                                                         SegmentationAdjustment{ClosedRange<float>{-20, 60}, 0.41f, 14},
                                                         reversed);
        // The adjustment's window and radius are taken as they are: the reversed station limits
        // are not consulted, and 14 replaces the 32.4 mm that the line's length would give.
        EXPECT_EQ(adjusted.hu, (ClosedRange<float>{-20, 60}));
        EXPECT_EQ(adjusted.radius, 14);
    }
    StationConfiguration equal;
    equal.lungMin = 40;
    equal.lungMax = 40;
    const auto mask =
        LesionMask::segment(line, volume, mode(SegmentationMode::lung), equal, std::nullopt, std::nullopt, nullptr);
    // Equal limits are valid in spite of the wording of the error: the closed range 40 to 40 still
    // holds the ball's voxels, so all 4,169 are found.
    EXPECT_EQ(mask->initialization->hu, (ClosedRange<float>{40, 40}));
    EXPECT_EQ(mask->cells.size(), 4169u);
}

}  // namespace
}  // namespace cardenor
