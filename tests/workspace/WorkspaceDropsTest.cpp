// Series dropped onto grid slots: drop modes, the fusion review, placing
// and reusing slots, and the emission defaults of a new emission volume.
#include <gtest/gtest.h>

#include <cmath>

#include "WorkspaceTesting.h"
#include "support/SettingsStore.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

using test::box;
using test::BoxRecipe;
using test::ChangeCounter;
using test::decimalRange;

// Gives a box volume of the wanted modality and frame of reference. Depth is the number of slices,
// so a depth of 1 gives a single image, which can be shown alone but not fused.
std::shared_ptr<Volume> volumeIn(const char* modality, const char* frame, int depth = 3)
{
    BoxRecipe recipe;
    recipe.modality = QString::fromLatin1(modality);
    recipe.frame = QString::fromLatin1(frame);
    recipe.size.z = depth;
    return box(recipe);
}

// A window showing a CT and a PET fused, with two more CTs (one in the
// PET's frame, one in another), a one-slice PET and a reference series.
struct DropWindow {
    // Frames decide the outcomes below: ct, pet, sibling and flatPET share "F", while apart sits
    // in "G". A fusion of pet onto apart therefore has to be reviewed, and onto ct or sibling it
    // does not.
    std::shared_ptr<Volume> ct = volumeIn("CT", "F");
    std::shared_ptr<Volume> pet = volumeIn("PT", "F");
    std::shared_ptr<Volume> apart = volumeIn("CT", "G");
    std::shared_ptr<Volume> sibling = volumeIn("CT", "F");
    std::shared_ptr<Volume> flatPET = volumeIn("PT", "F", 1);
    ReferenceSeries reference = test::planarSeries(2, false, 0);
    Workspace w;

    DropWindow()
    {
        reference.frames.pop_back();  // one plain capture
        // The choices of a fusion review are expected in the order of this list, so moving ct
        // behind sibling would break that comparison.
        w.volumes.set({ct, pet, apart, sibling, flatPET});
        w.study().references.set({reference});
        // The window's own panes get the CT and PET pair. Slots without a workspace of their own
        // fall back to this pair when a drop mode is worked out.
        w.loading().install(ct, pet, {0, 0, 0});
        w.focus(Pane::fused);
    }
    // The item carries this window's browser session, because a drop from another session is
    // refused. With fusionOnly set, the drag asks to be fused onto what the slot shows and is not
    // assigned as a plain series.
    BrowserSeries item(const std::shared_ptr<Volume>& volume, bool fusionOnly = false) const
    {
        return {w.study().browserSession, BrowserSeries::Kind::volume, volume->id(), fusionOnly};
    }
    BrowserSeries referenceItem(bool fusionOnly = false) const
    {
        return {w.study().browserSession, BrowserSeries::Kind::reference, reference.id, fusionOnly};
    }
    // Fills a grid slot with its own workspace and returns it, so that a test can later tell
    // whether a drop reused the same object. Either volume may be null. Focusing comes last and
    // also makes the slot the active one of the window, so tests that check the active slot must
    // keep this in mind.
    std::shared_ptr<Workspace> slot(int index, const std::shared_ptr<Volume>& anatomy,
                                    const std::shared_ptr<Volume>& emission, Pane focused)
    {
        auto child = w.makeSlot(index);
        child->loading().install(anatomy, emission, {0, 0, 0});
        child->focus(focused);
        return child;
    }
};

