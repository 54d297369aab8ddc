/*
 * Asks the menu validation whether an entry is enabled and checked while the state around it
 * changes. A helper owns a workspace with a small PET/CT and a host that points to it; a test
 * alters either one and validates the entry again, so no real menu is needed. The general gates
 * come first, then the marks of grids, slabs, CT windows and tissues, and last the commands found
 * by name. Results are compared as pairs of enabled and checked, since an entry can be disabled
 * and still keep its mark.
 */
#include <gtest/gtest.h>

#include "commands/MenuChoice.h"
#include "segmentation/LesionMask.h"
#include "support/MarkTesting.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceMARLink.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceTools.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"

using namespace cardenor;
using VolumePtr = Workspace::VolumePtr;

namespace {

// A window showing a small PET/CT: the shown workspace is the window's own.
struct MenuWindow {
    Workspace w;
    std::vector<CTWindowPreset> saved;
    // Holds the addresses of the two members above, which is why it is declared after them. A copy
    // of this struct would still point into the original.
    MenuHost host{&w, &w, &saved};

    MenuWindow()
    {
        auto ct = test::ctVolume();
        auto pet = test::makeVolume();
        w.volumes.set({ct, pet});
        w.anatomy.set(ct);
        w.nuclear.set(pet);
    }

    // Validates against the host as it is at this moment, so a test can change a field and simply
    // ask again. By default the entry has no keyboard shortcut.
    MenuValidation operator()(Choice choice, bool keyEquivalent = false) const
    {
        return validate(MenuEntry{std::move(choice), keyEquivalent}, host);
    }
};

// The first value is enabled, the second checked.
const MenuValidation off{true, false};
const MenuValidation on{true, true};
const MenuValidation disabled{false, false};

}  // namespace

TEST(MenuValidation, GatesDisableEveryEntryButTextFocusOnlyThoseWithAKey)
{
    MenuWindow m;
    const Choice softTissue = choice::window{QStringLiteral("Soft Tissue")};
    const Choice fit = choice::command{QStringLiteral("Fit")};
    EXPECT_TRUE(m(softTissue, true).enabled);

    m.host.editingText = true;
    // While text is being edited, an entry with a shortcut must leave its key to the text field.
    // One without a shortcut takes no key and stays enabled.
    EXPECT_EQ(m(softTissue, true), disabled);
    EXPECT_EQ(m(fit), off);

    // Cleared first, so that the sheet alone accounts for what follows. It disables entries with
    // or without a shortcut.
    m.host.editingText = false;
    m.host.showsSheet = true;
    EXPECT_EQ(m(fit), disabled);
    EXPECT_EQ(m(choice::grid{PaneGridPreset::quad()}), disabled);

    // A host that was given no workspace: the entry is disabled, with nothing to look up.
    MenuHost gone;
    EXPECT_EQ(validate(MenuEntry{fit}, gone), disabled);
}

TEST(MenuValidation, GridAndArrangementMarksFollowMaximisedSlotsAndComparison)
{
    MenuWindow m;
    const PaneGridPreset twoByThree{2, 3, false};
    m.w.layout().preset.set(twoByThree);
    EXPECT_EQ(m(choice::grid{twoByThree}), on);
    EXPECT_EQ(m(choice::grid{PaneGridPreset::single()}), off);
    EXPECT_EQ(m(choice::arrangement{GridLayout::clinical}), off);  // not the 2 × 2 grid

    m.w.layout().preset.set(PaneGridPreset::quad());
    EXPECT_EQ(m(choice::arrangement{GridLayout::clinical}), on);
    EXPECT_EQ(m(choice::arrangement{GridLayout::mpr}), off);

    // A maximised slot is 1 × 1 whatever the preset.
    m.w.layout().maximizedPane.set(Pane::fused);
    EXPECT_EQ(m(choice::grid{PaneGridPreset::single()}), on);
    EXPECT_EQ(m(choice::grid{PaneGridPreset::quad()}), off);
    EXPECT_EQ(m(choice::arrangement{GridLayout::clinical}), off);

    m.w.layout().maximizedPane.set(std::nullopt);
    m.w.comparison().comparing.set(true);
    // The stored grid is still 2 × 2, yet no grid entry may show a mark while comparing; the
    // comparison entry of that size has it instead.
    for (const PaneGridPreset& preset : PaneGridPreset::presets()) EXPECT_FALSE(m(choice::grid{preset}).checked);
    EXPECT_FALSE(m(choice::arrangement{GridLayout::clinical}).checked);
    EXPECT_EQ(m(choice::comparison{PaneGridPreset::quad()}), on);
}

TEST(MenuValidation, SlabEntriesSetThicknessAndModeOfTheTargetPane)
{
    MenuWindow m;
    m.w.focusedPane.set(Pane::fused);
    // Nine marks in a fixed order: the single slice, the thicknesses 1, 3, 5, 10 and 20 mm, then
    // the three modes with average last. The lists below are read by these positions.
    const auto marks = [&] {
        std::vector<bool> checked;
        checked.push_back(m(choice::singleSlice{}).checked);
        for (const int mm : {1, 3, 5, 10, 20}) checked.push_back(m(choice::thickness{mm}).checked);
        for (const SlabMode mode : allCases<SlabMode>()) checked.push_back(m(choice::slab{mode}).checked);
        return checked;
    };

    // The pane has no slab yet, so choosing a mode also gives it 1 mm. The marks are at position 1
    // (1 mm) and position 8 (average).
    applySlabMode(m.w, SlabMode::average);
    EXPECT_EQ(m.w.slabs().at(Pane::fused), (SlabSettings{1, SlabMode::average}));
    EXPECT_EQ(marks(), (std::vector<bool>{false, true, false, false, false, false, false, false, true}));

    applySingleSlice(m.w);
    // The mode stays stored at thickness 0, but no mode is marked while the slab is off.
    EXPECT_EQ(m.w.slabs().at(Pane::fused), (SlabSettings{0, SlabMode::average}));
    EXPECT_EQ(marks(), (std::vector<bool>{true, false, false, false, false, false, false, false, false}));

    m.w.focusedPane.set(Pane::anatomy);
    applyThickness(m.w, 5);
    // Slabs belong to their pane: this one had none, so it starts with the maximum mode and not
    // with the average chosen for the fused pane.
    EXPECT_EQ(m.w.slabs().at(Pane::anatomy), (SlabSettings{5, SlabMode::maximum}));

    // No slab on a projection pane.
    m.w.focusedPane.set(Pane::mip);
    EXPECT_FALSE(m(choice::thickness{5}).enabled);
}

