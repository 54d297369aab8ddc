// The VRT and oblique tabs, switching between the tabs, fusion drops on
// the oblique tab and the saved marks a workspace loads.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cmath>

#include "WorkspaceTesting.h"
#include "database/StudyAnnotations.h"
#include "measure/PatientNotes.h"
#include "segmentation/LesionMask.h"
#include "support/MarkTesting.h"
#include "support/SettingsStore.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

using test::box;
using test::BoxRecipe;
using test::ChangeCounter;
using test::decimalRange;
using test::Reconstructions;

// Lets the couch searches on the thread pool finish and their results
// reach the main thread.
void settleSearches()
{
    // The order matters: a search posts its result when it is done, so sending the posted events
    // before waiting could miss the result of a search still running.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
}

// Builds a small PET from its first few voxels, with unit and frame open to choice so that a case
// can make it unsuitable for fusion.
std::shared_ptr<Volume> petWithVoxels(std::vector<float> voxels, const char* unit = "SUVbw",
                                      const char* frame = "1.2.3.9")
{
    BoxRecipe recipe;
    recipe.modality = QStringLiteral("PT");
    recipe.unit = QString::fromLatin1(unit);
    recipe.frame = QString::fromLatin1(frame);
    recipe.voxels = std::move(voxels);
    // Pads the list to the 60 voxels of the box by repeating the last value, or with zeros if none
    // was given. {1, 9, 2} becomes 1, 9 and 58 times 2, so the peak stays 9; {NAN} leaves no
    // finite voxel.
    recipe.voxels.resize(5 * 4 * 3, recipe.voxels.empty() ? 0 : recipe.voxels.back());
    return box(recipe);
}

// A window showing a CT and a PET fused, both in its list of volumes.
struct FusedWindow {
    // Members are built in this order and destroyed in reverse: the store has to come before the
    // workspace, which takes its settings source from it.
    test::SettingsStore store;
    std::shared_ptr<Volume> ct = test::ct();
    std::shared_ptr<Volume> pet;
    Workspace w{store.source()};

    explicit FusedWindow(std::shared_ptr<Volume> emission = test::pet()) : pet(std::move(emission))
    {
        // The list is set before installing, since the tabs look for other reconstructions and
        // fusion partners among these volumes.
        w.volumes.set({ct, pet});
        w.loading().install(ct, pet, {0, 0, 0});
        w.focus(Pane::fused);
    }
};

// ---- The VRT tab -------------------------------------------------------------

