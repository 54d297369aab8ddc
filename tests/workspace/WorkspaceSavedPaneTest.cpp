// View and VRT states written back into a workspace, the rotation a
// rotate drag shares, and the tree of workspaces captured, checked and
// rebuilt.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>

#include "ToolsTesting.h"
#include "SessionTesting.h"
#include "WorkspaceTesting.h"
#include "core/Failure.h"
#include "export/BatchPlan.h"
#include "measure/PatientNotes.h"
#include "support/MarkTesting.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceSaving.h"
#include "workspace/WorkspaceMARLink.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceTools.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {
namespace {

using test::box;
using test::BoxRecipe;

// Builds a volume in which just the modality departs from the recipe's defaults.
std::shared_ptr<Volume> volumeOf(const char* modality)
{
    BoxRecipe recipe;
    recipe.modality = QString::fromLatin1(modality);
    return box(recipe);
}

TEST(WorkspaceViewState, CaptureAndApplyReproduceEveryValue)
{
    Workspace source;
    source.isVRT.set(true);
    // These helpers move many values off their defaults. Comparing two workspaces at defaults
    // would prove nothing, since a value that was never applied would still look right.
    test::changeVRTState(source);
    test::changeViewState(source);
    source.layout().singlePane.set(Pane::fused);
    source.focus(Pane::coronal);
    source.exporting().batchSourceRole = Pane::anatomy;
    // The look is read, edited and set as a whole, so that the colour curve and the filter id
    // change together in one step.
    VRTLook look = source.vrt().vrtLook();
    look.colorCurve = test::tentCurve();
    look.filterID = QStringLiteral("tent");
    source.vrt().vrtLook.set(look);
    const WorkspaceSaving::ViewState view = source.saving().captureViewState();
    const Workspace::VRTState vrt = source.vrt().captureVRTState();

    Workspace target;
    target.isVRT.set(true);
    // The VRT state goes first, because a tissue or a filter curve overwrites the pane windows.
    // The view state then puts the saved windows back.
    target.vrt().applyVRTState(vrt);
    target.saving().applyViewState(view);
    EXPECT_EQ(target.saving().captureViewState(), view);
    EXPECT_EQ(target.vrt().captureVRTState(), vrt);
    EXPECT_EQ(target.vrt().hotspotRadiusMM(), 50.0f);  // beyond the controls' range, kept

    // Values without an option come back without one.
    Workspace plain;
    Workspace copy;
    // The copy starts with values that the plain view lacks. Applying that view has to clear them,
    // not just skip what is absent.
    copy.comparison().scanOffset.set(3.0f);
    copy.layout().maximizedPane.set(Pane::axial);
    copy.exporting().batchSourceRole = Pane::mip;
    copy.saving().applyViewState(plain.saving().captureViewState());
    EXPECT_EQ(copy.saving().captureViewState(), plain.saving().captureViewState());
    EXPECT_FALSE(copy.comparison().scanOffset());
    EXPECT_FALSE(copy.exporting().batchSourceRole);
}

TEST(WorkspaceViewState, ApplyRunsTheFollowUpsOfItsProperties)
{
    Workspace w;
    ImageMeasurement mark = test::sampleMark(DrawTool::roi, 1);
    mark.ctSourceID.reset();  // a mark that reads the threshold
    w.marks().replaceMeasurements({mark});
    w.tools().tool.set(DrawTool::roi);
    MeasurementDrag drag;
    drag.mark = mark;
    // A drag in progress is the witness for the tool setter: it would be lost if applying the same
    // tool counted as a change.
    w.marks().measurementDrag.set(drag);
    w.makeSlot(0);
    w.activeAssignment.set(0);
    int focusCalls = 0;
    // Counts focus calls. Applying a view has to focus exactly once, even when the focused pane is
    // the one that already had the focus.
    w.didFocus = [&] { ++focusCalls; };

    // The view is captured from the same workspace and applied unchanged, so whatever happens next
    // comes from the act of applying and not from a new value.
    WorkspaceSaving::ViewState view = w.saving().captureViewState();
    w.saving().applyViewState(view);
    EXPECT_TRUE(w.marks().statisticsTasks.empty());  // an equal threshold restarts nothing
    EXPECT_TRUE(w.marks().measurementDrag());        // an equal tool ends no drag
    EXPECT_FALSE(w.activeAssignment());      // the focus step clears the active slot
    EXPECT_EQ(focusCalls, 1);

    // A new threshold measures the marks that read it again (on a study
    // whose volumes the marks were drawn on).
    {
        test::ReadingStudy s;
        const ImageMeasurement circle = s.circle(Float3{0, 0, 1}, 3);
        // Lets the first measurement of the circle finish, so that a task found later can be
        // traced to the new threshold.
        s.settle();
        ASSERT_TRUE(s.w.marks().statisticsTasks.empty());
        WorkspaceSaving::ViewState reading = s.w.saving().captureViewState();
        reading.threshold = 4;
        s.w.saving().applyViewState(reading);
        EXPECT_TRUE(s.w.marks().statisticsTasks.contains(circle.id));
    }

    // A batch preview's plan takes the roll and flips; another's does not.
    view.paneRoll = {{Pane::axial, 0.5f}};
    view.paneFlips = {{Pane::sagittal, {-1, 1}}};
    // The same view goes to a preview and to an ordinary workspace. Both take the values as panes,
    // but just the preview passes them on to its plan.
    Workspace preview;
    preview.exporting().isBatchPreview = true;
    preview.saving().applyViewState(view);
    EXPECT_EQ(preview.exporting().batchPlan->roll(), view.paneRoll);
    EXPECT_EQ(preview.exporting().batchPlan->flips(), view.paneFlips);
    w.saving().applyViewState(view);
    EXPECT_TRUE(w.exporting().batchPlan->roll().empty());
    EXPECT_TRUE(w.exporting().batchPlan->flips().empty());
}

TEST(WorkspaceViewState, VRTLooksAndTheirFilterWindow)
{
    // A named window on one pane is easy to recognise later, whether it was kept or overwritten.
    const PaneMap<PaneIntensity> before{{Pane::axial, PaneIntensity{{{80, 40}, QStringLiteral("Brain")}, {}}}};
    Workspace w;
    w.isVRT.set(true);
    w.vrt().tissue.set(Tissue::bone);
    w.windowing().windows.set(before);

    // Without a colour curve and on the same tissue the windows stay.
    Workspace::VRTState state = w.vrt().captureVRTState();
    state.vrtLook.curve = std::vector<float>(8, 0.5f);
    state.vrtLook.filterID = QStringLiteral("saved");
    w.vrt().applyVRTState(state);
    // The filter id and the curve must come back as saved, not as the tissue's own look would have
    // them.
    EXPECT_EQ(w.vrt().vrtLook(), state.vrtLook);
    EXPECT_EQ(w.windowing().windows(), before);

    // Another tissue applies its window (the saved view's windows follow
    // in a restore) and still ends with exactly the saved look.
    state.tissue = Tissue::vessels;
    // Changing the tissue brings a window of its own, which replaces the Brain window. The saved
    // look has to be written after that step, or the tissue's look would win.
    w.vrt().applyVRTState(state);
    EXPECT_EQ(w.vrt().vrtLook(), state.vrtLook);
    // The fused pane had no window before, so this one can only come from the tissue.
    EXPECT_EQ(w.windowing().intensity(Pane::fused).windowWidthLevel(), defaultWindow(Tissue::vessels));

    // Filter stops: every pane's anatomical window becomes theirs, unnamed.
    state.tissue = Tissue::bone;
    state.vrtLook.colorCurve = test::tentCurve();
    w.vrt().applyVRTState(state);
    EXPECT_EQ(w.vrt().vrtLook(), state.vrtLook);
    // The count is asserted first, because the loop below would pass over an empty map without
    // checking anything.
    ASSERT_EQ(w.windowing().windows().size(), 7u);
    for (const auto& [pane, setting] : w.windowing().windows())
        EXPECT_EQ(setting.anatomicalSetting, (AnatomicalWindow{{400, 100}, std::nullopt})) << rawValue(pane).toStdString();
}

TEST(WorkspaceDragRotation, LinkedSlicePanesOfOtherWorkspacesTakeTheRotation)
{
    // The two numbers are the sine and cosine of 22.5 degrees, so the quaternion has length 1.
    const Quaternion turn{0, 0, 0.38268343f, 0.9238795f};
    Workspace source, linked, projecting;
    for (Workspace* w : {&source, &linked, &projecting}) {
        // Yaw and tilt start away from zero, so that their reset in a pane that takes the rotation
        // can be seen.
        w->yaw.set(20);
        w->tilt.set(10);
    }
    projecting.projectionOverrides.set({{Pane::axial, true}});
    // Returns a callable that is handed each workspace and pane in turn and decides for itself
    // whether the rotation applies there.
    const auto share = WorkspaceLinking::shareDragRotation(source, turn);

    share(linked, Pane::axial);
    // The shared rotation replaces yaw and tilt. Left in place, they would turn the pane a second
    // time on top of it.
    EXPECT_EQ(linked.yaw(), 0.0f);
    EXPECT_EQ(linked.tilt(), 0.0f);
    EXPECT_EQ(linked.dragRotation(), turn);

    // None of these may take the rotation: the source itself, an axial pane that is overridden to
    // a projection, and a projection pane. The source and the projecting workspace keep their yaw,
    // tilt and identity rotation.
    for (const auto& [w, pane] : {std::pair{&source, Pane::axial}, {&projecting, Pane::axial}, {&linked, Pane::mip}})
        share(*w, pane);
    EXPECT_EQ(source.yaw(), 20.0f);
    EXPECT_EQ(source.dragRotation(), Quaternion::identity());
    EXPECT_EQ(projecting.tilt(), 10.0f);
    EXPECT_EQ(projecting.dragRotation(), Quaternion::identity());
}

// Counts the couch searches of restored VRT tabs while alive.
struct CouchCounter {
    // Shared with the search function, which copies the pointer, so a search still running on a
    // pool thread has a valid counter even after this object is gone. It is atomic because
    // searches run off the main thread.
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    CouchCounter()
    {
        // The hook is static and so applies to all workspaces. Create the counter before restoring
        // a pane, since that is when searches start, and keep one alive at a time. Returning
        // nothing stands for a volume in which no couch was found.
        WorkspaceSculpting::couchSearch = [count = count](const Volume&) -> std::optional<VRTMask> {
            ++*count;
            return std::nullopt;
        };
    }
    // Empties the hook, so that later tests do not count into this object's counter.
    ~CouchCounter() { WorkspaceSculpting::couchSearch = {}; }
    int settled() const
    {
        // The order matters: first the pool finishes its searches, then the event loop delivers
        // what they posted to this thread. Call this before asking whether a table search has
        // finished.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        return *count;
    }
};

// The series a saved pane may refer to, offered in the forms that restoring and validating ask
// for. Saved panes name volumes by stack key and reference series by id, so both kinds are looked
// up here and compared by pointer or id afterwards.
struct Loaded {
    std::shared_ptr<Volume> ct = volumeOf("CT");
    std::shared_ptr<Volume> mr = volumeOf("MR");
    std::shared_ptr<Volume> pet = volumeOf("PT");
    ReferenceSeries planar = test::planarSeries(3, true);
    ReferenceSeries still = [] {
        ReferenceSeries series = test::planarSeries(1, false);
        // Needs an id of its own, because references() is keyed by id and would otherwise keep
        // just one of the two series.
        series.id = QStringLiteral("1.2.3.78");
        return series;
    }();

