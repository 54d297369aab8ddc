// Drawing new marks, the hit ranking, and drags: handles, whole marks,
// group previews and freehand strokes.
#include <gtest/gtest.h>

#include "ToolsTesting.h"
#include "measure/MeasurementHit.h"
#include "workspace/WorkspaceLoading.h"
#include "workspace/WorkspaceTools.h"

namespace cardenor {
namespace {

using Kind = MeasurementHandle::Kind;
using test::ReadingStudy;

// The tests add offsets in x and y to this point, so their marks stay at z = 1 and remain on the
// displayed slice.
constexpr Float3 origin{0, 0, 1};  // on the axial plane the study opens on

// Builds a finished mark lying in the axial plane without going through a drag. Source pane,
// drawing volume and number are left at their defaults, so tests that check those draw the mark
// instead.
ImageMeasurement mark(DrawTool tool, Float3 a, Float3 b)
{
    ImageMeasurement m;
    m.tool = tool;
    m.normal = {0, 0, 1};
    m.a = a;
    m.b = b;
    return m;
}

TEST(WorkspaceDrawing, APressAndReleaseAtOneSpotAddsNothingAndClearsTheSelection)
{
    ReadingStudy s;
    // The ID belongs to no mark; it is there to show that a press on empty image clears the
    // selection even when the stroke itself is dropped for having no length.
    s.w.marks().selectedIDs.set({QStringLiteral("EARLIER")});
    s.w.tools().tool.set(DrawTool::measure);
    s.draw(Pane::axial, origin, origin);
    EXPECT_TRUE(s.w.marks().measurements().empty());
    EXPECT_TRUE(s.w.marks().selectedIDs().empty());
    EXPECT_FALSE(s.w.marks().measurementDrag());

    // Dragged, it is a length of the pane's plane, numbered and labelled.
    s.draw(Pane::axial, origin, origin + Float3{12, 0, 0});
    ASSERT_EQ(s.w.marks().measurements().size(), 1u);
    const ImageMeasurement& length = s.w.marks().measurements()[0];
    EXPECT_EQ(length.label(), QStringLiteral("LENGTH1"));
    EXPECT_EQ(length.number, 1);
    EXPECT_NEAR(length.length(), 12, 1e-4);
    EXPECT_EQ(length.sourcePane, Pane::axial);
    EXPECT_EQ(length.drawingVolumeID, s.ct->id());
    // The new mark replaces the selection rather than joining it.
    EXPECT_EQ(s.w.marks().selectedIDs(), std::vector<QString>{length.id});
}

TEST(WorkspaceDrawing, OnlyAnArrowStartsOnTheMIP)
{
    ReadingStudy s;
    const Camera mip = s.view(Pane::mip);
    const Point press{200, 200};
    s.w.tools().tool.set(DrawTool::measure);
    // The final argument is the caller's permission to start a new mark. A length is refused on
    // the MIP even with it, and the arrow below is refused without it, so both conditions have to
    // hold.
    EXPECT_FALSE(s.w.marks().beginMeasurementDrag(Pane::mip, std::nullopt, press, mip, true));
    EXPECT_FALSE(s.w.marks().measurementDrag());
    s.w.tools().tool.set(DrawTool::arrow);
    EXPECT_FALSE(s.w.marks().beginMeasurementDrag(Pane::mip, std::nullopt, press, mip, false));
    ASSERT_TRUE(s.w.marks().beginMeasurementDrag(Pane::mip, std::nullopt, press, mip, true));
    EXPECT_EQ(s.w.marks().measurementDrag()->mark.projectionArrow, std::optional(true));
    // An arrow is drawn by dragging to its end. Collecting is the other mode, where the mark stays
    // open between clicks, as the angle tool does in the next test.
    EXPECT_FALSE(s.w.marks().measurementDrag()->collecting);

    // A slice pane wants the caller's permission; navigation tools draw nothing.
    const Camera axial = s.view(Pane::axial);
    s.w.tools().tool.set(DrawTool::roi);
    EXPECT_FALSE(s.w.marks().beginMeasurementDrag(Pane::axial, std::nullopt, press, axial, false));
    s.w.tools().tool.set(DrawTool::zoom);
    EXPECT_FALSE(s.w.marks().beginMeasurementDrag(Pane::axial, std::nullopt, press, axial, true));
}

TEST(WorkspaceDrawing, ClickToolsCollectTheirPoints)
{
    ReadingStudy s;
    const Camera view = s.view(Pane::axial);
    // Presses are given in world coordinates and projected through the camera, because
    // beginMeasurementDrag takes a view point while collectMeasurementPoint takes a world point.
    const auto press = [&](Float3 p) {
        return s.w.marks().beginMeasurementDrag(Pane::axial, std::nullopt, view.viewPoint(p), view, true);
    };

    // An angle: press, click, click; the second click commits.
    s.w.tools().tool.set(DrawTool::angle);
    ASSERT_TRUE(press(origin + Float3{10, 0, 0}));
    EXPECT_TRUE(s.w.marks().measurementDrag()->collecting);
    // The press set a, this click becomes the vertex and the last click becomes b. The arms run
    // from the origin to (10, 0) and to (0, 10), hence 90 degrees.
    s.w.marks().collectMeasurementPoint(Pane::axial, origin, false);
    s.w.marks().collectMeasurementPoint(Pane::sagittal, origin + Float3{0, 7, 0}, false);  // another pane: nothing
    s.w.marks().collectMeasurementPoint(Pane::axial, origin + Float3{0, 10, 0}, false);
    // No finishMeasurementDrag call is needed: the click that completes the angle commits the mark
    // and closes the drag.
    EXPECT_FALSE(s.w.marks().measurementDrag());
    ASSERT_EQ(s.w.marks().measurements().size(), 1u);
    EXPECT_EQ(s.w.marks().measurements()[0].vertices, std::vector<Float3>{origin});
    EXPECT_NEAR(*s.w.marks().measurements()[0].angle(), 90, 1e-3);

    // A polygon finished by a double-click on its last vertex: the
    // double-click's own click added that vertex, which becomes b.
    s.w.tools().tool.set(DrawTool::closedPolygon);
    const Float3 p1 = origin + Float3{10, 0, 0}, p2 = origin + Float3{10, 10, 0}, p3 = origin + Float3{0, 10, 0};
    // The press supplies a, so the origin does not show up among the vertices of the finished
    // polygon.
    ASSERT_TRUE(press(origin));
    s.w.marks().collectMeasurementPoint(Pane::axial, p1, false);
    s.w.marks().collectMeasurementPoint(Pane::axial, p1, false);  // a repeat is ignored
    s.w.marks().collectMeasurementPoint(Pane::axial, p2, false);
    s.w.marks().collectMeasurementPoint(Pane::axial, p3, false);
    // The flag ends the polygon. By now p1, p2 and p3 are collected, and p3 moves out of the
    // vertices into b, leaving {p1, p2}; kept in both places it would be a doubled corner.
    s.w.marks().collectMeasurementPoint(Pane::axial, p3, true);
    ASSERT_EQ(s.w.marks().measurements().size(), 2u);
    const ImageMeasurement& polygon = s.w.marks().measurements()[1];
    EXPECT_EQ(polygon.vertices, (std::vector<Float3>{p1, p2}));
    EXPECT_EQ(polygon.b, p3);
    EXPECT_EQ(polygon.emissionSourceID, s.pet->id());  // a region on a fused slice reads the PET
}

// Releasing this tool opens a draft instead of committing, so code that runs straight after the
// drag must not expect a new entry in measurements.
TEST(WorkspaceDrawing, ANewTextAnnotationWaitsForItsNote)
{
    ReadingStudy s;
    s.w.tools().tool.set(DrawTool::annotate);
    s.draw(Pane::axial, origin, origin + Float3{20, -20, 0});
    EXPECT_TRUE(s.w.marks().measurements().empty());
    ASSERT_TRUE(s.w.marks().annotationDraft());
    EXPECT_EQ(s.w.marks().annotationDraft()->targetVolume, s.ct);  // pinned to the pane's volume
    EXPECT_FALSE(s.w.marks().annotationDraft()->sliceAnchor);
}

TEST(WorkspaceDrawing, ACircleOnAPlanarImageTargetsTheNuclearVolume)
{
    Workspace w;
    w.loading().showPlanarSeries(test::planarSeries(3, false), 0);
    ASSERT_TRUE(w.isPlanar());
    w.tools().tool.set(DrawTool::roi);
    const Camera view = w.camera(Pane::emission, {400, 400});
    // Taking the centre from the camera, and the drag direction from its right vector, keeps both
    // points in the image plane without assuming how the planar image is oriented.
    const Float3 centre = view.center;
    ASSERT_TRUE(w.marks().beginMeasurementDrag(Pane::emission, std::nullopt, view.viewPoint(centre), view, true));
    w.marks().dragMeasurement(Pane::emission, centre + view.right * 3.0f);
    // Read while the drag is still open: the target is set on the mark in progress, before any
    // release.
    EXPECT_EQ(w.marks().measurementDrag()->mark.targetVolume, w.nuclear());
}

TEST(WorkspaceHits, PartThenDistanceThenTheCurrentToolThenTheLaterMark)
{
    ReadingStudy s;
    // A length ending where a circle is centred: two handles at one point.
    const ImageMeasurement line = mark(DrawTool::measure, origin - Float3{20, 0, 0}, origin);
    const ImageMeasurement circle = mark(DrawTool::roi, origin, origin + Float3{10, 0, 0});
    s.w.marks().replaceMeasurements({line, circle});
    const Camera view = s.view(Pane::axial);
    const Point pointer = view.viewPoint(origin);
    // Three points off the shared position, so both handles are equally far from the pointer and
    // distance cannot decide between them.
    const Point off{pointer.x, pointer.y + 3};

    s.w.tools().tool.set(DrawTool::measure);
    auto hit = s.w.marks().measurementHit(off, Pane::axial, view, false);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->mark.id, line.id);
    EXPECT_EQ(hit->part, MeasurementHit::Part::handle);
    s.w.tools().tool.set(DrawTool::roi);
    EXPECT_EQ(s.w.marks().measurementHit(off, Pane::axial, view, false)->mark.id, circle.id);
    s.w.tools().tool.set(DrawTool::cursor);
    EXPECT_EQ(s.w.marks().measurementHit(off, Pane::axial, view, false)->mark.id, circle.id);  // the later one
    // Same marks, same pointer, reversed order: the answer changes sides, so with the cursor tool
    // it is the position in the list that breaks the tie and not the kind of mark.
    s.w.marks().replaceMeasurements({circle, line});
    EXPECT_EQ(s.w.marks().measurementHit(off, Pane::axial, view, false)->mark.id, line.id);

