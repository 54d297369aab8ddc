// Scans of the browser and loading volumes into a workspace: the install of
// a pair, the default pairing and the preferred CT reconstruction.
#include <gtest/gtest.h>

#include "WorkspaceTesting.h"
#include "database/StudyImport.h"
#include "export/BatchPlan.h"
#include "support/SettingsStore.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

using test::box;
using test::browserStudy;
using test::decimalRange;
using test::BoxRecipe;
using test::Reconstructions;
using test::ChangeCounter;

// A series with nothing but its id, which is enough where series are compared by key. It has
// neither frames nor a study.
ReferenceSeries reference(const char* id)
{
    ReferenceSeries series;
    series.id = QString::fromLatin1(id);
    return series;
}

// Builds an acquisition without title, day or minute, so a test that needs one of them sets it
// afterwards.
BrowserAcquisition acquisition(const char* id, std::vector<std::shared_ptr<Volume>> volumes,
                               std::vector<ReferenceSeries> references = {})
{
    BrowserAcquisition a;
    a.id = QString::fromLatin1(id);
    a.volumes = std::move(volumes);
    a.references = std::move(references);
    return a;
}

// ---- Scans of the browser ------------------------------------------------------

TEST(WorkspaceScans, LabelsAndIdentifiers)
{
    // An identifier joins the study id and the acquisition id with a bar. The acquisition id may
    // contain a bar itself.
    WorkspaceComparison::ScanChoice choice{browserStudy("S", {}), acquisition("a|b", {})};
    EXPECT_EQ(choice.identifier(), QStringLiteral("S|a|b"));  // compared whole, never split
    EXPECT_EQ(choice.label(), QString());

    struct Case {
        const char* title;
        const char* day;
        // Counted from midnight: 570 = 9 × 60 + 30 gives 09:30, and 61 gives 01:01. A missing part
        // drops out of the label together with its separator.
        std::optional<int> minute;
        QString label;
    };
    const Case cases[] = {
        {"Early", "20240115", 570, QStringLiteral("Early \u00B7 2024-01-15 \u00B7 09:30")},
        {"Early", "", std::nullopt, QStringLiteral("Early")},
        {"", "20240115", std::nullopt, QStringLiteral("2024-01-15")},
        {"", "", 61, QStringLiteral("01:01")},
    };
    // One choice is used for all cases, so each round sets all three fields and none is left over
    // from the round before.
    for (const Case& c : cases) {
        choice.acquisition.title = QString::fromLatin1(c.title);
        choice.acquisition.info.day = QString::fromLatin1(c.day);
        choice.acquisition.info.minute = c.minute;
        EXPECT_EQ(choice.label(), c.label);
    }
}

TEST(WorkspaceScans, AllScansSkipAcquisitionsWithoutImages)
{
    Workspace w;
    // The acquisition with neither volumes nor references is to be skipped; the one with only a
    // reference series counts as a scan.
    w.study().browserStudies.set({browserStudy("S1", {acquisition("empty", {}), acquisition("ct", {test::ct()})}),
                          browserStudy("S2", {acquisition("refs", {}, {reference("9.1")})})});
    std::vector<QString> ids;
    for (const auto& choice : w.comparison().allBrowserSeries()) ids.push_back(choice.identifier());
    EXPECT_EQ(ids, (std::vector<QString>{QStringLiteral("S1|ct"), QStringLiteral("S2|refs")}));
}

// A scan matches when it belongs to the given study, has series keys and holds no key that the
// launcher acquisition lacks. If several match, one with the launcher's own id is taken; otherwise
// the result is none.
TEST(WorkspaceScans, ALauncherAcquisitionNamesTheScanWhoseSeriesItHolds)
{
    const BrowserAcquisition launcher =
        acquisition("m", {}, {reference("k1"), reference("k2"), reference("k3")});
    const auto choice = [](const char* studyID, BrowserAcquisition a) {
        return WorkspaceComparison::ScanChoice{browserStudy(studyID, {}), std::move(a)};
    };
    const auto x = choice("S", acquisition("x", {}, {reference("k1")}));
    const auto y = choice("S", acquisition("y", {}, {reference("k2")}));
    // Shares k1 with the launcher but also holds k9, which the launcher lacks, so it is no
    // candidate.
    const auto outside = choice("S", acquisition("z", {}, {reference("k1"), reference("k9")}));
    // Has the same id as the launcher acquisition but no series; the id alone must not be enough.
    const auto keyless = choice("S", acquisition("m", {}));
    const auto otherStudy = choice("T", acquisition("m", {}, {reference("k1")}));

    const auto found = [&](std::vector<WorkspaceComparison::ScanChoice> choices) {
        const auto result = WorkspaceComparison::scanChoice(launcher, QStringLiteral("S"), choices);
        return result ? result->identifier() : QStringLiteral("none");
    };
    EXPECT_EQ(found({x, y}), QStringLiteral("none"));  // two candidates, neither with its id
    // Only x is left: the second holds k9, the third has no keys, and the last belongs to study T.
    EXPECT_EQ(found({x, outside, keyless, otherStudy}), QStringLiteral("S|x"));
    auto named = choice("S", acquisition("m", {}, {reference("k3")}));
    // All three are candidates now, and the matching id m decides between them.
    EXPECT_EQ(found({x, y, named}), QStringLiteral("S|m"));
    EXPECT_EQ(found({keyless}), QStringLiteral("none"));  // no series keys never match
}

