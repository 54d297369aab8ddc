// The arrangement switch and planar series shown in a workspace.
#include <gtest/gtest.h>

#include "WorkspaceTesting.h"
#include "support/SettingsStore.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

using test::box;
using test::BoxRecipe;

// The switch has to read the focused pane's place first and change the focus afterwards. Sagittal
// is focused before and fused after, so taking the location from the new focus would lose {5, 6,
// 7}.
TEST(WorkspaceArrangement, SwitchingPutsEveryPaneOnTheFocusedLocation)
{
    Workspace w;
    w.linking().synchronized.set(false);
    w.layout().gridLayout.set(GridLayout::mpr);
    w.loading().install(test::ct(), test::pet(), {0, 0, 0});
    w.focus(Pane::sagittal);
    // Sagittal alone gets an entry of its own, and install was given {0, 0, 0}. Finding {5, 6, 7}
    // in every pane later therefore shows that the value came from the focused pane.
    w.paneLocations.set({{Pane::sagittal, {5, 6, 7}}});
    // From here to the maximized pane, each property gets a value that differs from the one
    // expected after the switch, so a reset left out of applyArrangement fails its own check
    // below.
    w.clearedFusion.set({Pane::fused});
    w.addedFusion.set({Pane::anatomy});
    w.projectionOverrides.set({{Pane::mip, false}});
    w.mprPlanes.set({{Pane::axial, Pane::coronal}});
    w.clinicalPlane.set(Pane::coronal);
    w.layout().maximizedPane.set(Pane::axial);
    w.layout().paneOrder.set({3, 2, 1, 0});

    w.layout().applyArrangement(GridLayout::clinical);
    EXPECT_EQ(w.layout().gridLayout(), GridLayout::clinical);
    EXPECT_EQ(w.focusedPane(), Pane::fused);
    EXPECT_EQ(w.sliceLocation(), (Float3{5, 6, 7}));
    // The size is asserted before the loop, because a loop over an empty map would pass without
    // checking anything.
    ASSERT_EQ(w.paneLocations().size(), 7u);
    for (const auto& [pane, location] : w.paneLocations()) EXPECT_EQ(location, (Float3{5, 6, 7}));
    EXPECT_TRUE(w.clearedFusion().empty());
    EXPECT_TRUE(w.addedFusion().empty());
    EXPECT_TRUE(w.projectionOverrides().empty());
    EXPECT_TRUE(w.mprPlanes().empty());
    EXPECT_EQ(w.clinicalPlane(), Pane::axial);
    EXPECT_FALSE(w.layout().maximizedPane());
    EXPECT_EQ(w.layout().paneOrder(), Workspace::defaultPaneOrder());

    // The focus belongs to the arrangement and is not carried over: clinical put it on fused, mpr
    // puts it on axial.
    w.layout().applyArrangement(GridLayout::mpr);
    EXPECT_EQ(w.focusedPane(), Pane::axial);
}

TEST(WorkspaceArrangement, OnlySlotsBeyondTheFirstFourPlacesSurvive)
{
    Workspace w;
    // Two rows of four give the places 0 to 7. Slot 2 lies among the first four and is dropped,
    // slot 6 lies beyond them and stays.
    w.layout().preset.set(PaneGridPreset{2, 4, false});
    w.makeSlot(2);
    const auto kept = w.makeSlot(6);
    // The maximized slot is the one that survives, yet the assignment must still be cleared. The
    // clearing does not depend on the slot being dropped.
    w.maximizedAssignment.set(6);
    w.layout().orthogonalRows.set(true);
    w.layout().applyArrangement(GridLayout::clinical);
    // Shared pointers compare by address, so slot 6 must still be the same workspace object and
    // not one built anew.
    EXPECT_EQ(w.assignedPanes(), (std::map<int, std::shared_ptr<Workspace>>{{6, kept}}));
    EXPECT_EQ(w.layout().preset(), PaneGridPreset::quad());
    EXPECT_FALSE(w.maximizedAssignment());
    EXPECT_FALSE(w.layout().orthogonalRows());
}

// A planar NM series of `count` frames with peaks 1000, 2000, ….
ReferenceSeries planarSeries(int count, bool dynamic, bool withVolumes = true)
{
    ReferenceSeries series;
    series.id = dynamic ? QStringLiteral("dynamic") : QStringLiteral("static");
    for (int i = 0; i < count; ++i) {
        ReferenceCapture capture;
        capture.peak = float(1000 * (i + 1));
        // Without volumes a frame carries just its peak, which leaves reference images as the one
        // way to show the series.
        if (withVolumes) {
            BoxRecipe recipe;
            recipe.modality = QStringLiteral("NM");
            recipe.unit = QStringLiteral("counts");
            recipe.size = {2, 2, 1};
            // The last voxel is the largest and differs by frame: frame 0 tops out at 40, frame 1
            // at 41. Tests can tell from the range which frame is shown.
            recipe.voxels = {1, 2, 3, float(40 + i)};
            capture.planarVolume = box(recipe);
            capture.planarVolume->setDetectorView(Volume::DetectorView{{}, {}, false, dynamic});
        }
        series.frames.push_back(capture);
    }
    return series;
}

