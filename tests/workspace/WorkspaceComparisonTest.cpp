// Comparison rows of prior and current scans, and their alignment.
#include <gtest/gtest.h>

#include "WorkspaceTesting.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceLoading.h"
#include "workspace/WorkspaceTools.h"

namespace cardenor {
namespace {

using test::box;
using test::browserStudy;
using test::decimalRange;
using test::BoxRecipe;
using test::ChangeCounter;

// One PET/CT acquisition of a study, on a frame of reference of its own.
struct Scan {
    // These are the same objects that go into acquisition.volumes, so a test can check by pointer
    // that a slot shows exactly this scan.
    std::shared_ptr<Volume> ct, pet;
    BrowserAcquisition acquisition;

    // One recipe is reused for both volumes, so the PET inherits the CT's frame, study and patient
    // and differs only in modality and slice count (6 against 10). The frame decides how two rows
    // are aligned, the patient and study which scan may become the prior row.
    Scan(const char* id, const char* day, int minute, const char* frame, const char* patient = "P1",
         const char* studyUID = "1.2.3")
    {
        BoxRecipe recipe;
        recipe.frame = QString::fromLatin1(frame);
        recipe.study = QString::fromLatin1(studyUID);
        recipe.patientKey = QString::fromLatin1(patient);
        recipe.size = {4, 4, 10};
        ct = box(recipe);
        recipe.modality = QStringLiteral("PT");
        recipe.size = {4, 4, 6};
        pet = box(recipe);
        acquisition.id = QString::fromLatin1(id);
        acquisition.info.day = QString::fromLatin1(day);
        acquisition.info.minute = minute;
        acquisition.volumes = {ct, pet};
    }
};

// Slots are numbered row by row from the top left. The result is dereferenced unchecked, so the
// index must belong to an assigned slot.
const Workspace& slot(const Workspace& owner, int index) { return *owner.assignedPanes().at(index); }

TEST(WorkspaceComparison, OneStudyWithTwoAcquisitionsShowsTheNewerAboveTheOlder)
{
    // The older scan has the later time of day (600 against 540) and is also listed first, so
    // neither the minute alone nor the listing order would give the expected rows. The day has to
    // decide.
    const Scan early("early", "20240101", 600, "F1");
    const Scan late("late", "20240301", 540, "F2");
    Workspace w;
    w.study().browserStudies.set({browserStudy("S1", {early.acquisition, late.acquisition})});
    w.comparison().applyComparison(PaneGridPreset{2, 4, false});

    ASSERT_TRUE(w.comparison().comparing());
    // A row source is the browser study's id and the acquisition's id joined by a bar, with the
    // top row first.
    EXPECT_EQ(w.comparison().rowSources(), (std::vector<QString>{QStringLiteral("S1|late"), QStringLiteral("S1|early")}));
    ASSERT_EQ(w.assignedPanes().size(), 8u);
    // The roles repeat in each row of four. Slot 6, for example, is in the lower row because 6 is
    // not below 4, and shows the emission pane because 6 % 4 is 2.
    const Pane panes[] = {Pane::anatomy, Pane::fused, Pane::emission, Pane::mip};
    for (int i = 0; i < 8; ++i) {
        const Workspace& s = slot(w, i);
        const Scan& scan = i < 4 ? late : early;
        EXPECT_EQ(s.focusedPane(), panes[i % 4]) << i;
        EXPECT_EQ(s.anatomy(), scan.ct) << i;
        EXPECT_EQ(s.nuclear(), scan.pet) << i;
        EXPECT_FALSE(s.cine().rotating());
        EXPECT_EQ(s.primaryOwner, &w);
        EXPECT_EQ(s.marks().patientNotes, w.marks().patientNotes);
    }
    EXPECT_EQ(slot(w, 3).projectionOverrides(), (PaneMap<bool>{{Pane::mip, true}}));
    EXPECT_TRUE(slot(w, 1).isFused(Pane::fused));
    EXPECT_EQ(w.activeAssignment(), 0);
    EXPECT_TRUE(w.comparison().canSyncComparisonRows());
    // Two frames of reference: the rows were aligned by their coverage.
    EXPECT_EQ(w.comparison().scanAlignment(), QStringLiteral("Relative scan coverage"));
    // The offset is optional, and holding a value is what marks the rows as aligned. This checks
    // its presence, not its size.
    EXPECT_TRUE(w.comparison().scanOffset());

    // Another grid keeps the two scans; 2 × 6 adds coronal slots.
    w.comparison().applyComparison(PaneGridPreset{2, 3, false});
    EXPECT_EQ(w.comparison().rowSources(), (std::vector<QString>{QStringLiteral("S1|late"), QStringLiteral("S1|early")}));
    EXPECT_EQ(w.assignedPanes().size(), 6u);
    // With three columns the lower row starts at slot 3, which held the upper row's MIP in the
    // grid of four.
    EXPECT_EQ(slot(w, 3).anatomy(), early.ct);
    w.comparison().applyComparison(PaneGridPreset{2, 6, false});
    // With six columns slots 0 to 5 are all in the upper row. Slots 4 and 5 repeat the anatomy and
    // fused roles on the coronal plane, while slot 3 stays axial.
    EXPECT_EQ(slot(w, 4).clinicalPlane(), Pane::coronal);
    EXPECT_EQ(slot(w, 4).focusedPane(), Pane::anatomy);
    EXPECT_EQ(slot(w, 5).focusedPane(), Pane::fused);
    EXPECT_EQ(slot(w, 3).clinicalPlane(), Pane::axial);
}

TEST(WorkspaceComparison, GridsThatCannotSplitInTwoRowsChangeNothing)
{
    // One scan is enough here, because the grid is refused whatever there is to show. {2, 7} is
    // refused although its 14 slots would halve evenly, so an even count alone does not make a
    // grid acceptable.
    const Scan scan("a", "20240101", 600, "F1");
    Workspace w;
    w.study().browserStudies.set({browserStudy("S1", {scan.acquisition})});
    // Created after the studies are set, so that the setup is not counted and a refused grid must
    // leave the total at exactly 0.
    ChangeCounter changes(w);
    for (const PaneGridPreset preset : {PaneGridPreset{1, 1, true}, PaneGridPreset{1, 1, false},
                                        PaneGridPreset{2, 7, false}, PaneGridPreset{1, 3, false}})
        w.comparison().applyComparison(preset);
    EXPECT_EQ(changes.total(), 0);
    EXPECT_FALSE(w.comparison().comparing());
}

TEST(WorkspaceComparison, SmallGridsShowOneRolePerRow)
{
    const Scan early("early", "20240101", 600, "F1");
    const Scan late("late", "20240301", 540, "F1");
    Workspace w;
    w.study().browserStudies.set({browserStudy("S1", {early.acquisition, late.acquisition})});
    w.comparison().applyComparison(PaneGridPreset{2, 1, false});
    ASSERT_EQ(w.assignedPanes().size(), 2u);
    EXPECT_EQ(slot(w, 0).focusedPane(), Pane::fused);
    EXPECT_EQ(slot(w, 1).focusedPane(), Pane::fused);
    // One frame of reference: aligned on the patient z.
    EXPECT_EQ(w.comparison().scanAlignment(), QStringLiteral("DICOM patient Z"));
    // A zero offset is not the same as no offset: the rows are aligned, and the shared frame needs
    // no shift.
    EXPECT_EQ(w.comparison().scanOffset(), 0.0f);
}

TEST(WorkspaceComparison, PriorScansBelongToTheSamePatientOrTheListedStudies)
{
    // The first and third scans share patient P1 but not a study. The second is another patient's
    // and lies between them in time, so choosing merely the next older scan would pick the wrong
    // one.
    const Scan mine("a", "20240301", 600, "F1", "P1", "1.1");
    const Scan theirs("b", "20240101", 600, "F2", "P2", "2.2");
    const Scan mineEarlier("c", "20230101", 600, "F3", "P1", "3.3");
    {   // Another patient's study never becomes the prior row.
        Workspace w;
        w.study().browserStudies.set({browserStudy("S1", {mine.acquisition}), browserStudy("S2", {theirs.acquisition})});
        w.comparison().applyComparison(WorkspaceComparison::comparisonPreset);
        // The row without a prior keeps an empty source and still gets its four slots, which hold
        // no volumes. Code that walks the slots must therefore expect empty ones.
        EXPECT_EQ(w.comparison().rowSources(), (std::vector<QString>{QStringLiteral("S1|a"), QString()}));
        EXPECT_FALSE(w.comparison().canSyncComparisonRows());
        EXPECT_FALSE(w.comparison().scanOffset());
        ASSERT_EQ(w.assignedPanes().size(), 8u);
        EXPECT_FALSE(slot(w, 4).anatomy());
        EXPECT_FALSE(slot(w, 4).nuclear());
    }
    {   // The same patient's other study does.
        Workspace w;
        w.study().browserStudies.set({browserStudy("S1", {mine.acquisition}), browserStudy("S2", {theirs.acquisition}),
                              browserStudy("S3", {mineEarlier.acquisition})});
        w.comparison().applyComparison(WorkspaceComparison::comparisonPreset);
        EXPECT_EQ(w.comparison().rowSources(), (std::vector<QString>{QStringLiteral("S1|a"), QStringLiteral("S3|c")}));
    }
    {   // Listed studies: the prior row only from the other listed study,
        // with no fallback to the same study.
        const Scan second("d", "20240201", 600, "F4", "P1", "1.1");
        Workspace w;
        w.study().browserStudies.set({browserStudy("S1", {mine.acquisition, second.acquisition}), browserStudy("S2", {theirs.acquisition})});
        w.comparison().applyComparison(WorkspaceComparison::comparisonPreset, {QStringLiteral("S2"), QStringLiteral("S1")});
        // S1 is on top although S2 is listed first, so the list limits the candidates and does not
        // order the rows. Being listed also admits the other patient's scan.
        EXPECT_EQ(w.comparison().rowSources(), (std::vector<QString>{QStringLiteral("S1|a"), QStringLiteral("S2|b")}));
        // Applying a grid to a running comparison keeps its scans, as the first test shows. Ending
        // it lets the next call choose its rows afresh.
        w.comparison().endComparison();
        w.comparison().applyComparison(WorkspaceComparison::comparisonPreset, {QStringLiteral("S1")});
        EXPECT_EQ(w.comparison().rowSources(), (std::vector<QString>{QStringLiteral("S1|a"), QString()}));
    }
    {   // Explicit choices win; no choice at all leaves both rows empty.
        Workspace w;
        w.study().browserStudies.set({browserStudy("S1", {mine.acquisition}), browserStudy("S3", {mineEarlier.acquisition})});
        const auto choices = w.comparison().allBrowserSeries();
        // The pair is given as top row, then lower row. Swapping it puts the 2023 scan above the
        // 2024 one, against the automatic order.
        w.comparison().applyComparison(WorkspaceComparison::comparisonPreset, {}, {choices[1], choices[0]});
        EXPECT_EQ(w.comparison().rowSources(), (std::vector<QString>{QStringLiteral("S3|c"), QStringLiteral("S1|a")}));
        Workspace empty;
        empty.comparison().applyComparison(WorkspaceComparison::comparisonPreset);
        EXPECT_TRUE(empty.comparison().comparing());
        EXPECT_EQ(empty.comparison().rowSources(), (std::vector<QString>{QString(), QString()}));
    }
}

TEST(WorkspaceComparison, APlanarOnlyAcquisitionFillsItsRowWithReferenceSeries)
{
    ReferenceSeries anterior;
    anterior.id = QStringLiteral("9.1");
    anterior.frames.resize(3);
    ReferenceSeries posterior;
    posterior.id = QStringLiteral("9.2");
    posterior.frames.resize(2);
    BrowserAcquisition planar;
    planar.id = QStringLiteral("bone");
    planar.references = {anterior, posterior};

    Workspace w;
    w.study().browserStudies.set({browserStudy("S1", {planar})});
    w.comparison().applyComparison(WorkspaceComparison::comparisonPreset);
    // Two series fill four slots by starting over, so slot 2 shows the first series again. Each
    // slot opens at frame 0.
    const char* expected[] = {"9.1", "9.2", "9.1", "9.2"};
    for (int i = 0; i < 4; ++i) {
        const Workspace& s = slot(w, i);
        ASSERT_TRUE(s.referenceSeries()) << i;
        EXPECT_EQ(s.referenceSeries()->id, QString::fromLatin1(expected[i]));
        EXPECT_EQ(s.referenceFrame(), 0);
    }
    EXPECT_FALSE(w.comparison().canSyncComparisonRows());
}

TEST(WorkspaceComparison, SlotsFollowTheirOwnerWeakly)
{
    // The owner's settings are changed before the slot is made, so the checks below show that a
    // new slot takes them over from its owner.
    auto owner = std::make_unique<Workspace>();
    owner->linking().synchronized.set(false);
    owner->tools().tool.set(DrawTool::zoom);
    owner->referenceLines.set(false);
    const auto pet = test::pet();
    // Index 5 is used with no slots 0 to 4 present, so assigned indices may have gaps. Given only
    // a PET, the slot opens on the emission pane.
    const std::shared_ptr<Workspace> slot = owner->makeSlot(5, pet);
    EXPECT_EQ(owner->assignedPanes().at(5), slot);
    EXPECT_EQ(slot->nuclear(), pet);
    EXPECT_FALSE(slot->anatomy());
    EXPECT_EQ(slot->focusedPane(), Pane::emission);
    EXPECT_FALSE(slot->linking().synchronized());
    EXPECT_EQ(slot->tools().tool(), DrawTool::zoom);
    EXPECT_FALSE(slot->referenceLines());

    slot->focus(Pane::fused);
    EXPECT_EQ(owner->activeAssignment(), 5);
    slot->maximizeSlot();
    EXPECT_EQ(owner->maximizedAssignment(), 5);
    // The same call toggles: a second one on the maximized slot restores the grid.
    slot->maximizeSlot();
    EXPECT_FALSE(owner->maximizedAssignment());

    // The local shared pointer keeps the slot alive. There is nothing left to compare afterwards;
    // the two calls must simply return without reaching for the destroyed owner.
    owner.reset();  // the slot outlives its owner: its actions do nothing
    slot->focus(Pane::anatomy);
    slot->maximizeSlot();
}

// ---- Alignment of the rows ------------------------------------------------------

// Two rows of two slots, each row showing one CT.
struct Rows {
    Workspace owner;