// These helpers flatten nested structures, and each must keep the order of its input.
TEST(WorkspaceScans, ListsOfVolumesAndWorkspaces)
{
    const auto ct = test::ct();
    const auto pet = test::pet();
    EXPECT_EQ(WorkspaceStudy::studyVolumes({browserStudy("A", {acquisition("a", {ct})}), browserStudy("B", {acquisition("b", {pet})})}),
              (std::vector<std::shared_ptr<Volume>>{ct, pet}));

    StudyImport first;
    first.volumes = {pet};
    StudyImport second;
    second.volumes = {ct, pet};
    // A volume found in two imports is listed twice: the lists are joined without removing
    // duplicates.
    EXPECT_EQ(WorkspaceStudy::importedVolumes({{first, QStringLiteral("/a")}, {second, QStringLiteral("/b")}}),
              (std::vector<std::shared_ptr<Volume>>{pet, ct, pet}));

    ReferenceSeries planar = reference("p");
    // Three frames, of which only the first and the last get a volume. The middle one is skipped
    // and leaves no null entry in the result.
    planar.frames.resize(3);
    planar.frames[0].planarVolume = pet;
    planar.frames[2].planarVolume = ct;  // frame 1 is a plain capture
    EXPECT_EQ(WorkspaceStudy::planarVolumes({planar, reference("q")}), (std::vector<std::shared_ptr<Volume>>{pet, ct}));

    Workspace a;
    Workspace b;
    // Slot 4 can be made without slots 0 to 3 existing.
    const auto slot = a.makeSlot(4);
    const auto inner = slot->makeSlot(0);
    a.tabs().vrtTab.set(std::make_shared<Workspace>());
    // Depth first: a workspace, its slots each followed by their own slots, then its volume
    // rendering tab, and only then the next workspace.
    EXPECT_EQ(Workspace::allWorkspaces({&a, &b}),
              (std::vector<Workspace*>{&a, slot.get(), inner.get(), a.tabs().vrtTab().get(), &b}));
}

// ---- Installing a pair --------------------------------------------------------------

TEST(WorkspaceLoading, DefaultPairPrefersTheThinReconstructionOnlyWhenAsked)
{
    Reconstructions r;
    for (const bool thin : {true, false}) {
        test::SettingsStore store;
        store.change([&](StationConfiguration& s) {
            s.thinCT = thin;
            s.balance = 0.35;
            s.ctStartup = QStringLiteral("Soft Tissue");
        });
        Workspace w(store.source());
        // The thin CT comes first in the list, so with the setting off the thick one cannot be
        // chosen by position.
        w.volumes.set({r.thin, r.pet, r.thick});
        w.loading().pairingNotice.set(QStringLiteral("old"));
        w.loading().pairDefaultVolumes();
        EXPECT_EQ(w.anatomy(), thin ? r.thin : r.thick);
        EXPECT_EQ(w.nuclear(), r.pet);
        EXPECT_TRUE(w.loading().pairingNotice().isEmpty());
        EXPECT_EQ(w.windowing().alpha(), 0.35f);
        // The starting slice is the centre of the region that CT and PET have in common. Both
        // reconstructions are expected to give the same point, so the thick one serves for both
        // rounds.
        EXPECT_EQ(w.sliceLocation(), *r.thick->overlapCenter(*r.pet));
        for (Pane pane : allCases<Pane>())
            EXPECT_EQ(w.windowing().intensity(pane).anatomicalSetting,
                      (AnatomicalWindow{{400, 40}, QStringLiteral("Soft Tissue")}));
    }
}

