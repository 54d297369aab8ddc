// Select-all and the region clipboard: what is copied, when a paste is
// refused, and where pasted marks land.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "ToolsTesting.h"

namespace cardenor {
namespace {

using test::ReadingStudy;

constexpr Float3 origin{0, 0, 1};

// Pasted points come out of float arithmetic, so they are compared by distance and not for exact
// equality.
bool near(Float3 a, Float3 b, float tolerance = 1e-3f) { return length(a - b) <= tolerance; }

// New marks are appended, so after a paste the last ones are the pasted ones. The result is a copy
// that later pastes do not change. The count must not exceed the number of marks, or the range
// would start before the list.
std::vector<ImageMeasurement> lastMarks(const Workspace& w, std::size_t count)
{
    const auto& marks = w.marks().measurements();
    return {marks.end() - std::ptrdiff_t(count), marks.end()};
}

// Two circles of the PET, 8 mm apart, selected and copied.
std::pair<ImageMeasurement, ImageMeasurement> copiedPair(ReadingStudy& s)
{
    const ImageMeasurement first = s.circle(origin, 4);
    const ImageMeasurement second = s.circle(origin + Float3{8, 0, 0}, 3);
    s.w.marks().selectMeasurement(first.id);
    s.w.marks().selectMeasurement(second.id, true);
    s.w.marks().copySelectedRegions();
    return {first, second};
}

TEST(WorkspaceClipboard, SelectAllInTheMIPTakesItsMarksAndTheEmissionEntriesButNoSphere)
{
    ReadingStudy s;
    const ImageMeasurement own = s.circle(origin, 4);
    const auto slot = s.w.makeSlot(0, s.pet);
    const ImageMeasurement inSlot = s.circle(origin + Float3{-8, 0, 0}, 3, slot.get());
    s.w.marks().setReferenceSphere(ReferenceOrgan::blood, s.pet, origin + Float3{6, 6, 0}, std::nullopt, false);

    s.w.marks().selectAll(Pane::mip);
    // Each workspace keeps its own marks selected: the command runs on the root, yet the slot's
    // mark appears in the slot's selection and not in the root's.
    EXPECT_EQ(s.w.marks().selectedIDs(), std::vector<QString>{own.id});
    EXPECT_EQ(slot->marks().selectedIDs(), std::vector<QString>{inSlot.id});
    EXPECT_FALSE(s.w.marks().patientNotes->selectedReference());
    EXPECT_TRUE(s.w.marks().hasSelection());

    // A sphere alone is no region to copy; the previous copy stays.
    s.w.marks().selectMeasurement(std::nullopt);
    s.w.marks().patientNotes->selectedReference.set(PatientNotes::SelectedReference{
        s.w.marks().patientNotes->references().begin()->second.at(ReferenceOrgan::blood).id, ReferenceOrgan::blood,
        s.pet});
    // A sphere counts as a selection, which is enough for deleting, but copying needs at least one
    // mark.
    EXPECT_TRUE(s.w.marks().hasSelection());
    EXPECT_FALSE(s.w.marks().copySelectedRegions());
    EXPECT_TRUE(s.w.marks().copiedRegions.empty());
    EXPECT_EQ(s.pasteboard->lastFormat, QString());
}

TEST(WorkspaceClipboard, APasteAfterAnotherApplicationsCopyIsRefused)
{
    ReadingStudy s;
    const auto [first, second] = copiedPair(s);
    ASSERT_EQ(s.w.marks().copiedRegions.size(), 2u);
    EXPECT_EQ(s.pasteboard->lastFormat, QStringLiteral("local.nerith.viewer.region"));
    // The clipboard carries no more than the ids in upper case, one per line. The marks themselves
    // wait in copiedRegions.
    EXPECT_EQ(s.pasteboard->lastPayload, (first.id.toUpper() + u'\n' + second.id.toUpper()).toUtf8());
    EXPECT_TRUE(s.w.marks().canPasteRegions(Pane::axial));

    // The two copied marks are still held after this, so the refusal has to come from the
    // clipboard having changed and not from an empty list.
    s.pasteboard->otherApplicationCopies();
    EXPECT_FALSE(s.w.marks().canPasteRegions(Pane::axial));
    EXPECT_FALSE(s.w.marks().pasteRegions(Pane::axial));
    EXPECT_EQ(s.w.marks().copiedRegions.size(), 2u);
    EXPECT_EQ(s.w.marks().measurements().size(), 2u);

    // A clipboard that does not take the copy keeps the previous one.
    s.pasteboard->refuses = true;
    // One mark is selected now. Had the refused copy taken effect, copiedRegions would hold one
    // mark instead of two.
    s.w.marks().selectMeasurement(first.id);
    EXPECT_FALSE(s.w.marks().copySelectedRegions());
    EXPECT_EQ(s.w.marks().copiedRegions.size(), 2u);
}

TEST(WorkspaceClipboard, PastedMarksLandOnTheSliceOrStayInAProjection)
{
    ReadingStudy s;
    const auto [first, second] = copiedPair(s);
    ASSERT_EQ(s.w.marks().copiedRegions.size(), 2u);

    // Without a point: along the normal onto the current slice; new
    // numbers and labels, and the only selection.
    s.w.setLocation({0, 0, 5}, Pane::axial);
    ASSERT_TRUE(s.w.marks().pasteRegions(Pane::axial));
    std::vector<ImageMeasurement> pasted = lastMarks(s.w, 2);
    EXPECT_TRUE(near(pasted[0].a, first.a + Float3{0, 0, 4}));
    EXPECT_TRUE(near(pasted[1].a, second.a + Float3{0, 0, 4}));
    // Numbering continues after the two originals, which hold 1 and 2.
    EXPECT_EQ(pasted[0].number, 3);
    EXPECT_EQ(pasted[1].number, 4);
    EXPECT_EQ(pasted[0].label(), QStringLiteral("ROI3"));
    EXPECT_EQ(pasted[1].label(), QStringLiteral("ROI4"));
    EXPECT_NE(pasted[0].id, first.id);
    EXPECT_EQ(s.w.marks().selectedIDs(), (std::vector<QString>{pasted[0].id, pasted[1].id}));
    EXPECT_EQ(pasted[0].emissionSourceID, s.pet->id());

    // In a projection pane they stay where they were.
    ASSERT_TRUE(s.w.marks().pasteRegions(Pane::mip));
    pasted = lastMarks(s.w, 2);
    EXPECT_TRUE(near(pasted[0].a, first.a));
    EXPECT_TRUE(near(pasted[1].a, second.a));

    // At a clicked point of the coronal pane: the group keeps its offset,
    // turned into that plane.
    const Float3 click{-4, 2, -3};
    ASSERT_TRUE(s.w.marks().pasteRegions(Pane::coronal, click));
    pasted = lastMarks(s.w, 2);
    const Float3 normal = s.view(Pane::coronal).normal;
    // The first copied mark lands exactly on the click and the others follow relative to it.
    EXPECT_TRUE(near(pasted[0].a, click));
    // The offset of 8 mm runs along x, a direction that lies in the axial and the coronal plane
    // alike, so turning the group leaves it unchanged.
    EXPECT_TRUE(near(pasted[1].a - pasted[0].a, Float3{8, 0, 0}));
    EXPECT_TRUE(near(pasted[0].normal, normal));
    // b must lie in the coronal plane too. A mark that had merely been moved would pass the checks
    // on a and still be tilted out of the plane. The distance from a to b stays 4, so the size
    // survives the turn.
    EXPECT_NEAR(std::fabs(dot(pasted[0].b - pasted[0].a, normal)), 0, 1e-3);
    EXPECT_NEAR(length(pasted[0].b - pasted[0].a), 4, 1e-3);
}

TEST(WorkspaceClipboard, ALesionAndAPETRegionFindTheirVolumes)
{
    ReadingStudy s;
    const auto mask = test::lesionOf(s.pet, {{10, 10, 5}, {11, 10, 5}, {10, 11, 5}});
    s.w.marks().commitMeasurement(test::segmentMark(mask, 1));
    const ImageMeasurement lesion = s.w.marks().measurements().back();
    // The copy follows the commit without a select call, so a committed mark has to become the
    // selection by itself.
    ASSERT_TRUE(s.w.marks().copySelectedRegions());

    // A pasted lesion carries a moved mask of its own, a and b at its seed.
    const Float3 offset{4, -2, 0};
    // The click is the old mask centre plus the offset, which makes the whole lesion move by
    // exactly that offset, its seed included.
    ASSERT_TRUE(s.w.marks().pasteRegions(Pane::axial, mask->center + offset));
    const ImageMeasurement copy = s.w.marks().measurements().back();
    ASSERT_TRUE(copy.segmentation);
    // This compares addresses. The pasted lesion must not share its mask with the original, since
    // both can then be changed or deleted on their own.
    EXPECT_NE(copy.segmentation, mask);
    EXPECT_EQ(copy.segmentation->cells.size(), 3u);
    EXPECT_TRUE(near(copy.segmentation->seed, mask->seed + offset));
    EXPECT_EQ(copy.a, copy.segmentation->seed);
    EXPECT_EQ(copy.b, copy.segmentation->seed);
    EXPECT_EQ(copy.label(), QStringLiteral("SEG2"));

    // A PET circle pasted into the CT pane of the same frame of reference
    // still measures the PET.
    s.circle(origin, 4);
    // The statistics must be in before the circle is copied, because their maximum is the
    // reference value for the pasted mark at the end.
    s.settle();
    const ImageMeasurement circle = s.w.marks().measurements().back();
    ASSERT_TRUE(circle.stats.distribution);
    s.w.marks().selectMeasurement(circle.id);
    ASSERT_TRUE(s.w.marks().copySelectedRegions());
    ASSERT_TRUE(s.w.marks().pasteRegions(Pane::anatomy));
    const ImageMeasurement onCT = s.w.marks().measurements().back();
    // The pane pasted into does not decide what is measured: the target stays the PET, and no CT
    // source is recorded.
    EXPECT_EQ(onCT.targetVolume, s.pet);
    EXPECT_EQ(onCT.emissionSourceID, s.pet->id());
    EXPECT_FALSE(onCT.ctSourceID);
    s.settle();
    ASSERT_TRUE(s.w.marks().measurements().back().stats.distribution);
    // The slice has not moved since the circle was drawn, so the pasted mark covers the same place
    // in the PET and must read the same maximum.
    EXPECT_EQ(s.w.marks().measurements().back().stats.distribution->maximum, circle.stats.distribution->maximum);
}

TEST(WorkspaceClipboard, TheSystemClipboardHoldsOnlyOurFormatAndNoticesOtherCopies)
{
    const std::shared_ptr<RegionPasteboard> pasteboard = RegionPasteboard::system();
    ASSERT_TRUE(pasteboard);
    ASSERT_TRUE(pasteboard->write(RegionPasteboard::regionFormat, "A\nB"));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    // The list must match exactly. An additional plain text format would let other programs paste
    // the bare ids.
    EXPECT_EQ(data->formats(), QStringList{RegionPasteboard::regionFormat});
    EXPECT_EQ(data->data(RegionPasteboard::regionFormat), QByteArray("A\nB"));
    const std::int64_t version = pasteboard->changeCount();
    // Asking twice must give the same number, since merely reading the count is no change.
    // Otherwise each paste check would refuse our own copy.
    EXPECT_EQ(pasteboard->changeCount(), version);

    QGuiApplication::clipboard()->setText(QStringLiteral("another application"));
    // The test asks for a different number and not for a larger one, so callers should compare for
    // equality.
    EXPECT_NE(pasteboard->changeCount(), version);
}

}  // namespace
}  // namespace cardenor
