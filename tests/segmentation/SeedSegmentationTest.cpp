/*
 * Runs seed segmentation on synthetic volumes whose right answer can be worked out apart from the
 * segmenter. A phantom gives a value for each point, make() builds the volume from it, and
 * voxelsWhere() lists the voxels a region should hold; the mask must then have the same cells,
 * with matching statistics and settings. Tests of refusals compare the failure's message instead.
 * The station configuration chooses between a cut-off relative to the peak and a fixed one, while
 * resegment() starts from earlier settings and an optional adjustment.
 */
#include <gtest/gtest.h>

#include "preferences/StationConfiguration.h"
#include "segmentation/LesionMask.h"
#include "segmentation/SegmentationError.h"
#include "support/QtPrinting.h"
#include "support/LesionPhantoms.h"

namespace cardenor {
namespace {

using test::Phantom;

// 8 within 10 mm of the centre, 1 outside, at 2 mm.
Phantom uniformBall(const QString& unit = QStringLiteral("SUVbw"))
{
    Phantom phantom;
    phantom.unit = unit;
    // Both values stay clear of the cut-offs: 0.41 * 8 = 3.28 and the fixed 2.5 lie between 1 and
    // 8, so either one selects exactly the ball.
    phantom.value = [](Float3 p) { return test::inBall(p, {}, 10) ? 8.0f : 1.0f; };
    return phantom;
}

TEST(SeedSegmentation, UniformBallIsItsLattice)
{
    const Phantom phantom = uniformBall();
    const auto volume = phantom.make();
    const auto ball = phantom.voxelsWhere([](Float3 p) { return test::inBall(p, {}, 10); });
    // 10 mm is 5 steps of 2 mm, and 515 lattice points lie within 5 steps of the centre. Asserting
    // this first keeps a wrong phantom from looking like a wrong mask.
    ASSERT_EQ(ball.size(), 515u);

    // The first click lies between voxel centres and away from the middle; the result must not
    // depend on where in the ball the click falls.
    for (const Float3 click : {Float3{3, 1, 0}, Float3{0, 0, 0}}) {
        const auto mask = LesionMask::segment(click, volume, StationConfiguration());
        EXPECT_EQ(mask->cells, ball);
        EXPECT_NEAR(mask->volumeML, 4.12, 1e-9);
        EXPECT_NEAR(mask->center.x, 0, 1e-5);
        EXPECT_NEAR(mask->center.y, 0, 1e-5);
        EXPECT_NEAR(mask->center.z, 0, 1e-5);
        EXPECT_EQ(mask->mean, 8);
        EXPECT_EQ(mask->maximum, 8);
        EXPECT_EQ(mask->peak, 8.0f);
        // The ball meets its lowest slice, z = -10, in this voxel alone, so it comes first when z
        // is the slowest index.
        EXPECT_EQ(mask->maximumPoint, (Float3{0, 0, -10}));  // the smallest index of the equal maxima
        EXPECT_EQ(mask->settings.fraction, 0.41f);
        EXPECT_FALSE(mask->settings.fixedSUV);
        EXPECT_FALSE(mask->reachedBoundary);
        EXPECT_TRUE(mask->axes.empty());
        EXPECT_FALSE(mask->spatialDiameter);
        EXPECT_FALSE(mask->huDistribution);
        // 515 voxels of 2 * 2 * 2 = 8 mm³ make 4120 mm³ = 4.12 cm³, and TLG is mean times volume:
        // 8 * 4.12 = 32.96.
        const std::vector<LesionMask::Row> expected{{"SUVmax", "8.00 SUVbw"}, {"SUVmean", "8.00 SUVbw"},
                                                    {"SUVpeak", "8.00 SUVbw"}, {"MTV", "4.12 cm³"},
                                                    {"TLG", "32.96 g"}};
        EXPECT_EQ(mask->statisticsRows(StationConfiguration()), expected);
    }

    // TLG needs a body-weight SUV as stored; other units show only what they are.
    const auto sul = LesionMask::segment({0, 0, 0}, uniformBall(QStringLiteral("SUL")).make(), StationConfiguration());
    // The TLG row stays in place with a dash, so the number of rows is the same as for SUVbw.
    EXPECT_EQ(sul->statisticsRows(StationConfiguration()).back(), (LesionMask::Row{"TLG", "—"}));
    // Here the rows themselves change: no peak and no TLG, and the labels lose their SUV prefix.
    const auto activity = LesionMask::segment({0, 0, 0}, uniformBall(QStringLiteral("BQML")).make(), StationConfiguration());
    EXPECT_FALSE(activity->peak);
    const std::vector<LesionMask::Row> plain{{"Max", "8.00 BQML"}, {"Mean", "8.00 BQML"}, {"Volume", "4.12 cm³"}};
    EXPECT_EQ(activity->statisticsRows(StationConfiguration()), plain);
}

TEST(SeedSegmentation, BlurredBallsFollowTheFortyOnePercentRule)
{
    struct Case {
        double radius;
        double contrast;
        bool fixed;
        std::size_t cells;
        const char* mtv;
    };
    // One voxel is 0.008 cm³, which ties the two expected columns together: 1021 cells give 8.168,
    // shown as 8.17, and 93 give 0.744, shown as 0.74.
    const Case cases[] = {
        {12, 8, false, 1021, "8.17 cm³"},
        {12, 4, false, 1309, "10.47 cm³"},
        {12, 8, true, 1309, "10.47 cm³"},
        {5, 8, false, 93, "0.74 cm³"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << " contrast " << c.contrast << " fixed " << c.fixed);
        StationConfiguration station;
        station.fixedThreshold = c.fixed;
        Phantom phantom;
        phantom.value = [&](Float3 p) { return float(test::blurredBall(test::distanceTo(p, {}), c.radius, c.contrast, 1, 6)); };
        const auto volume = phantom.make();
        // The expected cut-off comes from the formula at distance 0 and not from the mask, so an
        // error in the segmenter's peak would show up as different cells.
        const float peak = float(test::blurredBall(0, c.radius, c.contrast, 1, 6));
        const auto expected = phantom.voxelsWhere([&](Float3 p) {
            const float f = float(test::blurredBall(test::distanceTo(p, {}), c.radius, c.contrast, 1, 6));
            // The two rules treat a voxel exactly at the cut-off differently: the fixed one leaves
            // it out, the relative one takes it in.
            return c.fixed ? f > 2.5f : f >= 0.41f * peak;
        });
        EXPECT_EQ(expected.size(), c.cells);

        const auto mask = LesionMask::segment({0, 0, 0}, volume, station);
        EXPECT_EQ(mask->cells, expected);
        // Rows are picked by position, in the order SUVmax, SUVmean, SUVpeak, MTV, TLG.
        EXPECT_EQ(mask->statisticsRows(station)[3], (LesionMask::Row{"MTV", c.mtv}));
        EXPECT_EQ(mask->settings.fixedSUV.has_value(), c.fixed);
        if (c.radius == 12 && c.contrast == 8 && !c.fixed) {
            EXPECT_EQ(mask->statisticsRows(station)[1], (LesionMask::Row{"SUVmean", "5.95 SUVbw"}));
        }
        if (c.radius == 5) {
            // Blurring lowers the small ball's peak from 8 to about 6.05, so its cut-off is 0.41 *
            // 6.05 = 2.48 and not 3.28.
            EXPECT_NEAR(peak, 6.05, 0.005);  // partial volume
        }
    }
}

TEST(SeedSegmentation, JoinedFociAreSeparatedByRaisingTheFraction)
{
    // Balls of 10 and 9 (radius 8 mm, centres 20 mm apart) joined by a
    // cylinder of 4.7 (radius 3 mm), in a background of 1.
    const Float3 first{-10, 0, 0};
    const Float3 second{10, 0, 0};
    Phantom phantom;
    phantom.value = [&](Float3 p) {
        // The balls are tested before the cylinder because it runs from centre to centre; the
        // other way round it would carve 4.7 into both of them.
        if (test::inBall(p, first, 8)) return 10.0f;
        if (test::inBall(p, second, 8)) return 9.0f;
        if (p.y * p.y + p.z * p.z <= 9 && p.x >= first.x && p.x <= second.x) return 4.7f;
        return 1.0f;
    };
    const auto volume = phantom.make();
    const auto firstBall = phantom.voxelsWhere([&](Float3 p) { return test::inBall(p, first, 8); });

    const auto mask = LesionMask::segment(first, volume, StationConfiguration());
    EXPECT_EQ(mask->cells, firstBall);
    // At 0.41 the cut-off is 4.1, below the bridge's 4.7, and the foci merge. At 0.49 it is 4.9:
    // the bridge drops out, and the second ball, though still above the cut-off, is no longer
    // connected to the seed.
    EXPECT_NEAR(mask->settings.fraction, 0.49, 1e-5);

    StationConfiguration fixed;
    fixed.fixedThreshold = true;
    // The fixed cut-off of 2.5 is also below 4.7 but cannot be raised, so the same phantom ends in
    // a failure.
    EXPECT_EQ(test::failureMessage([&] { LesionMask::segment(first, volume, fixed); }),
              "This focus could not be separated from adjacent uptake. Click closer to its center.");
}

TEST(SeedSegmentation, FailuresSayWhatToDoInstead)
{
    // CT and single-slice phantoms differ from the working ball just in what is set here, which
    // pins the refusal on that.
    Phantom ct = uniformBall();
    ct.modality = QStringLiteral("CT");
    ct.unit = QStringLiteral("HU");
    Phantom slice = uniformBall();
    slice.size.z = 1;
    Phantom uniform;
    uniform.value = [](Float3) { return 1.0f; };
    Phantom atCutOff;
    // The peak equals the fixed cut-off. It has to be above it, so this is refused.
    atCutOff.value = [](Float3 p) { return test::inBall(p, {}, 10) ? 2.5f : 1.0f; };
    Phantom lowContrast;
    // 0.41 * 2 = 0.82 is below the background of 1, so the background passes the cut-off as well
    // and no edge is found.
    lowContrast.value = [](Float3 p) { return test::inBall(p, {}, 10) ? 2.0f : 1.0f; };

    struct Case {
        Phantom phantom;
        bool fixed;
        Float3 click;
        const char* message;
    };
    // The BQML ball peaks at 8, well above 2.5, yet gets the same refusal: a fixed SUV has no
    // meaning for values in another unit.
    const Case cases[] = {
        {ct, false, {0, 0, 0}, "Click inside an acquired PET or SPECT volume."},
        {slice, false, {0, 0, 0}, "Click inside an acquired PET or SPECT volume."},
        {uniformBall(), false, {0, 0, 100}, "Click inside an acquired PET or SPECT volume."},
        {uniform, false, {0, 0, 0}, "No distinct focus near this click. Click closer to the uptake maximum."},
        {atCutOff, true, {0, 0, 0}, "Fixed SUV segmentation requires a calibrated peak above 2.5."},
        {uniformBall(QStringLiteral("BQML")), true, {0, 0, 0},
         "Fixed SUV segmentation requires a calibrated peak above 2.5."},
        {lowContrast, false, {0, 0, 0}, "A distinct uptake boundary could not be found near this click."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        StationConfiguration station;
        station.fixedThreshold = c.fixed;
        const auto volume = c.phantom.make();
        EXPECT_EQ(test::failureMessage([&] { LesionMask::segment(c.click, volume, station); }), c.message);
    }
}

TEST(SeedSegmentation, ResegmentingKeepsOrDropsTheFixedThreshold)
{
    const auto volume = uniformBall().make();
    SegmentationSettings fixed;
    fixed.fixedSUV = 2.5f;
    // 2.5 / 8 = 0.3125, the fixed threshold expressed as a fraction of this ball's peak.
    fixed.fraction = 0.3125f;
    fixed.radius = 20;
    const auto cache = std::make_shared<SegmentationPeakCache>();

    // An adjustment with an unchanged fraction leaves the fixed threshold in force, while its
    // radius of 25 replaces the earlier 20.
    const auto kept = LesionMask::resegment({0, 0, 0}, volume, fixed, SegmentationAdjustment{std::nullopt, 0.3125f, 25},
                                            cache);
    EXPECT_EQ(kept->settings.fixedSUV, 2.5f);
    EXPECT_EQ(kept->settings.radius, 25);
    EXPECT_EQ(kept->peakCache, cache);
    const auto relative =
        LesionMask::resegment({0, 0, 0}, volume, fixed, SegmentationAdjustment{std::nullopt, 0.5f, 25}, cache);
    // Moving the fraction to 0.5 turns the threshold into a relative one. The cut-off becomes 0.5
    // * 8 = 4, still between 1 and 8, hence the same cells as before.
    EXPECT_FALSE(relative->settings.fixedSUV);
    EXPECT_EQ(relative->cells, kept->cells);

    // A region that reaches its sphere: kept, flagged, for an adjustment;
    // refused with a way out otherwise.
    SegmentationSettings small;
    // A search radius of 4 mm ends well inside the 10 mm ball, so the region is bound to meet the
    // limit.
    small.radius = 4;
    const auto partial =
        LesionMask::resegment({0, 0, 0}, volume, small, SegmentationAdjustment{std::nullopt, 0.41f, 4}, cache);
    EXPECT_TRUE(partial->reachedBoundary);
    EXPECT_LT(partial->cells.size(), 515u);
    EXPECT_EQ(test::failureMessage([&] { LesionMask::resegment({0, 0, 0}, volume, small, std::nullopt, cache); }),
              "The contour reaches the search limit. Tighten the threshold or increase the search radius.");
    // A seed off the grid has its own message here, different from the one segment() gives for a
    // click outside the volume.
    EXPECT_EQ(test::failureMessage([&] { LesionMask::resegment({0, 0, 200}, volume, small, std::nullopt, cache); }),
              "Place the seed inside an acquired 3D volume.");

    // This mode starts from a drawn line, so a seed without one is refused even inside the volume.
    SegmentationSettings line;
    line.mode = SegmentationMode::lesion;
    EXPECT_EQ(test::failureMessage([&] { LesionMask::resegment({0, 0, 0}, volume, line, std::nullopt, cache); }),
              "Draw a line across the CT target.");

    // A cancelled job ends with no result.
    CancellationToken token;
    // Cancelled before the call, so the outcome does not depend on timing.
    token.cancel();
    EXPECT_THROW(LesionMask::segment({0, 0, 0}, volume, StationConfiguration(), token), CancellationError);
}

}  // namespace
}  // namespace cardenor