    // A value label as large as the pane never beats a handle.
    const TextMeasurer huge = [](const QString&) { return Size{2000, 2000}; };
    // The line itself runs 16 away in y, out of reach of the pointer, so it can be hit there
    // through its oversized label alone.
    const ImageMeasurement far = mark(DrawTool::measure, origin + Float3{-16, 16, 0}, origin + Float3{-10, 16, 0});
    s.w.marks().replaceMeasurements({far});
    hit = s.w.marks().measurementHit(off, Pane::axial, view, true, huge);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->part, MeasurementHit::Part::label);
    // The labelled mark comes last and would win a tie by order, yet the circle's handle is
    // returned: the part is compared before the order.
    s.w.marks().replaceMeasurements({circle, far});
    hit = s.w.marks().measurementHit(off, Pane::axial, view, true, huge);
    EXPECT_EQ(hit->mark.id, circle.id);
    EXPECT_EQ(hit->part, MeasurementHit::Part::handle);
}

TEST(WorkspaceDrags, TheCentreOfACircleMovesItItsRimResizesIt)
{
    ReadingStudy s;
    const ImageMeasurement circle = s.circle(origin, 10);
    const Camera view = s.view(Pane::axial);

    // The centre of a circle is its point a, reported as the start handle. Grabbing it translates
    // the whole mark, so b follows and the radius stays 10.
    auto hit = s.w.marks().measurementHit(view.viewPoint(origin), Pane::axial, view, false);
    ASSERT_TRUE(hit && hit->handle);
    EXPECT_EQ(hit->handle->kind, Kind::start);
    ASSERT_TRUE(s.w.marks().beginMeasurementDrag(Pane::axial, hit, view.viewPoint(origin), view, true));
    EXPECT_TRUE(s.w.marks().measurementDrag()->translating);
    s.w.marks().dragMeasurement(Pane::axial, origin + Float3{5, 4, 0});
    s.w.marks().finishMeasurementDrag(Pane::axial);
    // A copy, because its a and b are still needed as the reference after the second drag has
    // changed the stored mark.
    ImageMeasurement moved = s.w.marks().measurements()[0];
    EXPECT_EQ(moved.id, circle.id);
    EXPECT_EQ(moved.a, (origin + Float3{5, 4, 0}));
    EXPECT_NEAR(moved.length(), 10, 1e-4);

    // The hit is looked up again because it carries the mark as it was when found; the earlier one
    // still describes the circle before its move.
    hit = s.w.marks().measurementHit(view.viewPoint(moved.b), Pane::axial, view, false);
    ASSERT_TRUE(hit && hit->handle);
    EXPECT_EQ(hit->handle->kind, Kind::end);
    ASSERT_TRUE(s.w.marks().beginMeasurementDrag(Pane::axial, hit, view.viewPoint(moved.b), view, true));
    EXPECT_FALSE(s.w.marks().measurementDrag()->translating);
    // The rim point b goes 5 further out along the radius while a stays, so the radius grows from
    // 10 to 15.
    s.w.marks().dragMeasurement(Pane::axial, moved.b + Float3{5, 0, 0});
    s.w.marks().finishMeasurementDrag(Pane::axial);
    EXPECT_EQ(s.w.marks().measurements()[0].a, moved.a);
    EXPECT_NEAR(s.w.marks().measurements()[0].length(), 15, 1e-4);
    EXPECT_EQ(s.w.marks().measurements().size(), 1u);
}

