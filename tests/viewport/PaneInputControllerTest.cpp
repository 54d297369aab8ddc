// The pane's pointer, wheel and context-menu gestures, driven with scripted
// event values through the controller, without widgets.
#include <gtest/gtest.h>

#include <QDirIterator>

#include <QDir>
#include <QTemporaryDir>

#include <cmath>

#include "ViewportTesting.h"
#include "database/StudyAnnotations.h"
#include "measure/AnnotationKey.h"
#include "measure/MeasurementDrag.h"
#include "measure/PatientNotes.h"
#include "measure/ReferenceOrgan.h"
#include "segmentation/LesionMask.h"
#include "viewport/PaneInputController.h"
#include "viewport/ProgramColors.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceTools.h"

namespace cardenor {
namespace {

using test::RecordingDevice;

// Stands in for the window around a pane: each request from the controller is recorded here
// instead of being carried out, so a test can read afterwards what was asked.
struct Host : PaneInputHost {
    PointerShape shape = PointerShape::arrow;
    int redraws = 0;
    int focused = 0;
    // Handed back by isWindowKey(); a test clears it to play an inactive window.
    bool key = true;
    // Requests are kept in order with the view point of the click, so the size tells how many
    // menus opened and back() is the latest.
    std::vector<std::pair<PaneContextMenu, Point>> menus;

    void setPointer(PointerShape s) override { shape = s; }
    void requestRedraw() override { ++redraws; }
    void makeFirstResponder() override { ++focused; }
    bool isWindowKey() const override { return key; }
    void showContextMenu(const PaneContextMenu& menu, Point at) override { menus.emplace_back(menu, at); }
};

// A PET/CT of 40 × 40 × 20 voxels of 10 mm (with samples) unless told, a
// pane of 400 × 300 points and its controller. View points away from the centre
// lines (x 200, y 150) touch neither the crosshair nor its lines.
struct Fixture {
    // Declared first and therefore destroyed last: the folder on disk outlives the workspace whose
    // annotation files are written into it.
    QTemporaryDir database;
    Host host;
    // The controller gets a function that returns this member, not a copy made at construction, so
    // a test may change a setting at any time after building the fixture.
    StationConfiguration settings;
    // Must stay above ct and pet: members are initialised in order of declaration, and both
    // volumes take their size from this one.
    Int3 voxels;
    std::shared_ptr<Volume> ct = volume(QStringLiteral("CT"), voxels);
    std::shared_ptr<Volume> pet = volume(QStringLiteral("PT"), voxels);
    Workspace w;
    Pane pane;
    std::unique_ptr<PaneInputController> input;

    static std::shared_ptr<Volume> volume(const QString& modality, Int3 size)
    {
        test::BoxRecipe recipe;
        recipe.modality = modality;
        recipe.size = size;
        recipe.spacing = {10, 10, 10};
        recipe.voxels.assign(std::size_t(size.x) * size.y * size.z, 1.0f);
        return test::box(recipe);
    }

    explicit Fixture(Pane shown = Pane::anatomy, Int3 size = {40, 40, 20}) : voxels(size), pane(shown)
    {
        StudyAnnotations& store = w.marks().patientNotes->annotationFiles();
        // Points the annotation files at the temporary folder before any volume is installed, so a
        // test run leaves the user's own database untouched.
        store.setDatabaseFolder([path = database.path()] { return path; });
        store.setReportError([](const QString&) {});
        w.loading().install(ct, pet, ct->worldCenter());
        // The function captures this, so the fixture has to stay at its address for as long as the
        // controller lives.
        input = std::make_unique<PaneInputController>(w, pane, host, [this] { return settings; });
        // Gives the controller its first camera; without one a slice pane does not handle the
        // wheel, as the wheel tests show.
        refresh();
    }

    // Worked out afresh from the workspace on each call, so it follows slice steps and plane turns
    // made since the last one.
    Camera camera() const { return w.camera(pane, {400, 300}); }
    // Passes the current camera and cards to the controller. After filling cards a test has to
    // call this before sending events, or the controller still works with the earlier update.
    void refresh(bool text = true) { input->update(camera(), cards, text, {}); }

    std::vector<StatisticsCard> cards;

    // Button 0 is the left one, 1 the right, 2 the middle and 3 upwards the side buttons; count is
    // 2 for the second press of a double click.
    static PointerEvent event(Point p, int button = 0, int count = 1, PointerModifiers modifiers = {})
    {
        return {p, button, count, modifiers};
    }
    // A press, moves along a straight path in 1-point steps, and a release.
    void drag(Point from, Point to, int button = 0, PointerModifiers modifiers = {}, int count = 1)
    {
        input->press(event(from, button, count, modifiers));
        // The longer axis sets the number of moves: from (300, 220) to (310, 220) there are 10,
        // while a diagonal of 1 point each way is a single move.
        const double steps = std::max(std::abs(to.x - from.x), std::abs(to.y - from.y));
        // With equal end points steps is 0 and the loop body, which divides by it, does not run; a
        // click is thus a press and a release without a move. A fractional distance is cut to
        // whole steps, and the release still goes to the exact end.
        for (int i = 1; i <= int(steps); ++i) {
            const double t = i / steps;
            input->drag(event({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}, button, count, modifiers));
        }
        input->release(event(to, button, count, modifiers));
    }
    // Count comes before modifiers here but after them in drag(), so take care when passing both.
    // A double click needs two calls, the first with count 1 and the second with count 2, as a
    // window system delivers it.
    void click(Point p, int button = 0, int count = 1, PointerModifiers modifiers = {}) { drag(p, p, button, modifiers, count); }