// The window at the start depends on the modality: the CT setting names a preset, while for an MR
// the contrast setting chooses between the percentile window and the volume's default.
TEST(WorkspaceLoading, StartWindowsOfCTAndMR)
{
    Reconstructions r;
    BoxRecipe mrRecipe;
    mrRecipe.modality = QStringLiteral("MR");
    mrRecipe.size = {2, 2, 25};
    // 2 × 2 × 25 = 100 voxels with the values 0 to 99, a spread from which a percentile window can
    // be formed.
    for (int i = 0; i < 100; ++i) mrRecipe.voxels.push_back(float(i));
    const auto mr = box(mrRecipe);
    ASSERT_TRUE(mr->percentileWindow());
    // Without these values the box has no spread to work from, so the percentile window is not
    // available and the default window has to take its place.
    mrRecipe.voxels.clear();
    const auto flatMR = box(mrRecipe);

    struct Case {
        std::shared_ptr<Volume> volume;
        const char* startup;
        bool contrast;
        AnatomicalWindow expected;
    };
    // A window that comes from a preset carries its name; one taken from the volume has none. The
    // MR cases keep "Soft Tissue" as the CT setting to show that it does not affect them.
    const Case cases[] = {
        {r.thick, "DICOM Default", false, {{350, 50}, std::nullopt}},  // no built-in of that name
        {r.thick, "Lung", false, {{1500, -600}, QStringLiteral("Lung")}},
        {mr, "Soft Tissue", true, {*mr->percentileWindow(), std::nullopt}},
        {mr, "Soft Tissue", false, {mr->defaultWindow(), std::nullopt}},
        {flatMR, "Soft Tissue", true, {flatMR->defaultWindow(), std::nullopt}},
    };
    for (const Case& c : cases) {
        test::SettingsStore store;
        store.change([&](StationConfiguration& s) {
            s.ctStartup = QString::fromLatin1(c.startup);
            s.mrContrast = c.contrast;
        });
        Workspace w(store.source());
        w.loading().install(c.volume, nullptr, c.volume->worldCenter());
        for (Pane pane : allCases<Pane>()) EXPECT_EQ(w.windowing().intensity(pane).anatomicalSetting, c.expected) << c.startup;
    }
}

// A CT and a PET are fused only when they share a frame of reference. Without a partner the CT is
// shown alone, and a study of PETs alone shows one of them.
TEST(WorkspaceLoading, PairsOnlyWithinAFrameAndStudy)
{
    {   // Nothing to show.
        Workspace w;
        w.loading().pairingNotice.set(QStringLiteral("old"));
        w.loading().pairDefaultVolumes();
        EXPECT_FALSE(w.anatomy());
        EXPECT_FALSE(w.nuclear());
        EXPECT_TRUE(w.loading().pairingNotice().isEmpty());
    }
    // A CT of a foreign frame and one with no frame at all: an empty frame must not count as a
    // match either.
    for (const char* frame : {"9.9", ""}) {
        Workspace w;
        BoxRecipe other;
        other.frame = QString::fromLatin1(frame);
        const auto ct = box(other);
        w.volumes.set({test::pet(), ct});
        w.loading().pairDefaultVolumes();
        EXPECT_EQ(w.anatomy(), ct);  // alone, through the manual pairing
        EXPECT_FALSE(w.nuclear());
    }
    {   // PET volumes alone: the first emission series.
        Workspace w;
        BoxRecipe corrected;
        corrected.modality = QStringLiteral("PT");
        corrected.petCorrections = {QStringLiteral("ATTN")};
        const auto ac = box(corrected);
        // The corrected PET stands second in the list and must still be chosen over the
        // uncorrected one.
        w.volumes.set({test::pet(), ac});
        w.loading().pairDefaultVolumes();
        EXPECT_EQ(w.nuclear(), ac);
        EXPECT_FALSE(w.anatomy());
    }
}

