// Revealing a measurement from the inspector's list.
#include <gtest/gtest.h>

#include <cmath>

#include "WorkspaceTesting.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

// A fresh window with CT and PET installed through the loader. The volumes are member initialisers
// and so exist before the constructor body installs them. Each test builds its own, because
// revealing changes focus, cursor and selection.
struct Reveal {
    Workspace w;
    std::shared_ptr<Volume> ct = test::ct();
    std::shared_ptr<Volume> pet = test::pet();
    Reveal() { w.loading().install(ct, pet, {0, 0, 0}); }

    // The mark stored in `on` (this window by default).
    ImageMeasurement add(ImageMeasurement mark, Workspace* on = nullptr)
    {
        Workspace& target = on ? *on : w;
        // replaceMeasurements takes the whole list, so the present marks are copied and the new
        // one appended. Passing just the new mark would drop the others.
        std::vector<ImageMeasurement> marks = target.marks().measurements();
        marks.push_back(mark);
        target.marks().replaceMeasurements(std::move(marks));
        return mark;
    }
    // A circle on the PET in an axial plane, centred on `a`, with `b` 20 away along x. Both the
    // source volume and the source pane are set, as the reveal needs them to choose a pane.
    ImageMeasurement petROI()
    {
        ImageMeasurement mark;
        mark.tool = DrawTool::roi;
        mark.normal = {0, 0, 1};
        mark.a = {50, 60, 70};
        mark.b = {70, 60, 70};
        mark.emissionSourceID = pet->id();
        mark.sourcePane = Pane::emission;
        return add(mark);
    }
};

TEST(WorkspaceReveal, ALengthComesBackOnItsPlaneCentredInItsPane)
{
    // The second round mirrors the pane first. The mark must end up centred there too, so the pan
    // has to allow for the flip.
    for (const bool flipped : {false, true}) {
        Reveal s;
        if (flipped) s.w.flip(Pane::fused, true);
        ImageMeasurement length;
        length.tool = DrawTool::measure;
        length.a = {10, 20, 30};
        length.b = {40, 20, 30};
        length.sourcePane = Pane::fused;
        length.sourcePlane = Pane::coronal;
        length.sourceRotation = Quaternion::fromAxisAngle({0, 0, 1}, 0.2f);
        s.add(length);
        // Focus starts in another pane, so that ending in the fused one is the work of the reveal.
        s.w.focus(Pane::anatomy);

        s.w.marks().revealMeasurement(length.id, false);
        EXPECT_EQ(s.w.marks().selectedIDs(), std::vector<QString>{length.id});
        EXPECT_EQ(s.w.focusedPane(), Pane::fused);
        EXPECT_EQ(s.w.plane(Pane::fused), Pane::coronal);
        const Quaternion turned = s.w.rotation(Pane::fused);
        // A turn of 0.2 about z has z = sin 0.1 ≈ 0.0998 and w = cos 0.1 ≈ 0.995. The tolerance
        // leaves room for float rounding in the stored rotation.
        EXPECT_NEAR(turned.z, length.sourceRotation.z, 1e-6);
        EXPECT_NEAR(turned.w, length.sourceRotation.w, 1e-6);
        // The cursor lands on the first end point, not on the middle of the line at x = 25, and
        // the camera is centred on the same point.
        EXPECT_EQ(s.w.sharedCursor()->point, length.a);
        expectNear(s.w.camera(Pane::fused, {400, 400}).center, length.a, 1e-3f);
    }
}