TEST(MenuValidation, CTWindowMarkPrefersTheRecordedNameOfEqualWindows)
{
    MenuWindow m;
    // Two names for the same numbers, so the numbers alone cannot tell which entry to mark.
    m.saved = {{QStringLiteral("Mine A"), {123, 45}}, {QStringLiteral("Mine B"), {123, 45}}};
    m.w.focusedPane.set(Pane::emission);  // CT windows act on the anatomy pane
    m.w.windowing().setAnatomicalWindow(123, 45, QStringLiteral("Mine B"), Pane::anatomy);
    EXPECT_EQ(m(choice::window{QStringLiteral("Mine B")}), on);
    EXPECT_EQ(m(choice::window{QStringLiteral("Mine A")}), off);

    // With no name recorded, the first saved window with equal numbers gets the mark, and the
    // second does not get one too.
    m.w.windowing().setAnatomicalWindow(123, 45, std::nullopt, Pane::anatomy);
    EXPECT_EQ(m(choice::window{QStringLiteral("Mine A")}), on);
    EXPECT_EQ(m(choice::window{QStringLiteral("Mine B")}), off);

    // Without a CT nothing is enabled; without a library no editor.
    EXPECT_TRUE(m(choice::editWindows{}).enabled);
    m.host.savedWindows = nullptr;
    EXPECT_FALSE(m(choice::editWindows{}).enabled);
    m.w.anatomy.set(nullptr);
    EXPECT_EQ(m(choice::window{QStringLiteral("Mine A")}), disabled);
}

TEST(MenuValidation, LesionTissueWaitsForASegmentationOfTheVeryVRTSource)
{
    MenuWindow m;
    const VolumePtr source = m.w.marLink().vrtSourceVolume();
    ASSERT_TRUE(source);
    ASSERT_EQ(source->modality(), QStringLiteral("CT"));
    EXPECT_TRUE(m(choice::tissue{Tissue::bone}).enabled);
    EXPECT_FALSE(m(choice::tissue{Tissue::lesion}).enabled);
    EXPECT_FALSE(m(choice::tissue{Tissue::mra}).enabled);  // an MR preset

    // Stores one lesion mark whose mask names `volume` as its source, and selects it. Measurements
    // and selection are both replaced, so nothing of an earlier call remains.
    const auto select = [&](VolumePtr volume) {
        ImageMeasurement lesion = test::sampleMark(DrawTool::segment, 1);
        auto mask = std::make_shared<LesionMask>();
        mask->source = std::move(volume);
        lesion.segmentation = mask;
        m.w.marks().measurements.set({lesion});
        m.w.marks().selectedIDs.set({lesion.id});
    };
    select(test::ctVolume());  // an equal CT, not the same one
    EXPECT_FALSE(m(choice::tissue{Tissue::lesion}).enabled);
    // The very object the rendering uses. The volume before it came from the same builder with
    // equal contents, so the comparison is by pointer.
    select(source);
    EXPECT_TRUE(m(choice::tissue{Tissue::lesion}).enabled);

    CustomVRTTransfer mine;
    // A custom transfer can be used only if its base is a known preset: "Bone" is, "Unknown" is
    // not.
    mine.base = QStringLiteral("Bone");
    EXPECT_EQ(m(choice::transfer{mine}), off);
    mine.base = QStringLiteral("Unknown");
    EXPECT_EQ(m(choice::transfer{mine}), disabled);
}

TEST(MenuValidation, NamedCommands)
{
    MenuWindow m;
    const auto command = [&](const char* name) { return m(choice::command{QString::fromUtf8(name)}); };
    EXPECT_EQ(command("Synchronize"), on);
    m.w.tabs().isObliqueSession = true;
    // Disabled but still checked, which is why `disabled` does not fit here.
    EXPECT_EQ(command("Synchronize"), (MenuValidation{false, true}));

    EXPECT_EQ(command("Hide Patient Data"), off);
    m.host.hidePatientData = true;
    EXPECT_EQ(command("Hide Patient Data"), on);

    m.w.tools().tool.set(DrawTool::angle);
    EXPECT_EQ(command("Angle"), on);
    EXPECT_EQ(command("Length"), off);
    // The window holds no marks, so there is nothing to clear.
    EXPECT_EQ(command("Clear All"), disabled);
    EXPECT_EQ(command("Liver Reference"), off);
    // A name the validation does not know stays enabled and unmarked.
    EXPECT_EQ(command("Some Later Action"), off);

    // Without the PET there is nothing to fuse or to colour, so both entries are disabled.
    m.w.nuclear.set(nullptr);
    EXPECT_EQ(command("Toggle Fusion"), disabled);
    EXPECT_EQ(m(choice::palette{Palette::pet}).enabled, false);
}