// Checks dropMode as a table: given an item, a slot and an optional pane, which of the four
// outcomes comes back. Nothing is placed here.
TEST(WorkspaceSeriesDrop, DropModes)
{
    DropWindow d;
    Workspace& w = d.w;
    // Slot 4 has an anatomy in another frame than the PET, slot 5 has no anatomy at all, and slot
    // 6 has a matching CT hidden behind a reference series.
    d.slot(4, d.apart, nullptr, Pane::anatomy);
    d.slot(5, nullptr, d.pet, Pane::emission);
    d.slot(6, d.ct, nullptr, Pane::anatomy)->referenceSeries.set(d.reference);

    // Each broken item is a copy of a good one with a single field changed, so a refusal can only
    // come from that field.
    BrowserSeries foreign = d.item(d.ct);
    foreign.session = QStringLiteral("another window");
    BrowserSeries unknown = d.item(d.ct);
    unknown.series = QStringLiteral("gone");
    BrowserSeries unknownReference = d.referenceItem();
    unknownReference.series = QStringLiteral("gone");
    struct Case {
        BrowserSeries item;
        int slot;
        std::optional<Pane> pane;
        SeriesDropMode expected;
    };
    using enum SeriesDropMode;
    // Valid slots run from 0 to 11: the CT is refused on -1 and 12 but assigned on 11. The
    // one-slice PET is assigned as a plain drop and refused as a fusion. The same PET fusion gives
    // fusion on slot 0, where the frames agree, and reviewFusion on slot 4, where "F" meets "G".
    const Case cases[] = {
        {foreign, 0, Pane::anatomy, unavailable},
        {d.item(d.ct), 12, std::nullopt, unavailable},
        {d.item(d.ct), -1, std::nullopt, unavailable},
        {d.item(d.ct), 11, std::nullopt, assign},
        {unknown, 0, std::nullopt, unavailable},
        {d.referenceItem(), 0, std::nullopt, assign},
        {d.referenceItem(true), 0, std::nullopt, unavailable},
        {unknownReference, 0, std::nullopt, unavailable},
        {d.item(d.flatPET), 0, std::nullopt, assign},
        {d.item(d.flatPET, true), 0, std::nullopt, unavailable},
        {d.item(d.sibling, true), 0, std::nullopt, unavailable},  // not an emission series
        {d.item(d.pet, true), 0, std::nullopt, fusion},           // the window's anatomy pane
        {d.item(d.pet, true), 1, Pane::emission, unavailable},
        {d.item(d.pet, true), 4, Pane::emission, reviewFusion},  // a slot's own focused pane counts
        {d.item(d.pet, true), 5, std::nullopt, unavailable},      // no anatomy
        {d.item(d.pet, true), 6, std::nullopt, unavailable},      // a reference series
    };
    for (const Case& c : cases)
        EXPECT_EQ(w.loading().dropMode(c.item, c.slot, c.pane), c.expected)
            << c.item.series.toStdString() << " on " << c.slot << (c.item.fusionOnly ? " (fusion only)" : "");

    // While the study is loading, even a valid plain drop is unavailable, and acceptDrop refuses
    // it as well.
    w.study().loading.set(true);
    EXPECT_EQ(w.loading().dropMode(d.item(d.ct), 0, std::nullopt), unavailable);
    EXPECT_FALSE(w.loading().acceptDrop(d.item(d.ct), 0, std::nullopt));
}

