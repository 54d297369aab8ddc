/*
 * Exercises stepping through a planar series, where choosing a frame swaps the emission volume
 * under the marks, and the committing of annotation notes. Selecting a frame stores its index as
 * the reference frame and may reload annotations, which the probe workspace counts. Static and
 * dynamic series differ in what survives a step: a static one drops the selection and loads marks
 * again, while a dynamic one keeps both for the same study. Cine playback goes through the same
 * frame state.
 */
#include <gtest/gtest.h>

#include "WorkspaceTesting.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceCine.h"

namespace cardenor {
namespace {

using test::box;
using test::BoxRecipe;
using test::ChangeCounter;
using test::planarSeries;

TEST(WorkspacePlanar, FramesThatCannotBeSelected)
{
    test::ProbeWorkspace w;
    // The series pointer is still unset here, so the call must return without touching it.
    w.selectPlanarFrame(1);  // no planar series
    w.planarSeries = planarSeries(3, false, 2);
    ChangeCounter changes(w);
    // Index 0 is in range but changes nothing on a fresh workspace, -1 and 3 fall outside the
    // three frames, and 2 is the frame singled out by the third argument of planarSeries.
    for (int index : {0, -1, 3, 2}) w.selectPlanarFrame(index);
    EXPECT_EQ(changes.total(), 0);
    EXPECT_EQ(w.annotationLoads, 0);
}

TEST(WorkspacePlanar, StaticFramesClearTheSelectionAndReloadMarks)
{
    test::ProbeWorkspace w;
    w.planarSeries = planarSeries(3, false);
    ImageMeasurement mark;
    w.marks().measurements.set({mark});
    w.marks().selectedIDs.set({mark.id});
    // A location kept for one pane would outlive the frame it was set on, so the step must empty
    // this map as it recentres the slice location.
    w.paneLocations.set({{Pane::axial, {9, 9, 9}}});
    w.marks().annotationDraft.set(mark);

    w.selectPlanarFrame(2);
    const auto& volume = w.planarSeries->frames[2].planarVolume;
    EXPECT_EQ(w.nuclear(), volume);
    EXPECT_EQ(w.referenceFrame(), 2);
    EXPECT_EQ(w.sliceLocation(), volume->worldCenter());
    EXPECT_TRUE(w.paneLocations().empty());
    EXPECT_FALSE(w.marks().annotationDraft());
    EXPECT_TRUE(w.marks().selectedIDs().empty());
    EXPECT_EQ(w.annotationLoads, 1);
    EXPECT_TRUE(w.isPlanar());

    // The native scale never shrinks while frames are browsed.
    EXPECT_EQ(w.windowing().nativeWindowLimit, 3000);
    w.selectPlanarFrame(0);
    EXPECT_EQ(w.windowing().nativeWindowLimit, 3000);
}

TEST(WorkspacePlanar, DynamicFramesKeepTheirRegionAndMarks)
{
    test::ProbeWorkspace w;
    w.planarSeries = planarSeries(3, true);
    w.selectPlanarFrame(1);
    EXPECT_EQ(w.annotationLoads, 1);  // from no emission volume

    ImageMeasurement region;
    region.tool = DrawTool::roi;
    region.targetVolume = w.nuclear();
    w.marks().measurements.set({region});
    w.marks().selectedIDs.set({region.id});
    w.selectPlanarFrame(2);
    EXPECT_EQ(w.marks().selectedIDs(), (std::vector<QString>{region.id}));
    // The count stays at 1 because frames 1 and 2 belong to one dynamic series; a second load
    // could replace the region just drawn.
    EXPECT_EQ(w.annotationLoads, 1);

    // A mark of another study is let go.
    ImageMeasurement other;
    BoxRecipe elsewhere;
    elsewhere.study = QStringLiteral("9.9");
    elsewhere.frame = QStringLiteral("9.9.1");
    other.targetVolume = box(elsewhere);
    w.marks().measurements.set({other});
    w.marks().selectedIDs.set({other.id});
    w.selectPlanarFrame(0);
    EXPECT_TRUE(w.marks().selectedIDs().empty());
}

// With two frames, advancing from frame 1 wraps round to 0, and the next step returns to 1.
TEST(WorkspacePlanar, CineStepsPlanarFrames)
{
    Workspace w;
    w.planarSeries = planarSeries(2, false);
    w.selectPlanarFrame(1);
    w.cine().advanceSlice(Pane::axial);
    EXPECT_EQ(w.referenceFrame(), 0);
    w.cine().advanceSlice(Pane::axial);
    EXPECT_EQ(w.referenceFrame(), 1);
}

TEST(WorkspacePlanar, CommittingAnAnnotationNote)
{
    Workspace w;
    // Without a draft the commit does nothing, whatever text it is given.
    w.marks().commitAnnotationDraft(QStringLiteral("ignored"));
    EXPECT_TRUE(w.marks().measurements().empty());

    // The drawing numbered the draft; the commit labels it.
    ImageMeasurement draft;
    draft.tool = DrawTool::annotate;
    draft.note = QStringLiteral("old");
    draft.number = w.marks().nextMeasurementNumber;
    w.marks().annotationDraft.set(draft);
    // An empty note is a valid commit: it overwrites "old", and the label is then built from the
    // number, giving ANNOT1.
    w.marks().commitAnnotationDraft(QString());
    ASSERT_EQ(w.marks().measurements().size(), 1u);
    EXPECT_EQ(w.marks().measurements()[0].id, draft.id);
    EXPECT_EQ(w.marks().measurements()[0].note, QString());
    EXPECT_EQ(w.marks().measurements()[0].number, 1);
    EXPECT_EQ(w.marks().measurements()[0].label(), QStringLiteral("ANNOT1"));
    EXPECT_EQ(w.marks().nextMeasurementNumber, 2);
    EXPECT_FALSE(w.marks().annotationDraft());

    // A draft of a stored mark replaces it.
    draft.note = QStringLiteral("Lesion 1");
    // The draft still carries the id of the stored mark, so the commit finds that mark and the
    // list stays at one entry. The text passed in wins over the draft's own note.
    w.marks().annotationDraft.set(draft);
    w.marks().commitAnnotationDraft(QStringLiteral("Lesion 2"));
    ASSERT_EQ(w.marks().measurements().size(), 1u);
    EXPECT_EQ(w.marks().measurements()[0].note, QStringLiteral("Lesion 2"));
}

}  // namespace
}  // namespace cardenor