    std::map<WorkspaceSaving::StackKey, Workspace::VolumePtr> volumes() const
    {
        std::map<WorkspaceSaving::StackKey, Workspace::VolumePtr> byStack;
        // emplace keeps the first entry for a key, so the three volumes must have different stack
        // keys. If two agreed, one volume would silently be missing from the map.
        for (const auto& v : {ct, mr, pet}) byStack.emplace(WorkspaceSaving::StackKey::of(*v), v);
        return byStack;
    }
    // Taken from volumes(), so that validation knows exactly the stacks that a restore can find.
    std::set<WorkspaceSaving::StackKey> stacks() const
    {
        std::set<WorkspaceSaving::StackKey> keys;
        for (const auto& [key, volume] : volumes()) keys.insert(key);
        return keys;
    }
    std::map<QString, ReferenceSeries> references() const { return {{planar.id, planar}, {still.id, still}}; }
};

// Gets a saved pane by capturing a temporary workspace, so the tests need not fill in its fields
// by hand. The workspace is gone on return, and the volumes are found again through their stack
// keys.
WorkspaceSaving::SavedPane paneShowing(const Workspace::VolumePtr& anatomy, const Workspace::VolumePtr& nuclear = nullptr)
{
    Workspace w;
    w.anatomy.set(anatomy);
    w.nuclear.set(nuclear);
    return w.saving().captureSavedPane();
}

TEST(WorkspaceSavedPane, AWorkspaceWithoutChildrenAndTheTabOnShow)
{
    Workspace plain;
    const WorkspaceSaving::SavedPane pane = plain.saving().captureSavedPane();
    EXPECT_TRUE(pane.assigned.empty());
    EXPECT_TRUE(pane.tabs.empty());
    EXPECT_EQ(pane.activeTab, QStringLiteral("main"));
    EXPECT_FALSE(pane.batch);
    EXPECT_FALSE(pane.vrt);

    Workspace w;
    w.makeSlot(2);
    w.tabs().obliqueTab.set(std::make_shared<Workspace>());
    w.tabs().showingObliqueTab.set(true);
    EXPECT_EQ(w.saving().captureSavedPane().activeTab, QStringLiteral("mpr"));
    w.tabs().vrtTab.set(std::make_shared<Workspace>());
    // The oblique flag is not cleared by the test before the next tab is shown. The capture has to
    // name the tab on top, here VRT over oblique, and after the next step export over both.
    w.tabs().showingVRT.set(true);
    EXPECT_EQ(w.saving().captureSavedPane().activeTab, QStringLiteral("vrt"));
    w.tabs().showingExport.set(true);
    EXPECT_EQ(w.saving().captureSavedPane().activeTab, QStringLiteral("export"));

    const Loaded loaded;
    std::vector<WorkspaceSaving::RestoredPane> restored;
    // A pane without children is applied to a workspace that has a slot and tabs. Restoring
    // replaces the tree, so the old children and the flags that show them must go.
    w.saving().applySavedPane(pane, loaded.volumes(), loaded.references(), w.exporting().batchPreferences, restored);
    EXPECT_TRUE(w.assignedPanes().empty());
    EXPECT_FALSE(w.tabs().obliqueTab() || w.tabs().vrtTab() || w.tabs().exportTab() || w.tabs().exportOverOblique());
    EXPECT_FALSE(w.tabs().showingObliqueTab() || w.tabs().showingVRT() || w.tabs().showingExport());
    // The list of restored workspaces includes the root itself, here as its single entry.
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0].first, &w);
}

