// The view of a slot workspace: captured images with their stepper and
// corners, the planar viewer, the viewport, and the assign popover.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "commands/PaneGridCells.h"
#include "commands/views/AssignedPane.h"
#include "planar/views/PlanarNMView.h"
#include "platform/views/AnchoredPopup.h"
#include "support/StationEnvironment.h"
#include "viewport/ViewportTesting.h"
#include "viewport/views/PaneControls.h"
#include "volume/views/DICOMCorners.h"
#include "volume/views/ScanBadge.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

// Makes a series of count flat grey frames, each 40 × 20. Frame i has grey 40 × (i + 1), so a
// pixel tells which frame is drawn: frame 0 is 40 and frame 4 is 200. Up to six frames fit in a
// byte (240). A count of 0 gives a series that has an id and a name but no frames.
ReferenceSeries captures(int count)
{
    ReferenceSeries series;
    // The id is the same at every call, so two results count as one series wherever ids are
    // compared.
    series.id = QStringLiteral("1.2.3.55");
    series.name = QStringLiteral("Key images");
    for (int i = 0; i < count; ++i) {
        ReferenceCapture capture;
        capture.image = QImage(40, 20, QImage::Format_Grayscale8);
        capture.image.fill(40 * (i + 1));
        series.frames.push_back(capture);
    }
    return series;
}

// A parent workspace with one slot assigned and, after show(), the view over it. Members are
// destroyed in reverse order, so the view goes before the workspaces and the canvas log it refers
// to.
struct PaneFixture {
    std::shared_ptr<test::CanvasLog> log = std::make_shared<test::CanvasLog>();
    std::unique_ptr<Workspace> parent = test::petCTWorkspace();
    std::shared_ptr<Workspace> slot;
    std::unique_ptr<AssignedPane> view;
    int index;

    explicit PaneFixture(int index = 6) : index(index)
    {
        parent->layout().preset.set({2, 4, false});
        slot = parent->makeSlot(index);
        // The map is copied, changed and set as a whole, so the parent's property receives the new
        // assignment through set().
        auto map = parent->assignedPanes();
        map[index] = slot;
        parent->assignedPanes.set(map);
    }
    // Builds the view over fake canvases, so no GPU is needed. The slot's series can be set before
    // this call or changed after it, followed by settle().
    AssignedPane& show()
    {
        Viewport::Environment environment;
        environment.accent = QColor(0, 200, 120);
        environment.canvases = test::fakeCanvases(log);
        // The slot's index counts from 0 and the number shown to the user from 1: slot 6 is titled
        // "Series for pane 7".
        view = std::make_unique<AssignedPane>(*parent, slot, index, index + 1, test::stationEnvironment(environment));
        // The expected rectangles and click positions below are worked out for this size.
        view->resize(400, 300);
        view->show();
        settle();
        return *view;
    }
    // Delivers what is waiting in the event loop, then refreshes the view at once, so that checks
    // need not wait. It uses the view, so show() must come first.
    void settle()
    {
        QCoreApplication::processEvents();
        view->refreshNow();
    }
};