// A drag of one selected mark takes along the marks selected in the window and in its slots. Until
// the release each follower moves as a preview held by the workspace that owns it, and the release
// commits every one of them there.
TEST(WorkspaceDrags, SelectedMarksMoveAlongAsPreviewsInTheirOwnWorkspaces)
{
    ReadingStudy s;
    const auto slot = s.w.makeSlot(5, s.pet);
    const ImageMeasurement first = s.circle(origin, 4);
    const ImageMeasurement second = s.circle(origin + Float3{-10, -10, 0}, 4);
    const ImageMeasurement third = s.circle(origin + Float3{-10, 10, 0}, 4, slot.get());
    s.settle();
    s.w.marks().selectedIDs.set({first.id, second.id});
    slot->marks().selectedIDs.set({third.id});

    const Camera view = s.view(Pane::axial);
    // Half way between the centre and the rim of a circle of radius 4, so the press takes hold of
    // the mark's interior rather than aiming at one of its handles.
    const Point inside = view.viewPoint(origin + Float3{2, 0, 0});
    const auto hit = s.w.marks().measurementHit(inside, Pane::axial, view, false);
    ASSERT_TRUE(hit);
    ASSERT_TRUE(s.w.marks().beginMeasurementDrag(Pane::axial, hit, inside, view, true));
    // The group includes the dragged mark itself as well as the one selected in the slot.
    EXPECT_EQ(s.w.marks().measurementDrag()->groupIDs, (std::set<QString>{first.id, second.id, third.id}));
    const Float3 step{3, 1, 0};
    // Two moves, half a step and then the full one. Adding each offset to the last preview would
    // end at 1.5 steps, (4.5, 1.5), instead of the expected (3, 1).
    s.w.marks().dragMeasurement(Pane::axial, origin + Float3{2, 0, 0} + step * 0.5f);
    s.w.marks().dragMeasurement(Pane::axial, origin + Float3{2, 0, 0} + step);
    // The whole movement since the press, not the last step.
    EXPECT_EQ(s.w.marks().groupPreviews().at(second.id).a, second.a + step);
    EXPECT_EQ(slot->marks().groupPreviews().at(third.id).a, third.a + step);
    EXPECT_EQ(s.w.marks().measurements()[1].a, second.a);  // committed only at the release
    // Statistics tasks are kept by the workspace that owns the mark: two here for first and
    // second, one in the slot for third.
    EXPECT_EQ(s.w.marks().statisticsTasks.size(), 2u);
    EXPECT_TRUE(s.w.marks().statisticsTasks.contains(first.id) && s.w.marks().statisticsTasks.contains(second.id));
    EXPECT_EQ(slot->marks().statisticsTasks.size(), 1u);
    EXPECT_TRUE(slot->marks().statisticsTasks.contains(third.id));

    s.w.marks().finishMeasurementDrag(Pane::axial);
    EXPECT_TRUE(s.w.marks().groupPreviews().empty());
    EXPECT_TRUE(slot->marks().groupPreviews().empty());
    EXPECT_EQ(s.w.marks().measurements()[0].a, first.a + step);
    EXPECT_EQ(s.w.marks().measurements()[1].a, second.a + step);
    EXPECT_EQ(slot->marks().measurements()[0].a, third.a + step);
    // Grouped commits leave the selection as it was.
    EXPECT_EQ(s.w.marks().selectedIDs(), (std::vector<QString>{first.id, second.id}));
}