TEST(WorkspaceSavedPane, TabsAndSlotsAreRebuiltInTheirOrder)
{
    const Loaded loaded;
    // Has to exist before the restore below, which starts the searches.
    const CouchCounter couches;

    WorkspaceSaving::SavedPane root = paneShowing(loaded.ct, loaded.pet);
    // Slot 3 goes in before slot 1, and slot 1 gets a slot of its own. The order checked at the
    // end therefore comes from the indexes and the nesting, not from the order of insertion.
    root.assigned.emplace(3, paneShowing(loaded.mr));
    root.assigned.emplace(1, paneShowing(loaded.ct));
    root.assigned.at(1).assigned.emplace(0, paneShowing(loaded.pet));
    root.active = 3;
    WorkspaceSaving::SavedPane oblique = paneShowing(loaded.ct);
    WorkspaceSaving::SavedPane obliqueExport = paneShowing(loaded.ct);
    // A saved plan belongs to a pane that is an export preview. Its source name is the value
    // followed through to the rebuilt tab.
    obliqueExport.batch = BatchPlan::Saved(BatchPlan());
    obliqueExport.batch->sourceName = QStringLiteral("Oblique");
    oblique.tabs.emplace(QStringLiteral("obliqueExport"), obliqueExport);
    root.tabs.emplace(QStringLiteral("mpr"), oblique);
    WorkspaceSaving::SavedPane vrt = paneShowing(loaded.ct);
    // The VRT state comes from a default workspace. Its presence is what matters here, along with
    // the tab's key.
    vrt.vrt = Workspace().vrt().captureVRTState();
    root.tabs.emplace(QStringLiteral("vrt"), vrt);
    WorkspaceSaving::SavedPane preview = paneShowing(loaded.ct, loaded.pet);
    preview.batch = BatchPlan::Saved(BatchPlan());
    root.tabs.emplace(QStringLiteral("export"), preview);
    root.tabs.emplace(QStringLiteral("fusionReview"), paneShowing(loaded.mr));  // unknown: passed over
    root.activeTab = QStringLiteral("vrt");

    Workspace w;
    // A slot that the saved tree does not have. The count of two below shows that it was removed.
    w.makeSlot(7);
    std::vector<WorkspaceSaving::RestoredPane> restored;
    w.saving().applySavedPane(root, loaded.volumes(), loaded.references(), w.exporting().batchPreferences, restored);

    ASSERT_EQ(w.assignedPanes().size(), 2u);
    Workspace& slot1 = *w.assignedPanes().at(1);
    Workspace& nested = *slot1.assignedPanes().at(0);
    Workspace& slot3 = *w.assignedPanes().at(3);
    EXPECT_EQ(slot3.anatomy(), loaded.mr);
    EXPECT_EQ(nested.anatomy(), loaded.pet);
    // A rebuilt slot needs its owner, because the shared cursor is kept there, and it uses the
    // window's notes and not a copy.
    EXPECT_EQ(slot3.primaryOwner, &w);
    EXPECT_EQ(slot3.marks().patientNotes, w.marks().patientNotes);
    EXPECT_EQ(w.activeAssignment(), 3);

    ASSERT_TRUE(w.tabs().obliqueTab() && w.tabs().vrtTab() && w.tabs().exportTab());
    Workspace& mpr = *w.tabs().obliqueTab();
    EXPECT_TRUE(mpr.tabs().isObliqueSession);
    ASSERT_TRUE(mpr.tabs().exportOverOblique());
    // The export over the oblique tab points back to that tab as its host. The window's own export
    // tab has no such host, which tells the two apart.
    EXPECT_EQ(mpr.tabs().exportOverOblique()->tabs().obliqueExportHost, &mpr);
    EXPECT_TRUE(mpr.tabs().exportOverOblique()->exporting().isBatchPreview);
    EXPECT_EQ(mpr.tabs().exportOverOblique()->exporting().batchPlan->sourceName, QStringLiteral("Oblique"));
    EXPECT_FALSE(w.tabs().exportTab()->tabs().obliqueExportHost);
    EXPECT_TRUE(w.tabs().exportTab()->exporting().isBatchPreview);
    // Compared as pointers: the preview's plan shares the preferences object passed to the
    // restore, so a later change reaches both.
    EXPECT_EQ(w.tabs().exportTab()->exporting().batchPlan->preferences, w.exporting().batchPreferences);
    // An export preview keeps notes of its own over the window's store.
    EXPECT_NE(w.tabs().exportTab()->marks().patientNotes, w.marks().patientNotes);
    EXPECT_EQ(w.tabs().exportTab()->marks().patientNotes->sharedAnnotationFiles(),
              w.marks().patientNotes->sharedAnnotationFiles());
    EXPECT_EQ(mpr.marks().patientNotes, w.marks().patientNotes);
    EXPECT_TRUE(w.tabs().vrtTab()->isVRT());
    EXPECT_TRUE(w.tabs().showingVRT());
    EXPECT_FALSE(w.tabs().showingExport() || w.tabs().showingObliqueTab());

    // Depth first: the window, its slots by index with each slot's own children right after it,
    // then the oblique tab with its export, the VRT tab and the export tab. The restored list and
    // allWorkspaces must agree on this order.
    const std::vector<Workspace*> expected{&w, &slot1, &nested, &slot3, &mpr, mpr.tabs().exportOverOblique().get(),
                                           w.tabs().vrtTab().get(), w.tabs().exportTab().get()};
    std::vector<Workspace*> order;
    for (const auto& [workspace, pane] : restored) order.push_back(workspace);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(w.allWorkspaces(), expected);
    // The entry points into the saved tree and holds no copy, so the tree must outlive the list.
    EXPECT_EQ(restored[3].second, &root.assigned.at(3));

    // One couch search: the VRT tab over CT.
    EXPECT_EQ(couches.settled(), 1);
    EXPECT_TRUE(w.tabs().vrtTab()->vrt().sculpt().tableSearchFinished());
}