    // Sets up the comparison by hand instead of through applyComparison, so a test can pick
    // volumes purely by their extent and frame. Both sources must be non-empty, because a row with
    // an empty source cannot be aligned.
    Rows(const std::shared_ptr<Volume>& current, const std::shared_ptr<Volume>& prior)
    {
        owner.comparison().comparing.set(true);
        owner.comparison().rowSources.set({QStringLiteral("S|current"), QStringLiteral("S|prior")});
        for (int i = 0; i < 4; ++i) {
            const auto slot = owner.makeSlot(i);
            const auto& volume = i < 2 ? current : prior;
            slot->loading().install(volume, nullptr, volume->worldCenter());
            slot->focus(Pane::anatomy);
        }
        // Focusing a slot makes it the owner's active one, so the loop would otherwise leave slot
        // 3, in the prior row, active.
        owner.activeAssignment.set(0);
    }
    Workspace& at(int index) { return *owner.assignedPanes().at(index); }
};

// The fixed 50 slices are spaced to fill the range exactly. From -600 to -100 that is a spacing of
// 10 mm around a center at -350.
std::shared_ptr<Volume> ctAlongZ(float low, float high, const char* frame)
{
    BoxRecipe recipe;
    recipe.frame = QString::fromLatin1(frame);
    recipe.size = {4, 4, 50};
    recipe.spacing = {100, 100, (high - low) / 50};
    recipe.center = {0, 0, (low + high) / 2};
    return box(recipe);
}

TEST(WorkspaceAlignment, AutomaticAlignmentByFrameOrByCoverage)
{
    {
        Rows rows(ctAlongZ(-600, -100, "A"), ctAlongZ(-550, -50, "B"));
        rows.owner.comparison().toggleScanAlignment(false);
        EXPECT_EQ(rows.owner.comparison().scanAlignment(), QStringLiteral("Relative scan coverage"));
        EXPECT_FLOAT_EQ(rows.owner.comparison().scanScale, 1);
        ASSERT_TRUE(rows.owner.comparison().scanOffset());
        // The scale is the prior extent over the current one, 500 / 500 = 1, and the offset then
        // maps the lower end -600 to -550, which is +50. A cursor at -300 in the upper row
        // therefore moves the lower row to -250.
        EXPECT_FLOAT_EQ(*rows.owner.comparison().scanOffset(), 50);
        rows.at(0).setCursor({0, 0, -300}, Pane::anatomy);
        EXPECT_FLOAT_EQ(rows.at(2).sliceLocation().z, -250);
    }
    {
        // The same ranges as above but one frame: equal z already means the same place, so the 50
        // mm difference in coverage must not produce an offset.
        Rows rows(ctAlongZ(-600, -100, "A"), ctAlongZ(-550, -50, "A"));
        rows.owner.comparison().toggleScanAlignment(false);
        EXPECT_EQ(rows.owner.comparison().scanAlignment(), QStringLiteral("DICOM patient Z"));
        EXPECT_EQ(rows.owner.comparison().scanOffset(), 0.0f);
        EXPECT_EQ(rows.owner.comparison().scanScale, 1);
    }
    {   // A flat current extent counts as 0.001 mm.
        BoxRecipe recipe;
        recipe.frame = QStringLiteral("A");
        recipe.size = {4, 4, 1};
        // The single slice is 0.0005 mm thick, below the floor. The scale is therefore 500 / 0.001
        // = 500000 rather than twice that, and an extent of zero could not divide by zero.
        recipe.spacing = {100, 100, 0.0005f};
        Rows rows(box(recipe), ctAlongZ(-550, -50, "B"));
        rows.owner.comparison().toggleScanAlignment(false);
        EXPECT_FLOAT_EQ(rows.owner.comparison().scanScale, 500 / 0.001f);
    }
}

TEST(WorkspaceAlignment, LandmarksTogglingAndEmptyRows)
{
    Rows rows(ctAlongZ(-600, -100, "A"), ctAlongZ(-550, -50, "B"));
    rows.at(0).sliceLocation.set({0, 0, 120});
    rows.at(2).sliceLocation.set({0, 0, 95});
    rows.owner.comparison().toggleScanAlignment(true);
    EXPECT_EQ(rows.owner.comparison().scanAlignment(), QStringLiteral("Matched landmark"));
    // The offset is the prior location minus the current one, 95 - 120 = -25. Coverage would have
    // given +50 for these volumes, so the value shows which method was used.
    EXPECT_EQ(rows.owner.comparison().scanOffset(), -25.0f);
    EXPECT_EQ(rows.owner.comparison().scanScale, 1);

    // Toggling while aligned only drops the offset.
    rows.owner.comparison().toggleScanAlignment(false);
    // The label outlives the offset, so only the offset tells whether the rows are aligned now.
    EXPECT_FALSE(rows.owner.comparison().scanOffset());
    EXPECT_EQ(rows.owner.comparison().scanAlignment(), QStringLiteral("Matched landmark"));

    // With one row empty nothing aligns, and a replaced slot drops the offset.
    rows.owner.comparison().rowSources.set({QStringLiteral("S|current"), QString()});
    rows.owner.comparison().toggleScanAlignment(false);
    EXPECT_FALSE(rows.owner.comparison().scanOffset());
    rows.owner.comparison().scanOffset.set(7.0f);
    // The first argument is the volume the slot showed before. It differs from what slot 2 shows
    // now, so the slot counts as replaced, and the old offset of 7 must go because no new one can
    // be computed.
    rows.owner.comparison().realignScans(test::ct(), 2);
    EXPECT_FALSE(rows.owner.comparison().scanOffset());
}

TEST(WorkspaceAlignment, AReplacedSlotKeepsALandmarkOnlyInItsFrame)
{
    const auto prior = ctAlongZ(-550, -50, "B");
    Rows rows(ctAlongZ(-600, -100, "A"), prior);
    rows.at(0).sliceLocation.set({0, 0, 120});
    rows.at(2).sliceLocation.set({0, 0, 95});
    rows.owner.comparison().toggleScanAlignment(true);

    rows.owner.comparison().realignScans(nullptr, 2);  // nothing was replaced
    rows.owner.comparison().realignScans(prior, 2);    // the same volume
    EXPECT_EQ(rows.owner.comparison().scanOffset(), -25.0f);

    const auto sameFrame = ctAlongZ(-560, -60, "B");
    // The new volume is installed before realignScans is called, since the call compares the
    // previous volume with the one now in the slot.
    rows.at(2).loading().install(sameFrame, nullptr, sameFrame->worldCenter());
    rows.owner.comparison().realignScans(prior, 2);
    // The new scan's coverage is shifted by 10 mm, but a landmark is a position in the frame, and
    // frame B is unchanged, so -25 still holds.
    EXPECT_EQ(rows.owner.comparison().scanOffset(), -25.0f);
    EXPECT_EQ(rows.owner.comparison().scanAlignment(), QStringLiteral("Matched landmark"));

    // Moving from frame B to A makes the landmark meaningless. The upper row is also in A, so
    // automatic alignment settles on patient z with no shift, although slot 3 still shows the
    // first prior in B.
    const auto otherFrame = ctAlongZ(-600, -100, "A");
    rows.at(2).loading().install(otherFrame, nullptr, otherFrame->worldCenter());
    rows.owner.comparison().realignScans(sameFrame, 2);
    EXPECT_EQ(rows.owner.comparison().scanAlignment(), QStringLiteral("DICOM patient Z"));
    EXPECT_EQ(rows.owner.comparison().scanOffset(), 0.0f);
}

TEST(WorkspaceAlignment, LoadingARowOfAnAlignedComparisonAlignsAgain)
{
    const Scan early("early", "20240101", 600, "F1");
    const Scan late("late", "20240301", 540, "F2");
    Workspace w;
    w.study().browserStudies.set({browserStudy("S1", {early.acquisition, late.acquisition})});
    w.comparison().applyComparison(PaneGridPreset{2, 2, false});
    // A label and an offset that automatic alignment would not give here, so that a recomputed
    // result can be told from one left untouched.
    w.comparison().scanAlignment.set(QStringLiteral("Matched landmark"));
    w.comparison().scanOffset.set(40.0f);

    // The same scan again: the alignment is computed anew.
    const auto choices = w.comparison().allBrowserSeries();
    w.comparison().loadComparisonRow(choices[0], 1);
    EXPECT_EQ(w.comparison().scanAlignment(), QStringLiteral("Relative scan coverage"));
    // Both CTs are built with the same geometry, so matching their coverage gives no shift. Unlike
    // realignScans, loading a row does not keep a landmark even when the frame stays the same.
    EXPECT_EQ(w.comparison().scanOffset(), 0.0f);

    // Without a choice the row empties and stays unaligned; out of range
    // or outside a comparison nothing happens.
    w.comparison().loadComparisonRow(std::nullopt, 1);
    EXPECT_EQ(w.comparison().rowSources()[1], QString());
    EXPECT_FALSE(w.comparison().scanOffset());
    ChangeCounter changes(w);
    w.comparison().loadComparisonRow(choices[0], 2);
    w.comparison().endComparison();
    // Ending the comparison may count changes of its own, so the total is noted after it, and the
    // load that follows must add nothing.
    const auto settled = changes.total();
    w.comparison().loadComparisonRow(choices[0], 0);
    EXPECT_EQ(changes.total(), settled);
}

}  // namespace
}  // namespace cardenor