TEST(WorkspaceLoading, TheSameAcquisitionIsPairedFirst)
{
    // The later acquisition's CT has the most slices and the earlier PET is
    // attenuation-corrected: each ranks first, yet each pairs within its
    // own acquisition.
    BoxRecipe recipe;
    // Twelve slices against eight make the late CT the first choice among the CTs.
    recipe.size = {4, 4, 12};
    const auto lateCT = box(recipe);
    recipe.size = {4, 4, 8};
    const auto earlyCT = box(recipe);
    recipe.modality = QStringLiteral("PT");
    recipe.size = {4, 4, 6};
    recipe.petCorrections = {QStringLiteral("ATTN")};
    const auto earlyPET = box(recipe);
    recipe.petCorrections.clear();
    const auto latePET = box(recipe);

    Workspace w;
    w.volumes.set({earlyCT, earlyPET, lateCT, latePET});
    w.study().browserStudies.set({browserStudy("S", {acquisition("early", {earlyCT, earlyPET}), acquisition("late", {lateCT, latePET})})});
    w.loading().pairDefaultVolumes();
    // The late CT ranks first and finds a PET in its own acquisition. That settles the pair,
    // although the other PET ranks higher and its acquisition is listed first.
    EXPECT_EQ(w.anatomy(), lateCT);
    EXPECT_EQ(w.nuclear(), latePET);

    // With no pair inside one acquisition the second pass pairs across.
    w.study().browserStudies.set({browserStudy("S", {acquisition("early", {earlyPET, latePET}), acquisition("late", {lateCT, earlyCT})})});
    w.loading().pairDefaultVolumes();
    EXPECT_EQ(w.anatomy(), lateCT);
    // Neither acquisition holds both modalities now, so the ranking alone decides: the CT with 12
    // slices and the PET with attenuation correction.
    EXPECT_EQ(w.nuclear(), earlyPET);
}

// Replacing the CT resets what depended on it (measurements, fusion choices, balance and
// anatomical window). The emission range belongs to the PET, which stays, so the user's range must
// survive.
TEST(WorkspaceLoading, ANewCTWhileThePETStaysResetsTheStudyButNotTheEmissionRange)
{
    test::SettingsStore store;
    store.change([](StationConfiguration& s) {
        s.balance = 0.4;
        s.ctStartup = QStringLiteral("Bone");
    });
    const auto pet = test::pet();
    Workspace w(store.source());
    w.loading().install(test::ct(), pet, {0, 0, 0});
    const ClosedRange<Decimal> range{*Decimal::parse("1.5"), *Decimal::parse("4")};
    // The member pointer names the field of the intensity that is written. This range must be
    // found again in every pane after the second install.
    w.windowing().storeEmissionRange(&PaneIntensity::emission, range, Pane::emission, true);
    // A window of 80/40 without a preset name, which the start preset Bone has to replace.
    w.windowing().storeAnatomicalWindow(&PaneIntensity::anatomicalSetting, std::nullopt, Pane::anatomy, true, 80, 40);
    w.marks().replaceMeasurements({ImageMeasurement{}});
    w.addedFusion.set({Pane::anatomy});
    w.clearedFusion.set({Pane::fused});
    w.windowing().savedBalances[Pane::fused] = 0.9f;
    w.windowing().alpha.set(0.8f);

    // The CT is a newly made volume while the PET is the same object as before. Volumes are told
    // apart by identity, so only the anatomy counts as changed.
    w.loading().install(test::ct(), pet, {1, 2, 3});
    EXPECT_TRUE(w.marks().measurements().empty());
    EXPECT_TRUE(w.addedFusion().empty());
    EXPECT_TRUE(w.clearedFusion().empty());
    EXPECT_TRUE(w.windowing().savedBalances.empty());
    // Back to the configured balance, not to the 0.8 set by hand nor to the 0.9 saved for the
    // fused pane.
    EXPECT_EQ(w.windowing().alpha(), 0.4f);
    for (Pane pane : allCases<Pane>()) {
        EXPECT_EQ(w.windowing().intensity(pane).anatomicalSetting, (AnatomicalWindow{{2000, 300}, QStringLiteral("Bone")}));
        EXPECT_EQ(w.windowing().intensity(pane).emission, range);
    }
}