TEST(WorkspaceVRTTab, OpeningAgainOnTheSamePairKeepsTheTabAndRefreshesItsLinks)
{
    FusedWindow window;
    Workspace& w = window.w;
    w.windowing().alpha.set(0.3f);
    // The other two tabs are marked as showing so that opening the VRT tab can be seen to take
    // over from them.
    w.tabs().showingObliqueTab.set(true);
    w.tabs().showingExport.set(true);
    w.tabs().openVRT();
    const std::shared_ptr<Workspace> tab = w.tabs().vrtTab();
    ASSERT_TRUE(tab);
    EXPECT_TRUE(w.tabs().showingVRT());
    EXPECT_FALSE(w.tabs().showingObliqueTab());
    EXPECT_FALSE(w.tabs().showingExport());
    EXPECT_TRUE(tab->isVRT());
    EXPECT_EQ(tab->anatomy(), window.ct);
    EXPECT_EQ(tab->nuclear(), window.pet);
    // The same notes object, not a copy, so both workspaces work on one set of patient notes.
    EXPECT_EQ(tab->marks().patientNotes, w.marks().patientNotes);
    EXPECT_EQ(tab->layout().preset(), (PaneGridPreset{1, 3, false}));
    EXPECT_EQ(tab->focusedPane(), Pane::fused);
    EXPECT_EQ(tab->windowing().alpha(), 0.3f);
    EXPECT_FALSE(tab->cine().rotating());
    EXPECT_EQ(tab->vrt().vrtLumenOrigin(), (Float3{0, 0, 0}));
    EXPECT_FALSE(tab->vrt().vrtLesionID());

    // Tissue and table mask are set in the tab itself and must survive a second opening. The slice
    // location and the selected lesion change in the window and must be taken over by it.
    tab->vrt().tissue.set(Tissue::lungs);
    VRTMask table;
    table.id = QStringLiteral("TABLE");
    tab->vrt().sculpt().tableMask.set(table);
    w.sliceLocation.set({10, 20, 30});
    ImageMeasurement lesion;
    lesion.segmentation = std::make_shared<LesionMask>();
    lesion.segmentation->source = window.ct;
    w.marks().replaceMeasurements({lesion});
    w.marks().selectedIDs.set({lesion.id});
    w.tabs().showingVRT.set(false);
    w.tabs().openVRT();
    // Comparing the pointers shows that the tab was kept and not rebuilt with equal contents; the
    // CT and PET are still the pair it was opened with.
    EXPECT_EQ(w.tabs().vrtTab(), tab);
    EXPECT_TRUE(w.tabs().showingVRT());
    EXPECT_EQ(tab->vrt().tissue(), Tissue::lungs);
    EXPECT_EQ(tab->vrt().sculpt().tableMask()->id, QStringLiteral("TABLE"));
    EXPECT_EQ(tab->vrt().vrtLumenOrigin(), (Float3{10, 20, 30}));
    EXPECT_EQ(tab->vrt().vrtLesionID(), lesion.id);
    // Opening the tab on a CT starts a search on the global thread pool, which outlasts the test's
    // own objects; finishing it here keeps it out of the next test.
    settleSearches();
}

TEST(WorkspaceVRTTab, TheActivityScaleFollowsTheFusedEmissionVolume)
{
    FusedWindow window(petWithVoxels({1, 9, 2}));
    // The chosen upper limit of 7 lies below the highest voxel of 9, so the display limit and the
    // peak of the source can be told apart in the tab.
    window.w.windowing().storeEmissionRange(&PaneIntensity::emission, decimalRange("0", "7"), Pane::fused, true);
    window.w.tabs().openVRT();
    const auto& tab = *window.w.tabs().vrtTab();
    EXPECT_EQ(tab.vrt().vrtActivityLimit, 7);
    EXPECT_EQ(tab.vrt().sourceActivityPeak, 9);
    for (Pane pane : allCases<Pane>()) EXPECT_EQ(tab.windowing().intensity(pane).emission, decimalRange("0", "7"));

    // A PET of another frame of reference is not fused: the scale keeps
    // its defaults.
    const auto elsewhere = petWithVoxels({4}, "SUVbw", "2.9.9");
    FusedWindow apart(elsewhere);
    apart.w.tabs().openVRT();
    // The window holds this PET, yet the tab goes without it, because the tab takes over an
    // emission volume only when it is fused with the CT.
    EXPECT_FALSE(apart.w.tabs().vrtTab()->nuclear());
    EXPECT_EQ(apart.w.tabs().vrtTab()->vrt().sourceActivityPeak, 0);
    EXPECT_EQ(apart.w.tabs().vrtTab()->vrt().vrtActivityLimit, 30);

    // A PET without a finite voxel counts as empty: peak and range 1.
    FusedWindow empty(petWithVoxels({NAN}, "BQML"));
    // The range of 0 to 1 is already in place in the window before the tab opens, which keeps the
    // scale from collapsing to zero width.
    EXPECT_EQ(empty.w.windowing().intensity(Pane::fused).emission, decimalRange("0", "1"));
    empty.w.tabs().openVRT();
    EXPECT_EQ(empty.w.tabs().vrtTab()->vrt().sourceActivityPeak, 1);
    EXPECT_EQ(empty.w.tabs().vrtTab()->vrt().vrtActivityLimit, 1);
    settleSearches();
}