// Follows one pending review through being replaced, refused, ended and confirmed. Only the final
// confirmation changes the slot.
TEST(WorkspaceSeriesDrop, AFusionOntoAnotherFrameIsReviewedFirst)
{
    DropWindow d;
    Workspace& w = d.w;
    const auto four = d.slot(4, d.apart, nullptr, Pane::anatomy);
    const BrowserSeries fusion = d.item(d.pet, true);

    // acceptDrop returns true although nothing is placed yet: the drop was taken, and its result
    // is a pending review.
    ASSERT_TRUE(w.loading().acceptDrop(fusion, 4, std::nullopt));
    // A copy, not a reference, because the next drop replaces the pending review and the old one
    // is needed for the comparison.
    const FusionDropReview first = *w.loading().fusionDropReview();
    EXPECT_EQ(first.target, d.apart);
    EXPECT_EQ(first.emission, d.pet);
    // The offered anatomies are the CTs in the PET's frame "F". The CT already in the slot is in
    // "G" and is left out.
    EXPECT_EQ(first.choices, (std::vector<std::shared_ptr<Volume>>{d.ct, d.sibling}));
    EXPECT_EQ(first.index, 4);
    EXPECT_FALSE(first.role);
    EXPECT_EQ(four->anatomy(), d.apart);  // nothing placed yet

    // A newer review replaces it; the stale one is refused and changes nothing.
    ASSERT_TRUE(w.loading().acceptDrop(fusion, 4, std::nullopt));
    // The same drop on the same slot still gets a new id, which is how a stale review is told from
    // the pending one.
    const FusionDropReview second = *w.loading().fusionDropReview();
    EXPECT_NE(second.id, first.id);
    EXPECT_FALSE(w.loading().confirmFusionReview(first, d.ct));
    EXPECT_EQ(w.loading().fusionDropReview(), second);

    // A choice that was not offered, or a slot whose anatomy changed, ends
    // the review without placing anything.
    EXPECT_FALSE(w.loading().confirmFusionReview(second, d.apart));
    EXPECT_FALSE(w.loading().fusionDropReview());
    w.loading().acceptDrop(fusion, 4, std::nullopt);
    const FusionDropReview third = *w.loading().fusionDropReview();
    // The slot changes its anatomy while the review is open. d.ct was an offered choice, so the
    // refusal below comes from the target no longer being what the slot shows.
    four->loading().install(d.sibling, nullptr, {0, 0, 0});
    EXPECT_FALSE(w.loading().confirmFusionReview(third, d.ct));
    EXPECT_FALSE(w.loading().fusionDropReview());
    EXPECT_EQ(four->anatomy(), d.sibling);
    EXPECT_FALSE(four->nuclear());

    // The CT of frame "G" has to be back in the slot, otherwise the next drop would be a plain
    // fusion without a review.
    four->loading().install(d.apart, nullptr, {0, 0, 0});
    w.loading().acceptDrop(fusion, 4, std::nullopt);
    // Confirming replaces the slot's anatomy by the chosen CT and adds the PET, in the same slot
    // workspace. The slot becomes active with its fused pane focused.
    EXPECT_TRUE(w.loading().confirmFusionReview(*w.loading().fusionDropReview(), d.sibling));
    EXPECT_FALSE(w.loading().fusionDropReview());
    EXPECT_EQ(w.assignedPanes().at(4), four);
    EXPECT_EQ(four->anatomy(), d.sibling);
    EXPECT_EQ(four->nuclear(), d.pet);
    EXPECT_EQ(four->focusedPane(), Pane::fused);
    EXPECT_EQ(w.activeAssignment(), 4);
    // The slices start at the centre of the region both volumes cover, so that both are visible
    // there.
    EXPECT_EQ(four->sliceLocation(), *d.pet->overlapCenter(*d.sibling));
}

TEST(WorkspaceSeriesDrop, PlainDropsShowTheSeriesAloneUnlessASlicePaneFusesIt)
{
    DropWindow d;
    Workspace& w = d.w;
    // The slot shows a fused pair, but a plain drop that names no pane replaces the pair by the
    // dropped CT alone and moves the focus to the anatomy pane.
    const auto four = d.slot(4, d.ct, d.pet, Pane::fused);
    EXPECT_TRUE(w.loading().dropSeries(d.item(d.sibling), 4, std::nullopt));
    EXPECT_EQ(four->anatomy(), d.sibling);
    EXPECT_FALSE(four->nuclear());
    EXPECT_EQ(four->focusedPane(), Pane::anatomy);

    const auto five = d.slot(5, d.ct, d.pet, Pane::axial);
    // The named pane is an axial slice pane, so the CT takes the place of the anatomy only. The
    // PET of the same frame stays, and the focus goes to the fused pane.
    EXPECT_TRUE(w.loading().dropSeries(d.item(d.sibling), 5, Pane::axial));
    EXPECT_EQ(five->anatomy(), d.sibling);
    EXPECT_EQ(five->nuclear(), d.pet);
    EXPECT_EQ(five->focusedPane(), Pane::fused);
    EXPECT_EQ(w.activeAssignment(), 5);

    // A drop whose series vanished places nothing.
    BrowserSeries gone = d.item(d.ct);
    gone.series = QStringLiteral("gone");
    // placeSeries is called directly with the mode assign, which skips dropMode. The missing
    // series must therefore be noticed again at the time of placing.
    EXPECT_FALSE(w.loading().placeSeries(gone, 5, std::nullopt, false, SeriesDropMode::assign, nullptr));
    // The series exists this time, but reviewFusion is not a mode that can be placed: it needs a
    // confirmed review first.
    EXPECT_FALSE(w.loading().placeSeries(d.item(d.ct), 5, std::nullopt, false, SeriesDropMode::reviewFusion, nullptr));
    EXPECT_EQ(five->anatomy(), d.sibling);
}