TEST(AssignedPane, CapturedFramesStepWithinTheSeries)
{
    PaneFixture f;
    f.slot->referenceSeries.set(captures(5));
    // Past the end: of five frames the last, 4, is shown, and the corners count from 1 and read 5
    // of 5.
    f.slot->referenceFrame.set(7);
    AssignedPane& pane = f.show();
    ASSERT_EQ(pane.kind(), AssignedPane::Kind::captured);
    EXPECT_FALSE(pane.viewport());
    EXPECT_TRUE(pane.snapshotAnchor());
    EXPECT_EQ(pane.shownFrame(), 4);
    EXPECT_EQ(pane.corners()->content().image, (ImagePosition{5, 5}));
    EXPECT_FALSE(pane.nextFrameButton()->isEnabled());
    ASSERT_TRUE(pane.previousFrameButton()->isEnabled());
    // Stretched keeping its aspect: 40 × 20 in 400 × 300 is 400 × 200.
    EXPECT_EQ(pane.imageRect(), QRectF(0, 50, 400, 200));
    const QImage picture = pane.grab().toImage();
    // The image covers rows 50 to 249. Row 60 lies inside it and has the grey of frame 4, 40 × 5 =
    // 200; row 30 lies in the black band above.
    EXPECT_EQ(qGray(picture.pixel(200, 60)), 200);
    EXPECT_EQ(qGray(picture.pixel(200, 30)), 0);

    EXPECT_FALSE(f.parent->activeAssignment());
    QTest::mouseClick(pane.previousFrameButton(), Qt::LeftButton);
    // The step starts from the frame shown, not from the stored 7: 4 − 1 = 3. Counted from 7, the
    // first press would give 6 and change nothing on screen.
    EXPECT_EQ(f.slot->referenceFrame(), 3);
    // Using a control of the pane also makes its slot the active one.
    EXPECT_EQ(f.parent->activeAssignment(), f.index);
    f.settle();
    EXPECT_EQ(pane.corners()->content().image, (ImagePosition{4, 5}));
    EXPECT_TRUE(pane.showsActiveOutline());

    f.slot->referenceFrame.set(0);
    f.settle();
    EXPECT_FALSE(pane.previousFrameButton()->isEnabled());
    EXPECT_TRUE(pane.nextFrameButton()->isEnabled());

    // A restored negative frame shows the first one.
    f.slot->referenceFrame.set(-1);
    f.settle();
    EXPECT_EQ(pane.shownFrame(), 0);
    EXPECT_EQ(pane.corners()->content().image, (ImagePosition{1, 5}));
    EXPECT_FALSE(pane.previousFrameButton()->isEnabled());
}

TEST(AssignedPane, ContentFollowsTheSlotsSeries)
{
    PaneFixture f;
    // A series without frames has nothing to picture, so the pane falls back to the viewport as if
    // no series were set.
    ReferenceSeries empty = captures(0);
    f.slot->referenceSeries.set(empty);
    AssignedPane& pane = f.show();
    EXPECT_EQ(pane.kind(), AssignedPane::Kind::viewport);
    ASSERT_TRUE(pane.viewport());
    // The viewport works on the slot's own workspace, not on the parent's.
    EXPECT_EQ(&pane.viewport()->workspace(), f.slot.get());

    ReferenceSeries planar = test::planarSeries(3, false);
    f.slot->referenceSeries.set(planar);
    // An index out of range must not keep the planar viewer from being built.
    f.slot->referenceFrame.set(-3);
    f.settle();
    EXPECT_EQ(pane.kind(), AssignedPane::Kind::planar);
    ASSERT_TRUE(pane.planarView());
    EXPECT_TRUE(pane.snapshotAnchor());
    // Only one kind of content exists at a time; the accessor of the one replaced gives null.
    EXPECT_FALSE(pane.viewport());
}

TEST(AssignedPane, HiddenTextLeavesOnlyTheImageAndItsClicks)
{
    PaneFixture f;
    f.slot->referenceSeries.set(captures(3));
    f.parent->viewportTextVisible.set(false);
    // The slot is active, which would otherwise draw the outline, so its absence below comes from
    // the hidden text.
    f.parent->activeAssignment.set(f.index);
    AssignedPane& pane = f.show();
    EXPECT_FALSE(pane.corners()->isVisible());
    EXPECT_FALSE(pane.previousFrameButton()->isVisible());
    EXPECT_FALSE(pane.showsActiveOutline());
    EXPECT_FALSE(pane.assignButton()->isVisible());

    // Cleared first, so that the value found after the click can only come from the click.
    f.parent->activeAssignment.set(std::nullopt);
    QTest::mouseClick(pane.capturedImage(), Qt::LeftButton, {}, QPoint(200, 150));
    EXPECT_EQ(f.parent->activeAssignment(), f.index);
    QTest::mouseDClick(pane.capturedImage(), Qt::LeftButton, {}, QPoint(200, 150));
    EXPECT_EQ(f.parent->maximizedAssignment(), f.index);
}

