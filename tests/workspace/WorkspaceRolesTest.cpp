/*
 * Checks three things a workspace derives from its volumes: the role each pane plays, the metal
 * reduction of its CT, and the cursor shared between panes and slots. Roles follow from the
 * volumes present, the fusion switches and, in a batch preview, the blend. Setting the anatomy
 * subscribes to that volume's reduction state and ends links made for the one before. The cursor
 * is kept by the owning window together with its frame of reference, so a slot writes to the
 * window and not to itself. Many checks count announcements, since a repeated value must not cause
 * a second redraw.
 */
#include <gtest/gtest.h>

#include "WorkspaceTesting.h"
#include "mar/MetalReduction.h"
#include "platform/PropertyList.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceMARLink.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {
namespace {

using test::box;
using test::BoxRecipe;
using test::ChangeCounter;

TEST(WorkspaceRoles, ClinicalGrid)
{
    Workspace workspace;
    workspace.anatomy.set(test::ct());
    workspace.nuclear.set(test::pet());
    for (Pane pane : {Pane::anatomy, Pane::emission, Pane::fused, Pane::axial, Pane::sagittal})
        EXPECT_EQ(workspace.role(pane), pane);
    // The projection pane has no role of its own: it takes the emission role while a nuclear
    // volume is present and the anatomy role otherwise.
    EXPECT_EQ(workspace.role(Pane::mip), Pane::emission);
    EXPECT_EQ(workspace.volume(Pane::mip), workspace.nuclear());
    // A fused pane shows two volumes, but its volume is taken to be the anatomy.
    EXPECT_EQ(workspace.volume(Pane::fused), workspace.anatomy());

    workspace.nuclear.set(nullptr);
    EXPECT_EQ(workspace.role(Pane::mip), Pane::anatomy);
    // Unlike the projection pane, the emission pane does not fall back to the anatomy. It has no
    // volume.
    EXPECT_EQ(workspace.volume(Pane::emission), nullptr);
    EXPECT_EQ(workspace.primaryVolume(), workspace.anatomy());
}

TEST(WorkspaceRoles, ClearedAndAddedFusion)
{
    Workspace workspace;
    workspace.anatomy.set(test::ct());
    // The switch is set before there is a nuclear volume. It is kept and takes effect once the PET
    // arrives, without being set again.
    workspace.addedFusion.set({Pane::axial});
    EXPECT_EQ(workspace.role(Pane::axial), Pane::axial);  // nothing to fuse with
    workspace.nuclear.set(test::pet());
    EXPECT_EQ(workspace.role(Pane::axial), Pane::fused);
    // Clearing fusion turns the fused pane into an anatomy pane and leaves the emission pane as it
    // is.
    workspace.clearedFusion.set({Pane::fused});
    EXPECT_EQ(workspace.role(Pane::fused), Pane::anatomy);
    EXPECT_EQ(workspace.role(Pane::emission), Pane::emission);

    // The oblique tab keys its switch on axial, for every pane.
    Workspace oblique;
    oblique.tabs().isObliqueSession = true;
    oblique.anatomy.set(test::ct());
    oblique.nuclear.set(test::pet());
    // In an oblique session a slice pane is fused as soon as both volumes are there, with no added
    // fusion needed.
    EXPECT_EQ(oblique.role(Pane::sagittal), Pane::fused);
    oblique.clearedFusion.set({Pane::axial});
    for (Pane pane : Workspace::obliquePanes) EXPECT_EQ(oblique.role(pane), Pane::anatomy);
}

TEST(WorkspaceRoles, BatchPreviewFollowsTheBlend)
{
    struct Case {
        float alpha;
        Pane mip;
        Pane axial;
    };
    // The ends of the blend show one volume alone: 0 gives anatomy and 1 gives emission in both
    // panes. In between the axial pane is fused, while the projection shows the emission.
    for (const Case& c : {Case{0.5f, Pane::emission, Pane::fused}, Case{0, Pane::anatomy, Pane::anatomy},
                          Case{1, Pane::emission, Pane::emission}}) {
        Workspace preview;
        preview.exporting().isBatchPreview = true;
        preview.anatomy.set(test::ct());
        preview.nuclear.set(test::pet());
        preview.windowing().alpha.set(c.alpha);
        EXPECT_EQ(preview.role(Pane::mip), c.mip) << c.alpha;
        EXPECT_EQ(preview.role(Pane::axial), c.axial) << c.alpha;
    }
}

TEST(WorkspaceMAR, AnatomyObserverFollowsTheCorrectedDisplay)
{
    Workspace workspace;
    int redraws = 0;
    QObject::connect(&workspace, &Workspace::marImageChanged, [&] { ++redraws; });
    ChangeCounter changes(workspace);
    const auto volume = test::ct();
    MetalReduction& state = volume->metalReduction();
    auto display = std::make_shared<MARDisplay>();
    display->volume = box({});
    // The display is in place before the workspace sees the volume, so the subscription has to
    // pick up an existing state without reporting it as a change.
    state.setDisplay(display);

    workspace.anatomy.set(volume);
    EXPECT_TRUE(workspace.marLink().marSubscription.isActive());
    EXPECT_EQ(workspace.marLink().marDisplay(), display);
    EXPECT_EQ(workspace.renderedAnatomy(), display->volume);
    // The display current at subscription is no news, nor is a repeat.
    state.setDisplay(display);
    EXPECT_EQ(redraws, 0);
    // The first call removes the display and counts once. The second changes nothing and must not
    // count.
    state.setDisplay(nullptr);
    state.setDisplay(nullptr);
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(changes.of(nullptr), 1);  // the workspace announced the change too
    // Without a corrected display, rendering goes back to the original volume.
    EXPECT_EQ(workspace.renderedAnatomy(), volume);

    // The same anatomy again keeps the subscription and the links.
    workspace.marLink().marLinks.emplace_back();
    workspace.anatomy.set(volume);
    EXPECT_EQ(workspace.marLink().marLinks.size(), 1u);
    state.setDisplay(display);
    // The count rises from 1 to 2, so the subscription is still live and exists once. A second
    // subscription would have made it 3.
    EXPECT_EQ(redraws, 2);

    // An MR anatomy clears them and subscribes to nothing.
    BoxRecipe mr;
    mr.modality = QStringLiteral("MR");
    workspace.anatomy.set(box(mr));
    EXPECT_TRUE(workspace.marLink().marLinks.empty());
    EXPECT_FALSE(workspace.marLink().marSubscription.isActive());
    // This changes the state of the CT that is no longer shown. The count staying at 2 shows that
    // the old subscription has ended.
    state.setDisplay(nullptr);
    EXPECT_EQ(redraws, 2);
    EXPECT_EQ(workspace.marLink().marDisplay(), nullptr);

    // A frozen copy keeps showing the display it was made with.
    Workspace frozen;
    // Both fields are set before the anatomy, because setting the anatomy is the step that would
    // otherwise follow the live display.
    frozen.exporting().isFrozenExport = true;
    frozen.marLink().frozenMAR = display;
    frozen.anatomy.set(volume);
    int frozenRedraws = 0;
    QObject::connect(&frozen, &Workspace::marImageChanged, [&] { ++frozenRedraws; });
    // The live state gets another display, which the frozen copy must neither announce nor render.
    state.setDisplay(std::make_shared<MARDisplay>());
    EXPECT_EQ(frozenRedraws, 0);
    EXPECT_EQ(frozen.renderedAnatomy(), display->volume);
}

TEST(WorkspaceMAR, VolumeAndToggle)
{
    Workspace workspace;
    const auto volume = test::ct();
    workspace.anatomy.set(volume);
    workspace.nuclear.set(test::pet());
    EXPECT_EQ(workspace.marLink().marVolume(), volume);
    // The toggle works on the volume itself, so its effect is read from the volume's reduction
    // state and not from the workspace.
    workspace.marLink().toggleMetalReduction();
    EXPECT_TRUE(volume->metalReduction().enabled());
    workspace.marLink().toggleMetalReduction();
    EXPECT_FALSE(volume->metalReduction().enabled());

    // The CT is still loaded, but the emission pane does not show it, so there is nothing to
    // reduce there.
    workspace.focus(Pane::emission);
    EXPECT_EQ(workspace.marLink().marVolume(), nullptr);
    workspace.focus(Pane::fused);
    // Even an empty reference series is enough to rule metal reduction out.
    workspace.referenceSeries.set(ReferenceSeries{});
    EXPECT_EQ(workspace.marLink().marVolume(), nullptr);

    // A CT not in Hounsfield units.
    Volume::Parameters p;
    p.modality = QStringLiteral("CT");
    p.size = {2, 2, 2};
    p.spacing = {1, 1, 1};
    // The modality alone does not qualify a volume: this one is CT, but its values have another
    // unit.
    p.unit = QStringLiteral("US");
    Workspace other;
    other.anatomy.set(Volume::make(std::move(p)));
    EXPECT_EQ(other.marLink().marVolume(), nullptr);
}

TEST(WorkspaceMAR, LinkedReductionSettingsFollowEachOther)
{
    Workspace workspace;
    const auto shown = test::ct();
    const auto source = test::ct();
    // The source is switched on at high strength before linking. The volume on show starts with
    // its own settings and must take over those of the source.
    source->metalReduction().update(true, MARStrength::high, source, SettingsSource());
    workspace.anatomy.set(shown);
    workspace.marLink().linkMetalReduction(source);
    EXPECT_TRUE(shown->metalReduction().enabled());
    EXPECT_EQ(shown->metalReduction().strength(), MARStrength::high);
    // The link holds two entries, and the new anatomy at the end has to clear both.
    EXPECT_EQ(workspace.marLink().marLinks.size(), 2u);

    // Either side reaches the other, and the exchange ends.
    int announced = 0;
    // Counts on the far side of the link. An echo from one volume to the other and back would
    // announce more than once, or never end.
    QObject::connect(&source->metalReduction(), &MetalReduction::selectionChanged, [&] { ++announced; });
    shown->metalReduction().update(false, MARStrength::low, shown, SettingsSource());
    EXPECT_FALSE(source->metalReduction().enabled());
    EXPECT_EQ(source->metalReduction().strength(), MARStrength::low);
    EXPECT_EQ(announced, 1);

    // A new anatomy ends the link.
    workspace.anatomy.set(test::ct());
    EXPECT_TRUE(workspace.marLink().marLinks.empty());
    // The local variable still owns the source volume, so an expired pointer here means that the
    // workspace dropped its reference, not that the volume died.
    EXPECT_TRUE(workspace.marLink().linkedMARSource.expired());
    // The earlier exchange left the old volume switched off. It must stay off now that the source
    // changes without a link.
    source->metalReduction().update(true, MARStrength::medium, source, SettingsSource());
    EXPECT_FALSE(shown->metalReduction().enabled());
}

TEST(WorkspaceCursor, SharedOnceForTheSamePointAndFrame)
{
    Workspace workspace;
    const auto ctVolume = test::ct();
    ChangeCounter changes(workspace);
    workspace.shareCursor({1, 2, 3}, *ctVolume);
    // Same point and same frame: the count below stays at 1, so the repeat is dropped before it is
    // announced.
    workspace.shareCursor({1, 2, 3}, *ctVolume);
    EXPECT_EQ(changes.of(&workspace.sharedCursor), 1);
    EXPECT_EQ(workspace.sharedCursor(), (PatientCursor{{1, 2, 3}, QStringLiteral("1.2.3.9")}));

    BoxRecipe other;
    other.frame = QStringLiteral("9.9");
    // The coordinates are equal, but the frame is another one, so this is a different position in
    // the patient and counts as a change.
    workspace.shareCursor({1, 2, 3}, *box(other));
    EXPECT_EQ(changes.of(&workspace.sharedCursor), 2);

    // Without a frame of reference the volume's id names the frame.
    BoxRecipe bare;
    bare.frame.clear();
    const auto unframed = box(bare);
    workspace.shareCursor({1, 2, 3}, *unframed);
    EXPECT_EQ(workspace.sharedCursor()->sourceFrame, unframed->id());
}

TEST(WorkspaceCursor, SlotsPublishOnTheirOwnerAndVisibleSlotsRedraw)
{
    Workspace window;
    // One by two gives two cells, so slot 0 is in view and slot 5, made below, lies beyond the
    // grid.
    window.layout().preset.set(PaneGridPreset{1, 2, false});
    const auto left = window.makeSlot(0);
    const auto hidden = window.makeSlot(5);
    left->anatomy.set(test::ct());
    ChangeCounter leftChanges(*left);
    ChangeCounter hiddenChanges(*hidden);

    // The setter of the synchronised location shares the point.
    left->sliceLocation.set({4, 5, 6});
    ASSERT_TRUE(window.sharedCursor());
    EXPECT_EQ(window.sharedCursor()->point, (Float3{4, 5, 6}));
    // The slot keeps no cursor of its own. The point is found on the owner, where the other slots
    // can read it as well.
    EXPECT_FALSE(left->sharedCursor());
    // The visible slot redraws once for the cursor. The hidden one hears nothing, which spares it
    // a needless redraw.
    EXPECT_EQ(leftChanges.of(nullptr), 1);
    EXPECT_EQ(hiddenChanges.total(), 0);

    // Not synchronised: nothing is shared.
    left->linking().synchronized.set(false);
    left->sliceLocation.set({7, 8, 9});
    EXPECT_EQ(window.sharedCursor()->point, (Float3{4, 5, 6}));
}

TEST(WorkspaceCursor, ForeignFrames)
{
    Workspace workspace;
    workspace.anatomy.set(test::ct());
    workspace.nuclear.set(test::pet());
    EXPECT_FALSE(workspace.cursorFromOtherFrame(Pane::emission));  // no cursor yet
    workspace.shareCursor({0, 0, 0}, *workspace.anatomy());
    EXPECT_FALSE(workspace.cursorFromOtherFrame(Pane::emission));  // the same frame of reference

    // With the frame cleared the volume is known by its own id, which cannot match the frame of
    // the CT.
    BoxRecipe bare;
    bare.frame.clear();
    bare.modality = QStringLiteral("PT");
    workspace.nuclear.set(box(bare));
    EXPECT_TRUE(workspace.cursorFromOtherFrame(Pane::emission));
    // Sharing from the PET swaps the sides: the cursor is now at home in the emission pane and
    // foreign to the anatomy.
    workspace.shareCursor({0, 0, 0}, *workspace.nuclear());
    EXPECT_FALSE(workspace.cursorFromOtherFrame(Pane::emission));
    EXPECT_TRUE(workspace.cursorFromOtherFrame(Pane::anatomy));

    // In a comparison no pane treats the cursor as foreign.
    Workspace window;
    const auto slot = window.makeSlot(0);
    slot->anatomy.set(test::ct());
    slot->shareCursor({0, 0, 0}, *box(bare));
    EXPECT_TRUE(slot->cursorFromOtherFrame(Pane::anatomy));
    // The comparison is switched on at the window, not at the slot, so the slot has to ask its
    // owner.
    window.comparison().comparing.set(true);
    EXPECT_FALSE(slot->cursorFromOtherFrame(Pane::anatomy));
}

TEST(WorkspaceCursor, RestoreAction)
{
    Workspace window;
    const auto slot = window.makeSlot(0);
    // Linking is off on both, so that the positions set below do not publish a cursor and blur the
    // counts.
    window.linking().synchronized.set(false);
    slot->linking().synchronized.set(false);
    slot->paneLocations.set({{Pane::axial, {1, 1, 1}}});
    // The action holds the state of this moment: no shared cursor, the axial pane at 1, 1, 1 and
    // the window at the origin.
    const auto restore = slot->cursorRestoreAction(Pane::axial);

    // Nothing moved: nothing but the cursor is written.
    {
        ChangeCounter windowChanges(window);
        ChangeCounter slotChanges(*slot);
        restore();
        // The cursor is written back even though it is equal, while unchanged positions are
        // skipped. That one write is all that the window announces, and the slot announces
        // nothing.
        EXPECT_EQ(windowChanges.total(), 1);
        EXPECT_EQ(windowChanges.of(&window.sharedCursor), 1);
        EXPECT_EQ(slotChanges.total(), 0);
    }

    // A cursor published later is removed; moved positions come back.
    window.shareCursor({5, 5, 5}, *test::ct());
    slot->paneLocations.set({{Pane::axial, {2, 2, 2}}});
    window.sliceLocation.set({3, 3, 3});
    ChangeCounter slotChanges(*slot);
    restore();
    // There was no cursor when the action was made, so restoring means removing the later one.
    EXPECT_FALSE(window.sharedCursor());
    EXPECT_EQ(slot->paneLocations(), (PaneMap<Float3>{{Pane::axial, {1, 1, 1}}}));
    EXPECT_EQ(window.sliceLocation(), (Float3{0, 0, 0}));
    // The slot's own slice location never moved, so it must not be written along with the pane
    // location that did.
    EXPECT_EQ(slotChanges.of(&slot->sliceLocation), 0);

    // A projection pane gets its play state back.
    window.anatomy.set(test::ct());
    const auto restorePlay = window.cursorRestoreAction(Pane::mip);
    // Stopped after the snapshot, which was taken while the projection was turning.
    window.cine().setPlaying(false, Pane::mip);
    restorePlay();
    EXPECT_TRUE(window.cine().rotating());

    // The action keeps no workspace alive.
    auto released = std::make_shared<Workspace>();
    const auto orphan = released->cursorRestoreAction(Pane::axial);
    released.reset();
    // The workspace is gone by now. The action must notice this and do nothing, since it may be
    // called after its tab or slot has closed.
    orphan();
}

TEST(WorkspaceCursor, StoredForm)
{
    const PatientCursor cursor{{1.5f, -2, 3}, QStringLiteral("1.2.3.9")};
    const PlistValue coded = cursor.encode();
    EXPECT_EQ(PatientCursor::decode(coded), cursor);
    // Removing the frame must make decoding throw. A cursor without a frame could not be matched
    // to a volume.
    PlistDict missing = coded.dictValue();
    missing.erase(QStringLiteral("sourceFrame"));
    EXPECT_THROW(PatientCursor::decode(PlistValue(missing)), CodingError);
}

}  // namespace
}  // namespace cardenor