TEST(WorkspacePlanarSeries, FramesOutOfRangeShowTheSeriesAsReferenceImages)
{
    const ReferenceSeries series = planarSeries(3, false);
    // With three frames the valid indices are 0 to 2, so -1 and 3 are the nearest values outside
    // on either side. Both fall back to reference images at frame 0, although every frame has a
    // planar volume.
    for (const int frame : {-1, 3}) {
        Workspace w;
        // A scroll remainder left from before must not carry over into the new series.
        w.planarScrollRemainder = 0.5f;
        w.loading().showPlanarSeries(series, frame);
        ASSERT_TRUE(w.referenceSeries());
        EXPECT_EQ(w.referenceSeries()->id, series.id);
        EXPECT_EQ(w.referenceFrame(), 0);
        EXPECT_FALSE(w.planarSeries);
        EXPECT_FALSE(w.nuclear());
        EXPECT_EQ(w.planarScrollRemainder, 0);
    }
    // The same series again at another frame keeps that frame.
    const ReferenceSeries plain = planarSeries(3, false, false);
    Workspace w;
    w.loading().showPlanarSeries(plain, 1);
    EXPECT_EQ(w.referenceFrame(), 1);
    w.loading().showPlanarSeries(plain, 2);
    EXPECT_EQ(w.referenceFrame(), 2);
}

TEST(WorkspacePlanarSeries, AFramesPlanarVolumeIsShownAsTheEmissionVolume)
{
    test::SettingsStore store;
    // With this table name the emission pane ends up with the metal palette. The dynamic test
    // below stores HotIron and gets iron.
    store.change([](StationConfiguration& s) { s.lut = QStringLiteral("NoSuchTable"); });
    const ReferenceSeries series = planarSeries(3, false);
    Workspace w(store.source());
    // The old reference series, the emission slab and the oblique mode are all in place
    // beforehand, and each must be gone once the planar frame is shown.
    w.referenceSeries.set(planarSeries(1, false, false));
    w.slabs.set({{Pane::emission, SlabSettings{10, SlabMode::maximum}}});
    w.oblique.set(true);
    w.loading().showPlanarSeries(series, 1);
    // This compares pointers: the workspace shows the volume held by the series itself.
    EXPECT_EQ(w.nuclear(), series.frames[1].planarVolume);
    EXPECT_FALSE(w.anatomy());
    EXPECT_FALSE(w.referenceSeries());
    EXPECT_EQ(w.planarSeries->id, series.id);
    EXPECT_EQ(w.referenceFrame(), 1);
    EXPECT_EQ(w.focusedPane(), Pane::emission);
    EXPECT_TRUE(w.isPlanar());
    EXPECT_EQ(w.palettes().overrides.at(Pane::emission), Palette::metal);
    EXPECT_FALSE(w.slabs().contains(Pane::emission));
    EXPECT_EQ(w.projectionOverrides().at(Pane::emission), false);
    EXPECT_FALSE(w.oblique());
    // A static series keeps the range of the volume's own defaults.
    EXPECT_EQ(w.windowing().intensity(Pane::emission).emission, (ClosedRange<Decimal>{Decimal(), Decimal(41)}));
}

TEST(WorkspacePlanarSeries, ADynamicSeriesShowsUpToItsLargestPeak)
{
    test::SettingsStore store;
    store.change([](StationConfiguration& s) { s.lut = QStringLiteral("HotIron"); });
    const ReferenceSeries series = planarSeries(4, true);
    Workspace w(store.source());
    // Frame 0 has a peak of 1000, but the range must reach 4000, the peak of the fourth frame. One
    // range for the whole series keeps the frames comparable while scrolling through them.
    w.loading().showPlanarSeries(series, 0);
    for (Pane pane : allCases<Pane>())
        EXPECT_EQ(w.windowing().intensity(pane).emission, (ClosedRange<Decimal>{Decimal(), Decimal(4000)}));
    EXPECT_EQ(w.windowing().nativeWindowLimit, 4000);
    EXPECT_EQ(w.palettes().overrides.at(Pane::emission), Palette::iron);
}

}  // namespace
}  // namespace cardenor