// Installing the pair that is already shown keeps the work done on it, such as measurements,
// windows and added fusion. Position, zoom, pan, roll, flips, angles and cine are reset.
TEST(WorkspaceLoading, TheSamePairAgainOnlyRecentresAndResetsTheView)
{
    const auto ct = test::ct();
    const auto pet = test::pet();
    Workspace w;
    w.loading().install(ct, pet, {0, 0, 0});
    w.marks().replaceMeasurements({ImageMeasurement{}});
    w.zoom.set({{Pane::axial, 2}});
    w.pan.set({{Pane::axial, {3, 4}}});
    w.paneRoll.set({{Pane::axial, 0.5f}});
    w.paneFlips.set({{Pane::axial, {-1, 1}}});
    w.paneLocations.set({{Pane::axial, {9, 9, 9}}});
    w.yaw.set(10);
    w.tilt.set(5);
    w.cine().cinePane.set(Pane::axial);
    w.addedFusion.set({Pane::anatomy});

    // Created after the view was changed, so it counts only what the second install does.
    ChangeCounter changes(w);
    w.loading().install(ct, pet, {4, 5, 6});
    // Counts notifications and not values: writing the same windows again would pass a comparison
    // of values but fail here.
    EXPECT_EQ(changes.of(&w.windowing().windows), 0);
    EXPECT_EQ(changes.of(&w.marks().measurements), 0);
    EXPECT_EQ(changes.of(&w.anatomy), 0);
    EXPECT_EQ(w.marks().measurements().size(), 1u);
    EXPECT_EQ(w.addedFusion(), (std::set<Pane>{Pane::anatomy}));
    EXPECT_EQ(w.sliceLocation(), (Float3{4, 5, 6}));
    EXPECT_TRUE(w.zoom().empty());
    EXPECT_TRUE(w.pan().empty());
    EXPECT_TRUE(w.paneRoll().empty());
    EXPECT_TRUE(w.paneFlips().empty());
    EXPECT_TRUE(w.paneLocations().empty());
    EXPECT_EQ(w.yaw(), 0);
    EXPECT_EQ(w.tilt(), 0);
    EXPECT_FALSE(w.cine().cinePane());
}

// The defaults of a new PET depend on its unit. In SUVbw they come from the settings; for raw
// activity they are derived from the highest voxel.
TEST(WorkspaceLoading, ANewEmissionVolumeOpensWithItsDefaults)
{
    test::SettingsStore store;
    store.change([](StationConfiguration& s) {
        s.suvMin = 0.5;
        s.suvMax = 8;
        s.lut = QStringLiteral("Rainbow");
    });
    BoxRecipe recipe;
    recipe.modality = QStringLiteral("PT");
    recipe.unit = QStringLiteral("BQML");
    recipe.size = {2, 2, 2};
    // The highest value, 12000, becomes the upper end of the range and the window limit. The
    // threshold is 40 per cent of it: 0.4 × 12000 = 4800.
    recipe.voxels = {0, 12000, 5, 7, 1, 2, 3, 4};
    const auto counts = box(recipe);

    Workspace w(store.source());
    w.loading().install(nullptr, counts, {0, 0, 0});
    EXPECT_EQ(w.windowing().intensity(Pane::fused).emission, (ClosedRange<Decimal>{Decimal(), Decimal(12000)}));
    EXPECT_EQ(w.windowing().nativeWindowLimit, 12000);
    EXPECT_EQ(w.windowing().threshold(), 4800);
    EXPECT_EQ(w.palettes().standard, Palette::rainbow);

    w.loading().install(nullptr, test::pet(), {0, 0, 0});  // in SUVbw
    for (Pane pane : allCases<Pane>()) EXPECT_EQ(w.windowing().intensity(pane).emission, decimalRange("0.5", "8"));
    // The limit and the threshold found for the first PET must not stay behind: in SUVbw they are
    // 30 and 2.5.
    EXPECT_EQ(w.windowing().nativeWindowLimit, 30);
    EXPECT_EQ(w.windowing().threshold(), 2.5f);
}

TEST(WorkspaceLoading, OnlyTheWindowsOwnWorkspacePublishesTheCursor)
{
    const auto ct = test::ct();
    BoxRecipe emission;
    emission.modality = QStringLiteral("PT");
    emission.frame = QStringLiteral("5.5");
    const auto pet = box(emission);
    Workspace window;
    // The emission pane is focused and its PET has another frame, yet the cursor is expected in
    // the frame of the CT.
    window.focus(Pane::emission);
    window.loading().install(ct, pet, {1, 2, 3});
    EXPECT_EQ(window.sharedCursor(), (PatientCursor{{1, 2, 3}, Workspace::frameKey(*ct)}));

    const auto slot = window.makeSlot(0);
    BoxRecipe elsewhere;
    elsewhere.frame = QStringLiteral("7.7");
    // The slot moves to its own position, but the window's shared cursor must keep the point that
    // the window itself published.
    slot->loading().install(box(elsewhere), nullptr, {7, 8, 9});
    EXPECT_EQ(window.sharedCursor()->point, (Float3{1, 2, 3}));
    EXPECT_EQ(slot->sliceLocation(), (Float3{7, 8, 9}));
}