// Dropping what a pane already shows must not install the volumes again, since that would lose
// view settings such as the zoom.
TEST(WorkspaceSeriesDrop, TheSeriesAPaneShowsOnlyRefocusesIt)
{
    DropWindow d;
    Workspace& w = d.w;
    const auto four = d.slot(4, d.ct, d.pet, Pane::anatomy);
    four->windowing().alpha.set(0.4f);
    four->zoom.set({{Pane::axial, 2}});
    w.activeAssignment.set(4);
    // Counting starts after the setup, so the changes made by slot() are not included.
    ChangeCounter changes(*four);
    EXPECT_TRUE(w.loading().dropSeries(d.item(d.ct), 4, std::nullopt));
    // Comparing the volume alone would not reveal a second install of the same CT, so the change
    // notifications are counted.
    EXPECT_EQ(changes.of(&four->anatomy), 0);
    EXPECT_EQ(four->zoom(), (PaneMap<float>{{Pane::axial, 2}}));
    EXPECT_EQ(w.activeAssignment(), 4);

    // A fusion drop of the PET the fused pane shows, with a blend between
    // 0 and 1, rebuilds nothing either.
    four->focus(Pane::fused);
    // The fusion is switched off in that pane beforehand. The drop switches it on again by
    // emptying the set and leaves the emission volume alone.
    four->clearedFusion.set({Pane::fused});
    EXPECT_TRUE(w.loading().acceptDrop(d.item(d.pet, true), 4, std::nullopt));
    EXPECT_EQ(changes.of(&four->nuclear), 0);
    EXPECT_TRUE(four->clearedFusion().empty());
    EXPECT_EQ(four->zoom(), (PaneMap<float>{{Pane::axial, 2}}));
}

TEST(WorkspaceSeriesDrop, AFusionDropOntoAFullBlendResetsItAndKeepsPanAndZoom)
{
    DropWindow d;
    Workspace& w = d.w;
    const auto four = d.slot(4, d.ct, d.pet, Pane::fused);
    // A blend of 1 is the end of the range, outside the "between 0 and 1" case of the test above.
    // The drop therefore resets it to 0.5, while the zoom and the pan set next survive.
    four->windowing().alpha.set(1);
    four->zoom.set({{Pane::axial, 2.5f}});
    four->pan.set({{Pane::axial, {3, 4}}});
    ASSERT_EQ(w.loading().dropMode(d.item(d.pet, true), 4, std::nullopt), SeriesDropMode::fusion);
    EXPECT_TRUE(w.loading().acceptDrop(d.item(d.pet, true), 4, std::nullopt));
    EXPECT_EQ(w.assignedPanes().at(4), four);
    EXPECT_EQ(four->windowing().alpha(), 0.5f);
    EXPECT_EQ(four->zoom(), (PaneMap<float>{{Pane::axial, 2.5f}}));
    EXPECT_EQ(four->pan(), (PaneMap<Float2>{{Pane::axial, {3, 4}}}));
    EXPECT_EQ(four->projectionOverrides(), (PaneMap<bool>{{Pane::fused, false}}));
}