TEST(AssignedPane, AssignPopoverListsTheStudysSeries)
{
    {
        PaneFixture f;
        AssignedPane& pane = f.show();
        ASSERT_TRUE(pane.assignButton()->isVisible());
        // With the pane's 400 × 300 this puts the button at x 301 and y 272, measured from the
        // right and bottom edges. Another pane size moves it.
        EXPECT_EQ(pane.assignButton()->geometry(), QRect(400 - 6 - 16 - 52 - 25, 300 - 6 - 22, 25, 22));
        QTest::mouseClick(pane.assignButton(), Qt::LeftButton);
        ASSERT_TRUE(pane.popover());
        EXPECT_EQ(f.parent->activeAssignment(), f.index);
        auto* scroll = qobject_cast<QScrollArea*>(pane.popover()->content());
        ASSERT_TRUE(scroll);
        EXPECT_EQ(scroll->size(), QSize(250, 64));
        QStringList texts;
        for (QLabel* label : scroll->widget()->findChildren<QLabel*>()) texts << label->text();
        // Neither volumes nor reference series are set on this parent, so the list holds a hint in
        // place of buttons.
        EXPECT_EQ(texts, (QStringList{"Series for pane 7", "Load a study to assign a series."}));

        // A second press closes it; the slot stays the active one.
        QTest::mouseClick(pane.assignButton(), Qt::LeftButton);
        EXPECT_FALSE(pane.popover());
        EXPECT_EQ(f.parent->activeAssignment(), f.index);
    }
    {
        PaneFixture f;
        std::vector<std::shared_ptr<Volume>> volumes;
        // Odd places hold a PET and even ones a CT, so button 1 must bring a PET.
        for (int i = 0; i < 10; ++i) volumes.push_back(i % 2 ? test::pet() : test::ct());
        f.parent->volumes.set(volumes);
        f.parent->study().references.set({captures(2), test::planarSeries(2, false)});
        AssignedPane& pane = f.show();
        QTest::mouseClick(pane.assignButton(), Qt::LeftButton);
        auto* scroll = qobject_cast<QScrollArea*>(pane.popover()->content());
        ASSERT_TRUE(scroll);
        // The list grows with its rows only up to 320 pixels; beyond that the content scrolls.
        EXPECT_EQ(scroll->height(), 320);
        const auto buttons = scroll->widget()->findChildren<QPushButton*>();
        // Ten volumes come first, then the two reference series, so button 10 is the first
        // reference series.
        ASSERT_EQ(buttons.size(), 12);
        EXPECT_EQ(buttons[0]->text(), "CT \u00B7 CT box");
        EXPECT_EQ(buttons[10]->text(), "Key images");
        EXPECT_GT(scroll->widget()->sizeHint().height(), 320);  // it scrolls

        // A volume for slot 6, which is not one of the window's own panes.
        buttons[1]->click();
        EXPECT_FALSE(pane.popover());
        EXPECT_EQ(f.parent->assignedPanes().at(6)->primaryVolume(), volumes[1]);

        // A reference series shows its first frame, whatever was shown.
        f.slot->referenceFrame.set(1);
        QTest::mouseClick(pane.assignButton(), Qt::LeftButton);
        // The popover is built anew at each opening; the scroll area and buttons found earlier
        // belonged to the closed one and must not be used again.
        auto* again = qobject_cast<QScrollArea*>(pane.popover()->content());
        again->widget()->findChildren<QPushButton*>()[10]->click();
        ASSERT_TRUE(f.slot->referenceSeries());
        EXPECT_EQ(f.slot->referenceSeries()->id, "1.2.3.55");
        EXPECT_EQ(f.slot->referenceFrame(), 0);
        // The slot's workspace changes at the click, but the view replaces its content only when
        // it refreshes.
        f.settle();
        EXPECT_EQ(pane.kind(), AssignedPane::Kind::captured);
    }
}