TEST(WorkspaceVRTTab, TissuesThatDoNotSuitTheSourceAndMRWithoutCouchSearch)
{
    BoxRecipe recipe;
    recipe.modality = QStringLiteral("MR");
    const auto mr = box(recipe);
    Workspace w;
    w.volumes.set({mr});
    w.loading().install(mr, nullptr, {0, 0, 0});
    w.tabs().openVRT();
    const auto tab = w.tabs().vrtTab();
    EXPECT_EQ(tab->vrt().tissue(), Tissue::cortex);
    // With no CT there is no couch to look for, so the search counts as finished at once; a tab
    // waiting for a result would otherwise wait for good.
    EXPECT_TRUE(tab->vrt().sculpt().tableSearchFinished());
    EXPECT_FALSE(tab->vrt().sculpt().tableMask());

    FusedWindow window;
    // The configured preset is one for the brain surface, which does not suit a CT; the tab falls
    // back to bone instead of taking the setting over.
    window.store.change([](StationConfiguration& s) { s.tissuePreset = QStringLiteral("Brain Cortex Surface"); });
    window.w.tabs().openVRT();
    EXPECT_EQ(window.w.tabs().vrtTab()->vrt().tissue(), Tissue::bone);
    settleSearches();
}

TEST(WorkspaceVRTTab, NothingWithoutASourceVolume)
{
    FusedWindow window;
    Workspace& w = window.w;
    // An oblique tab is put on show first, so the refusal can be seen to leave the current tab
    // alone and not just to create no VRT tab.
    w.tabs().obliqueTab.set(std::make_shared<Workspace>());
    w.tabs().showingObliqueTab.set(true);
    // The CT and PET are still installed; the reference series now on show is what leaves the tab
    // without a source.
    w.referenceSeries.set(test::planarSeries(2, false, 0));
    w.tabs().openVRT();
    EXPECT_FALSE(w.tabs().vrtTab());
    EXPECT_TRUE(w.tabs().showingObliqueTab());
    EXPECT_FALSE(w.tabs().showingVRT());

    Workspace planar;
    planar.loading().showPlanarSeries(test::planarSeries(2, false), 0);
    planar.tabs().openVRT();
    EXPECT_FALSE(planar.tabs().vrtTab());
}

TEST(WorkspaceVRTTab, ACTStartsOneCouchSearchWhoseResultOnlyReachesALiveTab)
{
    FusedWindow window;
    Workspace& w = window.w;
    w.tabs().openVRT();
    // A QPointer becomes null when its object is deleted and does not keep it alive. Holding the
    // shared pointer here would prolong the first tab's life and hide whether replacing it lets it
    // go.
    const QPointer<Workspace> first = w.tabs().vrtTab().get();
    // Holds even if the search is already done on its thread, since the result reaches the tab
    // through the main thread's events, which have not been sent yet.
    EXPECT_FALSE(first->vrt().sculpt().tableSearchFinished());

    // Replaced before its search came back: the result is dropped.
    const auto other = test::ct();
    w.loading().install(other, nullptr, {0, 0, 0});
    w.tabs().openVRT();
    EXPECT_TRUE(first.isNull());
    const auto tab = w.tabs().vrtTab();
    EXPECT_EQ(tab->anatomy(), other);
    // Attached after the new tab is opened and before events are sent, so it counts just what the
    // arriving results change: one write to each property, although two searches were started.
    ChangeCounter changes(*tab);
    settleSearches();
    EXPECT_TRUE(tab->vrt().sculpt().tableSearchFinished());
    EXPECT_FALSE(tab->vrt().sculpt().tableMask());  // no couch is ever found yet
    EXPECT_EQ(changes.of(&tab->vrt().sculpt().tableSearchFinished), 1);
    EXPECT_EQ(changes.of(&tab->vrt().sculpt().tableMask), 1);

    // The volumes are the same as before, so the tab is kept and the count must stay at 1 even
    // after the pool has been drained again.
    w.tabs().openVRT();  // kept: no second search
    settleSearches();
    EXPECT_EQ(changes.of(&tab->vrt().sculpt().tableSearchFinished), 1);
}