TEST(WorkspaceSeriesDrop, ASingleImageIsShownInItsOwnPlaneAtItsCentre)
{
    Workspace w;
    BoxRecipe recipe;
    // One slice makes the box a single image. The axes below give its row, column and normal
    // directions.
    recipe.size = {4, 4, 1};
    recipe.center = {10, 20, 30};
    recipe.axes = Float3x3{{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}};  // rows × columns = −x
    const auto sagittal = box(recipe);
    // The square root of one half makes the tilted rows unit vectors, as s × s + s × s = 1.
    const float s = std::sqrt(0.5f);
    recipe.axes = Float3x3{{0, s, s}, {0, -s, s}, {1, 0, 0}};  // normal +x, tilted rows
    const auto flipped = box(recipe);
    // The normal has its largest part, 0.8, along x, so the nearest standard plane is still the
    // sagittal one although the image is oblique.
    recipe.axes = Float3x3{{0.6f, 0.8f, 0}, {0, 0, -1}, {-0.8f, 0.6f, 0}};  // normal (−0.8, 0.6, 0)
    const auto oblique = box(recipe);
    w.volumes.set({sagittal, flipped, oblique});

    // The three images go into the same slot one after the other. The oblique one has to be last,
    // because the check after the loop reads its rotation.
    for (const auto& volume : {sagittal, flipped, oblique}) {
        const BrowserSeries item{w.study().browserSession, BrowserSeries::Kind::volume, volume->id(), false};
        ASSERT_TRUE(w.loading().dropSeries(item, 4, std::nullopt));
        const Workspace& slot = *w.assignedPanes().at(4);
        EXPECT_EQ(slot.anatomy(), volume);
        EXPECT_EQ(slot.clinicalPlane(), Pane::sagittal);
        EXPECT_EQ(slot.mprPlanes().at(Pane::anatomy), Pane::sagittal);
        EXPECT_EQ(slot.sliceLocation(), volume->worldCenter());
    }
    // The plane's normal turned onto the image's normal.
    const Float3 normal = w.assignedPanes().at(4)->dragRotation().act({-1, 0, 0});
    EXPECT_NEAR(normal.x, -0.8f, 1e-6f);
    EXPECT_NEAR(normal.y, 0.6f, 1e-6f);
    EXPECT_NEAR(normal.z, 0, 1e-6f);
}

TEST(WorkspaceSeriesDrop, ADropOnTheWindowsOwnPaneGivesTheSlotAWorkspace)
{
    DropWindow d;
    Workspace& w = d.w;
    // The blend and the cine angle are set on the window so that they can be recognised in the
    // workspace the drop creates for slot 1.
    w.windowing().alpha.set(0.3f);
    w.cine().angle.set(40);
    // Slot 1 has no workspace yet. The emission pane is not a slice pane, so the CT is shown
    // alone, without the window's PET.
    EXPECT_TRUE(w.loading().dropSeries(d.item(d.sibling), 1, Pane::emission));
    const auto one = w.assignedPanes().at(1);
    EXPECT_EQ(one->anatomy(), d.sibling);
    EXPECT_FALSE(one->nuclear());
    EXPECT_EQ(one->windowing().alpha(), 0.3f);
    EXPECT_EQ(one->cine().angle(), 40);
    EXPECT_EQ(one->primaryOwner, &w);
    EXPECT_EQ(w.activeAssignment(), 1);
    EXPECT_EQ(w.anatomy(), d.ct);  // the window's own panes keep their volumes

    // A reference series takes the view of the pane it lands on.
    w.windowing().storeAnatomicalWindow(&PaneIntensity::anatomicalSetting, QStringLiteral("Bone"), Pane::fused, true, 2000, 300);
    EXPECT_TRUE(w.loading().dropSeries(d.referenceItem(), 2, Pane::fused));
    const auto two = w.assignedPanes().at(2);
    EXPECT_EQ(two->referenceSeries()->id, d.reference.id);
    EXPECT_EQ(two->referenceFrame(), 0);
    EXPECT_EQ(two->windowing().windows(), w.windowing().windows());
    // The volumes of the window stay underneath the reference series, and so does the focused
    // pane.
    EXPECT_EQ(two->anatomy(), d.ct);
    EXPECT_EQ(two->focusedPane(), Pane::fused);
    EXPECT_EQ(w.activeAssignment(), 2);
}