TEST(WorkspaceLoading, ABatchPreviewForgetsThePlansRollAndFlips)
{
    Workspace preview;
    // Set before the install, since installing reads this flag to decide whether the plan is reset
    // as well.
    preview.exporting().isBatchPreview = true;
    preview.paneRoll.set({{Pane::axial, 0.5f}});
    preview.paneFlips.set({{Pane::axial, {-1, 1}}});
    // The zoom is written directly to the plan, roll and flips through the workspace. After the
    // install the plan must have none of the three.
    preview.exporting().batchPlan->zoom.set({{Pane::axial, 2}});
    preview.loading().install(test::ct(), nullptr, {0, 0, 0});
    EXPECT_TRUE(preview.exporting().batchPlan->roll().empty());
    EXPECT_TRUE(preview.exporting().batchPlan->flips().empty());
    EXPECT_TRUE(preview.exporting().batchPlan->zoom().empty());
}

// Candidates are ranked: for volume rendering a smooth kernel counts more than thin slices, for
// slices only the thickness counts. A candidate must share the frame and cover the extent of the
// volume shown.
TEST(WorkspaceLoading, PreferredReconstructionForVolumeRendering)
{
    BoxRecipe recipe;
    recipe.size = {4, 4, 40};
    // 40 slices at 3 mm make a box of 120 mm, the extent that a replacement has to cover.
    recipe.spacing = {50, 50, 3};
    const auto shown = box(recipe);
    // Only the slice thickness changes, not the spacing, so this volume covers the same box and
    // still counts as thin.
    recipe.sliceThickness = 1;
    const auto thinSharp = box(recipe);
    recipe.sliceThickness.reset();
    recipe.kernel = QStringLiteral("B30f");
    const auto smoothThick = box(recipe);
    recipe.sliceThickness = 1;
    const auto smoothThin = box(recipe);
    recipe.frame = QStringLiteral("other");
    const auto otherFrame = box(recipe);
    // The first frame again, so that the short volume can be turned down only for its extent of 30
    // × 3 = 90 mm.
    recipe.frame = QStringLiteral("1.2.3.9");
    recipe.size = {4, 4, 30};
    const auto tooShort = box(recipe);  // 90 mm of the 120 mm box

    struct Case {
        std::vector<std::shared_ptr<Volume>> candidates;
        bool vrt, thin, smooth;
        std::shared_ptr<Volume> expected;
    };
    // With both settings on, a smooth kernel scores 2 and thin slices 1: the smooth thick volume
    // wins with 2 against 1, and the smooth thin one with 3. With smoothing off, the last two
    // candidates both score 1.
    const Case cases[] = {
        {{shown, thinSharp, smoothThick}, true, true, true, smoothThick},  // 2 beats 1
        {{shown, thinSharp, smoothThick, smoothThin}, true, true, true, smoothThin},
        {{shown, thinSharp, smoothThick}, false, true, true, thinSharp},  // slices: thickness only
        {{shown, thinSharp, smoothThick}, true, false, false, shown},
        {{shown, otherFrame, tooShort}, true, true, true, shown},
        {{thinSharp, smoothThin}, true, true, false, thinSharp},  // ties keep the earlier one
    };
    for (const Case& c : cases) {
        test::SettingsStore store;
        store.change([&](StationConfiguration& s) {
            s.thinCT = c.thin;
            s.smoothVRT = c.smooth;
        });
        Workspace w(store.source());
        // Only a PET is listed here, so a CT can be found only through the acquisition.
        w.volumes.set({test::pet()});  // the acquisition's list wins
        w.study().browserStudies.set({browserStudy("S", {acquisition("a", c.candidates)})});
        // The first candidate is the volume shown; it stays unless another one scores higher.
        const auto& first = c.candidates.front();
        EXPECT_EQ(w.loading().preferredCT(first, c.vrt), c.expected);
    }
    // Without an acquisition the workspace's volumes are the candidates;
    // an MR is never replaced.
    test::SettingsStore store;
    store.change([](StationConfiguration& s) { s.thinCT = true; });
    Workspace w(store.source());
    w.volumes.set({shown, thinSharp});
    // Asked for slices, so the smoothing setting does not matter and the thinner volume wins.
    EXPECT_EQ(w.loading().preferredCT(shown, false), thinSharp);
    const auto mr = test::volumeOf("MR");
    EXPECT_EQ(w.loading().preferredCT(mr, true), mr);
}

}  // namespace
}  // namespace cardenor