TEST(WorkspaceSavedPane, AVRTTabOverMRSearchesNoCouch)
{
    const Loaded loaded;
    const CouchCounter couches;
    WorkspaceSaving::SavedPane root;
    WorkspaceSaving::SavedPane vrt = paneShowing(loaded.mr);
    vrt.vrt = Workspace().vrt().captureVRTState();
    root.tabs.emplace(QStringLiteral("vrt"), vrt);
    Workspace w;
    std::vector<WorkspaceSaving::RestoredPane> restored;
    w.saving().applySavedPane(root, loaded.volumes(), loaded.references(), w.exporting().batchPreferences, restored);
    EXPECT_EQ(couches.settled(), 0);
    // No search ran, yet the state reads as finished. Otherwise anything waiting for the table
    // search would wait forever.
    EXPECT_TRUE(w.tabs().vrtTab()->vrt().sculpt().tableSearchFinished());
}

TEST(WorkspaceSavedPane, SeriesFramesRotationsAndLinksComeBack)
{
    const Loaded loaded;
    Workspace source;
    source.anatomy.set(loaded.ct);
    source.referenceSeries.set(loaded.still);
    source.planarSeries = loaded.planar;
    source.referenceFrame.set(0);
    source.obliqueFusionCandidate = loaded.pet;
    source.marLink().linkMetalReduction(loaded.ct);
    source.sharedCursor.set(PatientCursor{{1, 2, 3}, QStringLiteral("1.2.3.9")});
    source.dragRotation.set(Quaternion{0, 1, 0, 0});
    source.vrt().vrtOrientation.set(Quaternion{1, 0, 0, 0});
    WorkspaceSaving::SavedPane pane = source.saving().captureSavedPane();
    // Links to volumes are saved as stack keys, not as pointers, so they can be matched to newly
    // loaded volumes.
    EXPECT_EQ(pane.marLink, WorkspaceSaving::StackKey::of(*loaded.ct));
    EXPECT_EQ(pane.fusionCandidate, WorkspaceSaving::StackKey::of(*loaded.pet));

    Workspace target;
    target.isVRT.set(false);
    // The saved pane comes from a workspace that is not a VRT, so the target's look has to come
    // through the restore untouched.
    const VRTLook untouchedLook = target.vrt().vrtLook();
    std::vector<WorkspaceSaving::RestoredPane> restored;
    target.saving().applySavedPane(pane, loaded.volumes(), loaded.references(), target.exporting().batchPreferences, restored);
    // Capturing the target again and comparing whole panes covers the series, frame, cursor and
    // rotation in one check.
    EXPECT_EQ(target.saving().captureSavedPane(), pane);
    EXPECT_EQ(target.marLink().linkedMARSource.lock(), loaded.ct);
    EXPECT_EQ(target.vrt().vrtLook(), untouchedLook);

    // The frame is set after the series, whose change resets it.
    pane.reference = loaded.planar.id;
    // With no planar series named, the dynamic one can reach the target only through the reference
    // id. The last checks show that it does.
    pane.planar.reset();
    pane.frame = 2;
    WorkspaceSaving::SavedPane still = pane;
    still.reference = loaded.still.id;
    still.frame = 0;
    // A leftover frame that the one-frame series does not have. It must give way to the saved
    // frame 0.
    target.referenceFrame.set(5);
    target.saving().applySavedPane(still, loaded.volumes(), loaded.references(), target.exporting().batchPreferences, restored);
    EXPECT_EQ(target.referenceSeries()->id, loaded.still.id);
    EXPECT_EQ(target.referenceFrame(), 0);
    // A dynamic series is shown at that frame, its frame as the emission volume.
    target.saving().applySavedPane(pane, loaded.volumes(), loaded.references(), target.exporting().batchPreferences, restored);
    EXPECT_EQ(target.referenceFrame(), 2);
    EXPECT_EQ(target.planarSeries->id, loaded.planar.id);
    // Pointer equality with frame 2: the restored frame number and the volume on show belong
    // together.
    EXPECT_EQ(target.nuclear(), loaded.planar.frames[2].planarVolume);
}

