/*
 * Drives the display side of a Workspace and reads it back pane by pane: flips, roll, projections,
 * cine, colour tables, slice locations and the state left by a measurement drag. Each test builds
 * its own workspaces, so nothing carries over between tests, but inside a test the order counts
 * because later expectations build on earlier calls. Changes go in through setters or directly
 * through the observable values, and come out through getters that take a pane and may fall back
 * to a shared value. Cine tests call cineTick() themselves, so playback advances without waiting
 * for a timer.
 */
#include <gtest/gtest.h>

#include "ToolsTesting.h"
#include "WorkspaceTesting.h"
#include "export/BatchPlan.h"
#include "support/SettingsStore.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {
namespace {

using test::box;
using test::BoxRecipe;
using test::ChangeCounter;

TEST(WorkspaceDisplay, Flips)
{
    Workspace w;
    // The flag picks the axis and each call reverses its sign: true takes {1, 1} to {-1, 1} and a
    // second call takes it back, while false works on the second component.
    w.flip(Pane::axial, true);
    EXPECT_EQ(w.flip(Pane::axial), (Float2{-1, 1}));
    w.flip(Pane::axial, true);
    EXPECT_EQ(w.flip(Pane::axial), (Float2{1, 1}));
    w.flip(Pane::coronal, false);
    EXPECT_EQ(w.flip(Pane::coronal), (Float2{1, -1}));
    EXPECT_EQ(w.flip(Pane::sagittal), (Float2{1, 1}));
}

TEST(WorkspaceDisplay, ExportPreviewMirrorsFlipsAndRollIntoItsPlan)
{
    Workspace preview;
    // The flag is set before the first change. The ordinary workspace at the end makes the same
    // flip without it and its plan stays empty.
    preview.exporting().isBatchPreview = true;
    preview.flip(Pane::axial, true);
    EXPECT_EQ(preview.exporting().batchPlan->flips(), (PaneMap<Float2>{{Pane::axial, {-1, 1}}}));
    // Roll is modified on the value itself, with no Workspace method in between, so the mirroring
    // has to follow the value's change.
    preview.paneRoll.modify([](PaneMap<float>& roll) { roll[Pane::sagittal] = 0.5f; });
    EXPECT_EQ(preview.exporting().batchPlan->roll(), (PaneMap<float>{{Pane::sagittal, 0.5f}}));
    preview.cine().setProjectionAngle(40, Pane::mip);
    EXPECT_EQ(preview.exporting().batchPlan->startAngle(), 40);

    Workspace ordinary;
    ordinary.flip(Pane::axial, true);
    EXPECT_TRUE(ordinary.exporting().batchPlan->flips().empty());
}

TEST(WorkspaceDisplay, ProjectionsAndTheirPlayState)
{
    Workspace w;
    w.anatomy.set(test::ct());
    EXPECT_TRUE(w.isProjection(Pane::mip));
    EXPECT_FALSE(w.isProjection(Pane::axial));

    // The MIP command switches the focused pane.
    w.focus(Pane::sagittal);
    w.cine().toggleProjection();
    EXPECT_TRUE(w.isProjection(Pane::sagittal));
    EXPECT_TRUE(w.cine().isPlaying(Pane::sagittal));  // outside VRT projections play unless stopped
    w.cine().setPlaying(false, Pane::sagittal);
    EXPECT_FALSE(w.cine().isPlaying(Pane::sagittal));
    w.cine().setProjectionAngle(30, Pane::sagittal);
    EXPECT_EQ(w.cine().projectionAngle(Pane::sagittal), 30);
    // Outside the VRT view each pane keeps its own angle, so the 30 set on the sagittal pane
    // leaves the MIP at 0.
    EXPECT_EQ(w.cine().projectionAngle(Pane::mip), 0);

    Workspace vrt;
    vrt.isVRT.set(true);
    // Axial and fused have no override and still count as projections in the VRT view. Sagittal
    // has one, yet it does not start playing by itself here.
    vrt.projectionOverrides.set({{Pane::sagittal, true}});
    for (Pane pane : {Pane::axial, Pane::fused}) EXPECT_TRUE(vrt.isProjection(pane));
    EXPECT_FALSE(vrt.cine().isPlaying(Pane::sagittal));
    // One angle and one play state for every pane of the VRT view.
    vrt.cine().setProjectionAngle(15, Pane::fused);
    vrt.cine().setPlaying(true, Pane::fused);
    for (Pane pane : vrt.layout().layoutPanes()) {
        EXPECT_EQ(vrt.cine().projectionAngle(pane), 15);
        EXPECT_TRUE(vrt.cine().isPlaying(pane));
    }

    // Nothing to switch without a volume, or on a planar image.
    Workspace empty;
    empty.cine().toggleProjection();
    EXPECT_TRUE(empty.projectionOverrides().empty());
}

// The window and its slots share one slice cine: the latest start wins and clears the cine pane of
// the others, whichever workspace it was started from.
TEST(WorkspaceDisplay, OneSliceCinePerWindow)
{
    Workspace window;
    const auto first = window.makeSlot(0);
    const auto second = window.makeSlot(1);
    window.cine().setPlaying(true, Pane::fused);
    second->cine().setPlaying(true, Pane::axial);
    // Confirms that the second slot really was playing; otherwise its empty cine pane further down
    // would prove nothing.
    ASSERT_EQ(second->cine().cinePane(), Pane::axial);

    first->cine().setPlaying(true, Pane::coronal);
    EXPECT_EQ(first->cine().cinePane(), Pane::coronal);
    EXPECT_FALSE(second->cine().cinePane());
    EXPECT_FALSE(window.cine().cinePane());
    first->cine().setPlaying(false, Pane::coronal);
    EXPECT_FALSE(first->cine().cinePane());
}

TEST(WorkspaceDisplay, CineTickTurnsProjectionsAndLoopsSlices)
{
    test::SettingsStore store;
    store.change([](StationConfiguration& c) { c.cineStep = 3; });
    BoxRecipe recipe;
    recipe.size = {4, 4, 3};
    // Three slices 10 apart, centred on zero, lie at z = -10, 0 and 10, which are the locations
    // the ticks below step through.
    recipe.spacing = {1, 1, 10};
    Workspace w(store.source());
    w.layout().gridLayout.set(GridLayout::mpr);
    w.anatomy.set(box(recipe));
    w.cine().angle.set(359);
    w.sliceLocation.set({0, 0, 10});  // the last slice
    w.cine().setPlaying(true, Pane::axial);

    // One tick advances both kinds of cine. The angle wraps at 360, so 359 + 3 = 362 becomes 2,
    // while the slice moves by one whatever the angle step is.
    w.cine().cineTick();
    EXPECT_EQ(w.cine().angle(), 2);
    EXPECT_EQ(w.sliceLocation(), (Float3{0, 0, -10}));  // back to the first slice
    w.cine().cineTick();
    EXPECT_EQ(w.cine().angle(), 5);
    EXPECT_EQ(w.sliceLocation(), (Float3{0, 0, 0}));

    // A stopped MIP stays; a hidden pane does not play.
    w.cine().setPlaying(false, Pane::mip);
    // Axial is the pane left showing, so its slice still moves from 0 to 10 while the angle keeps
    // its 5.
    w.layout().singlePane.set(Pane::axial);
    w.cine().cineTick();
    EXPECT_EQ(w.cine().angle(), 5);
    EXPECT_EQ(w.sliceLocation(), (Float3{0, 0, 10}));
}

TEST(WorkspaceDisplay, ReferenceSeriesCineStepsItsFrames)
{
    Workspace w;
    ReferenceSeries series;
    series.id = QStringLiteral("1.9");
    series.frames.resize(3);
    for (ReferenceCapture& frame : series.frames) frame.counts = std::make_shared<const std::vector<float>>(4, 1.0f);
    w.referenceSeries.set(series);
    w.cine().setPlaying(true, Pane::anatomy);  // slot 0 of the clinical grid
    EXPECT_TRUE(w.cine().isPlaying(Pane::anatomy));
    // Three ticks over three frames, starting from frame 0: the last one wraps from 2 back to 0.
    // No volume is loaded, so the cine runs on the reference series alone.
    for (int expected : {1, 2, 0}) {
        w.cine().cineTick();
        EXPECT_EQ(w.referenceFrame(), expected);
    }
}

TEST(WorkspaceDisplay, ColourTables)
{
    Workspace w;
    // The second entry is the emission pane's own table. Left empty, that pane falls back to
    // inverse instead of taking jet from the fused one.
    w.palettes.set({Palette::jet, {}});
    EXPECT_EQ(w.palette(Pane::emission), Palette::inverse);
    EXPECT_EQ(w.palette(Pane::mip), Palette::inverse);  // clinical grid
    EXPECT_EQ(w.palette(Pane::fused), Palette::jet);
    w.layout().gridLayout.set(GridLayout::mpr);
    EXPECT_EQ(w.palette(Pane::mip), Palette::jet);

    // Created after the setup, so the count of 3 at the end covers just the two setPalette calls
    // and setStandardPalette, one change each.
    ChangeCounter changes(w);
    w.setPalette(Palette::rainbow, Pane::fused);
    EXPECT_EQ(w.focusedPane(), Pane::fused);
    EXPECT_EQ(w.fusedPalette(), Palette::rainbow);
    w.setPalette(Palette::flow, Pane::emission);
    EXPECT_EQ(w.palette(Pane::emission), Palette::flow);
    EXPECT_EQ(w.focusedPane(), Pane::emission);

    // The emission pane has the focus at this point, yet the standard table goes to the fused
    // entry and the emission pane keeps flow.
    w.setStandardPalette(Palette::bw);
    EXPECT_EQ(w.fusedPalette(), Palette::bw);
    EXPECT_EQ(w.palette(Pane::emission), Palette::flow);
    EXPECT_EQ(changes.of(&w.palettes), 3);
}

TEST(WorkspaceDisplay, Locations)
{
    Workspace w;
    w.sliceLocation.set({1, 2, 3});
    w.paneLocations.set({{Pane::coronal, {4, 5, 6}}});
    EXPECT_EQ(w.location(Pane::coronal), (Float3{1, 2, 3}));
    // The coronal entry was stored all along but is ignored while the panes are synchronized. Once
    // they are not, a pane without an entry, such as axial, still falls back to sliceLocation.
    w.linking().synchronized.set(false);
    EXPECT_EQ(w.location(Pane::coronal), (Float3{4, 5, 6}));
    EXPECT_EQ(w.location(Pane::axial), (Float3{1, 2, 3}));
}

TEST(WorkspaceDisplay, EndingAMeasurementDrag)
{
    test::ReadingStudy s;
    Workspace& w = s.w;
    // Two circles on the PET.
    ImageMeasurement mark;
    mark.tool = DrawTool::roi;
    mark.normal = {0, 0, 1};
    mark.a = {0, 0, 1};
    mark.b = {4, 0, 1};
    mark.emissionSourceID = s.pet->id();
    ImageMeasurement partner = mark.translated({-8, 0, 0});
    // Previews, tasks and groupIDs are all keyed by measurement ID, so the translated copy needs
    // one of its own.
    partner.id = newMeasurementID();
    w.marks().measurements.set({mark, partner});
    w.marks().groupPreviews.set({{partner.id, partner}});
    const CancellationToken dragTask;
    const CancellationToken partnerTask;
    // The map holds copies of the tokens. A copy shares its cancelled state with the original,
    // which lets the local tokens show what happened after the map entries are replaced or erased.
    w.marks().statisticsTasks = {{mark.id, dragTask}, {partner.id, partnerTask}};
    w.marks().measurementDrag.set(MeasurementDrag{.mark = mark, .groupIDs = {partner.id}});

    w.marks().endMeasurementDrag();
    EXPECT_FALSE(w.marks().measurementDrag());
    EXPECT_TRUE(w.marks().groupPreviews().empty());
    EXPECT_TRUE(dragTask.isCancelled());
    EXPECT_TRUE(partnerTask.isCancelled());
    // The dragged mark's statistics start again; the partner's do not.
    ASSERT_TRUE(w.marks().statisticsTasks.contains(mark.id));
    EXPECT_FALSE(w.marks().statisticsTasks.at(mark.id).isCancelled());
    EXPECT_FALSE(w.marks().statisticsTasks.contains(partner.id));

    ChangeCounter changes(w);
    // A second end must be silent: any notification here would make observers react although
    // nothing changed.
    w.marks().endMeasurementDrag();  // nothing to end
    EXPECT_EQ(changes.total(), 0);
}

}  // namespace
}  // namespace cardenor
