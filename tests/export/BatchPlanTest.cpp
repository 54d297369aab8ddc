/*
 * Checks the export plan itself: its defaults and series names, when it may export, what it passes
 * to the preferences, and the geometry of its cameras, crops and frames. The geometry tests
 * configure a plan from a small synthetic volume, set a few properties and compare the computed
 * camera or frame values. Slices are numbered from 1, while frames count from 0 and are stepped by
 * thickness, or by rotation step for the projection. Several expected numbers depend on properties
 * set earlier in the same test, so the order of the statements matters.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <limits>

#include "export/BatchPlan.h"
#include "volume/Volume.h"

namespace cardenor {
namespace {

// A CT volume of size × spacing with identity axes, origin at the centre of voxel 0.
std::shared_ptr<Volume> volume(Int3 size, Float3 spacing, std::vector<float> depths = {})
{
    Volume::Parameters p;
    p.name = QStringLiteral("Body");
    p.modality = QStringLiteral("CT");
    p.size = size;
    p.spacing = spacing;
    p.unit = QStringLiteral("HU");
    p.voxels.assign(std::size_t(size.x * size.y * size.z), 0.0f);
    // Depths count in units of the z spacing, not in mm: 2 at a spacing of 3.5 lies at 7 mm. Left
    // empty, the slices are evenly spaced.
    p.depths = std::move(depths);
    return Volume::make(std::move(p));
}

TEST(ExportStack, NearestSlice)
{
    // Ten levels from 0 to 18, 2 mm apart. Level 3 is midway between slice 2 at 2 mm and slice 3
    // at 4 mm and goes to the higher one; levels beyond either end give the first or last slice.
    const ExportStack regular{{0, 0, 1}, 0, 2, 10, {}};
    EXPECT_EQ(regular.nearestSlice(-5), 1);
    EXPECT_EQ(regular.nearestSlice(3), 3);
    EXPECT_EQ(regular.nearestSlice(100), 10);
    // With its own levels the stack ignores first and pitch. Level 2 is midway between 1 and 3 and
    // again goes up to slice 3, while 1.9 stays with slice 2.
    const ExportStack native{{0, 0, 1}, 0, 1, 3, {0, 1, 3}};
    EXPECT_EQ(native.nearestSlice(2), 3);
    EXPECT_EQ(native.nearestSlice(1.9f), 2);
    EXPECT_EQ(native.nearestSlice(-1), 1);
    EXPECT_EQ(native.nearestSlice(9), 3);
    EXPECT_EQ(ExportStack::decode(native.encode()), native);
}

TEST(BatchPlan, DefaultsNamesAndValidity)
{
    BatchPlan plan;
    EXPECT_EQ(plan.target(), Pane::axial);
    EXPECT_EQ(plan.format(), BatchFormat::dicom);
    EXPECT_EQ(plan.thickness(), 3.0f);
    EXPECT_EQ(plan.rotationStep(), 10);
    EXPECT_EQ(plan.namePattern(), QStringLiteral("{modality} MPR"));

    plan.modalityName = QStringLiteral("PT/CT");
    EXPECT_EQ(plan.seriesName(), QStringLiteral("PT/CT MPR"));
    // A fixed default locale keeps the decimal sign in the expected 2.5 independent of the
    // machine.
    QLocale::setDefault(QLocale(QLocale::English));
    plan.namePattern.set(QStringLiteral("{series} {plane} {thickness}"));
    plan.sourceName = QStringLiteral("Body");
    plan.target.set(Pane::coronal);
    plan.thickness.set(2.5f);
    EXPECT_EQ(plan.seriesName(), QStringLiteral("Body Coronal 2.5"));
    plan.thickness.set(3);
    EXPECT_EQ(plan.seriesName(), QStringLiteral("Body Coronal 3"));

    plan.namePattern.set(QStringLiteral("   "));
    EXPECT_FALSE(plan.canExport());
    plan.namePattern.set(QStringLiteral("x"));
    // Just below and above the accepted thickness, then the two values that are no finite number.
    // The lower limit 0.1 itself is accepted below.
    for (float bad : {0.09f, 200.5f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
        plan.thickness.set(bad);
        EXPECT_FALSE(plan.canExport()) << bad;
    }
    plan.thickness.set(0.1f);
    EXPECT_TRUE(plan.canExport());
    plan.target.set(Pane::mip);
    // For the projection the rotation step decides: 0 and 361 are refused, a full turn of 360 is
    // accepted and gives a single frame.
    for (int step : {0, 361}) {
        plan.rotationStep.set(step);
        EXPECT_FALSE(plan.canExport());
    }
    plan.rotationStep.set(360);
    EXPECT_TRUE(plan.canExport());
}

TEST(BatchPlan, WritesThroughToPreferencesAndCopies)
{
    BatchPlan plan;
    int emitted = 0;
    QObject::connect(&plan, &BatchPlan::changed, [&](const void*) { ++emitted; });
    plan.format.set(BatchFormat::png);  // no preferences: the plan only
    auto preferences = std::make_shared<BatchPreferences>();
    plan.preferences = preferences;
    // The plan stores 250, but a thickness out of range is not remembered, so the preferences keep
    // their 3.
    plan.thickness.set(250);
    EXPECT_EQ(preferences->thickness, 3.0f);
    plan.thickness.set(5);
    EXPECT_EQ(preferences->thickness, 5.0f);
    plan.overlays.set(true);
    EXPECT_TRUE(preferences->overlays);
    // Format, two thicknesses and overlays make four. The refused thickness still counts as a
    // change of the plan, and assigning the preferences emits nothing.
    EXPECT_EQ(emitted, 4);
    EXPECT_EQ(BatchPreferences::formatNamed(QStringLiteral("MP4 Cine")), BatchFormat::mp4);
    EXPECT_EQ(BatchPreferences::formatNamed(QStringLiteral("TIFF")), BatchFormat::dicom);

    plan.modalityName = QStringLiteral("CT");
    plan.ranges.set({{Pane::axial, {2, 5}}});
    // The copy carries the finished name in place of the pattern, so it needs no modality name and
    // still gives the same series name. Without preferences, edits to it are not remembered.
    const auto copy = plan.copy();
    EXPECT_EQ(copy->namePattern(), QStringLiteral("CT MPR"));
    EXPECT_TRUE(copy->modalityName.isEmpty());
    EXPECT_EQ(copy->preferences, nullptr);
    EXPECT_EQ(copy->ranges(), plan.ranges());
    EXPECT_EQ(copy->seriesName(), plan.seriesName());
}

TEST(BatchPlanGeometry, CameraFitsTheBoxWithAMargin)
{
    const auto v = volume({300, 100, 1}, {1, 1, 1});  // 300 mm wide box
    BatchPlan plan;
    plan.configure(*v, QStringLiteral("CT"), nullptr, {}, nullptr);
    const Camera c = plan.camera(Pane::axial, std::nullopt, {600, 600});
    // 300 mm over 600 points is 0.5 mm per point, and the 2 % margin makes it 0.51.
    EXPECT_FLOAT_EQ(c.scale, 300.0f / 600.0f * 1.02f);

    Camera base;
    base.right = {1, 0, 0};
    base.down = {0, 1, 0};
    base.normal = {0, 0, 1};
    base.scale = 0.8f;
    base.size = {400, 500};
    plan.bases[Pane::axial] = base;
    // The base view must fit whole, so the larger ratio counts: 400 / 250 = 1.6 and 500 / 250 = 2
    // give 0.8 × 2 = 1.6.
    EXPECT_FLOAT_EQ(plan.camera(Pane::axial, std::nullopt, {250, 250}).scale, 1.6f);
    plan.bases[Pane::axial].size = {1, 1};
    EXPECT_FLOAT_EQ(plan.camera(Pane::axial, std::nullopt, {250, 250}).scale, 0.8f / 250.0f);
}

TEST(BatchPlanGeometry, ProjectionFramesTurnWithoutRescaling)
{
    const auto v = volume({64, 32, 16}, {1, 1, 1});
    BatchPlan plan;
    plan.configure(*v, QStringLiteral("CT"), nullptr, {}, nullptr);
    plan.target.set(Pane::mip);
    EXPECT_EQ(plan.frameCount(), 36);
    plan.rotationStep.set(7);
    // 360 / 7 is 51.4, rounded up so that the turn has no gap wider than a step. The last frame
    // stands at 51 × 7 = 357 degrees.
    EXPECT_EQ(plan.frameCount(), 52);
    EXPECT_EQ(plan.frameValue(51), 357.0f);
    plan.rotationStep.set(360);
    EXPECT_EQ(plan.frameCount(), 1);

    const Camera a = plan.camera(Pane::mip, 0, {512, 512});
    const Camera b = plan.camera(Pane::mip, 90, {512, 512});
    const Camera c = plan.camera(Pane::mip, 180, {512, 512});
    // The box is 64 mm wide but 32 mm deep, so a scale fitted to each angle would change at 90
    // degrees and the body would seem to grow and shrink as it turns.
    EXPECT_EQ(a.scale, b.scale);
    EXPECT_EQ(a.scale, c.scale);
    EXPECT_NEAR(b.right.x, 0, 1e-6);
    EXPECT_NEAR(b.right.y, 1, 1e-6);
    EXPECT_NEAR(c.right.x, -1, 1e-6);
}

TEST(BatchPlanGeometry, SliceFramesAndNativeStacks)
{
    const auto v = volume({8, 8, 10}, {1, 1, 1});
    BatchPlan plan;
    plan.configure(*v, QStringLiteral("CT"), nullptr, {}, nullptr);
    const ExportStack& axial = plan.stacks.at(Pane::axial);
    EXPECT_EQ(axial.count, 10);
    EXPECT_FLOAT_EQ(axial.pitch, 1);
    plan.thickness.set(3);
    // Levels run from 0 to 9 mm; steps of 3 give 0, 3, 6 and 9, both ends included.
    EXPECT_EQ(plan.frameCount(), 4);
    EXPECT_FLOAT_EQ(plan.frameValue(3), axial.first + 9);
    plan.ranges.set({{Pane::axial, {1, 1}}});
    EXPECT_EQ(plan.frameCount(), 1);
    // An unusable thickness gives no frames. It is set back to 3 before the count for the fused
    // pane, so that the zero there comes from the pane alone.
    plan.thickness.set(0.05f);
    EXPECT_EQ(plan.frameCount(), 0);
    plan.target.set(Pane::fused);
    plan.thickness.set(3);
    EXPECT_EQ(plan.frameCount(), 0);

    // Uneven slices at 0, 2.5 and 7 mm: a mean step of 3.5 mm.
    const auto uneven = volume({4, 4, 3}, {1, 1, 3.5f}, {0, 2.5f / 3.5f, 2});
    BatchPlan nativePlan;
    nativePlan.configure(*uneven, QStringLiteral("CT"), nullptr, {}, nullptr);
    const ExportStack& native = nativePlan.stacks.at(Pane::axial);
    ASSERT_EQ(native.nativeLevels.size(), 3u);
    EXPECT_FLOAT_EQ(native.nativeLevels[2], 7.0f);
    nativePlan.thickness.set(2.5f);
    // From 0 to 7 mm in steps of 2.5 fit 0, 2.5 and 5. The last frame lies between the native
    // levels 2.5 and 7, so frames follow the thickness and do not snap to slices.
    EXPECT_EQ(nativePlan.frameCount(), 3);
    EXPECT_FLOAT_EQ(nativePlan.frameValue(2), 5.0f);
}

TEST(BatchPlanGeometry, CropsFlipsPanAndExportSize)
{
    const auto v = volume({100, 100, 10}, {1, 1, 1});
    BatchPlan plan;
    plan.configure(*v, QStringLiteral("CT"), nullptr, {}, nullptr);
    plan.previewSizes.set({{Pane::axial, {800, 400}}});
    plan.crops.set({{Pane::axial, {0, 0, 1, 1}}});
    // The longer side of the crop becomes 512 points and the other keeps the proportion. A crop of
    // 100 × 300 preview points therefore gives 512 / 3, rounded to 171.
    EXPECT_EQ(plan.exportCamera(0).size, (Size{512, 256}));
    plan.crops.set({{Pane::axial, {0, 0, 100.0 / 800, 300.0 / 400}}});
    EXPECT_EQ(plan.exportCamera(0).size, (Size{171, 512}));

    const Camera plain = plan.camera(Pane::axial, std::nullopt, {512, 512});
    plan.flips.set({{Pane::axial, {-1, 1}}});
    const Camera flipped = plan.camera(Pane::axial, std::nullopt, {512, 512});
    EXPECT_EQ(flipped.center, plain.center);
    EXPECT_EQ(flipped.right, plain.right * -1.0f);
    plan.pan.set({{Pane::axial, {10, 0}}});
    const Camera panned = plan.camera(Pane::axial, std::nullopt, {512, 512});
    // Pan counts in mm, not points: at about 0.2 mm per point, 10 points would move the centre by
    // only 2 mm.
    EXPECT_FLOAT_EQ(panned.center.x, plain.center.x + 10);

    // Default crops: the whole preview for the projection; the box for slices.
    plan.target.set(Pane::mip);
    EXPECT_EQ(plan.cropRect(), (Rect{0, 0, 1, 1}));
    BatchPlan fresh;
    fresh.configure(*v, QStringLiteral("CT"), nullptr, {}, nullptr);
    const Rect crop = fresh.cropRect();
    EXPECT_NEAR(crop.width, 0.98, 1e-9);  // the 2 % margin: 1 / 1.02, then limited to 0.98
    fresh.restoredWidth = 0.5;
    // A restored width takes precedence over the one fitted to the box.
    EXPECT_EQ(fresh.cropRect().width, 0.5);
}

TEST(BatchPlan, CurrentSlicesFollowALocation)
{
    // Voxel centres 0 … 9 mm along each axis, slices 1 mm apart.
    const auto v = volume({10, 10, 10}, {1, 1, 1});
    BatchPlan plan;
    plan.configure(*v, QStringLiteral("CT"), nullptr, {}, nullptr);
    int emitted = 0;
    // The signal carries the address of the changed property, so only writes to the slices are
    // counted.
    QObject::connect(&plan, &BatchPlan::changed, [&](const void* property) { emitted += property == &plan.slices; });

    plan.syncSlices({2, 7.4f, 4.6f});
    // Axial follows z, sagittal x and coronal y. With centres at whole mm, z = 4.6 is nearest to
    // 5, which is slice 6, and y = 7.4 is nearest to 7, slice 8.
    EXPECT_EQ(plan.slices(), (PaneMap<std::int64_t>{{Pane::axial, 6}, {Pane::sagittal, 3}, {Pane::coronal, 8}}));
    plan.syncSlices({-50, 100, 4.6f});  // outside: the first or last slice
    EXPECT_EQ(plan.slices(), (PaneMap<std::int64_t>{{Pane::axial, 6}, {Pane::sagittal, 1}, {Pane::coronal, 10}}));
    plan.syncSlices({-50, 100, 4.6f});
    EXPECT_EQ(emitted, 3);  // stored every time
}

}  // namespace
}  // namespace cardenor
