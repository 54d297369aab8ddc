// Statistics cards (a click, a drag) and deleting the selection with its
// tasks, pending edits and files.
#include <gtest/gtest.h>

#include <QFile>

#include "ToolsTesting.h"
#include "measure/AnnotationKey.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

using test::ReadingStudy;

constexpr Float3 origin{0, 0, 1};

// Each check looks the mark up again by its id, so it sees the state after the last call. A
// missing id throws, which ends the test as a failure instead of comparing against a made-up mark.
const ImageMeasurement& markOf(const Workspace& w, const QString& id)
{
    for (const ImageMeasurement& mark : w.marks().measurements())
        if (mark.id == id) return mark;
    throw std::out_of_range("no such mark");
}

TEST(WorkspaceCards, AClickSelectsOrCollapsesAndADragStoresItsPlaceOnce)
{
    ReadingStudy s;
    const ImageMeasurement first = s.circle(origin, 4);
    const ImageMeasurement second = s.circle(origin + Float3{8, 0, 0}, 3);
    s.w.marks().selectMeasurement(first.id);

    // A toggling click adds the mark and leaves its card as it was.
    s.w.marks().toggleStatisticsBox(second.id, Pane::axial, true);
    // The selection keeps the order of the clicks, first before second.
    EXPECT_EQ(s.w.marks().selectedIDs(), (std::vector<QString>{first.id, second.id}));
    EXPECT_TRUE(markOf(s.w, second.id).collapsedStatisticsPanes.empty());

    // A plain click flips the card in that pane only.
    s.w.marks().toggleStatisticsBox(second.id, Pane::axial, false);
    // The plain click also narrows the selection to the clicked mark, so first is no longer
    // selected.
    EXPECT_EQ(s.w.marks().selectedIDs(), std::vector<QString>{second.id});
    EXPECT_EQ(markOf(s.w, second.id).collapsedStatisticsPanes, std::set<Pane>{Pane::axial});
    // Collapsing is stored per pane. Axial is flipped a second time and opens again, while coronal
    // has been flipped once and stays collapsed.
    s.w.marks().toggleStatisticsBox(second.id, Pane::coronal, false);
    s.w.marks().toggleStatisticsBox(second.id, Pane::axial, false);
    EXPECT_EQ(markOf(s.w, second.id).collapsedStatisticsPanes, std::set<Pane>{Pane::coronal});

    // Dragged past the right edge: x = 1, written to the card file.
    s.w.marks().moveStatisticsBox(first.id, Pane::axial, {900, 100}, {400, 400});
    EXPECT_EQ(markOf(s.w, first.id).statisticsBoxAnchors.at(Pane::axial), (Point{1, 0.25}));
    const QString boxes = s.file(first.id, *s.pet, "boxes");
    const StudyAnnotations::Boxes saved = s.store().loadBoxes(first.id, *s.pet);
    // Saved positions are keyed by layout and pane together, here MPR and Axial.
    ASSERT_TRUE(saved.contains(QStringLiteral("MPR/Axial")));
    EXPECT_EQ(saved.at(QStringLiteral("MPR/Axial")).center, (Point{1.0, 0.25}));

    // The same drag again, and a pane without size, write nothing.
    ASSERT_TRUE(QFile::remove(boxes));
    // 700 / 400 = 1.75 is held to 1 as well, so the anchor equals the stored one and there is
    // nothing to save.
    s.w.marks().moveStatisticsBox(first.id, Pane::axial, {700, 100}, {400, 400});
    // A pane width of 0 leaves no fraction to compute, so the drag is ignored and the old anchor
    // stays.
    s.w.marks().moveStatisticsBox(first.id, Pane::axial, {10, 10}, {0, 400});
    // Pending writes must finish before the file is looked for, or a late one would go unnoticed.
    s.store().finishWrites();
    EXPECT_FALSE(QFile::exists(boxes));
    EXPECT_EQ(markOf(s.w, first.id).statisticsBoxAnchors.at(Pane::axial), (Point{1, 0.25}));
    EXPECT_TRUE(s.reports.empty());
}

TEST(WorkspaceDeletion, ASelectedSphereIsDeletedAlone)
{
    ReadingStudy s;
    const ImageMeasurement circle = s.circle(origin, 4);
    s.w.marks().setReferenceSphere(ReferenceOrgan::blood, s.pet, origin + Float3{6, 6, 0}, std::nullopt, true);
    const QString key = annotationKey(*s.pet);
    // Spheres are kept per volume, by its annotation key, and within that per organ. The copy
    // taken here still gives the id for the file check after the deletion.
    const ImageMeasurement sphere = s.w.marks().patientNotes->references().at(key).at(ReferenceOrgan::blood);
    s.w.marks().selectMeasurement(circle.id);
    // The circle was selected first and the sphere is now set as the selected reference.
    // deleteSelection must take the sphere and leave the circle with its file.
    s.w.marks().patientNotes->selectedReference.set(
        PatientNotes::SelectedReference{sphere.id, ReferenceOrgan::blood, s.pet});

    s.w.marks().deleteSelection();
    // The volume's entry may disappear with its last sphere or stay behind without this organ, and
    // both are accepted. Testing contains first also keeps at() from throwing on a missing key.
    EXPECT_FALSE(s.w.marks().patientNotes->references().contains(key) &&
                 s.w.marks().patientNotes->references().at(key).contains(ReferenceOrgan::blood));
    EXPECT_FALSE(QFile::exists(s.file(sphere.id, *s.pet, "ref")));
    ASSERT_EQ(s.w.marks().measurements().size(), 1u);
    EXPECT_TRUE(QFile::exists(s.file(circle.id, *s.pet, "mark")));
}

