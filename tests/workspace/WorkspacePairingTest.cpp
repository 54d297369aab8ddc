// Volume order, fusion pairing, the per-study reset and the orderings.
#include <gtest/gtest.h>

#include <algorithm>

#include "WorkspaceTesting.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

using test::BoxRecipe;

// Builds a volume that differs just in the properties the order looks at. The height is fixed at
// 1, so width * depth is the full sample count, for example 3 * 2 = 6 for the wider PT, and the
// buffer matches the declared size.
std::shared_ptr<Volume> ordered(const char* modality, int depth, std::set<QString> corrections, int width = 2)
{
    Volume::Parameters p;
    p.modality = QString::fromLatin1(modality);
    p.size = {width, 1, depth};
    p.spacing = {1, 1, 1};
    p.petCorrections = std::move(corrections);
    p.voxels.assign(std::size_t(width * depth), 0.0f);
    return Volume::make(std::move(p));
}

// volumeOrder compares slice count first, so a PT of 3 slices precedes a CT of 2 although CT sorts
// earlier as text. At equal depth and modality, ATTN outranks SCAT, both together outrank ATTN
// alone, and no correction comes last.
TEST(WorkspacePairing, VolumeOrder)
{
    // Each list is already in order; a stable sort of its reverse restores it.
    const std::vector<std::vector<std::shared_ptr<Volume>>> cases{
        {ordered("PT", 3, {}), ordered("CT", 2, {})},                        // more slices first
        {ordered("CT", 2, {}), ordered("MR", 2, {}), ordered("PT", 2, {})},  // then modality text
        {ordered("PT", 2, {"ATTN"}), ordered("PT", 2, {"SCAT"}), ordered("PT", 2, {})},
        {ordered("PT", 2, {"ATTN", "SCAT"}), ordered("PT", 2, {"ATTN"})},
        {ordered("PT", 2, {}, 3), ordered("PT", 2, {}, 2)},                  // then more samples
        {ordered("NM", 2, {}), ordered("CT", 1, {})},                        // one slice ranks last
    };
    // Reversing first gives the test its force: a stable sort leaves equal elements as they are,
    // so a pair the comparator failed to tell apart would stay reversed and the comparison of
    // pointers would fail.
    for (const auto& expected : cases) {
        auto volumes = expected;
        std::reverse(volumes.begin(), volumes.end());
        std::stable_sort(volumes.begin(), volumes.end(),
                         [](const auto& a, const auto& b) { return Workspace::volumeOrder(*a, *b); });
        EXPECT_EQ(volumes, expected);
    }
    // Two distinct volumes with equal properties must give false both ways. std::stable_sort
    // requires a strict weak ordering, and returning true for equals would break that.
    const auto a = ordered("PT", 2, {"ATTN"});
    const auto b = ordered("PT", 2, {"ATTN"});
    EXPECT_FALSE(Workspace::volumeOrder(*a, *b));
    EXPECT_FALSE(Workspace::volumeOrder(*b, *a));
}

// pairVolume is called once per volume and fills the anatomy or the nuclear side, in either order.
// The notice and the location are settled again as the second side arrives.
TEST(WorkspacePairing, NoticesAndLocation)
{
    const QString frameNotice =
        QStringLiteral("Manual overlay uses stored coordinates. A shared frame of reference is unverified.");
    const QString overlapNotice = QStringLiteral("The selected volumes do not overlap.");

    {   // An emission volume alone: no notice, shown at its centre.
        Workspace w;
        BoxRecipe recipe;
        recipe.modality = QStringLiteral("PT");
        recipe.center = {10, 20, 30};
        const auto pet = test::box(recipe);
        // With one side filled there is nothing to compare, so neither the frame nor the overlap
        // can raise a notice.
        w.loading().pairVolume(pet);
        EXPECT_EQ(w.nuclear(), pet);
        EXPECT_TRUE(w.loading().pairingNotice().isEmpty());
        EXPECT_EQ(w.sliceLocation(), (Float3{10, 20, 30}));
    }
    {   // Empty frames never count as shared; a cursor inside both stays.
        Workspace w;
        BoxRecipe recipe;
        recipe.frame = QString();
        // CT and PET come from the same recipe apart from the modality, so their boxes coincide
        // and the frame notice stands alone, without the overlap one.
        const auto ct = test::box(recipe);
        recipe.modality = QStringLiteral("PT");
        const auto pet = test::box(recipe);
        w.loading().pairVolume(ct);
        // Both values are set between the two pairings, so it is the second call that has to keep
        // the location and empty clearedFusion.
        w.sliceLocation.set({50, 60, 70});
        w.clearedFusion.set({Pane::fused});
        w.loading().pairVolume(pet);
        EXPECT_EQ(w.anatomy(), ct);
        EXPECT_EQ(w.nuclear(), pet);
        EXPECT_EQ(w.loading().pairingNotice(), frameNotice);
        EXPECT_EQ(w.sliceLocation(), (Float3{50, 60, 70}));
        EXPECT_TRUE(w.clearedFusion().empty());
    }
    {   // Apart in space and frame: both notices, at the anatomy's centre.
        Workspace w;
        const auto ct = test::ct();
        BoxRecipe recipe;
        recipe.modality = QStringLiteral("PT");
        recipe.frame = QStringLiteral("1.2.3.10");
        // A shift of 5000 along x puts the PET clear of the CT, so the current location cannot lie
        // inside both volumes.
        recipe.center = {5000, 0, 0};
        const auto pet = test::box(recipe);
        // The PET goes in first, which alone would put the location at its own centre. Pairing the
        // CT must then move it to the CT's centre, and the frame notice precedes the overlap
        // notice.
        w.loading().pairVolume(pet);
        w.loading().pairVolume(ct);
        EXPECT_EQ(w.loading().pairingNotice(), frameNotice + u' ' + overlapNotice);
        EXPECT_EQ(w.sliceLocation(), ct->worldCenter());
    }
}