// ---- Tab switching and the oblique tab ------------------------------------------

TEST(WorkspaceObliqueTab, TheLayoutTabShowsUnlessAnObliqueTabIsAskedForAndOpen)
{
    Workspace w;
    w.tabs().showingVRT.set(true);
    w.tabs().showingExport.set(true);
    // Asking for the oblique tab when none is open falls back to the layout tab, but still hides
    // the VRT and export tabs.
    w.tabs().showLayoutTab(true);
    EXPECT_FALSE(w.tabs().showingObliqueTab());
    EXPECT_FALSE(w.tabs().showingVRT());
    EXPECT_FALSE(w.tabs().showingExport());

    w.tabs().obliqueTab.set(std::make_shared<Workspace>());
    w.tabs().showLayoutTab(true);
    EXPECT_TRUE(w.tabs().showingObliqueTab());
    // Closing also lets go of the tab, unlike switching to the layout tab, which merely hides it.
    w.tabs().closeObliqueTab();
    EXPECT_FALSE(w.tabs().showingObliqueTab());
    EXPECT_FALSE(w.tabs().obliqueTab());
}

TEST(WorkspaceObliqueTab, TheFocusedPaneChoosesTheTabsVolumes)
{
    test::SettingsStore store;
    // With this setting on, the tab looks for the thin reconstruction in the window's list; the
    // window itself goes on showing the thick one.
    store.change([](StationConfiguration& s) { s.thinCT = true; });
    Reconstructions r;
    Workspace w(store.source());
    w.volumes.set({r.thick, r.thin, r.pet});
    w.loading().install(r.thick, r.pet, {0, 0, 0});
    // These values differ from what a new workspace would start with, so finding them in the tab
    // proves that they were handed over from the fused pane.
    w.windowing().storeAnatomicalWindow(&PaneIntensity::anatomicalSetting, QStringLiteral("Lung"), Pane::fused, false, 1500, -600);
    w.windowing().alpha.set(0.4f);
    w.windowing().threshold.set(3.5f);
    w.windowing().nativeWindowLimit = 44;
    w.windowing().fusedWindowTarget.set(WindowTarget::emission);
    w.setPalette(Palette::jet, Pane::fused);
    w.sharedCursor.set(PatientCursor{{5, 6, 7}, QStringLiteral("1.2.3.9")});
    w.focus(Pane::fused);

    w.tabs().openObliqueTab();
    const auto fused = w.tabs().obliqueTab();
    ASSERT_TRUE(fused);
    EXPECT_TRUE(w.tabs().showingObliqueTab());
    EXPECT_TRUE(fused->tabs().isObliqueSession);
    EXPECT_EQ(fused->anatomy(), r.thin);
    EXPECT_EQ(fused->nuclear(), r.pet);
    // The PET is already fused in this tab, so there is nothing left to offer.
    EXPECT_FALSE(fused->obliqueFusionCandidate);
    EXPECT_EQ(fused->layout().gridLayout(), GridLayout::mpr);
    EXPECT_EQ(fused->layout().preset(), (PaneGridPreset{1, 3, false}));
    EXPECT_EQ(fused->focusedPane(), Pane::axial);
    EXPECT_FALSE(fused->linking().synchronized());
    EXPECT_EQ(fused->sliceLocation(), (Float3{5, 6, 7}));  // the cursor, inside the volume
    // The tab's panes are separate and unsynchronised, so each needs its own copy of the fused
    // pane's window.
    for (Pane pane : Workspace::obliquePanes)
        EXPECT_EQ(fused->windowing().intensity(pane), w.windowing().intensity(Pane::fused));
    EXPECT_EQ(fused->windowing().alpha(), 0.4f);
    EXPECT_EQ(fused->windowing().threshold(), 3.5f);
    EXPECT_EQ(fused->windowing().nativeWindowLimit, 44);
    EXPECT_EQ(fused->windowing().fusedWindowTarget(), WindowTarget::emission);
    EXPECT_EQ(fused->palettes().standard, Palette::jet);
    EXPECT_FALSE(fused->cine().rotating());
    EXPECT_EQ(fused->marks().patientNotes, w.marks().patientNotes);

    w.focus(Pane::emission);
    // Same frame of reference, but 5000 mm away from the volume. Starting there would show empty
    // planes, so the tab takes the focused pane's location instead.
    w.sharedCursor.set(PatientCursor{{5000, 0, 0}, QStringLiteral("1.2.3.9")});
    w.tabs().openObliqueTab();
    const auto emission = w.tabs().obliqueTab();
    // The emission pane asks for the PET alone, a different choice of volumes from the fused tab,
    // and so a new tab replaces it.
    EXPECT_NE(emission, fused);
    EXPECT_FALSE(emission->anatomy());
    EXPECT_EQ(emission->nuclear(), r.pet);
    EXPECT_EQ(emission->palettes().standard, Palette::inverse);
    EXPECT_EQ(emission->sliceLocation(), w.location(Pane::emission));  // the cursor lies outside

    w.focus(Pane::anatomy);
    w.tabs().openObliqueTab();
    EXPECT_EQ(w.tabs().obliqueTab()->anatomy(), r.thin);
    EXPECT_FALSE(w.tabs().obliqueTab()->nuclear());
    // From the anatomy pane the CT opens unfused, and the PET shown beside it is remembered as the
    // volume that could be fused later.
    EXPECT_EQ(w.tabs().obliqueTab()->obliqueFusionCandidate, r.pet);

    // Without an emission volume shown, the study's overlapping PET is offered.
    BoxRecipe elsewhere;
    elsewhere.modality = QStringLiteral("PT");
    elsewhere.study = QStringLiteral("9.9");
    Workspace alone;
    // The PET of study 9.9 stands first in the list, so picking simply the first PET would give
    // the wrong one. The thin series is not listed, which leaves the tab on the thick CT.
    alone.volumes.set({box(elsewhere), r.thick, r.pet});
    alone.loading().install(r.thick, nullptr, {0, 0, 0});
    alone.focus(Pane::anatomy);
    alone.tabs().openObliqueTab();
    EXPECT_EQ(alone.tabs().obliqueTab()->anatomy(), r.thick);
    EXPECT_EQ(alone.tabs().obliqueTab()->obliqueFusionCandidate, r.pet);
}

