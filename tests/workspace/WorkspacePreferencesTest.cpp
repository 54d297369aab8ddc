/*
 * Feeds configuration changes to workspaces through applyPreferenceChange and checks which live
 * state follows and which stays. Most tests pass a default configuration as the old settings and
 * an edited copy of the defaults as the new ones, so that just the edited fields differ. Many
 * cases pair a study the setting suits with one it does not, such as CT with MR or SUV with raw
 * counts, since a preference must not touch the latter. One test leaves the change path aside and
 * checks what the constructor reads from a settings store.
 */
#include <gtest/gtest.h>

#include "ProbeVRT.h"
#include "WorkspaceTesting.h"
#include "export/BatchPlan.h"
#include "support/SettingsStore.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {
namespace {

using test::box;
using test::BoxRecipe;
using test::ChangeCounter;
using test::volumeOf;

// The parse result is dereferenced unchecked, so the text must be a valid number. Going through
// text keeps values such as 0.1 exact, where a double would bring its binary rounding along.
Decimal d(const char* text) { return *Decimal::parse(text); }

// Each call starts from fresh defaults, so edits of successive calls do not add up. A second
// change in a test is again a difference from the defaults, not from the first change.
StationConfiguration changed(const std::function<void(StationConfiguration&)>& change)
{
    StationConfiguration settings;
    change(settings);
    return settings;
}

// The slot and the export tab never receive the call themselves. They have to get the new blend
// through the root that owns them.
TEST(WorkspacePreferences, BlendReachesSlotsAndTabsOfAFusedStudy)
{
    Workspace root;
    root.anatomy.set(test::ct());
    root.nuclear.set(test::pet());
    const auto slot = root.makeSlot(0);
    slot->anatomy.set(root.anatomy());
    slot->nuclear.set(root.nuclear());
    auto tab = std::make_shared<Workspace>();
    tab->anatomy.set(root.anatomy());
    tab->nuclear.set(root.nuclear());
    root.tabs().exportTab.set(tab);
    Workspace ctOnly;
    ctOnly.anatomy.set(test::ct());
    // Set by hand to a value other than the new balance, so that a blend wrongly applied to a
    // study without a nuclear volume would show.
    ctOnly.windowing().alpha.set(0.5f);

    const StationConfiguration before;
    const StationConfiguration after = changed([](StationConfiguration& s) { s.balance = 0.8; });
    root.applyPreferenceChange(before, after);
    ctOnly.applyPreferenceChange(before, after);
    // The setting is a double and the blend a float, so the expected value is 0.8 narrowed to
    // float.
    EXPECT_EQ(root.windowing().alpha(), 0.8f);
    EXPECT_EQ(slot->windowing().alpha(), 0.8f);
    EXPECT_EQ(tab->windowing().alpha(), 0.8f);
    EXPECT_EQ(ctOnly.windowing().alpha(), 0.5f);
}

TEST(WorkspacePreferences, SettingsOnlyViewsReadRedrawWithoutAChange)
{
    Workspace w;
    ChangeCounter changes(w);
    // Negating the default makes this a real difference whatever the default is.
    w.applyPreferenceChange({}, changed([](StationConfiguration& s) { s.zeroVeil = !s.zeroVeil; }));
    EXPECT_EQ(changes.total(), 1);
    // The single announcement is counted under no property: it asks for a redraw without claiming
    // that a value of the workspace changed.
    EXPECT_EQ(changes.of(nullptr), 1);
    // Old and new settings are equal here, so the total must stay at 1.
    w.applyPreferenceChange({}, {});
    EXPECT_EQ(changes.total(), 1);
}

TEST(WorkspacePreferences, VRTTissueFollowsOnlyWhereItSuitsTheAnatomy)
{
    test::ProbeVRTWorkspace vrt;
    vrt.isVRT.set(true);
    vrt.anatomy.set(volumeOf("MR"));
    const Tissue before = vrt.vrt().tissue();

    // Metal does not suit an MR volume. The tissue stays as it was, and the empty hook list shows
    // that it was not even set and then put back.
    vrt.applyPreferenceChange({}, changed([](StationConfiguration& s) { s.tissuePreset = rawValue(Tissue::metal); }));
    EXPECT_EQ(vrt.vrt().tissue(), before);
    EXPECT_TRUE(vrt.tissueHooks.empty());

    // Two settings change in one call, and both have to arrive.
    vrt.applyPreferenceChange({}, changed([](StationConfiguration& s) {
        s.tissuePreset = rawValue(Tissue::mra);
        s.tableSuppression = !s.tableSuppression;
    }));
    EXPECT_EQ(vrt.vrt().tissue(), Tissue::mra);
    // The hook is handed the tissue that was left, not the new one, and runs once.
    EXPECT_EQ(vrt.tissueHooks, std::vector<Tissue>{before});
    EXPECT_EQ(vrt.vrt().sculpt().suppressTable(), !StationConfiguration{}.tableSuppression);
}

TEST(WorkspacePreferences, StartupWindowOfTheAnatomyPane)
{
    // A window of the volume's own that differs from the Lung preset, so the fallback further down
    // can be told from a preset that stayed in place.
    BoxRecipe dicomWindow;
    dicomWindow.window = WidthLevel{500, 60};
    const auto ctVolume = box(dicomWindow);

    Workspace ct;
    // With linking off the window is stored for the anatomy pane alone, which the count of one
    // entry checks.
    ct.linking().synchronized.set(false);
    ct.anatomy.set(ctVolume);
    ct.applyPreferenceChange({}, changed([](StationConfiguration& s) { s.ctStartup = QStringLiteral("Lung"); }));
    EXPECT_EQ(ct.windowing().intensity(Pane::anatomy).anatomicalSetting, (AnatomicalWindow{{1500, -600}, QStringLiteral("Lung")}));
    EXPECT_EQ(ct.windowing().windows().size(), 1u);
    // No preset has this name, so the pane returns to the volume's own 500/60 window. The name is
    // cleared too, or the pane would still be labelled Lung.
    ct.applyPreferenceChange({}, changed([](StationConfiguration& s) { s.ctStartup = QStringLiteral("Nothing"); }));
    EXPECT_EQ(ct.windowing().intensity(Pane::anatomy).anatomicalSetting, (AnatomicalWindow{{500, 60}, std::nullopt}));

    Workspace mr;
    mr.anatomy.set(volumeOf("MR"));
    // A CT startup preset means nothing on MR values. No window may be stored at all, not even one
    // equal to the default.
    mr.applyPreferenceChange({}, changed([](StationConfiguration& s) { s.ctStartup = QStringLiteral("Lung"); }));
    EXPECT_TRUE(mr.windowing().windows().empty());
    // Contrast on without a percentile window: the default window.
    mr.applyPreferenceChange({}, changed([](StationConfiguration& s) { s.mrContrast = true; }));
    EXPECT_EQ(mr.windowing().intensity(Pane::anatomy).windowWidthLevel(), mr.anatomy()->defaultWindow());

    BoxRecipe sampled;
    sampled.modality = QStringLiteral("MR");
    // A ramp from 0 to 59 gives the volume enough spread to have a percentile window.
    for (int i = 0; i < 60; ++i) sampled.voxels.push_back(float(i));
    Workspace contrast;
    contrast.anatomy.set(box(sampled));
    // Asserted, not merely expected, because the optional is dereferenced below.
    ASSERT_TRUE(contrast.anatomy()->percentileWindow());
    contrast.applyPreferenceChange({}, changed([](StationConfiguration& s) { s.mrContrast = true; }));
    EXPECT_EQ(contrast.windowing().intensity(Pane::anatomy).windowWidthLevel(), *contrast.anatomy()->percentileWindow());
}

TEST(WorkspacePreferences, ExportFormatAndOverlaysReachPreferencesAndAPreviewPlan)
{
    Workspace root;
    auto preview = std::make_shared<Workspace>();
    // Marks this workspace as the preview whose plan follows the preferences. The root lacks the
    // mark, so its remembered preferences change while its own plan stays at DICOM.
    preview->exporting().isBatchPreview = true;
    root.tabs().exportTab.set(preview);
    root.applyPreferenceChange({}, changed([](StationConfiguration& s) {
        s.format = QStringLiteral("MP4 Cine");
        s.burn = true;
    }));
    EXPECT_EQ(root.exporting().batchPreferences->format, BatchFormat::mp4);
    EXPECT_TRUE(root.exporting().batchPreferences->overlays);
    EXPECT_EQ(root.exporting().batchPlan->format(), BatchFormat::dicom);  // not a preview
    EXPECT_EQ(preview->exporting().batchPlan->format(), BatchFormat::mp4);
    EXPECT_TRUE(preview->exporting().batchPlan->overlays());

    // GIF is no batch format here and falls back to DICOM. The preferences held MP4 from the
    // change before, so this also shows that an unknown name does not leave the old format
    // standing.
    root.applyPreferenceChange({}, changed([](StationConfiguration& s) { s.format = QStringLiteral("GIF"); }));
    EXPECT_EQ(root.exporting().batchPreferences->format, BatchFormat::dicom);
}

TEST(WorkspacePreferences, ANewWindowRemembersTheExportSettingsOfNow)
{
    test::SettingsStore store;
    store.change([](StationConfiguration& s) {
        s.format = QStringLiteral("PNG");
        s.burn = true;
    });
    // No change is applied afterwards: the constructor itself has to read the format and the
    // overlay switch from the store.
    Workspace w(store.source());
    EXPECT_EQ(w.exporting().batchPreferences->format, BatchFormat::png);
    EXPECT_TRUE(w.exporting().batchPreferences->overlays);
    EXPECT_EQ(w.exporting().batchPreferences->thickness, 3.0f);
}

TEST(WorkspacePreferences, StandardColourTable)
{
    Workspace w;
    const Palette before = w.palettes().standard;
    // An unknown table name leaves the palette alone instead of choosing some default.
    w.applyPreferenceChange({}, changed([](StationConfiguration& s) { s.lut = QStringLiteral("No Such Table"); }));
    EXPECT_EQ(w.palettes().standard, before);
    w.applyPreferenceChange({}, changed([](StationConfiguration& s) { s.lut = rawValue(Palette::iron); }));
    EXPECT_EQ(w.palettes().standard, Palette::iron);
}

TEST(WorkspacePreferences, SUVRangeOfTheEmissionPane)
{
    struct Case {
        double low;
        double high;
        ClosedRange<Decimal> expected;
    };
    // The limits may arrive in any order and may coincide. 5 and 3 are sorted to 3…5, and 4 and 4
    // are widened by 0.01 to 4…4.01, so the range never has zero width. The 0.1 case checks that
    // the double becomes the decimal 0.1 exactly.
    for (const Case& c : {Case{1, 6.5, {d("1"), d("6.5")}}, Case{5, 3, {d("3"), d("5")}},
                          Case{4, 4, {d("4"), d("4.01")}}, Case{0.1, 2.5, {d("0.1"), d("2.5")}}}) {
        Workspace w;
        // Linking is off so that the emission pane is the one pane with a stored window.
        w.linking().synchronized.set(false);
        w.nuclear.set(test::pet());
        w.applyPreferenceChange({}, changed([&](StationConfiguration& s) {
            s.suvMin = c.low;
            s.suvMax = c.high;
        }));
        EXPECT_EQ(w.windowing().intensity(Pane::emission).emission, c.expected) << c.low << " … " << c.high;
        EXPECT_EQ(w.windowing().windows().size(), 1u);
    }

    Workspace counts;
    // This PET volume holds BQML values, to which SUV limits do not apply, so nothing is stored.
    counts.nuclear.set(volumeOf("PT", "BQML"));
    counts.applyPreferenceChange({}, changed([](StationConfiguration& s) { s.suvMax = 7; }));
    EXPECT_TRUE(counts.windowing().windows().empty());
}

}  // namespace
}  // namespace cardenor