// resetMeasurementState has to return a slot's marks, selection, running work, messages and
// numbering to their starting values, while touching the owner's inspected mark just when it is
// one of the slot's.
TEST(WorkspacePairing, TheResetDropsTheStudysMeasuringState)
{
    Workspace window;
    const auto slot = window.makeSlot(0);
    ImageMeasurement own;
    ImageMeasurement other;
    slot->marks().replaceMeasurements({own});
    slot->marks().selectedIDs.set({own.id});
    slot->marks().nextMeasurementNumber = 7;
    // The maps receive copies of these tokens, and the copies share their cancelled state. That
    // lets the test see the cancellation after the entries are gone. The reset has to cancel as
    // well as erase, since erasing alone would leave the work running.
    const CancellationToken statistics;
    const CancellationToken adjustment;
    slot->marks().statisticsTasks.insert_or_assign(own.id, statistics);
    slot->marks().adjustmentWorkers.insert_or_assign(own.id, adjustment);
    slot->marks().adjustmentErrors.set({{own.id, QStringLiteral("failed")}});
    slot->marks().segmentationStatus.set(QStringLiteral("Segmenting"));

    // The owner inspects a mark of another slot: that stays.
    window.marks().inspectedID.set(other.id);
    slot->marks().resetMeasurementState();
    EXPECT_EQ(window.marks().inspectedID(), other.id);
    EXPECT_TRUE(statistics.isCancelled());
    EXPECT_TRUE(adjustment.isCancelled());
    EXPECT_TRUE(slot->marks().statisticsTasks.empty());
    EXPECT_TRUE(slot->marks().adjustmentWorkers.empty());
    EXPECT_TRUE(slot->marks().adjustmentErrors().empty());
    EXPECT_TRUE(slot->marks().segmentationStatus().isEmpty());
    EXPECT_TRUE(slot->marks().measurements().empty());
    EXPECT_TRUE(slot->marks().selectedIDs().empty());
    EXPECT_EQ(slot->marks().nextMeasurementNumber, 1);

    // The next mark is numbered 1; an inspected mark of the slot is let go.
    ImageMeasurement next;
    // The number is taken from the counter, but the counter moves on to 2 only with the commit.
    next.number = slot->marks().nextMeasurementNumber;
    slot->marks().commitMeasurement(next);
    EXPECT_EQ(slot->marks().measurements().front().number, 1);
    EXPECT_EQ(slot->marks().nextMeasurementNumber, 2);
    // This time the id belongs to a mark of the slot, so the same call clears it. The comparison
    // depends on the slot's marks still being known when it is made.
    window.marks().inspectedID.set(next.id);
    slot->marks().resetMeasurementState();
    EXPECT_FALSE(window.marks().inspectedID());
}

// Marks are ordered by number, then by id. The two marks numbered 2 enter as B before A, so the
// stable sort alone would leave B first; the id comparison puts A at index 1.
TEST(WorkspaceOrderings, MeasurementsAndScans)
{
    std::vector<ImageMeasurement> marks(4);
    marks[0].number = 3;
    marks[1].number = 1;
    marks[2].number = 2;
    marks[2].id = QStringLiteral("B0000000-0000-4000-8000-000000000000");
    marks[3].number = 2;
    marks[3].id = QStringLiteral("A0000000-0000-4000-8000-000000000000");
    std::stable_sort(marks.begin(), marks.end(), WorkspaceMarks::measurementOrder);
    EXPECT_EQ(marks[0].number, 1);
    EXPECT_EQ(marks[1].id, QStringLiteral("A0000000-0000-4000-8000-000000000000"));
    EXPECT_EQ(marks[2].number, 2);
    EXPECT_EQ(marks[3].number, 3);

    const auto scan = [](const char* day, std::optional<int> minute, const char* id) {
        WorkspaceComparison::ScanChoice choice;
        choice.acquisition.info.day = QString::fromLatin1(day);
        choice.acquisition.info.minute = minute;
        choice.acquisition.id = QString::fromLatin1(id);
        return choice;
    };
    std::vector<WorkspaceComparison::ScanChoice> scans{scan("20230101", 600, "old"), scan("20240101", std::nullopt, "none"),
                                             scan("20240101", 30, "minute"), scan("20240101", std::nullopt, "none2")};
    // Later days come first, and within a day a known minute precedes an unknown one. "minute"
    // therefore passes "none", while "none" and "none2" tie and keep their input order. "old" has
    // a minute of 600 but still ends last, because the day decides first.
    std::stable_sort(scans.begin(), scans.end(), WorkspaceComparison::scanOrder);
    std::vector<QString> ids;
    for (const auto& s : scans) ids.push_back(s.acquisition.id);
    EXPECT_EQ(ids, (std::vector<QString>{"minute", "none", "none2", "old"}));
}

}  // namespace
}  // namespace cardenor