// The comparison row badge sits in the corners of whatever the slot shows:
// the planar viewer, a captured image or a viewport; it follows the row and
// stays when the content is built again.
TEST(AssignedPane, EveryKindOfContentCarriesTheRowBadge)
{
    // Finds the badge through whichever content is there now. It is looked up at every check
    // because rebuilt content brings new corners, which would leave a stored pointer dangling.
    // Null means no corners or no badge.
    const auto badgeOf = [](AssignedPane& pane) -> ScanBadge* {
        DICOMCorners* corners = pane.planarView() ? pane.planarView()->corners()
                                : pane.viewport() ? pane.viewport()->cornerOverlay()
                                                  : pane.corners();
        return corners ? corners->scanBadge() : nullptr;
    };
    const struct {
        const char* name;
        std::optional<ReferenceSeries> series;
        AssignedPane::Kind kind;
    } cases[] = {{"planar", test::planarSeries(3, false), AssignedPane::Kind::planar},
                 {"captured", captures(2), AssignedPane::Kind::captured},
                 {"viewport", std::nullopt, AssignedPane::Kind::viewport}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PaneFixture f(3);
        f.parent->comparison().comparing.set(true);
        f.slot->loading().showVolume(test::ct());  // shown by the viewport; a reference series goes first
        f.slot->referenceSeries.set(c.series);
        AssignedPane& pane = f.show();
        ASSERT_EQ(pane.kind(), c.kind);
        // Comparing alone shows no badge; the pane has to be given a row.
        EXPECT_FALSE(badgeOf(pane));
        pane.setScanBadgeRow(1);
        f.settle();
        ASSERT_TRUE(badgeOf(pane));
        EXPECT_EQ(badgeOf(pane)->row(), 1);
        EXPECT_TRUE(badgeOf(pane)->isVisible());
        // Row 0 is a real row and keeps the badge; only nullopt takes it away.
        pane.setScanBadgeRow(0);
        f.settle();
        ASSERT_TRUE(badgeOf(pane));
        EXPECT_EQ(badgeOf(pane)->row(), 0);
        pane.setScanBadgeRow(std::nullopt);
        f.settle();
        EXPECT_FALSE(badgeOf(pane));
    }

    // Another planar series builds a new viewer, which gets the badge too.
    PaneFixture f(3);
    f.slot->referenceSeries.set(test::planarSeries(3, false));
    AssignedPane& pane = f.show();
    pane.setScanBadgeRow(1);
    f.settle();
    ReferenceSeries other = test::planarSeries(2, false);
    // The different id is what makes this another series. The row is not set again afterwards, so
    // the pane itself must hand it to the new viewer.
    other.id = QStringLiteral("1.2.3.99");
    f.slot->referenceSeries.set(other);
    f.settle();
    ASSERT_TRUE(pane.planarView());
    EXPECT_EQ(pane.planarView()->series().id, "1.2.3.99");
    ASSERT_TRUE(badgeOf(pane));
    EXPECT_EQ(badgeOf(pane)->row(), 1);
}

// A volume chosen for a slot of the clinical arrangement (anatomy,
// emission, fused, MIP) goes with the window's pane at that slot: slot 1
// shows the PET as the emission pane, slot 3 as the MIP; a slot beyond the
// arrangement has no pane and shows it as the emission pane too.
TEST(AssignedPane, AChosenVolumeGoesWithTheArrangementsPaneAtTheSlot)
{
    {
        Workspace clinical;
        EXPECT_EQ(arrangementPane(clinical, 0), Pane::anatomy);
        EXPECT_EQ(arrangementPane(clinical, 1), Pane::emission);
        EXPECT_EQ(arrangementPane(clinical, 3), Pane::mip);
        // Indexes on both sides of the arrangement's four places give no pane rather than a
        // clamped one.
        EXPECT_EQ(arrangementPane(clinical, 4), std::nullopt);
        EXPECT_EQ(arrangementPane(clinical, -1), std::nullopt);
    }
    const struct {
        int slot;
        Pane shown;
    } cases[] = {{1, Pane::emission}, {3, Pane::mip}, {6, Pane::emission}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        PaneFixture f(c.slot);
        const auto pet = test::pet();
        // The buttons follow this order, so button 1 is the PET.
        f.parent->volumes.set({test::ct(), pet});
        AssignedPane& pane = f.show();
        QTest::mouseClick(pane.assignButton(), Qt::LeftButton);
        ASSERT_TRUE(pane.popover());
        auto* scroll = qobject_cast<QScrollArea*>(pane.popover()->content());
        ASSERT_TRUE(scroll);
        const auto buttons = scroll->widget()->findChildren<QPushButton*>();
        ASSERT_EQ(buttons.size(), 2);
        buttons[1]->click();
        Workspace& slot = *f.parent->assignedPanes().at(c.slot);
        EXPECT_EQ(slot.nuclear(), pet);
        // The slot receives only the chosen volume; the CT beside it in the list does not come
        // along as its anatomy.
        EXPECT_EQ(slot.anatomy(), nullptr);
        EXPECT_EQ(slot.focusedPane(), c.shown);
    }
}

}  // namespace
}  // namespace cardenor