TEST(WorkspaceDrags, TheSlideCaliperNeverMovesTheGroup)
{
    ReadingStudy s;
    ImageMeasurement calipers = mark(DrawTool::perpendicular, origin - Float3{10, 0, 0}, origin + Float3{0, 8, 0});
    // The main line runs from a at x = -10 to this vertex at x = 10. The perpendicular ends in b
    // at (0, 8), so its foot starts in the middle, at fraction 0.5.
    calipers.vertices = {origin + Float3{10, 0, 0}};
    const ImageMeasurement other = mark(DrawTool::measure, origin + Float3{0, 20, 0}, origin + Float3{10, 20, 0});
    s.w.marks().replaceMeasurements({calipers, other});
    s.w.marks().selectedIDs.set({calipers.id, other.id});

    const Camera view = s.view(Pane::axial);
    // The hit is built by hand so that the drag surely holds the slide handle, whatever the
    // ranking would return at this spot.
    const MeasurementHit hit{calipers, MeasurementHit::Part::outline, 0, MeasurementHandle::of(Kind::slideCaliper)};
    ASSERT_TRUE(s.w.marks().beginMeasurementDrag(Pane::axial, hit, view.viewPoint(origin), view, true));
    // Both marks are selected, which would normally form a group; the slide handle changes the
    // shape of one mark, so there is no common movement to pass on.
    EXPECT_TRUE(s.w.marks().measurementDrag()->groupIDs.empty());
    EXPECT_FALSE(s.w.marks().measurementDrag()->translating);
    s.w.marks().dragMeasurement(Pane::axial, origin + Float3{5, 3, 0});
    EXPECT_TRUE(s.w.marks().groupPreviews().empty());
    const ImageMeasurement& slid = s.w.marks().measurementDrag()->mark;
    // The pointer's x decides the fraction: (5 + 10) / 20 = 0.75. Its y offset of 3 has no effect
    // on it, and b shifts by the same 5 as the foot.
    EXPECT_NEAR(*slid.perpendicularFraction, 0.75f, 1e-6);
    EXPECT_EQ(slid.a, calipers.a);
    EXPECT_NEAR(slid.b.x, 5, 1e-4);  // the line went with its foot
}

