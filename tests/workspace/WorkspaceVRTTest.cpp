#include <gtest/gtest.h>

#include <cmath>

#include "WorkspaceTesting.h"
#include "support/ManualScheduler.h"
#include "support/VRTPhantoms.h"
#include "vrt/VRTCutSelection.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {
namespace {

using test::ChangeCounter;

// A layer of one colour over [from, to] HU.
HUColorCurve::Layer layer(const char* id, int from, int to)
{
    return HUColorCurve::Layer::fromPoints(QString::fromLatin1(id), QString::fromLatin1(id), {{from, 0}, {to, 1}},
                                           {1, 0.5f, 0.2f});
}

std::unique_ptr<Workspace> vrtWorkspace(std::shared_ptr<Volume> anatomy = test::ct())
{
    auto w = std::make_unique<Workspace>();
    w->anatomy.set(std::move(anatomy));
    w->isVRT.set(true);
    w->tissue.set(Tissue::bone);
    return w;
}

void expectWindowEverywhere(const Workspace& w, WidthLevel window)
{
    for (const Pane pane : allCases<Pane>()) EXPECT_EQ(w.windowing().intensity(pane).windowWidthLevel(), window) << rawValue(pane).toStdString();
}

void overrideLook(Workspace& w)
{
    w.vrtLook.modify([](VRTLook& look) {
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
    w->chooseTissue(Tissue::lungs);
    EXPECT_EQ(w->tissue(), Tissue::lungs);
    EXPECT_EQ(changes.of(&w->vrtLook), 3);
    EXPECT_FALSE(w->vrtLook().curve || w->vrtLook().colorCurve || w->vrtLook().filterID);
    expectWindowEverywhere(*w, {1400, -360});

    // The current preset again: the same reset, and the window anchor goes.
    w->chooseTissue(Tissue::bone);
    overrideLook(*w);
    w->windowCurveAnchor = Workspace::WindowCurveAnchor{*w->vrtLook().colorCurve, *w->vrtLook().colorCurve};
    ChangeCounter again(*w);
    w->chooseTissue(Tissue::bone);
    EXPECT_EQ(again.of(&w->vrtLook), 3);
    EXPECT_EQ(again.of(&w->tissue), 0);
    EXPECT_FALSE(w->windowCurveAnchor);
    EXPECT_FALSE(w->vrtLook().colorCurve);
    expectWindowEverywhere(*w, {1300, 850});

    // Outside VRT only the preset changes.
    Workspace slices;
    slices.anatomy.set(test::ct());
    overrideLook(slices);
    ChangeCounter plain(slices);
    slices.chooseTissue(Tissue::lungs);
    EXPECT_EQ(slices.tissue(), Tissue::lungs);
    EXPECT_EQ(plain.of(&slices.vrtLook), 0);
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
    mr->tissue.set(Tissue::cortex);
    mr->applyCustomTransfer(custom);
    EXPECT_EQ(mr->tissue(), Tissue::cortex);
    custom.base = QStringLiteral("3D MinIP");
    mr->applyCustomTransfer(custom);
    EXPECT_EQ(mr->tissue(), Tissue::minIP);

    auto w = vrtWorkspace();
    custom.base = QStringLiteral("Bone");
    for (const auto& bad : {std::vector<float>(7, 0.5f), std::vector<float>{0, 0, 0, 0, 0, 0, 0, 1.2f},
                            std::vector<float>{0, 0, 0, 0, 0, 0, 0, NAN}}) {
        CustomVRTTransfer refused = custom;
        refused.curve = bad;
        ChangeCounter changes(*w);
        w->applyCustomTransfer(refused);
        EXPECT_EQ(changes.of(&w->vrtLook), 0);
    }
    w->windowing().storeAnatomicalWindow(&PaneIntensity::anatomicalSetting, std::nullopt, Pane::anatomy, true, 700, 70);
    w->applyCustomTransfer(custom);  // the current preset, no curve, no window
    EXPECT_EQ(w->vrtLook().tissueOpacity, 2);
    EXPECT_EQ(w->vrtLook().depthShading, 0);
    EXPECT_EQ(w->vrtLook().curve, custom.curve);
    expectWindowEverywhere(*w, {700, 70});
    custom.window = WidthLevel{2000, 500};
    w->applyCustomTransfer(custom);
    expectWindowEverywhere(*w, {2000, 500});
}

TEST(WorkspaceVRTLook, ColourCurvesBringTheirPresetAndWindow)
{
    auto w = vrtWorkspace();
    const auto basis = HUColorCurve::Basis::make(20, {layer("lung", -900, -400)});
    const auto derived = HUColorCurve::make({layer("lung", -900, -400)}, WidthLevel{1500, -300}, basis);
    ASSERT_TRUE(derived);
    w->applyColorCurve(derived, QStringLiteral("filter"));
    EXPECT_EQ(w->tissue(), Tissue::lungs);
    EXPECT_EQ(w->vrtLook().colorCurve, derived);
    EXPECT_EQ(w->vrtLook().filterID, QStringLiteral("filter"));
    expectWindowEverywhere(*w, *derived->filterWindow());

    // None: the preset's window, unless the old curve had its own.
    w->applyColorCurve(std::nullopt, std::nullopt);
    EXPECT_FALSE(w->vrtLook().colorCurve || w->vrtLook().filterID);
    expectWindowEverywhere(*w, {1500, -300});
    w->applyColorCurve(std::nullopt, std::nullopt);
    expectWindowEverywhere(*w, {1400, -360});

    // Only its base curve: no colour curve, its native window.
    HUColorCurve::Layer base = layer("original", -1000, 3000);
    const auto baseOnly = HUColorCurve::make({base}, WidthLevel{800, 100});
    ASSERT_TRUE(baseOnly);
    w->applyColorCurve(baseOnly, std::nullopt);
    EXPECT_FALSE(w->vrtLook().colorCurve);
    expectWindowEverywhere(*w, {800, 100});
}

// Same rotation, whatever the sign.
void expectRotation(Quaternion a, Quaternion b)
{
    EXPECT_NEAR(std::abs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w), 1, 1e-5);
}

TEST(WorkspaceVRTLook, SnapTurnsInSixteenStepsAndASecondSnapTakesOver)
{
    test::ScopedManualScheduler clock;
    auto w = vrtWorkspace();
    w->snapVRT(VRTFace::left, Pane::fused);
    ASSERT_TRUE(w->vrtSnap);
    clock->advance(std::chrono::milliseconds(15 * 16));
    EXPECT_TRUE(w->vrtSnap);
    clock->advance(std::chrono::milliseconds(16));
    EXPECT_FALSE(w->vrtSnap);
    const float half = std::sqrt(0.5f);
    expectRotation(*w->vrtOrientation(), {0, 0, half, half});

    w->snapVRT(VRTFace::posterior, Pane::fused);
    clock->advance(std::chrono::milliseconds(8 * 16));
    const Quaternion midway = *w->vrtOrientation();
    w->snapVRT(VRTFace::anterior, Pane::fused);
    expectRotation(*w->vrtOrientation(), midway);
    clock->advance(std::chrono::milliseconds(16 * 16));
    expectRotation(*w->vrtOrientation(), orientation(VRTFace::anterior));
    EXPECT_FALSE(w->vrtSnap);

    Workspace slices;  // not a VRT view
    slices.snapVRT(VRTFace::left, Pane::fused);
    EXPECT_FALSE(slices.vrtSnap);
}

// ---- Sculpting -------------------------------------------------------------------

TEST(WorkspaceSculpting, OutlineCutUndoAndRestore)
{
    auto w = vrtWorkspace(test::depthPhantom());
    w->setPlaying(true, Pane::fused);
    ASSERT_TRUE(w->isPlaying(Pane::fused));
    w->setSculpting(true);
    EXPECT_TRUE(w->sculpting());
    for (const Pane pane : w->layoutPanes()) EXPECT_FALSE(w->isPlaying(pane));

    ChangeCounter none(*w);
    w->applyPendingCut();  // nothing pending: nothing changes
    EXPECT_EQ(none.of(&w->sculptCuts), 0);

    w->sculptDraft.set(VRTContour{Pane::anatomy, test::frontCamera(), {{30, 30}, {70, 30}, {70, 70}, {30, 70}}});
    w->finishSculptOutline();
    ASSERT_TRUE(w->pendingCut());
    EXPECT_EQ(w->pendingCut()->mask.bounds(), (Float2{21, 41}));
    EXPECT_TRUE(w->sculptDraft());
    const QString cut = w->pendingCut()->mask.id;
    w->applyPendingCut();
    ASSERT_EQ(w->sculptCuts().size(), 1u);
    EXPECT_EQ(w->sculptCuts()[0].id, cut);
    EXPECT_FALSE(w->sculpting() || w->pendingCut() || w->sculptDraft());

    // Undo while a cut is pending drops both.
    w->setSculpting(true);
    w->sculptDraft.set(VRTContour{Pane::anatomy, test::frontCamera(), {{30, 30}, {70, 30}, {70, 70}, {30, 70}}});
    w->finishSculptOutline();
    ASSERT_TRUE(w->pendingCut());
    w->undoCut();
    EXPECT_TRUE(w->sculptCuts().empty());
    EXPECT_FALSE(w->sculpting() || w->pendingCut());

    // A lasso too thin for a mask leaves nothing pending.
    w->setSculpting(true);
    w->sculptDraft.set(VRTContour{Pane::anatomy, test::frontCamera(), {{30, 30}, {30.5, 60}, {30.2, 70}}});
    w->finishSculptOutline();
    EXPECT_FALSE(w->pendingCut());
    EXPECT_TRUE(w->sculptDraft());

    w->suppressTable.set(true);
    w->restoreSculptedVolume();
    EXPECT_FALSE(w->suppressTable() || w->sculpting() || w->sculptDraft());
}

TEST(WorkspaceSculpting, OutsideVRTOnlyTheRestoreActs)
{
    Workspace w;
    w.anatomy.set(test::depthPhantom());
    w.setSculpting(true);
    EXPECT_FALSE(w.sculpting());
    w.sculptCuts.set({VRTMask{}});
    w.suppressTable.set(true);
    w.restoreSculptedVolume();
    EXPECT_TRUE(w.sculptCuts().empty());
    EXPECT_FALSE(w.suppressTable());
}

}  // namespace
}  // namespace cardenor