TEST(WorkspaceSeriesDrop, TheFirstSlotOfAnAlignedRowIsRealignedWhateverTheOutcome)
{
    DropWindow d;
    Workspace& w = d.w;
    w.comparison().comparing.set(true);
    w.layout().preset.set(PaneGridPreset::quad());
    // The grid is two slots wide, so the rows start at slots 0 and 2. Both rows name the same
    // source, which leaves no offset to be found between them.
    w.comparison().rowSources.set({QStringLiteral("S|a"), QStringLiteral("S|a")});  // one scan twice: rows cannot align
    for (int i = 0; i < 4; ++i) d.slot(i, d.ct, nullptr, Pane::anatomy);
    BrowserSeries gone = d.item(d.ct);
    gone.series = QStringLiteral("gone");

    // The value 4 is a marker: it stays if no alignment runs and disappears if one does.
    w.comparison().scanOffset.set(4.0f);
    EXPECT_FALSE(w.loading().placeSeries(gone, 1, std::nullopt, false, SeriesDropMode::assign, nullptr));
    EXPECT_EQ(w.comparison().scanOffset(), 4.0f);  // not a row's first slot
    // Slot 2 starts the second row. Its alignment runs although the drop itself fails, and as the
    // rows cannot align, the offset is cleared.
    EXPECT_FALSE(w.loading().placeSeries(gone, 2, std::nullopt, false, SeriesDropMode::assign, nullptr));
    EXPECT_FALSE(w.comparison().scanOffset());
}

// ---- Emission defaults ---------------------------------------------------------------

TEST(WorkspaceEmissionDefaults, SettingsOutOfOrderNeverGiveAnInvertedOrEmptyRange)
{
    // The pair 5 and 3 comes out as the range 3 to 5. The pair 4 and 4 would be empty, so its
    // upper end moves up by 0.01 to 4.01.
    for (const auto& [low, high, expected] : {std::tuple{5.0, 3.0, decimalRange("3", "5")},
                                              std::tuple{4.0, 4.0, decimalRange("4", "4.01")}}) {
        // Plain copies for the lambda below, since some compilers reject the capture of structured
        // bindings.
        const double suvMin = low;
        const double suvMax = high;
        test::SettingsStore store;
        store.change([&](StationConfiguration& s) {
            s.suvMin = suvMin;
            s.suvMax = suvMax;
        });
        // The store is declared before the workspace that reads from its source, so it is
        // destroyed after it.
        Workspace w(store.source());
        w.loading().install(nullptr, test::pet(), {0, 0, 0});
        for (Pane pane : allCases<Pane>()) EXPECT_EQ(w.windowing().intensity(pane).emission, expected);
        EXPECT_EQ(w.windowing().nativeWindowLimit, 30);
        EXPECT_EQ(w.windowing().threshold(), 2.5f);
    }
}

TEST(WorkspaceEmissionDefaults, ReplacingTheEmissionVolumeAppliesItsDefaultsAndMarks)
{
    BoxRecipe recipe;
    recipe.modality = QStringLiteral("PT");
    recipe.unit = QStringLiteral("BQML");
    recipe.size = {2, 2, 2};
    // The peak is 12000. The NAN among the eight voxels must not upset the search for it.
    recipe.voxels = {0, 12000, 5, 7, 1, NAN, 3, 4};
    const auto counts = box(recipe);

    test::ProbeWorkspace w;
    w.loading().install(test::ct(), nullptr, {0, 0, 0});
    // The install may load marks itself, so the later checks count from this value.
    const int loads = w.annotationLoads;
    w.loading().replaceNuclear(counts);
    EXPECT_EQ(w.nuclear(), counts);
    EXPECT_EQ(w.windowing().intensity(Pane::emission).emission, decimalRange("0", "12000"));
    EXPECT_EQ(w.windowing().nativeWindowLimit, 12000);
    // The threshold is 40 percent of the peak: 0.4 × 12000 = 4800.
    EXPECT_EQ(w.windowing().threshold(), 4800);
    EXPECT_EQ(w.annotationLoads, loads + 1);
    // Giving the same volume again is no replacement, so the marks are not loaded a second time.
    w.loading().replaceNuclear(counts);
    EXPECT_EQ(w.annotationLoads, loads + 1);
}

}  // namespace
}  // namespace cardenor