    Float3 location() const { return w.location(pane); }
    // Slices moved along the pane's normal since `from` (10 mm each).
    double slicesFrom(Float3 from) const { return dot(location() - from, camera().normal) / 10.0; }

    // A length mark drawn with the tool, then the cursor tool again.
    ImageMeasurement drawLength(Point a, Point b)
    {
        // The new mark is the last in the list. It is returned as a copy, so it keeps the end
        // points as drawn and later positions can be compared with it.
        w.tools().tool.set(DrawTool::measure);
        drag(a, b);
        w.tools().tool.set(DrawTool::cursor);
        return w.marks().measurements().back();
    }
    // Looks the mark up anew by its id and gives null if it is gone. The pointer leads into the
    // workspace's list, so use it before the list changes again.
    const ImageMeasurement* mark(const QString& id) const
    {
        for (const ImageMeasurement& m : w.marks().measurements())
            if (m.id == id) return &m;
        return nullptr;
    }
    std::vector<QString> selected() const { return w.marks().selectedIDs(); }
};

const PointerModifiers option{true, false};
const PointerModifiers command{false, true};

// ---- Tool drags -----------------------------------------------------------------------

TEST(PaneInputToolDrags, WindowWidthStepsWithTheWindowAndLevelRisesUpwards)
{
    // One point is worth a 200th of the width at the press, but at least 1: at width 400 that is
    // 2, so 10 points right give 420 and 10 points up raise the level from 40 to 60; at width 100
    // it is 1, giving 110.
    struct Case {
        float width;
        Point to;
        float wantWidth;
        float wantLevel;
    };
    for (const Case c : {Case{400, {310, 220}, 420, 40}, Case{100, {310, 220}, 110, 40},
                         Case{400, {300, 210}, 400, 60}, Case{400, {290, 220}, 380, 40}}) {
        Fixture f;
        f.w.tools().tool.set(DrawTool::window);
        f.w.windowing().setAnatomicalWindow(c.width, 40, std::nullopt, f.pane);
        // The step stays fixed for the whole drag. If it were taken anew from the growing width at
        // each of the 10 moves, the result would pass 420.
        f.drag({300, 220}, c.to);
        const WidthLevel got = f.w.windowing().intensity(f.pane).windowWidthLevel();
        EXPECT_FLOAT_EQ(got.width, c.wantWidth) << c.width;
        EXPECT_FLOAT_EQ(got.level, c.wantLevel) << c.width;
    }
    // The sensitivity multiplies the drag.
    Fixture f;
    f.settings.sensitivity = 2;
    f.w.tools().tool.set(DrawTool::window);
    f.w.windowing().setAnatomicalWindow(400, 40, std::nullopt, f.pane);
    f.drag({300, 220}, {310, 220});
    // 10 points × 2 per point × sensitivity 2 = 40 on top of 400.
    EXPECT_FLOAT_EQ(f.w.windowing().intensity(f.pane).windowWidthLevel().width, 440);
}

TEST(PaneInputToolDrags, AReferenceLineGrabTurnsThePlanesAndZoomsNoPane)
{
    // A long body, 200 × 200 × 900 mm, and the window tool on its coronal
    // pane: a press on the pane's own horizontal line grabs the line.
    Fixture f(Pane::coronal, {20, 20, 90});
    f.w.tools().tool.set(DrawTool::window);
    const WidthLevel window = f.w.windowing().intensity(f.pane).windowWidthLevel();
    const std::vector<Pane> panes{Pane::axial, Pane::coronal, Pane::sagittal, Pane::fused};
    std::vector<float> scales;
    // Stored before the turn and compared exactly afterwards: the body is much longer than wide,
    // so a scale fitted again to the tilted planes could come out different.
    for (Pane pane : panes) scales.push_back(f.w.camera(pane, {400, 300}).scale);

    // The cursor is at (200, 150). The press lies 100 points to its right, the end 100 right and
    // 100 down, hence the 45°. As a window drag the same path would have changed the level.
    f.drag({300, 150}, {300, 250});  // a quarter-circle's half about the cursor: 45°

    // The normal starts along z with a component of 1; after 45° it is cos 45° ≈ 0.71, so 0.8
    // separates a turned plane from an unturned one.
    EXPECT_LT(std::abs(f.w.camera(Pane::axial, {400, 300}).normal.z), 0.8f);  // the axial plane turned
    for (std::size_t i = 0; i < panes.size(); ++i)
        EXPECT_EQ(f.w.camera(panes[i], {400, 300}).scale, scales[i]) << int(panes[i]);
    const WidthLevel after = f.w.windowing().intensity(f.pane).windowWidthLevel();
    EXPECT_EQ(after.width, window.width);  // the grab, not the window drag
    EXPECT_EQ(after.level, window.level);
}

TEST(PaneInputToolDrags, ZoomGrowsByEPer160PointsUpAndStaysInRange)
{
    struct Case {
        double dy;
        float want;
    };
    // The factor is exp(-dy / 160). 1000 points up would give exp(6.25) ≈ 518 and is held at 12;
    // 1000 points down would give about 0.002 and is held at 0.2.
    for (const Case c : {Case{-160, float(std::exp(1.0))}, Case{160, float(std::exp(-1.0))}, Case{-1000, 12},
                         Case{1000, 0.2f}}) {
        Fixture f;
        f.w.tools().tool.set(DrawTool::zoom);
        f.input->press(Fixture::event({300, 220}));
        // A single move covers the whole distance, unlike the 1-point steps of Fixture::drag().
        f.input->drag(Fixture::event({300, 220 + c.dy}));
        f.input->release(Fixture::event({300, 220 + c.dy}));
        // Zoom is stored under the synced plane rather than under the pane itself, so it has to be
        // looked up with the same key.
        EXPECT_NEAR(f.w.zoom().at(f.w.syncedPlane(f.pane)), c.want, 1e-5) << c.dy;
    }
}

TEST(PaneInputToolDrags, RotateTurnsProjectionsAndSlicesStepOnlySlicePanes)
{
    Fixture mip(Pane::mip);
    mip.w.tools().tool.set(DrawTool::rotate);
    mip.w.cine().setProjectionAngle(350, Pane::mip);
    // One degree per point: 350 + 20 = 370, which is stored as 10. The drag back gives 10 - 20 =
    // -10, stored as 350.
    mip.drag({300, 220}, {320, 220});
    EXPECT_FLOAT_EQ(mip.w.cine().projectionAngle(Pane::mip), 10);  // wrapped at 360
    mip.drag({300, 220}, {280, 220});
    EXPECT_FLOAT_EQ(mip.w.cine().projectionAngle(Pane::mip), 350);

    mip.w.tools().tool.set(DrawTool::slices);
    const Float3 before = mip.w.location(Pane::mip);
    mip.drag({300, 220}, {300, 260});
    // A projection has no slice to step through, so the slices tool leaves its location exactly as
    // it was.
    EXPECT_EQ(mip.w.location(Pane::mip), before);

    Fixture slice;
    slice.w.tools().tool.set(DrawTool::slices);
    const Float3 start = slice.location();
    // Six points make one slice. The next drag of 12 adds two more, and since both checks measure
    // from the same start the second expects 3.
    slice.drag({300, 220}, {300, 226});
    EXPECT_NEAR(std::abs(slice.slicesFrom(start)), 1, 1e-4);
    slice.drag({300, 220}, {300, 232});
    EXPECT_NEAR(std::abs(slice.slicesFrom(start)), 3, 1e-4);
}

// ---- Selection and marks -----------------------------------------------------------------

TEST(PaneInputMarks, ClicksOnSelectedMarksNarrowOrToggleTheSelectionAndDragsLeaveIt)
{
    Fixture f;
    // The two lines are 50 points apart and 80 long, so a click at x 290 lands on the middle of
    // one and well away from the other.
    const ImageMeasurement first = f.drawLength({250, 200}, {330, 200});
    const ImageMeasurement second = f.drawLength({250, 250}, {330, 250});
    ASSERT_EQ(f.w.marks().measurements().size(), 2u);
    // A newly drawn mark becomes the whole selection, replacing the one drawn before it.
    EXPECT_EQ(f.selected(), std::vector<QString>{second.id});

    // Option-click on the selected mark, released in place, takes it out.
    f.click({290, 250}, 0, 1, option);
    EXPECT_TRUE(f.selected().empty());

    // A plain click on one of two selected marks leaves it alone.
    f.w.marks().selectMeasurement(first.id);
    // The second argument adds to the selection; without it the call replaces what was selected.
    f.w.marks().selectMeasurement(second.id, true);
    f.click({290, 200});
    EXPECT_EQ(f.selected(), std::vector<QString>{first.id});

    // Moving 3 points drags (both move) and keeps the selection.
    f.w.marks().selectMeasurement(second.id, true);
    const std::vector<QString> both = f.selected();
    f.drag({290, 200}, {290, 203});
    EXPECT_EQ(f.selected(), both);
    // first still holds the end point from when it was drawn, so the difference is the distance
    // dragged, in mm.
    EXPECT_GT(length(f.mark(first.id)->a - first.a), 1.0f);

    // Moved 2 points, it is still a click.
    const Float3 placed = f.mark(first.id)->a;
    // Pressed at y 203 because the drag before has moved the mark 3 points down.
    f.drag({290, 203}, {291, 204});
    EXPECT_EQ(f.mark(first.id)->a, placed);
}

TEST(PaneInputMarks, AMarkRemovedBeforeTheDragStartsIsNotDragged)
{
    Fixture f;
    const ImageMeasurement mark = f.drawLength({250, 200}, {330, 200});
    f.input->press(Fixture::event({290, 200}));
    // The press has already picked up the mark, but no move has come yet. Emptying the list now
    // means the drag would start on a mark that no longer exists.
    f.w.marks().replaceMeasurements({});
    // Ten points in all, well past the three that start a drag in the test above, so the start is
    // really attempted.
    for (double y = 201; y <= 210; ++y) f.input->drag(Fixture::event({290, y}));
    EXPECT_FALSE(f.w.marks().measurementDrag());
    f.input->release(Fixture::event({290, 210}));
    EXPECT_TRUE(f.w.marks().measurements().empty());
    // The release has to end the gesture even though there was nothing to drag; otherwise later
    // presses would meet an unfinished one.
    EXPECT_FALSE(f.input->hasGesture());
}

TEST(PaneInputMarks, ACardClickTogglesItsCollapseUnlessItMovedTwoPoints)
{
    // 0 and 1 lie below the limit and toggle the collapse; 2 is the first distance that counts as
    // moving the card and gives it an anchor.
    for (const double moved : {0.0, 1.0, 2.0}) {
        Fixture f;
        f.w.tools().tool.set(DrawTool::roi);
        f.drag({300, 220}, {320, 220});
        f.w.tools().tool.set(DrawTool::cursor);
        ASSERT_EQ(f.w.marks().measurements().size(), 1u);
        StatisticsCard card;
        // The card carries the mark just drawn, and that mark is where the collapse and the anchor
        // are recorded.
        card.mark = f.w.marks().measurements().front();
        card.pane = f.pane;
        card.expandedFrame = {20, 20, 138, 110};
        card.expandedContentSize = {138, 110};
        f.cards = {card};
        f.refresh();

        // Inside the card, whose frame reaches from 20 to 158 across and from 20 to 130 down.
        f.input->press(Fixture::event({80, 60}));
        EXPECT_EQ(f.host.shape, PointerShape::closedHand);
        // Sent even when moved is 0, so a move event without any distance must still leave the
        // press a click.
        f.input->drag(Fixture::event({80 + moved, 60}));
        f.input->release(Fixture::event({80 + moved, 60}));
        const ImageMeasurement& after = f.w.marks().measurements().front();
        // Collapse and anchor are kept per pane, and exactly one of the two changes: a click
        // collapses without placing, a drag places without collapsing.
        EXPECT_EQ(after.collapsedStatisticsPanes.contains(f.pane), moved < 2) << moved;
        EXPECT_EQ(after.statisticsBoxAnchors.contains(f.pane), moved >= 2) << moved;
        EXPECT_EQ(f.host.shape, PointerShape::arrow);
    }
}

TEST(PaneInputMarks, AReferenceSphereIsGrabbedWithinFivePointsOfItsCircle)
{
    // One distance on each side of the limit of 5 points.
    for (const double outside : {4.0, 6.0}) {
        Fixture f(Pane::emission);
        const Camera camera = f.camera();
        // A point of the view lies in the shown plane, so the plane cuts the sphere through its
        // centre and the section is its full circle.
        const Float3 centre = camera.worldPoint({300, 200});
        f.w.marks().setReferenceSphere(ReferenceOrgan::liver, f.pet, centre, std::nullopt, false);
        const std::optional<Rect> circle = sphereSection(ReferenceOrgan::liver, centre, camera, false);
        ASSERT_TRUE(circle);
        // Straight to the right of the circle's rightmost point, so the distance to the circle is
        // exactly outside.
        const Point press{circle->center().x + circle->width / 2 + outside, circle->center().y};
        // Lists each file below the database folder. The number before the drag is taken after the
        // sphere is set, so files written by setting it don't count as a save by the release.
        const auto files = [&] {
            QStringList found;
            for (QDirIterator it(f.database.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
                found << it.next();
            return found;
        };
        const QStringList before = files();
        f.drag(press, {press.x + 10, press.y});
        // The release saves a moved sphere; one not grabbed writes nothing.
        EXPECT_EQ(files().size() > before.size(), outside < 5) << outside;

        // Looked up again at each call, since the stored sphere is read once the drag has ended.
        const auto sphere = [&] {
            return f.w.marks().patientNotes->references().at(annotationKey(*f.pet)).at(ReferenceOrgan::liver);
        };
        if (outside < 5) {
            EXPECT_TRUE(f.w.marks().patientNotes->selectedReference());
            // The drag is 10 points to the right; scale turns points into mm and right.x takes the
            // part of the view's right direction that runs along world x.
            EXPECT_NEAR(sphere().a.x - centre.x, 10 * camera.scale * camera.right.x, 1e-3);
        } else {
            EXPECT_FALSE(f.w.marks().patientNotes->selectedReference());
            EXPECT_EQ(sphere().a, centre);
        }
    }
}

// ---- Double clicks ---------------------------------------------------------------------------

TEST(PaneInputDoubleClick, OnAnAnnotationOpensItsNoteAndDoesNotMaximise)
{
    Fixture f;
    f.w.tools().tool.set(DrawTool::annotate);
    f.click({300, 220});
    ASSERT_TRUE(f.w.marks().annotationDraft());
    // Committing turns the draft into a mark and closes it, so the draft found after the double
    // click must be a newly opened one.
    f.w.marks().commitAnnotationDraft(QStringLiteral("Node"));
    ASSERT_EQ(f.w.marks().measurements().size(), 1u);
    f.w.tools().tool.set(DrawTool::cursor);

    // The first press of the pair arrives as an ordinary click on the mark; the one with count 2
    // then opens the note.
    f.click({300, 220});
    f.click({300, 220}, 0, 2);
    ASSERT_TRUE(f.w.marks().annotationDraft());
    // The draft starts with the mark's existing text, so it edits this note and is not an empty
    // new one.
    EXPECT_EQ(f.w.marks().annotationDraft()->note, QStringLiteral("Node"));
    EXPECT_FALSE(f.w.layout().maximizedPane());
}

TEST(PaneInputDoubleClick, InTheCursorToolMaximisesAndPutsTheCursorBack)
{
    Fixture f;
    const Float3 before = f.w.cursorPoint(f.pane);
    f.click({300, 220});
    EXPECT_NE(f.w.cursorPoint(f.pane), before);  // the first click moved it
    // The cursor returns to where it was before the first click of the pair, not to where that
    // click put it. Otherwise each maximising would also shift the slices shown in the other
    // panes.
    f.click({300, 220}, 0, 2);
    EXPECT_EQ(f.w.layout().maximizedPane(), f.pane);
    EXPECT_EQ(f.w.cursorPoint(f.pane), before);
}

TEST(PaneInputDoubleClick, NearTheFirstPointClosesAClosedPolygonOnceAndDoesNotMaximise)
{
    Fixture f;
    f.w.tools().tool.set(DrawTool::closedPolygon);
    f.click({260, 200});
    f.click({340, 200});
    f.click({300, 260});
    // Between clicks the polygon stays open as a collecting drag, although each button press has
    // been released.
    ASSERT_TRUE(f.w.marks().measurementDrag() && f.w.marks().measurementDrag()->collecting);
    // 3 points right and 2 down from the first corner, about 3.6 points away: near enough to close
    // the outline instead of adding a fourth corner.
    f.click({263, 202});
    // The second press comes when the polygon is already closed. It must not start another one,
    // add a second mark or maximise the pane.
    f.click({263, 202}, 0, 2);
    EXPECT_FALSE(f.w.marks().measurementDrag());
    ASSERT_EQ(f.w.marks().measurements().size(), 1u);
    EXPECT_EQ(f.w.marks().measurements().front().outlinePoints().size(), 3u);
    EXPECT_FALSE(f.w.layout().maximizedPane());
}

// ---- Segmentation gestures ---------------------------------------------------------------

void useSegmentation(Workspace& w, SegmentationMode mode)
{
    w.tools().tool.set(DrawTool::segment);
    // Changes the mode in place and leaves the other settings as they are. The controller takes
    // notice of a mode change at its next update.
    w.marks().segmentationSettings.modify([&](SegmentationSettings& s) { s.mode = mode; });
}

TEST(PaneInputSegmentation, AShortCTLineSegmentsNothingAndSaysWhy)
{
    Fixture f;
    useSegmentation(f.w, SegmentationMode::lesion);
    // One point is too short for a line: the release drops it, starts no job and leaves the reason
    // in the status.
    f.drag({300, 220}, {301, 220});
    EXPECT_EQ(f.w.marks().segmentationStatus(), QStringLiteral("Drag a line across the CT target."));
    EXPECT_TRUE(f.w.marks().segmentationJobs.empty());
    EXPECT_FALSE(f.input->hasCTLine());
    EXPECT_FALSE(f.w.marks().ctLineInput);
}

TEST(PaneInputSegmentation, AModeChangeRemovesTheLineAtTheNextUpdate)
{
    Fixture f;
    useSegmentation(f.w, SegmentationMode::lesion);
    f.input->press(Fixture::event({300, 220}));
    // Not released, so the line stays open for the steps that follow.
    f.input->drag(Fixture::event({340, 220}));
    ASSERT_TRUE(f.input->hasCTLine());
    // The workspace points to the controller that holds the open line; the pointer is cleared
    // together with the line.
    EXPECT_EQ(f.w.marks().ctLineInput.data(), f.input.get());

    // Scrolling and a right press leave the line alone.
    const Float3 at = f.location();
    // Returns true although nothing moves: the scroll is taken, not passed on, so the slice can't
    // change under the open line.
    EXPECT_TRUE(f.input->scroll({0, 1, false, false}));
    EXPECT_EQ(f.location(), at);
    f.input->press(Fixture::event({300, 220}, 1));
    f.input->release(Fixture::event({300, 220}, 1));
    EXPECT_TRUE(f.host.menus.empty());

    f.w.marks().segmentationSettings.modify([](SegmentationSettings& s) { s.mode = SegmentationMode::node; });
    // Changing the setting does not reach the controller by itself; the line goes only with the
    // update below.
    EXPECT_TRUE(f.input->hasCTLine());
    f.refresh();
    EXPECT_FALSE(f.input->hasCTLine());
    EXPECT_FALSE(f.w.marks().ctLineInput);
    // The button is still down when the line disappears, so its release arrives late and must not
    // start a segmentation.
    f.input->release(Fixture::event({340, 220}));
    EXPECT_TRUE(f.w.marks().segmentationJobs.empty());
}

TEST(PaneInputSegmentation, AContourPressNeedsASegmentedLesionAndEndsWhenThePlaneMoves)
{
    Fixture f(Pane::fused);
    useSegmentation(f.w, SegmentationMode::contour);
    // No lesion exists yet, so the press leaves only the message.
    f.input->press(Fixture::event({300, 220}));
    EXPECT_EQ(f.w.marks().segmentationStatus(),
              QStringLiteral("Segment a lesion first, then select it and trace its new boundary."));
    f.input->release(Fixture::event({300, 220}));

    ImageMeasurement lesion;
    lesion.tool = DrawTool::segment;
    lesion.normal = {0, 0, 1};
    lesion.a = lesion.b = f.camera().worldPoint({300, 220});
    // The smallest lesion a contour can be traced for here: a single cell of a mask that belongs
    // to the PET. It must also be selected, which is done below.
    auto mask = std::make_shared<LesionMask>();
    mask->source = f.pet;
    mask->settings.mode = SegmentationMode::uptake;
    mask->cells.insert(0);
    lesion.segmentation = mask;
    f.w.marks().replaceMeasurements({lesion});
    f.w.marks().selectMeasurement(lesion.id);

    // One shift on each side of the tolerance of 0.01 mm along the normal.
    for (const float shift : {0.005f, 0.02f}) {
        f.input->press(Fixture::event({300, 220}));
        f.input->drag(Fixture::event({305, 220}));
        // The press gives the first point and the move the second.
        ASSERT_EQ(f.input->stroke().size(), 2u);
        ASSERT_EQ(f.w.marks().ctLineInput.data(), f.input.get());
        Camera moved = f.camera();
        moved.center = moved.center + moved.normal * shift;
        // Passes the shifted camera directly, because refresh() would hand over the workspace's
        // unshifted one. The second round therefore begins with the camera still 0.005 along the
        // normal and moves it by 0.015, which is again over the tolerance.
        f.input->update(moved, {}, true, {});
        EXPECT_EQ(f.input->stroke().empty(), shift > 0.01f) << shift;
        EXPECT_EQ(!f.w.marks().ctLineInput, shift > 0.01f) << shift;
        // Drops the stroke that survived the small shift, so the next round starts without an open
        // gesture.
        f.input->endInteractions();
    }
}

// ---- Right and other buttons ---------------------------------------------------------------

TEST(PaneInputButtons, ARightClickOpensTheMenuAndARightDragPans)
{
    Fixture f;
    f.click({300, 220}, 1);
    ASSERT_EQ(f.host.menus.size(), 1u);
    EXPECT_EQ(f.host.menus.front().second, (Point{300, 220}));

    // A plane that has not been panned may have no entry, which counts as zero; after the drag an
    // entry must exist, so at() is enough there.
    const Float2 pan = f.w.pan().contains(f.w.syncedPlane(f.pane)) ? f.w.pan().at(f.w.syncedPlane(f.pane)) : Float2{};
    // Three points are already a drag: the pane pans, and the release opens no second menu.
    f.drag({300, 220}, {300, 223}, 1);
    EXPECT_EQ(f.host.menus.size(), 1u);
    EXPECT_FALSE(f.w.pan().at(f.w.syncedPlane(f.pane)) == pan);
    EXPECT_EQ(f.host.shape, PointerShape::arrow);
}

TEST(PaneInputButtons, ConfiguredActionsOfTheRightMiddleAndSideButtons)
{
    {
        Fixture f;
        f.settings.right = QStringLiteral("Toggle Crosshairs");
        f.click({300, 220}, 1);
        EXPECT_FALSE(f.w.referenceLines());
        // This action runs for a drag as well as for a click: the click hid the lines and the drag
        // shows them again.
        f.drag({300, 220}, {300, 240}, 1);
        EXPECT_TRUE(f.w.referenceLines());
        EXPECT_TRUE(f.host.menus.empty());
    }
    {
        Fixture f;
        const auto pans = f.w.pan();
        // Panning needs movement, so a click in place changes nothing, and unlike the right
        // button's click it opens no menu.
        f.click({300, 220}, 2);  // middle: "Pan"
        EXPECT_TRUE(f.host.menus.empty());
        EXPECT_EQ(f.w.pan(), pans);
        f.settings.middle = QStringLiteral("Context Menu");
        // Assigned explicitly, the menu opens even after 20 points of movement, whereas the right
        // button's default turns such a drag into a pan.
        f.drag({300, 220}, {300, 240}, 2);
        EXPECT_EQ(f.host.menus.size(), 1u);
    }
    {
        Fixture f;
        f.settings.right = QStringLiteral("Context Menu");  // button 5 and up would take it
        const auto pans = f.w.pan();
        f.click({300, 220}, 5);
        f.drag({300, 220}, {300, 240}, 6);
        EXPECT_TRUE(f.host.menus.empty());
        EXPECT_EQ(f.w.pan(), pans);
    }
    {
        // Button 3 is "Context Menu" and button 4 "Toggle Crosshairs" by default.
        Fixture f;
        f.click({300, 220}, 3);
        EXPECT_EQ(f.host.menus.size(), 1u);
        f.click({300, 220}, 4);
        EXPECT_FALSE(f.w.referenceLines());
        EXPECT_EQ(f.host.menus.size(), 1u);
    }
    {
        // "3D Rotate" turns a projection without wrapping its angle.
        Fixture f(Pane::mip);
        f.settings.right = QStringLiteral("3D Rotate");
        f.w.cine().setProjectionAngle(350, Pane::mip);
        f.drag({300, 220}, {320, 220}, 1);
        // 350 + 20 points = 370 and kept so, while the rotate tool stores 10 for the same drag.
        EXPECT_NEAR(f.w.cine().projectionAngle(Pane::mip), 370, 1e-3);
        EXPECT_TRUE(f.host.menus.empty());
    }
    {
        Fixture f;
        f.settings.right = QStringLiteral("Scroll Slices");
        const Float3 start = f.location();
        f.input->press(Fixture::event({300, 100}, 1));
        // At 6 points per slice 17 points give two slices with 5 left over; the single point that
        // follows completes the third.
        f.input->drag(Fixture::event({300, 117}, 1));
        EXPECT_NEAR(std::abs(f.slicesFrom(start)), 2, 1e-4);
        f.input->drag(Fixture::event({300, 118}, 1));  // 5 points were kept
        EXPECT_NEAR(std::abs(f.slicesFrom(start)), 3, 1e-4);
        f.input->release(Fixture::event({300, 118}, 1));
        EXPECT_TRUE(f.host.menus.empty());
    }
}

TEST(PaneInputButtons, LeftPressesAreIgnoredWhileARightGestureRuns)
{
    Fixture f;
    // Pressed and held: until its release the right button owns the gesture.
    f.input->press(Fixture::event({300, 220}, 1));
    const Float3 cursor = f.w.cursorPoint(f.pane);
    f.click({250, 250});
    EXPECT_EQ(f.w.cursorPoint(f.pane), cursor);
    f.input->release(Fixture::event({300, 220}, 1));
    // The same click as before, now effective, which shows that it was the running gesture that
    // held it back.
    f.click({250, 250});
    EXPECT_NE(f.w.cursorPoint(f.pane), cursor);
}

// Takes the titles in menu order, so a comparison checks the order of the items as well as their
// presence.
std::vector<QString> titles(const PaneContextMenu& menu)
{
    std::vector<QString> result;
    for (const auto& item : menu.items) result.push_back(item.title);
    return result;
}

TEST(PaneInputButtons, TheContextMenuListsClearFusionCopyAndPaste)
{
    {
        Fixture f;  // the CT pane
        f.click({300, 220}, 1);
        EXPECT_EQ(titles(f.host.menus.back().first), std::vector<QString>{"Paste"});
        // Nothing has been copied in this fixture, so the entry is listed but disabled.
        EXPECT_FALSE(f.host.menus.back().first.items.back().enabled);
    }
    Fixture f(Pane::fused);
    f.w.tools().tool.set(DrawTool::roi);
    // The drag runs from the centre to the rim, giving a circle of 20 points around (300, 220);
    // (320, 220) is therefore on its outline.
    f.drag({300, 220}, {320, 220});
    f.w.tools().tool.set(DrawTool::cursor);
    // Cleared so that the selection found after the right click can come only from that click.
    f.w.marks().selectMeasurement(std::nullopt);
    f.click({320, 220}, 1);  // on the circle
    const PaneContextMenu menu = f.host.menus.back().first;
    EXPECT_EQ(titles(menu), (std::vector<QString>{"Clear Fusion", "Copy", "Paste"}));
    EXPECT_EQ(f.selected(), std::vector<QString>{f.w.marks().measurements().front().id});
    EXPECT_EQ(menu.items.back().enabled, f.w.marks().canPasteRegions(f.pane));
    const Float3 clicked = f.camera().worldPoint({320, 220});
    ASSERT_TRUE(f.input->pastePoint());
    // The clicked point is kept in world coordinates from the moment the menu opens, ready for a
    // later paste.
    EXPECT_EQ(*f.input->pastePoint(), clicked);

    f.input->perform(PaneContextMenu::Action::clearFusion);
    EXPECT_TRUE(f.w.isFusionCleared(f.pane));

    // A reference sphere offers no "Copy".
    Fixture pet(Pane::emission);
    const Float3 centre = pet.camera().worldPoint({300, 200});
    pet.w.marks().setReferenceSphere(ReferenceOrgan::liver, pet.pet, centre, std::nullopt, false);
    pet.click({300, 200}, 1);
    EXPECT_EQ(titles(pet.host.menus.back().first), std::vector<QString>{"Paste"});
}

// ---- Wheel ----------------------------------------------------------------------------------

TEST(PaneInputWheel, ANotchStepsOneSliceInTheDirectionTheSettingsAsk)
{
    struct Case {
        ScrollEvent scroll;
        bool natural;
        double slices;  // relative to an away turn of one notch
    };
    double away = 0;
    // An ordinary wheel gives one slice per unit, and the precise kind, with the first flag set,
    // one per 10. The second flag reverses the direction unless the natural setting is on, hence
    // -1 and then 1 for the same event.
    for (const Case c : {Case{{0, 1, false, false}, false, 1}, Case{{0, 1, false, true}, false, -1},
                         Case{{0, 1, false, true}, true, 1}, Case{{0, 10, true, false}, false, 1},
                         Case{{0, -2, false, false}, false, -2}}) {
        Fixture f;
        f.settings.natural = c.natural;
        const Float3 start = f.location();
        EXPECT_TRUE(f.input->scroll(c.scroll));
        const double moved = f.slicesFrom(start);
        // The first row sets the reference sign, so it must remain a plain notch of one; the later
        // rows are compared with it, without assuming which way the normal points.
        if (away == 0) away = moved;
        EXPECT_NEAR(moved, c.slices * away, 1e-4);
        EXPECT_NEAR(std::abs(away), 1, 1e-4);
    }
}

TEST(PaneInputWheel, ProjectionsTurnAndSlicePanesIgnoreSidewaysSwipes)
{
    Fixture mip(Pane::mip);
    mip.w.cine().setProjectionAngle(10, Pane::mip);
    mip.input->scroll({20, 0, true, false});
    EXPECT_NEAR(mip.w.cine().projectionAngle(Pane::mip), 10 + 0.35 * 20, 1e-4);
    mip.w.cine().setProjectionAngle(2, Pane::mip);
    // One notch turns a projection by 4 degrees: 2 - 4 = -2, stored as 358.
    mip.input->scroll({0, -1, false, false});
    EXPECT_NEAR(mip.w.cine().projectionAngle(Pane::mip), 358, 1e-4);

    Fixture slice;
    const Float3 start = slice.location();
    // The event has no vertical part, and on a slice pane the sideways part counts for nothing.
    slice.input->scroll({20, 0, true, false});
    EXPECT_EQ(slice.location(), start);

    // Without a camera a slice pane passes the scroll on.
    slice.input->update(std::nullopt, {}, true, {});
    EXPECT_FALSE(slice.input->scroll({0, 1, false, false}));
}

TEST(PaneInputWheel, ScrollingWhileAPolygonIsCollectedDoesNothing)
{
    Fixture f;
    f.w.tools().tool.set(DrawTool::openPolygon);
    f.click({260, 200});
    f.click({340, 200});
    ASSERT_TRUE(f.w.marks().measurementDrag());
    const Float3 start = f.location();
    // The scroll is taken but has no effect, so the corners collected so far and the next one stay
    // in the same plane.
    EXPECT_TRUE(f.input->scroll({0, 3, false, false}));
    EXPECT_EQ(f.location(), start);
}

// ---- Drawing and ending ------------------------------------------------------------------

TEST(PaneInputDrawing, TheCTLineWithItsCircleAndLabelOnlyWhileTextsShow)
{
    Fixture f;
    useSegmentation(f.w, SegmentationMode::lesion);
    f.input->press(Fixture::event({300, 220}));
    // 30 across and 40 down make a line of exactly 50 points with its middle at x 315; the checks
    // below rest on these numbers.
    f.input->drag(Fixture::event({330, 260}));  // 50 points
    {
        // Without texts neither the line nor its circle is painted, although the gesture is still
        // open.
        f.refresh(false);
        RecordingDevice device;
        QPainter painter(&device);
        f.input->paint(painter);
        painter.end();
        EXPECT_TRUE(device.calls().empty());
    }
    f.refresh(true);
    RecordingDevice device;
    QPainter painter(&device);
    f.input->paint(painter);
    painter.end();
    const auto strokes = device.strokes();
    // The line is painted first and the dashed circle second.
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_DOUBLE_EQ(strokes[0].pen.widthF(), 1.3);
    EXPECT_EQ(strokes[0].pen.color(), annotationOrange());
    EXPECT_DOUBLE_EQ(strokes[1].pen.widthF(), 0.7);
    EXPECT_EQ(strokes[1].pen.style(), Qt::CustomDashLine);
    const QRectF circle = strokes[1].path.boundingRect();
    // The radius is 1.35 times the line's length, 67.5 points, around the middle of the line.
    EXPECT_NEAR(circle.width() / 2, 1.35 * 50, 0.5);
    EXPECT_NEAR(circle.center().x(), 315, 0.5);

    const auto texts = device.texts();
    ASSERT_EQ(texts.size(), 1u);
    // The scale is in mm per point, so this is the line's true length.
    const double mm = 50 * f.camera().scale;
    EXPECT_EQ(texts[0].text, QString::asprintf("%.1f mm", mm));
    // The label's box starts 5 points right of and 3 below the line's end at (330, 260).
    EXPECT_NEAR(texts[0].textBox.left(), 335, 1e-6);
    EXPECT_NEAR(texts[0].textBox.top(), 263, 1e-6);
    EXPECT_EQ(texts[0].pen.color(), QColor(Qt::white));

    // The label's length follows the length unit.
    f.settings.lengthUnit = QStringLiteral("cm");
    RecordingDevice centimetres;
    QPainter again(&centimetres);
    f.input->paint(again);
    again.end();
    ASSERT_EQ(centimetres.texts().size(), 1u);
    EXPECT_EQ(centimetres.texts()[0].text, QString::asprintf("%.1f cm", mm / 10));
}

TEST(PaneInputEnding, EndingInteractionsLeavesNoGestureAndTheNextClickStartsClean)
{
    Fixture f;
    f.w.tools().tool.set(DrawTool::window);
    f.w.windowing().setAnatomicalWindow(400, 40, std::nullopt, f.pane);
    f.input->press(Fixture::event({300, 220}));
    f.input->drag(Fixture::event({305, 220}));
    // Ends the gesture but keeps what it has done: 5 points at 2 per point have widened the window
    // from 400 to 410.
    f.input->endInteractions();
    EXPECT_FALSE(f.input->hasGesture());
    // The button is still down, so moves and a release keep coming; without a gesture they must
    // change nothing.
    f.input->drag(Fixture::event({320, 220}));
    f.input->release(Fixture::event({320, 220}));
    EXPECT_FLOAT_EQ(f.w.windowing().intensity(f.pane).windowWidthLevel().width, 410);
    f.drag({300, 220}, {305, 220});
    // The new press takes its step from the present width, 410 / 200 = 2.05 per point, and not
    // from the 400 of the gesture that was ended.
    EXPECT_FLOAT_EQ(f.w.windowing().intensity(f.pane).windowWidthLevel().width, 410 + 5 * 2.05f);

    // A measurement drag of the pane is dropped too.
    f.w.tools().tool.set(DrawTool::measure);
    f.input->press(Fixture::event({250, 250}));
    f.input->drag(Fixture::event({290, 250}));
    ASSERT_TRUE(f.w.marks().measurementDrag());
    // Unlike the window drag, which keeps its effect, an unfinished measurement is discarded.
    f.input->endInteractions();
    EXPECT_FALSE(f.w.marks().measurementDrag());
}

TEST(PaneInputPointer, CardsShowTheOpenHandAndTheArrowElsewhere)
{
    Fixture f;
    StatisticsCard card;
    // No mark is set: the frame and the pane are enough for the pointer to react to the card.
    card.pane = f.pane;
    card.expandedFrame = {20, 20, 138, 110};
    card.expandedContentSize = {138, 110};
    f.cards = {card};
    f.refresh();
    f.input->moved({80, 60});
    EXPECT_EQ(f.host.shape, PointerShape::openHand);
    f.input->moved({300, 220});
    EXPECT_EQ(f.host.shape, PointerShape::arrow);
    f.host.key = false;  // an inactive window keeps the pointer
    // Over the card again, where an active window would show the open hand; the arrow from the
    // move before remains.
    f.input->moved({80, 60});
    EXPECT_EQ(f.host.shape, PointerShape::arrow);
}

}  // namespace
}  // namespace cardenor
