// Linked panes (zoom, pan and emission setters, marks and links), the VRT
// source volume and the selected measurement.
#include <gtest/gtest.h>

#include "WorkspaceTesting.h"
#include "mar/MetalReduction.h"
#include "segmentation/LesionMask.h"
#include "support/SettingsStore.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceMARLink.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

using test::box;
using test::browserStudy;
using test::decimalRange;
using test::BoxRecipe;
using test::ChangeCounter;

// Zoom and pan are stored by plane and not by pane. A change in one of the synchronised slice
// panes is therefore a change in all of them, while the MIP has an entry of its own.
TEST(WorkspaceLinkedPanes, SynchronisedSlicePanesShareOneZoomAndProjectionsKeepTheirOwn)
{
    Workspace w;
    w.loading().install(test::ct(), test::pet(), {0, 0, 0});
    w.setZoom(2, Pane::fused);
    // The zoom was set on the fused pane, yet the only entry is the one for the axial plane.
    EXPECT_EQ(w.zoom(), (PaneMap<float>{{Pane::axial, 2}}));
    for (Pane pane : {Pane::anatomy, Pane::emission, Pane::fused}) EXPECT_EQ(w.syncedPlane(pane), Pane::axial);
    w.setZoom(3, Pane::mip);
    EXPECT_EQ(w.zoom(), (PaneMap<float>{{Pane::axial, 2}, {Pane::mip, 3}}));
    w.setPan({4, 5}, Pane::emission);
    EXPECT_EQ(w.pan(), (PaneMap<Float2>{{Pane::axial, {4, 5}}}));

    // A CT line gesture freezes zoom and pan.
    QObject line;
    w.marks().ctLineInput = &line;
    // Created once the line input is in place, so it counts only what the two setters below would
    // do. Zero changes means that they return without writing anything.
    ChangeCounter changes(w);
    w.setZoom(9, Pane::fused);
    w.setPan({9, 9}, Pane::fused);
    EXPECT_EQ(changes.total(), 0);
}

// Two rows of two cells with a PET in each. A range set in the first row must stay out of the
// second until the scans of both rows have been aligned.
TEST(WorkspaceLinkedPanes, EmissionRangesStayInTheirRowUntilTheRowsAreAligned)
{
    Workspace owner;
    owner.comparison().comparing.set(true);
    owner.comparison().rowSources.set({QStringLiteral("S|a"), QStringLiteral("S|b")});
    std::shared_ptr<Workspace> cells[4];
    for (int i = 0; i < 4; ++i) {
        cells[i] = owner.makeSlot(i);
        cells[i]->loading().install(test::ct(), i < 2 ? nullptr : test::pet(), {0, 0, 0});
        cells[i]->nuclear.set(test::pet());  // two PETs per row, each its own volume
        cells[i]->focus(Pane::emission);
    }
    const PaneIntensity before = cells[2]->windowing().intensity(Pane::emission);
    // Cell 0 is in the first row and cell 2 in the second, so this pair shows whether a range
    // crosses between rows.
    cells[0]->windowing().setEmission(decimalRange("1", "5"));
    EXPECT_EQ(cells[2]->windowing().intensity(Pane::emission), before);

    // It is having an offset that marks the rows as aligned; an offset of zero is enough.
    owner.comparison().scanOffset.set(0.0f);
    cells[0]->windowing().setEmission(decimalRange("2", "6"));
    EXPECT_EQ(cells[2]->windowing().intensity(Pane::emission).emission, decimalRange("2", "6"));
}