TEST(WorkspaceDrags, AFreehandStrokeTakesAVertexAboutEveryThirdOfAVoxel)
{
    // With voxels of 2.0 the spacing is 0.6, a ratio of 0.3. The same ratio on 0.4 would give
    // 0.12, but 0.15 is expected, so fine grids get a somewhat wider spacing than the ratio alone.
    for (const auto& [spacing, expected] : {std::pair{0.4f, 0.15f}, std::pair{2.0f, 0.6f}}) {
        test::BoxRecipe recipe;
        recipe.size = {40, 40, 4};
        recipe.spacing = {spacing, spacing, spacing};
        Workspace w;
        w.loading().install(test::box(recipe), nullptr, {0, 0, 0});
        w.tools().tool.set(DrawTool::freehand);
        const Camera view = w.camera(Pane::axial, {400, 400});
        const Float3 start = view.center;
        ASSERT_TRUE(w.marks().beginMeasurementDrag(Pane::axial, std::nullopt, view.viewPoint(start), view, true));
        // The pointer moves by 0.01 at a time, 6 in total. A vertex can overshoot its spacing by
        // about one such move, which is why the tolerance below is 0.011.
        for (int i = 1; i <= 600; ++i) w.marks().dragMeasurement(Pane::axial, start + view.right * (0.01f * float(i)));
        const ImageMeasurement& stroke = w.marks().measurementDrag()->mark;
        ASSERT_GE(stroke.vertices.size(), 5u) << spacing;
        // The start of the stroke is stored in a and not among the vertices, so the first gap is
        // measured from there.
        Float3 previous = stroke.a;
        for (const Float3& vertex : stroke.vertices) {
            EXPECT_NEAR(length(vertex - previous), expected, 0.011f) << spacing;
            previous = vertex;
        }
    }
}

}  // namespace
}  // namespace cardenor