TEST(WorkspaceReveal, AnROIGoesToItsSourcePaneUnlessTheFocusedPaneShowsIt)
{
    Reveal s;
    const ImageMeasurement roi = s.petROI();
    s.w.focus(Pane::anatomy);
    s.w.marks().revealMeasurement(roi.id, false);
    EXPECT_EQ(s.w.focusedPane(), Pane::emission);
    EXPECT_EQ(s.w.sharedCursor()->point, roi.a);  // the region's centre

    // The fused pane shows the PET as well, so there is no reason to take the user away from it.
    s.w.focus(Pane::fused);
    s.w.marks().revealMeasurement(roi.id, false);
    EXPECT_EQ(s.w.focusedPane(), Pane::fused);

    // With toggle a selected mark is let go, and nothing moves.
    const Float3 location = s.w.sliceLocation();
    s.w.focus(Pane::anatomy);
    // The mark is still selected from the reveal before, which is what makes this call a
    // deselection.
    s.w.marks().revealMeasurement(roi.id, true);
    EXPECT_TRUE(s.w.marks().selectedIDs().empty());
    EXPECT_EQ(s.w.focusedPane(), Pane::anatomy);
    EXPECT_EQ(s.w.sliceLocation(), location);

    // No id: the selection goes.
    s.w.marks().selectMeasurement(roi.id);
    s.w.marks().revealMeasurement(std::nullopt, false);
    EXPECT_TRUE(s.w.marks().selectedIDs().empty());
}

TEST(WorkspaceReveal, ATextAnnotationMovesTheCursorButNotThePan)
{
    Reveal s;
    ImageMeasurement note;
    note.tool = DrawTool::annotate;
    note.a = {5, 6, 7};
    note.b = {50, 60, 7};
    note.targetVolume = s.pet;
    s.add(note);
    // A projection pane is no place to show a note, so the reveal has to leave it.
    s.w.focus(Pane::mip);
    s.w.marks().revealMeasurement(note.id, false);
    EXPECT_EQ(s.w.focusedPane(), Pane::anatomy);  // the first slice pane of its volume
    // The cursor goes to `a`, not to `b`. The pan stays empty, unlike for a length, which is
    // centred in its pane.
    EXPECT_EQ(s.w.sharedCursor()->point, note.a);
    EXPECT_EQ(s.w.sliceLocation(), note.a);
    EXPECT_TRUE(s.w.pan().empty());
}

TEST(WorkspaceReveal, AMarkOfAGridSlotBringsTheSlotForward)
{
    Reveal s;
    const auto slot = s.w.makeSlot(1, s.pet);
    slot->focus(Pane::emission);
    ImageMeasurement roi = s.petROI();
    // petROI stored the mark in the window. It is cleared there and added to the slot, so that the
    // slot is its sole holder and the reveal has to search beyond the window's own marks.
    s.w.marks().replaceMeasurements({});
    s.add(roi, slot.get());

    s.w.marks().revealMeasurement(roi.id, false);
    EXPECT_EQ(slot->marks().selectedIDs(), std::vector<QString>{roi.id});
    EXPECT_FALSE(s.w.maximizedAssignment());  // already in view
    EXPECT_EQ(s.w.sharedCursor()->point, roi.a);

    // Maximising a pane of the window takes the slot out of view. The same reveal must now
    // maximise assignment 1, the index the slot was made with.
    s.w.layout().maximizePane(Pane::anatomy);
    s.w.marks().revealMeasurement(roi.id, false);
    EXPECT_EQ(s.w.maximizedAssignment(), 1);
}

TEST(WorkspaceReveal, AMarkOfAnotherPlanarFrameShowsThatFrameFirst)
{
    Workspace w;
    const ReferenceSeries series = test::planarSeries(3, false);
    // The series starts at frame 0, while the mark below belongs to the volume of frame 2.
    w.loading().showPlanarSeries(series, 0);
    ImageMeasurement roi;
    roi.tool = DrawTool::roi;
    roi.a = series.frames[2].planarVolume->worldCenter();
    roi.b = roi.a + Float3{2, 0, 0};
    roi.targetVolume = series.frames[2].planarVolume;
    w.marks().replaceMeasurements({roi});

    w.marks().revealMeasurement(roi.id, false);
    EXPECT_EQ(w.referenceFrame(), 2);
    // Changing the frame also swaps the nuclear volume, so the mark is selected over the image it
    // was drawn on.
    EXPECT_EQ(w.nuclear(), series.frames[2].planarVolume);
    EXPECT_EQ(w.marks().selectedIDs(), std::vector<QString>{roi.id});
}

}  // namespace
}  // namespace cardenor