// Marks are kept by the owner as slot numbers, while the toggles are made in the cells. Linking
// then takes the marks of visible slots only and needs at least two of them.
TEST(WorkspaceLinkedPanes, MarksAreMadeOnlyUnsynchronisedAndLinkTheVisibleOnes)
{
    Workspace owner;
    // One row of three shows slots 0 to 2. Slot 3 is created all the same, to have a marked cell
    // outside the grid.
    owner.layout().preset.set(PaneGridPreset{1, 3, false});
    std::shared_ptr<Workspace> cells[4];
    for (int i = 0; i < 4; ++i) {
        cells[i] = owner.makeSlot(i);
        cells[i]->loading().install(test::ct(), nullptr, {0, 0, 0});
        cells[i]->focus(Pane::anatomy);
    }
    cells[1]->linking().toggleMark(Pane::anatomy);
    EXPECT_TRUE(owner.linking().markedPanes().empty());  // synchronised: no marks

    owner.linking().synchronized.set(false);
    // Each workspace has its own synchronised state, so it is turned off in the cells as well as
    // in the owner.
    for (const auto& cell : cells) cell->linking().synchronized.set(false);
    cells[1]->linking().toggleMark(Pane::anatomy);
    cells[3]->linking().toggleMark(Pane::anatomy);  // outside the 1 × 3 grid
    EXPECT_EQ(owner.linking().markedPanes(), (std::set<int>{1, 3}));
    owner.linking().linkMarkedPanes();
    EXPECT_TRUE(owner.linking().linkedSelection().empty());  // one visible mark links nothing

    cells[2]->linking().toggleMark(Pane::anatomy);
    cells[2]->zoom.set({{Pane::anatomy, 3}});
    cells[2]->windowing().storeAnatomicalWindow(&PaneIntensity::anatomicalSetting, QStringLiteral("Lung"), Pane::anatomy, false,
                                    1500, -600);
    // Cell 2 is focused last, and linking copies from it: its zoom of 3 and its Lung window are
    // expected in cell 1 below.
    cells[2]->focus(Pane::anatomy);
    owner.linking().linkMarkedPanes();
    // Slot 3 is marked as well but lies outside the grid, so it is left out of the link.
    EXPECT_EQ(owner.linking().linkedSelection(), (std::set<int>{1, 2}));
    EXPECT_EQ(cells[1]->zoom().at(Pane::anatomy), 3);
    EXPECT_EQ(cells[1]->windowing().intensity(Pane::anatomy).anatomicalSetting,
              (AnatomicalWindow{{1500, -600}, QStringLiteral("Lung")}));
    // Cell 0 is visible but not marked, so it must not receive the zoom.
    EXPECT_FALSE(cells[0]->zoom().contains(Pane::anatomy));

    // A second toggle takes the mark away again; the mark of the hidden slot 3 remains.
    cells[1]->linking().toggleMark(Pane::anatomy);
    EXPECT_EQ(owner.linking().markedPanes(), (std::set<int>{2, 3}));
    // Clearing from any cell empties the sets of the owner, even from one that was never marked.
    cells[0]->linking().clearLinkedPanes();
    EXPECT_TRUE(owner.linking().markedPanes().empty());
    EXPECT_TRUE(owner.linking().linkedSelection().empty());
}

// ---- The VRT source and the selected measurement --------------------------------