TEST(WorkspaceObliqueTab, RotationOfTheNewTabAndNothingForPlanarOrEmptyPanes)
{
    FusedWindow window;
    Workspace& w = window.w;
    w.dragRotation.set(Quaternion::fromAxisAngle({0, 0, 1}, 0.5f));
    w.focus(Pane::axial);
    // A slice pane hands its present rotation to the new tab. The projection further down does
    // not: its tab starts unrotated, with the PET alone.
    const Quaternion turned = w.rotation(Pane::axial);
    w.tabs().openObliqueTab();
    EXPECT_EQ(w.tabs().obliqueTab()->dragRotation(), turned);

    w.focus(Pane::mip);
    w.tabs().openObliqueTab();
    EXPECT_EQ(w.tabs().obliqueTab()->nuclear(), window.pet);
    EXPECT_EQ(w.tabs().obliqueTab()->dragRotation(), Quaternion::identity());

    const auto kept = w.tabs().obliqueTab();
    w.tabs().closeObliqueTab();
    // The CT and PET stay installed; the reference series takes the place of the volume panes and
    // so there is nothing to cut obliquely.
    w.referenceSeries.set(test::planarSeries(1, false, 0));
    w.tabs().openObliqueTab();
    EXPECT_FALSE(w.tabs().obliqueTab());
    EXPECT_FALSE(w.tabs().showingObliqueTab());
    Workspace empty;
    empty.tabs().openObliqueTab();
    EXPECT_FALSE(empty.tabs().obliqueTab());
}