TEST(WorkspaceDeletion, AMarkGoesWithItsTaskItsPendingEditAndItsFiles)
{
    ReadingStudy s;
    const ImageMeasurement circle = s.circle(origin, 4);
    // The drag gives the mark a boxes file next to its mark file, so the deletion has both kinds
    // to remove.
    s.w.marks().moveStatisticsBox(circle.id, Pane::axial, {100, 100}, {400, 400});
    ASSERT_TRUE(s.w.marks().statisticsTasks.contains(circle.id));
    // The token is copied out because its map entry goes with the mark. The copy still reports the
    // cancellation afterwards.
    const CancellationToken task = s.w.marks().statisticsTasks.at(circle.id);
    s.w.marks().requestedAdjustments.modify([&](auto& requests) { requests[circle.id] = SegmentationAdjustment(); });
    s.w.marks().adjustmentErrors.modify([&](auto& errors) { errors[circle.id] = QStringLiteral("failed"); });

    // The test makes no select call of its own, so the mark must already be the selection at this
    // point.
    s.w.marks().deleteSelection();
    EXPECT_TRUE(s.w.marks().measurements().empty());
    EXPECT_TRUE(s.w.marks().selectedIDs().empty());
    EXPECT_TRUE(task.isCancelled());
    EXPECT_FALSE(s.w.marks().statisticsTasks.contains(circle.id));
    EXPECT_FALSE(s.w.marks().requestedAdjustments().contains(circle.id));
    EXPECT_FALSE(s.w.marks().adjustmentErrors().contains(circle.id));
    EXPECT_FALSE(QFile::exists(s.file(circle.id, *s.pet, "mark")));
    EXPECT_FALSE(QFile::exists(s.file(circle.id, *s.pet, "boxes")));
    // Work still under way gets its chance to finish here, and a late statistics result must not
    // bring the mark back.
    s.settle();
    EXPECT_TRUE(s.w.marks().measurements().empty());
}

TEST(WorkspaceDeletion, SelectionsOfTwoSlotsAreDeletedWithTheirFiles)
{
    ReadingStudy s;
    const auto left = s.w.makeSlot(0, s.pet);
    const auto right = s.w.makeSlot(1, s.pet);
    const ImageMeasurement a = s.circle(origin, 4, left.get());
    const ImageMeasurement b = s.circle(origin + Float3{8, 0, 0}, 3, right.get());
    const ImageMeasurement kept = s.circle(origin + Float3{-8, 0, 0}, 3, right.get());
    left->marks().selectMeasurement(a.id);
    // The true extends the selection instead of replacing it, so the mark selected in the left
    // slot stays selected.
    right->marks().selectMeasurement(b.id, true);
    // The inspected mark is recorded on the root workspace, not on the slot that holds the mark.
    s.w.marks().inspectedID.set(a.id);

    // The command is given to the right slot but has to reach the left one as well, and it must
    // clear the inspected id on the root because that mark is now gone.
    right->marks().deleteSelection();
    EXPECT_TRUE(left->marks().measurements().empty());
    ASSERT_EQ(right->marks().measurements().size(), 1u);
    EXPECT_EQ(right->marks().measurements()[0].id, kept.id);
    EXPECT_FALSE(QFile::exists(s.file(a.id, *s.pet, "mark")));
    EXPECT_FALSE(QFile::exists(s.file(b.id, *s.pet, "mark")));
    EXPECT_TRUE(QFile::exists(s.file(kept.id, *s.pet, "mark")));
    EXPECT_FALSE(s.w.marks().inspectedID());
}

// A deletion is only done when the files are gone, or the mark comes back
// with the study.
TEST(WorkspaceDeletion, AMarkOfAVolumeNoLongerShownLosesItsFilesToo)
{
    ReadingStudy s;
    const ImageMeasurement circle = s.circle(origin, 4);
    const QString file = s.file(circle.id, *s.pet, "mark");
    ASSERT_TRUE(QFile::exists(file));

    // Another PET shown; the window still holds the first.
    const auto other = test::readingVolume("PT", 2);
    s.w.volumes.set({s.ct, s.pet, other});
    s.w.loading().install(s.ct, other, {0, 0, 1});
    // The circle is put back into the list by hand after the other PET was installed, so the list
    // holds a mark whose source is not the volume on display.
    s.w.marks().replaceMeasurements({circle});
    s.w.marks().selectMeasurement(circle.id);
    s.w.marks().deleteSelection();
    EXPECT_TRUE(s.w.marks().measurements().empty());
    // The files belong to the mark's own source volume, so they are looked for under the first PET
    // and not under the one shown.
    EXPECT_FALSE(QFile::exists(s.file(circle.id, *s.pet, "mark")));
    EXPECT_TRUE(s.reports.empty());

    // With the volume gone from the window too, the reader is told.
    const ImageMeasurement orphan = s.circle(origin, 4);  // on the other PET
    // This guards the setup: the rest has a meaning only if the orphan really belongs to the PET
    // that is about to be taken away.
    ASSERT_EQ(orphan.emissionSourceID, other->id());
    s.w.volumes.set({s.ct, s.pet});
    s.w.loading().install(s.ct, s.pet, {0, 0, 1});
    s.w.marks().replaceMeasurements({orphan});
    s.w.marks().selectMeasurement(orphan.id);
    s.w.marks().deleteSelection();
    s.store().finishWrites();
    // Exactly one report is expected, and it names the mark by its label so that the reader can
    // tell which one is meant.
    ASSERT_EQ(s.reports.size(), 1u);
    EXPECT_TRUE(s.reports[0].startsWith(QStringLiteral("Study annotations: ")));
    EXPECT_TRUE(s.reports[0].contains(orphan.label())) << s.reports[0].toStdString();
}

}  // namespace
}  // namespace cardenor