TEST(WorkspaceVRTSource, TheCTOrMRTheVolumeRenderingShows)
{
    test::SettingsStore store;
    // Thin reconstructions are turned off, so that only the smoothing preference can decide
    // between the two CTs.
    store.change([](StationConfiguration& s) {
        s.smoothVRT = true;
        s.thinCT = false;
    });
    BoxRecipe recipe;
    recipe.size = {4, 4, 10};
    const auto sharp = box(recipe);
    // The recipe is changed and used again, and each box keeps the values of its moment. The two
    // CTs differ only in the kernel.
    recipe.kernel = QStringLiteral("SOFT TISSUE");
    const auto smooth = box(recipe);
    BoxRecipe emission;
    emission.modality = QStringLiteral("PT");
    emission.size = {4, 4, 6};
    const auto pet = box(emission);

    Workspace window(store.source());
    window.volumes.set({sharp, smooth, pet});
    BrowserStudy study;
    study.id = QStringLiteral("S");
    BrowserAcquisition acquisition;
    acquisition.volumes = {sharp, smooth, pet};
    study.acquisitions = {acquisition};
    window.study().browserStudies.set({study});

    // A PET-only slot renders the study's fusable CT, smooth when asked.
    const auto slot = window.makeSlot(0, pet);
    // The window answers for its active slot, so the slot has to be made active before the first
    // question.
    window.activeAssignment.set(0);
    EXPECT_EQ(window.marLink().vrtSourceVolume(), smooth);

    // A shown CT: its smooth reconstruction, unless a lesion segmented on
    // the shown CT is selected.
    slot->loading().install(sharp, pet, {0, 0, 0});
    EXPECT_EQ(window.marLink().vrtSourceVolume(), smooth);
    ImageMeasurement lesion;
    lesion.segmentation = std::make_shared<LesionMask>();
    // Ties the lesion to the sharp CT. Its mask belongs to that volume, so the rendering must not
    // switch to another reconstruction while it is selected.
    lesion.segmentation->source = sharp;
    slot->marks().replaceMeasurements({lesion});
    slot->marks().selectedIDs.set({lesion.id});
    EXPECT_EQ(window.marLink().vrtSourceVolume(), sharp);

    // An MR is rendered itself; a planar image or reference series nothing.
    const auto mr = test::volumeOf("MR");
    slot->loading().install(mr, nullptr, {0, 0, 0});
    EXPECT_EQ(window.marLink().vrtSourceVolume(), mr);
    // The MR is still installed; the reference series takes precedence over it and leaves nothing
    // to render.
    slot->referenceSeries.set(ReferenceSeries{});
    EXPECT_EQ(window.marLink().vrtSourceVolume(), nullptr);
    // Removed again, or the last check would find no volume for this reason and not because of the
    // foreign frame.
    slot->referenceSeries.set(std::nullopt);
    BoxRecipe other;
    other.modality = QStringLiteral("PT");
    other.frame = QStringLiteral("elsewhere");
    slot->loading().install(nullptr, box(other), {0, 0, 0});
    EXPECT_EQ(window.marLink().vrtSourceVolume(), nullptr);  // no CT fuses with it
}

// The selection is a list in the order of selecting. The last id counts, and a measurement being
// dragged comes before the selection.
TEST(WorkspaceVRTSource, TheSelectedMeasurementIsTheLastSelectedOrTheDraggedOne)
{
    Workspace w;
    ImageMeasurement first;
    ImageMeasurement second;
    w.marks().replaceMeasurements({first, second});
    w.marks().selectedIDs.set({second.id, first.id});
    EXPECT_EQ(w.marks().selectedMeasurement()->id, first.id);
    // The last id belongs to no measurement. The answer must then be none, without falling back to
    // the first id, which does exist.
    w.marks().selectedIDs.set({first.id, QStringLiteral("gone")});
    EXPECT_FALSE(w.marks().selectedMeasurement());  // only the last one counts
    w.marks().measurementDrag.set(MeasurementDrag{second});
    EXPECT_EQ(w.marks().selectedMeasurement()->id, second.id);
}

// A link needs a CT other than the one shown. In the other cases the source is remembered, but no
// link is made.
TEST(WorkspaceMAR, LinkingToTheShownAnatomyOrANonCTOnlyRecordsTheSource)
{
    Workspace w;
    const auto ct = test::ct();
    w.anatomy.set(ct);
    w.marLink().linkMetalReduction(ct);
    // The source is held weakly, so linking does not keep a volume alive; here the local variable
    // does.
    EXPECT_EQ(w.marLink().linkedMARSource.lock(), ct);
    EXPECT_TRUE(w.marLink().marLinks.empty());
    const auto mr = test::volumeOf("MR");
    w.marLink().linkMetalReduction(mr);
    EXPECT_EQ(w.marLink().linkedMARSource.lock(), mr);
    EXPECT_TRUE(w.marLink().marLinks.empty());
    // Passing no volume forgets the source.
    w.marLink().linkMetalReduction(nullptr);
    EXPECT_TRUE(w.marLink().linkedMARSource.expired());
}

}  // namespace
}  // namespace cardenor