TEST(WorkspaceObliqueTab, OpeningAgainKeepsTheTabAndMovesItToASelectedArrow)
{
    FusedWindow window;
    Workspace& w = window.w;
    w.tabs().openObliqueTab();
    const auto tab = w.tabs().obliqueTab();
    w.tabs().showLayoutTab(false);

    ImageMeasurement arrow;
    arrow.tool = DrawTool::arrow;
    arrow.a = {0, 0, 0};
    // The arrow starts at the origin, where the tab already stands, so it is the end point b that
    // the move is measured by.
    arrow.b = {40, -30, 20};
    arrow.targetVolume = window.ct;
    w.marks().replaceMeasurements({arrow});
    w.marks().selectedIDs.set({arrow.id});
    w.tabs().openObliqueTab();
    EXPECT_EQ(w.tabs().obliqueTab(), tab);
    EXPECT_TRUE(w.tabs().showingObliqueTab());
    // The panes of this tab are not synchronised, so moving the cursor is not enough: each pane's
    // own location has to follow, as checked next.
    EXPECT_EQ(tab->sharedCursor()->point, arrow.b);
    for (Pane pane : Workspace::obliquePanes) EXPECT_EQ(tab->location(pane), arrow.b) << rawValue(pane).toStdString();
}

TEST(WorkspaceObliqueTab, FusionDropsOnTheObliqueTab)
{
    Reconstructions r;
    Workspace w;
    BoxRecipe elsewhere;
    elsewhere.modality = QStringLiteral("PT");
    elsewhere.frame = QStringLiteral("7.7");
    const auto apart = box(elsewhere);
    w.volumes.set({r.thick, r.pet, apart});
    w.loading().install(r.thick, r.pet, {0, 0, 0});
    w.windowing().threshold.set(3.5f);
    // Opened from the anatomy pane so that the tab starts with no emission volume and has room for
    // a fusion.
    w.focus(Pane::anatomy);
    w.tabs().openObliqueTab();
    Workspace& tab = *w.tabs().obliqueTab();
    ASSERT_FALSE(tab.nuclear());

    // The item a drop must carry to be accepted: this window's browser session, the volume kind
    // and the id of a PET in the list. The three copies below each spoil one of these, so a
    // refusal has a single cause.
    const BrowserSeries item{w.study().browserSession, BrowserSeries::Kind::volume, r.pet->id(), true};
    BrowserSeries foreign = item;
    foreign.session = QStringLiteral("another window");
    BrowserSeries reference = item;
    reference.kind = BrowserSeries::Kind::reference;
    BrowserSeries unfused = item;
    // This PET is listed in the window but lies in frame 7.7, so it cannot be fused with the CT.
    unfused.series = apart->id();
    for (const BrowserSeries& refused : {foreign, reference, unfused})
        EXPECT_EQ(w.tabs().obliqueDropMode(refused, tab), SeriesDropMode::unavailable);
    EXPECT_EQ(w.tabs().obliqueDropMode(item, w), SeriesDropMode::unavailable);  // not the oblique tab
    w.study().loading.set(true);
    EXPECT_EQ(w.tabs().obliqueDropMode(item, tab), SeriesDropMode::unavailable);
    w.study().loading.set(false);
    // Hiding the tab refuses the drop although the tab still exists; showing it again with the
    // same item gives fusion, which proves that nothing else stood in the way.
    w.tabs().showLayoutTab(false);
    EXPECT_EQ(w.tabs().obliqueDropMode(item, tab), SeriesDropMode::unavailable);  // not shown
    w.tabs().showLayoutTab(true);
    EXPECT_EQ(w.tabs().obliqueDropMode(item, tab), SeriesDropMode::fusion);
    // The drop itself repeats the check and returns false, so a caller that skips asking for the
    // mode cannot fuse an unsuitable volume.
    EXPECT_FALSE(w.tabs().dropOnOblique(unfused, tab, Pane::sagittal));

    EXPECT_TRUE(w.tabs().dropOnOblique(item, tab, Pane::sagittal));
    EXPECT_EQ(tab.nuclear(), r.pet);
    EXPECT_EQ(tab.focusedPane(), Pane::sagittal);
    // The window was given a threshold of 3.5 above; finding 2.5 shows that the drop sets the
    // threshold afresh.
    EXPECT_EQ(tab.windowing().threshold(), 2.5f);  // the emission defaults of the new volume
}

