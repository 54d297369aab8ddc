/*
 * Checks how a workspace behaves in its volume-rendered view: the look and window that presets and
 * colour curves bring, timed snap turns, sculpting, and the background search for the CT couch.
 * Most tests start from a workspace already in that view, act through its VRT and sculpting parts,
 * and then read back the look, the pane windows or the cuts. Changes are counted as well as
 * compared, so redundant or missing notifications fail too. Time and background work run on a
 * manual scheduler, which has to exist before the action that queues work.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <new>

#include "WorkspaceTesting.h"
#include "core/Failure.h"
#include "support/CapturedLog.h"
#include "support/ManualScheduler.h"
#include "support/VRTPhantoms.h"
#include "vrt/VRTCutSelection.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {
namespace {

using test::ChangeCounter;

// A layer of one colour over [from, to] HU.
HUColorCurve::Layer layer(const char* id, int from, int to)
{
    return HUColorCurve::Layer::fromPoints(QString::fromLatin1(id), QString::fromLatin1(id), {{from, 0}, {to, 1}},
                                           {1, 0.5f, 0.2f});
}

// The tissue is set straight on the property, not through chooseTissue, so no preset window is
// applied and a test can tell a window that its own action brought.
std::unique_ptr<Workspace> vrtWorkspace(std::shared_ptr<Volume> anatomy = test::ct())
{
    auto w = std::make_unique<Workspace>();
    w->anatomy.set(std::move(anatomy));
    w->isVRT.set(true);
    w->vrt().tissue.set(Tissue::bone);
    return w;
}

void expectWindowEverywhere(const Workspace& w, WidthLevel window)
{
    // Prints the pane's raw value on failure, as the loop alone would not say which pane differed.
    for (const Pane pane : allCases<Pane>()) EXPECT_EQ(w.windowing().intensity(pane).windowWidthLevel(), window) << rawValue(pane).toStdString();
}

void overrideLook(Workspace& w)
{
    // Fills the three optional parts of the look in a single modify, so a later reset has
    // something to clear in each. The curve has eight entries, the length that custom presets are
    // accepted with.
    w.vrt().vrtLook.modify([](VRTLook& look) {
        look.curve = std::vector<float>(8, 0.5f);
        look.colorCurve = HUColorCurve::make({layer("a", 0, 400)});
        look.filterID = QStringLiteral("F");
    });
}

TEST(WorkspaceVRTLook, ChoosingAPresetResetsTheLookAndAppliesItsWindow)
{
    auto w = vrtWorkspace();
    overrideLook(*w);
    ChangeCounter changes(*w);
    w->vrt().chooseTissue(Tissue::lungs);
    EXPECT_EQ(w->vrt().tissue(), Tissue::lungs);
    // Counts notifications, not differing values: joining or splitting the writes inside
    // chooseTissue changes this number even when the final look is the same.
    EXPECT_EQ(changes.of(&w->vrt().vrtLook), 3);
    EXPECT_FALSE(w->vrt().vrtLook().curve || w->vrt().vrtLook().colorCurve || w->vrt().vrtLook().filterID);
    expectWindowEverywhere(*w, {1400, -360});

    // The current preset again: the same reset, and the window anchor goes.
    w->vrt().chooseTissue(Tissue::bone);
    // Must come before the anchor is set, because the anchor copies the colour curve that this
    // puts into the look.
    overrideLook(*w);
    w->vrt().windowCurveAnchor = WorkspaceVRT::WindowCurveAnchor{*w->vrt().vrtLook().colorCurve, *w->vrt().vrtLook().colorCurve};
    ChangeCounter again(*w);
    w->vrt().chooseTissue(Tissue::bone);
    EXPECT_EQ(again.of(&w->vrt().vrtLook), 3);
    // Bone was already chosen, so the tissue itself reports nothing, although the look is reset
    // and the window is applied again.
    EXPECT_EQ(again.of(&w->vrt().tissue), 0);
    EXPECT_FALSE(w->vrt().windowCurveAnchor);
    EXPECT_FALSE(w->vrt().vrtLook().colorCurve);
    expectWindowEverywhere(*w, {1300, 850});

    // Outside VRT only the preset changes.
    Workspace slices;
    slices.anatomy.set(test::ct());
    overrideLook(slices);
    ChangeCounter plain(slices);
    slices.vrt().chooseTissue(Tissue::lungs);
    EXPECT_EQ(slices.vrt().tissue(), Tissue::lungs);
    EXPECT_EQ(plain.of(&slices.vrt().vrtLook), 0);
    EXPECT_EQ(plain.of(&slices.windowing().windows), 0);
}

TEST(WorkspaceVRTLook, CustomPresetsApplyOnlyWhenTheyFit)
{
    CustomVRTTransfer custom;
    custom.base = QStringLiteral("Bone");
    custom.curve = {0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 1};
    custom.opacity = 3.5f;
    custom.depth = -0.2f;

    auto mr = vrtWorkspace(test::volumeOf("MR"));
    // The helper starts with bone, so another tissue is needed here for a wrongly accepted "Bone"
    // preset to show.
    mr->vrt().tissue.set(Tissue::cortex);
    mr->vrt().applyCustomTransfer(custom);
    EXPECT_EQ(mr->vrt().tissue(), Tissue::cortex);
    custom.base = QStringLiteral("3D MinIP");
    mr->vrt().applyCustomTransfer(custom);
    EXPECT_EQ(mr->vrt().tissue(), Tissue::minIP);

    auto w = vrtWorkspace();
    custom.base = QStringLiteral("Bone");
    // Three ways to be refused: seven values instead of eight, a value above 1, and one that is
    // not a number. Each must leave the look without a single notification.
    for (const auto& bad : {std::vector<float>(7, 0.5f), std::vector<float>{0, 0, 0, 0, 0, 0, 0, 1.2f},
                            std::vector<float>{0, 0, 0, 0, 0, 0, 0, NAN}}) {
        CustomVRTTransfer refused = custom;
        refused.curve = bad;
        ChangeCounter changes(*w);
        w->vrt().applyCustomTransfer(refused);
        EXPECT_EQ(changes.of(&w->vrt().vrtLook), 0);
    }
    // A window unlike bone's own 1300 / 850, so the check below can tell "left alone" from "reset
    // to the preset".
    w->windowing().storeAnatomicalWindow(&PaneIntensity::anatomicalSetting, std::nullopt, Pane::anatomy, true, 700, 70);
    w->vrt().applyCustomTransfer(custom);  // the current preset, no curve, no window
    // Out-of-range settings are clamped and do not cause a refusal: opacity 3.5 comes down to 2
    // and depth -0.2 comes up to 0.
    EXPECT_EQ(w->vrt().vrtLook().tissueOpacity, 2);
    EXPECT_EQ(w->vrt().vrtLook().depthShading, 0);
    EXPECT_EQ(w->vrt().vrtLook().curve, custom.curve);
    expectWindowEverywhere(*w, {700, 70});
    custom.window = WidthLevel{2000, 500};
    w->vrt().applyCustomTransfer(custom);
    expectWindowEverywhere(*w, {2000, 500});
}

TEST(WorkspaceVRTLook, ColourCurvesBringTheirPresetAndWindow)
{
    auto w = vrtWorkspace();
    const auto basis = HUColorCurve::Basis::make(20, {layer("lung", -900, -400)});
    const auto derived = HUColorCurve::make({layer("lung", -900, -400)}, WidthLevel{1500, -300}, basis);
    ASSERT_TRUE(derived);
    // The workspace is on bone; the curve with its lung layer moves it to lungs, and the curve's
    // own 1500 / -300 wins over the lung preset's 1400 / -360.
    w->vrt().applyColorCurve(derived, QStringLiteral("filter"));
    EXPECT_EQ(w->vrt().tissue(), Tissue::lungs);
    EXPECT_EQ(w->vrt().vrtLook().colorCurve, derived);
    EXPECT_EQ(w->vrt().vrtLook().filterID, QStringLiteral("filter"));
    expectWindowEverywhere(*w, *derived->filterWindow());

    // None: the preset's window, unless the old curve had its own.
    w->vrt().applyColorCurve(std::nullopt, std::nullopt);
    EXPECT_FALSE(w->vrt().vrtLook().colorCurve || w->vrt().vrtLook().filterID);
    expectWindowEverywhere(*w, {1500, -300});
    // The first removal kept 1500 / -300 because the curve being removed had that window. Now
    // there is no old curve, so the same call falls back to the preset's 1400 / -360.
    w->vrt().applyColorCurve(std::nullopt, std::nullopt);
    expectWindowEverywhere(*w, {1400, -360});

    // Only its base curve: no colour curve, its native window.
    HUColorCurve::Layer base = layer("original", -1000, 3000);
    const auto baseOnly = HUColorCurve::make({base}, WidthLevel{800, 100});
    ASSERT_TRUE(baseOnly);
    // The curve is dropped but its window still counts: 800 / 100 is applied, not the lung
    // preset's window.
    w->vrt().applyColorCurve(baseOnly, std::nullopt);
    EXPECT_FALSE(w->vrt().vrtLook().colorCurve);
    expectWindowEverywhere(*w, {800, 100});
}

// Same rotation, whatever the sign.
void expectRotation(Quaternion a, Quaternion b)
{
    // For unit quaternions the dot product is the cosine of half the angle between them. A
    // tolerance of 1e-5 therefore allows about half a degree.
    EXPECT_NEAR(std::abs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w), 1, 1e-5);
}

TEST(WorkspaceVRTLook, SnapTurnsInSixteenStepsAndASecondSnapTakesOver)
{
    test::ScopedManualScheduler clock;
    auto w = vrtWorkspace();
    w->vrt().snapVRT(VRTFace::left, Pane::fused);
    ASSERT_TRUE(w->vrt().vrtSnap);
    // Fifteen of the sixteen 16 ms steps, 240 ms, leave the snap running; the step at 256 ms ends
    // it and clears vrtSnap.
    clock->advance(std::chrono::milliseconds(15 * 16));
    EXPECT_TRUE(w->vrt().vrtSnap);
    clock->advance(std::chrono::milliseconds(16));
    EXPECT_FALSE(w->vrt().vrtSnap);
    // The sine and cosine of 45 degrees are both sqrt(0.5), so in x, y, z, w order the expected
    // value is a quarter turn about z.
    const float half = std::sqrt(0.5f);
    expectRotation(*w->vrt().vrtOrientation(), {0, 0, half, half});

    w->vrt().snapVRT(VRTFace::posterior, Pane::fused);
    clock->advance(std::chrono::milliseconds(8 * 16));
    const Quaternion midway = *w->vrt().vrtOrientation();
    // Taking over must not jump: the new turn starts from the orientation reached after eight
    // steps, and then takes its own full sixteen.
    w->vrt().snapVRT(VRTFace::anterior, Pane::fused);
    expectRotation(*w->vrt().vrtOrientation(), midway);
    clock->advance(std::chrono::milliseconds(16 * 16));
    expectRotation(*w->vrt().vrtOrientation(), orientation(VRTFace::anterior));
    EXPECT_FALSE(w->vrt().vrtSnap);

    Workspace slices;  // not a VRT view
    slices.vrt().snapVRT(VRTFace::left, Pane::fused);
    EXPECT_FALSE(slices.vrt().vrtSnap);
}

// ---- Sculpting -------------------------------------------------------------------

TEST(WorkspaceSculpting, OutlineCutUndoAndRestore)
{
    auto w = vrtWorkspace(test::depthPhantom());
    // Playback has to be running first, otherwise the check that sculpting stops it in the
    // layout's panes would prove nothing.
    w->cine().setPlaying(true, Pane::fused);
    ASSERT_TRUE(w->cine().isPlaying(Pane::fused));
    w->vrt().sculpt().setSculpting(true);
    EXPECT_TRUE(w->vrt().sculpt().sculpting());
    for (const Pane pane : w->layout().layoutPanes()) EXPECT_FALSE(w->cine().isPlaying(pane));

    ChangeCounter none(*w);
    w->vrt().sculpt().applyPendingCut();  // nothing pending: nothing changes
    EXPECT_EQ(none.of(&w->vrt().sculpt().sculptCuts), 0);

    w->vrt().sculpt().sculptDraft.set(

        VRTContour{Pane::anatomy, test::frontCamera(), {{30, 30}, {70, 30}, {70, 70}, {30, 70}}});
    w->vrt().sculpt().finishSculptOutline();
    ASSERT_TRUE(w->vrt().sculpt().pendingCut());
    EXPECT_EQ(w->vrt().sculpt().pendingCut()->mask.bounds(), (Float2{21, 41}));
    EXPECT_TRUE(w->vrt().sculpt().sculptDraft());
    // Read before the cut is applied, since applying clears the pending cut; the stored cut must
    // keep the same id.
    const QString cut = w->vrt().sculpt().pendingCut()->mask.id;
    w->vrt().sculpt().applyPendingCut();
    ASSERT_EQ(w->vrt().sculpt().sculptCuts().size(), 1u);
    EXPECT_EQ(w->vrt().sculpt().sculptCuts()[0].id, cut);
    EXPECT_FALSE(w->vrt().sculpt().sculpting() || w->vrt().sculpt().pendingCut() || w->vrt().sculpt().sculptDraft());

    // Undo while a cut is pending drops both.
    w->vrt().sculpt().setSculpting(true);
    w->vrt().sculpt().sculptDraft.set(
        VRTContour{Pane::anatomy, test::frontCamera(), {{30, 30}, {70, 30}, {70, 70}, {30, 70}}});
    w->vrt().sculpt().finishSculptOutline();
    ASSERT_TRUE(w->vrt().sculpt().pendingCut());
    // The cut applied above is still in the list, so an empty list shows that one undo removed it
    // along with the pending one.
    w->vrt().sculpt().undoCut();
    EXPECT_TRUE(w->vrt().sculpt().sculptCuts().empty());
    EXPECT_FALSE(w->vrt().sculpt().sculpting() || w->vrt().sculpt().pendingCut());

    // A lasso too thin for a mask leaves nothing pending.
    w->vrt().sculpt().setSculpting(true);
    w->vrt().sculpt().sculptDraft.set(
        VRTContour{Pane::anatomy, test::frontCamera(), {{30, 30}, {30.5, 60}, {30.2, 70}}});
    // The triangle is only half a unit wide, from 30 to 30.5. The outline fails to give a mask,
    // yet the draft stays and sculpting is not ended by it.
    w->vrt().sculpt().finishSculptOutline();
    EXPECT_FALSE(w->vrt().sculpt().pendingCut());
    EXPECT_TRUE(w->vrt().sculpt().sculptDraft());

    w->vrt().sculpt().suppressTable.set(true);
    w->vrt().sculpt().restoreSculptedVolume();
    EXPECT_FALSE(w->vrt().sculpt().suppressTable() || w->vrt().sculpt().sculpting() || w->vrt().sculpt().sculptDraft());
}

TEST(WorkspaceSculpting, OutsideVRTOnlyTheRestoreActs)
{
    Workspace w;
    w.anatomy.set(test::depthPhantom());
    w.vrt().sculpt().setSculpting(true);
    EXPECT_FALSE(w.vrt().sculpt().sculpting());
    // Set directly, because sculpting cannot be switched on outside VRT; the restore still has to
    // clear cuts and table suppression.
    w.vrt().sculpt().sculptCuts.set({VRTMask{}});
    w.vrt().sculpt().suppressTable.set(true);
    w.vrt().sculpt().restoreSculptedVolume();
    EXPECT_TRUE(w.vrt().sculpt().sculptCuts().empty());
    EXPECT_FALSE(w.vrt().sculpt().suppressTable());
}

// ---- The couch search -------------------------------------------------------------

// Searches the couch as the test says, for the life of the object.
struct CouchSearch {
    explicit CouchSearch(std::function<std::optional<VRTMask>(const Volume&)> search)
    {
        // The search function is static and so shared by every workspace, which is why it must be
        // put back when the test ends.
        WorkspaceSculpting::couchSearch = std::move(search);
    }
    ~CouchSearch() { WorkspaceSculpting::couchSearch = {}; }
};

VRTMask maskNamed(const char* id)
{
    VRTMask mask;
    mask.id = QString::fromLatin1(id);
    return mask;
}

TEST(WorkspaceSculpting, OnlyTheLatestCouchSearchIsApplied)
{
    test::ScopedManualScheduler scheduler;
    const auto first = test::ct();
    const auto second = test::ct();
    // Both volumes come from the same factory, so they are told apart by address. Capturing the
    // shared pointer keeps that address valid while searches are queued.
    const CouchSearch search([first](const Volume& ct) { return maskNamed(&ct == first.get() ? "first" : "second"); });
    auto w = vrtWorkspace(first);
    w->vrt().sculpt().startCouchDetection(first);
    w->vrt().sculpt().startCouchDetection(second);
    ASSERT_EQ(scheduler->pendingWork(), 2u);

    // The first search comes back after the second was asked for: dropped.
    scheduler->runWork(0);
    EXPECT_FALSE(w->vrt().sculpt().tableSearchFinished());
    EXPECT_FALSE(w->vrt().sculpt().tableMask());
    scheduler->runWork(0);
    EXPECT_TRUE(w->vrt().sculpt().tableSearchFinished());
    EXPECT_EQ(w->vrt().sculpt().tableMask(), maskNamed("second"));

    // A workspace closed before its search ends is passed over.
    w->vrt().sculpt().startCouchDetection(first);
    // Destroys the workspace while its third search is still queued, so the work has to cope with
    // an owner that is gone.
    w.reset();
    EXPECT_NO_THROW(scheduler->runAllWork());
}

// A search that throws finds no couch ("No posterior couch detected"), is
// logged, and leaves the program running.
TEST(WorkspaceSculpting, ACouchSearchThatThrowsFindsNoCouch)
{
    const std::vector<std::pair<const char*, std::function<void()>>> failures{
        {"a failure", [] { throw Failure("The CT is too short."); }},
        {"exhausted memory", [] { throw std::bad_alloc(); }},
    };
    // The scheduler and log are made anew each round, so the single warning expected at the end
    // belongs to this failure alone.
    for (const auto& [what, fail] : failures) {
        test::ScopedManualScheduler scheduler;
        test::CapturedLog log;
        const CouchSearch search([fail = fail](const Volume&) -> std::optional<VRTMask> {
            // Both entries throw, so the return below is not reached; it only completes the
            // function.
            fail();
            return std::nullopt;
        });
        auto w = vrtWorkspace();
        // An older result is put in place first: a failed search must clear it, not merely leave
        // an empty mask empty.
        w->vrt().sculpt().tableMask.set(maskNamed("earlier"));
        w->vrt().sculpt().startCouchDetection(w->anatomy());
        EXPECT_NO_THROW(scheduler->runAllWork()) << what;
        EXPECT_TRUE(w->vrt().sculpt().tableSearchFinished()) << what;
        EXPECT_FALSE(w->vrt().sculpt().tableMask()) << what;
        EXPECT_EQ(log.warnings(QStringLiteral("cardenor.workspace.sculpt")).size(), 1u) << what;
    }
}

}  // namespace
}  // namespace cardenor
