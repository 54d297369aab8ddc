// The tool and its hand-down to grid slots, "Cancel Tool", the segmentation
// tool's choice of pane and mode, and the owner queries.
#include <gtest/gtest.h>

#include "WorkspaceTesting.h"
#include "segmentation/LesionMask.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceLoading.h"
#include "workspace/WorkspaceTools.h"

namespace cardenor {
namespace {

using test::box;
using test::BoxRecipe;

MeasurementDrag dragOf(DrawTool tool)
{
    MeasurementDrag drag;
    drag.mark.tool = tool;
    return drag;
}

TEST(WorkspaceTool, AnUnchangedToolKeepsTheDragButIsStillHandedToEverySlot)
{
    Workspace w;
    w.tools().tool.set(DrawTool::roi);
    const auto first = w.makeSlot(4);
    const auto second = w.makeSlot(5);
    EXPECT_EQ(first->tools().tool(), DrawTool::roi);

    w.marks().measurementDrag.set(dragOf(DrawTool::roi));
    first->tools().tool.set(DrawTool::measure);
    first->marks().measurementDrag.set(dragOf(DrawTool::measure));
    second->marks().measurementDrag.set(dragOf(DrawTool::roi));

    // The same tool again: the window's drag stays; the first slot, whose
    // tool it was not, takes it and its own observer ends its drag.
    w.tools().tool.set(DrawTool::roi);
    EXPECT_TRUE(w.marks().measurementDrag());
    EXPECT_EQ(first->tools().tool(), DrawTool::roi);
    EXPECT_FALSE(first->marks().measurementDrag());
    EXPECT_TRUE(second->marks().measurementDrag());

    // Another tool ends every drag.
    w.tools().tool.set(DrawTool::measure);
    EXPECT_FALSE(w.marks().measurementDrag());
    EXPECT_FALSE(second->marks().measurementDrag());
    EXPECT_EQ(second->tools().tool(), DrawTool::measure);
}

TEST(WorkspaceTool, ChangingTheToolLeavesSculptModeOfAVRTWorkspace)
{
    Workspace w;
    w.isVRT.set(true);
    w.vrt().sculpt().sculpting.set(true);
    w.vrt().sculpt().cutPreview.set(VRTCutPreview::after);
    w.tools().tool.set(DrawTool::cursor);
    EXPECT_TRUE(w.vrt().sculpt().sculpting());  // the same tool
    w.tools().tool.set(DrawTool::pan);
    EXPECT_FALSE(w.vrt().sculpt().sculpting());
    EXPECT_EQ(w.vrt().sculpt().cutPreview(), VRTCutPreview::highlight);
}

TEST(WorkspaceTool, CancelToolAbandonsADragElseResetsTheWholeGrid)
{
    Workspace w;
    const auto slot = w.makeSlot(4);
    w.activeAssignment.set(4);
    w.tools().tool.set(DrawTool::segment);
    slot->marks().selectedIDs.set({QStringLiteral("A")});

    // During the active slot's drag: only the gesture is abandoned.
    slot->marks().measurementDrag.set(dragOf(DrawTool::segment));
    std::int64_t gesture = slot->tools().toolCancellation;
    w.tools().cancelTool();
    EXPECT_FALSE(slot->marks().measurementDrag());
    EXPECT_EQ(slot->tools().toolCancellation, gesture + 1);  // the running gesture ends without effect
    EXPECT_EQ(slot->tools().tool(), DrawTool::segment);
    EXPECT_EQ(slot->marks().selectedIDs(), std::vector<QString>{QStringLiteral("A")});

    // Without a drag: the selection, the jobs and the tool of the whole grid.
    const CancellationToken own, theirs;
    w.marks().segmentationJobs.insert_or_assign(QStringLiteral("J1"), own);
    slot->marks().segmentationJobs.insert_or_assign(QStringLiteral("J2"), theirs);
    w.marks().segmentationStatus.set(QStringLiteral("Growing contour\u2026"));
    gesture = w.tools().toolCancellation;

    w.tools().cancelTool();
    EXPECT_TRUE(slot->marks().selectedIDs().empty());
    EXPECT_TRUE(own.isCancelled());
    EXPECT_TRUE(theirs.isCancelled());
    EXPECT_TRUE(w.marks().segmentationJobs.empty());
    EXPECT_TRUE(slot->marks().segmentationJobs.empty());
    EXPECT_TRUE(w.marks().segmentationStatus().isEmpty());
    EXPECT_EQ(w.tools().toolCancellation, gesture + 1);
    EXPECT_EQ(w.tools().tool(), DrawTool::cursor);
    EXPECT_EQ(slot->tools().tool(), DrawTool::cursor);
}

// A PET/CT in the clinical grid: "CT Only", "PET Only", "Fused PET/CT", "3D MIP".
struct PetCT {
    Workspace w;
    std::shared_ptr<Volume> ct = test::ct();
    std::shared_ptr<Volume> pet = test::pet();
    PetCT() { w.loading().install(ct, pet, {0, 0, 0}); }
};

TEST(WorkspaceSegmentationTool, TheFocusLeavesTheMIPForAPaneThatSegmentsItsVolume)
{
    PetCT s;
    s.w.focus(Pane::mip);
    s.w.marks().selectSegmentationTool();
    EXPECT_EQ(s.w.focusedPane(), Pane::emission);
    EXPECT_EQ(s.w.marks().segmentationSettings().mode, SegmentationMode::uptake);
    EXPECT_EQ(s.w.tools().tool(), DrawTool::segment);
}

TEST(WorkspaceSegmentationTool, TheModeFitsTheFocusedPane)
{
    PetCT s;
    const auto choose = [&](Pane pane, SegmentationMode mode) {
        s.w.focus(pane);
        s.w.marks().segmentationSettings.modify([&](SegmentationSettings& settings) { settings.mode = mode; });
        s.w.marks().selectSegmentationTool();
        return s.w.marks().segmentationSettings().mode;
    };
    EXPECT_EQ(choose(Pane::anatomy, SegmentationMode::uptake), SegmentationMode::lesion);
    EXPECT_EQ(choose(Pane::emission, SegmentationMode::node), SegmentationMode::uptake);
    EXPECT_EQ(choose(Pane::fused, SegmentationMode::lung), SegmentationMode::lung);  // it suits
    EXPECT_EQ(choose(Pane::fused, SegmentationMode::uptake), SegmentationMode::uptake);

    // A reference series offers nothing: still the tool, in the lesion mode.
    s.w.referenceSeries.set(test::planarSeries(1, false, 0));
    s.w.tools().tool.set(DrawTool::cursor);
    EXPECT_EQ(choose(Pane::fused, SegmentationMode::uptake), SegmentationMode::lesion);
    EXPECT_EQ(s.w.tools().tool(), DrawTool::segment);
}

TEST(WorkspaceSegmentationTool, TheVolumeEachModeSegmentsInEachPane)
{
    PetCT s;
    using M = SegmentationMode;
    const struct {
        M mode;
        Pane pane;
        std::shared_ptr<Volume> expected;
    } cases[] = {
        {M::uptake, Pane::fused, s.pet},     {M::uptake, Pane::emission, s.pet}, {M::uptake, Pane::anatomy, nullptr},
        {M::lesion, Pane::fused, s.ct},      {M::node, Pane::anatomy, s.ct},     {M::lung, Pane::emission, nullptr},
        {M::contour, Pane::fused, s.ct},     {M::contour, Pane::emission, s.pet}, {M::uptake, Pane::mip, nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.w.marks().segmentationVolume(c.mode, c.pane), c.expected)
            << rawValue(c.mode).toStdString() << " in " << rawValue(c.pane).toStdString();

    // An MR anatomy never serves the CT modes.
    Workspace mr;
    mr.loading().install(test::volumeOf("MR"), test::pet(), {0, 0, 0});
    for (Pane pane : {Pane::anatomy, Pane::emission, Pane::fused, Pane::axial})
        for (M mode : {M::lesion, M::node, M::lung}) EXPECT_FALSE(mr.marks().segmentationVolume(mode, pane));
    EXPECT_EQ(mr.marks().segmentationVolume(M::contour, Pane::fused), mr.anatomy());
}

TEST(WorkspaceOwners, OwnerFamilySourceVolumeAndLineInput)
{
    auto owner = std::make_unique<Workspace>();
    const auto slot = owner->makeSlot(6);
    const auto other = owner->makeSlot(2);
    EXPECT_EQ(&slot->annotationOwnerOrSelf(), owner.get());
    EXPECT_EQ(owner->slotFamily(), (std::vector<Workspace*>{owner.get(), other.get(), slot.get()}));

    // The claim is the owner's; only the claiming view releases it.
    QObject first, second;
    slot->marks().claimLineInput(&first);
    EXPECT_EQ(owner->marks().ctLineInput.data(), &first);
    other->marks().releaseLineInput(&second);
    EXPECT_EQ(owner->marks().ctLineInput.data(), &first);
    other->marks().releaseLineInput(&first);
    EXPECT_FALSE(owner->marks().ctLineInput);

    // A slot whose owner went away is its own owner.
    owner.reset();
    EXPECT_EQ(&slot->annotationOwnerOrSelf(), slot.get());
    slot->marks().claimLineInput(&first);
    EXPECT_EQ(slot->marks().ctLineInput.data(), &first);
}

TEST(WorkspaceOwners, TheSourceVolumeOfAMark)
{
    PetCT s;
    ImageMeasurement mark;
    mark.sourcePane = Pane::emission;
    EXPECT_EQ(s.w.marks().sourceVolume(mark), s.pet);  // the source pane's volume
    mark.sourcePane = Pane::mip;
    EXPECT_EQ(s.w.marks().sourceVolume(mark), s.pet);
    mark.sourcePane = Pane::anatomy;
    EXPECT_EQ(s.w.marks().sourceVolume(mark), s.ct);

    // An id decides, without a fallback to the pane.
    mark.drawingVolumeID = s.pet->id();
    EXPECT_EQ(s.w.marks().sourceVolume(mark), s.pet);
    mark.emissionSourceID = QStringLiteral("another PET");
    EXPECT_FALSE(s.w.marks().sourceVolume(mark));
    mark.ctSourceID = s.ct->id();
    EXPECT_EQ(s.w.marks().sourceVolume(mark), s.ct);

    // A target volume, then a lesion's source, come first.
    const auto other = test::volumeOf("PT");
    mark.targetVolume = other;
    EXPECT_EQ(s.w.marks().sourceVolume(mark), other);
    mark.segmentation = std::make_shared<LesionMask>();
    mark.segmentation->source = s.pet;
    EXPECT_EQ(s.w.marks().sourceVolume(mark), s.pet);
}

}  // namespace
}  // namespace cardenor