// ---- Saved marks ------------------------------------------------------------------

TEST(WorkspaceSavedMarks, LoadsTheChosenMarksInNumberAndIdOrder)
{
    QTemporaryDir database;
    ASSERT_TRUE(database.isValid());
    Workspace w;
    const auto ct = test::ct();
    w.loading().install(ct, nullptr, {0, 0, 0});

    // Without a database folder nothing is read, nor the list reordered.
    ImageMeasurement later = test::sampleMark(DrawTool::measure, 5);
    // Number 5 is listed before number 1, so a load that sorted the list would cause a change and
    // be counted.
    ImageMeasurement earlier = test::sampleMark(DrawTool::measure, 1);
    w.marks().replaceMeasurements({later, earlier});
    ChangeCounter changes(w);
    w.marks().loadSavedMeasurements();
    EXPECT_EQ(changes.of(&w.marks().measurements), 0);
    w.marks().replaceMeasurements({});

    StudyAnnotations& store = w.marks().patientNotes->annotationFiles();
    // The folder is asked for through a callback that refers to the temporary directory; that
    // directory is declared before the workspace and so outlives it.
    store.setDatabaseFolder([&] { return database.path(); });
    // Writes a mark to the database only. It is not added to the workspace, so whatever the list
    // shows later must have been read back.
    const auto saved = [&](const char* id, std::int64_t number) {
        ImageMeasurement mark = test::sampleMark(DrawTool::measure, number);
        mark.id = QString::fromLatin1(id);
        store.writeMeasurement(mark, *ct, true);
        return mark.id;
    };
    // Ids rise while numbers fall, so sorting by id alone would give a, b, c, d. Two marks share
    // each number to bring the id in as tie-breaker.
    const QString a = saved("A0000000-0000-4000-8000-000000000000", 2);
    const QString b = saved("B0000000-0000-4000-8000-000000000000", 2);
    const QString c = saved("C0000000-0000-4000-8000-000000000000", 1);
    const QString d = saved("D0000000-0000-4000-8000-000000000000", 1);
    const auto ids = [&] {
        std::vector<QString> shown;
        for (const ImageMeasurement& mark : w.marks().measurements()) shown.push_back(mark.id);
        return shown;
    };

    // The first set names the marks wanted, the second those to leave out: b is in both and stays
    // away, d is in neither and is not loaded. Of the rest, c has number 1 and comes before a with
    // 2.
    w.marks().loadSavedMeasurements(std::set<QString>{a, b, c}, {b});
    EXPECT_EQ(ids(), (std::vector<QString>{c, a}));
    w.marks().loadSavedMeasurements();
    EXPECT_EQ(ids(), (std::vector<QString>{c, d, a, b}));
    // One more than the highest number loaded, 2, so that the next mark drawn does not repeat a
    // saved number.
    EXPECT_EQ(w.marks().nextMeasurementNumber, 3);
}

}  // namespace
}  // namespace cardenor