TEST(WorkspaceSavedPane, ValidationNamesEverySeriesAndFrame)
{
    const Loaded loaded;
    // Turns the exception into a yes or no. The message is checked on each failure, so a rejection
    // for some other reason would not pass unnoticed.
    const auto valid = [&](const WorkspaceSaving::SavedPane& pane) {
        try {
            WorkspaceSaving::validateSavedPane(pane, loaded.stacks(), loaded.references());
            return true;
        } catch (const Failure& error) {
            EXPECT_STREQ(error.what(), "A series used by this saved workspace is unavailable.");
            return false;
        }
    };
    const auto withReference = [](const QString& id, int frame) {
        WorkspaceSaving::SavedPane pane;
        pane.reference = id;
        pane.frame = frame;
        return pane;
    };
    EXPECT_TRUE(valid(paneShowing(loaded.ct, loaded.pet)));
    EXPECT_TRUE(valid(withReference(loaded.still.id, 0)));  // frame 0 of a one-frame series
    // Three frames are numbered 0 to 2, so 3 is the first one beyond the end.
    EXPECT_FALSE(valid(withReference(loaded.planar.id, 3)));
    EXPECT_FALSE(valid(withReference(loaded.planar.id, -1)));
    EXPECT_FALSE(valid(withReference(QStringLiteral("9.9"), 0)));
    // Frame 2 fits the reference series, but the planar one has a single frame. The number has to
    // be valid for both.
    WorkspaceSaving::SavedPane both = withReference(loaded.planar.id, 2);
    both.planar = loaded.still.id;  // one frame for both series
    EXPECT_FALSE(valid(both));
    WorkspaceSaving::SavedPane noReference;
    // Without a series there is nothing to measure the frame against, so even 40 is accepted.
    noReference.frame = 40;
    EXPECT_TRUE(valid(noReference));

    const auto gone = box({.modality = QStringLiteral("CT"), .sourceStack = QStringLiteral("gone")});
    // The volume that is not loaded sits two levels down, as the nuclear volume of a slot inside a
    // tab. The root itself is valid, so the check has to walk the whole tree to find it.
    WorkspaceSaving::SavedPane deep = paneShowing(loaded.ct);
    WorkspaceSaving::SavedPane tab;
    tab.assigned.emplace(0, paneShowing(nullptr, gone));
    deep.tabs.emplace(QStringLiteral("mpr"), tab);
    EXPECT_FALSE(valid(deep));
    WorkspaceSaving::SavedPane link;
    // A metal reduction link alone is enough to make the pane invalid, although no pane shows that
    // volume.
    link.marLink = WorkspaceSaving::StackKey::of(*gone);
    EXPECT_FALSE(valid(link));
    // With no stacks on offer even the plainest pane fails.
    EXPECT_THROW(WorkspaceSaving::validateSavedPane(paneShowing(loaded.ct), {}, {}), Failure);
}

}  // namespace
}  // namespace cardenor
