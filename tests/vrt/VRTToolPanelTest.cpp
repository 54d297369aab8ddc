/*
 * Drives the VRT tool panel and its curve editor through real widgets and checks what reaches the
 * workspace's look and the stored preferences. Each test builds a fixture that joins a constant
 * small volume, a preferences store in a temporary folder and a fake administrator check. Input
 * enters as clicks, slider moves, form saves or graph drags, and results are read back from the
 * look, the configuration or the label texts. Histogram counting goes through a manual scheduler,
 * so the order in which background work finishes is chosen by the test.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTemporaryDir>
#include <QToolButton>

#include "platform/UserDefaults.h"
#include "platform/views/AnchoredPopup.h"
#include "platform/views/FloatSlider.h"
#include "platform/views/PickerOptionRow.h"
#include "preferences/SoftwareRenderer.h"
#include "support/FakeAdminAuthorizer.h"
#include "support/ManualScheduler.h"
#include "support/VRTPhantoms.h"
#include "vrt/Tissue.h"
#include "vrt/VRTControls.h"
#include "vrt/views/VRTCurveEditor.h"
#include "vrt/views/VRTToolPanel.h"
#include "vrt/views/VRTTransferGraph.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {
namespace {

// A VRT workspace on a small volume, its panel over an in-memory store and
// a fake administrator check.
struct PanelFixture {
    explicit PanelFixture(const QString& modality = QStringLiteral("CT"))
        : defaults(folder.filePath(QStringLiteral("Defaults.plist"))), preferences(defaults)
    {
        // The shared authorizer is a plain pointer to this fixture's member, so a fixture built
        // later in the same test takes it over from an earlier one.
        AdminAuthorizer::setShared(&authorizer);
        // A constant 40 in every voxel makes the histogram predictable: one value, so one occupied
        // bin.
        w.anatomy.set(test::fieldVolume(modality, {8, 8, 4}, {1, 1, 1}, [](Float3) { return 40.0f; }));
        w.isVRT.set(true);
        w.vrt().tissue.set(Tissue::bone);
        panel = std::make_unique<VRTToolPanel>(w, preferences);
        panel->show();
    }
    // This body runs before any member is destroyed, so the panel goes while the workspace and
    // preferences it was given still exist, and the shared pointer is cleared before the
    // authorizer it points to is gone.
    ~PanelFixture()
    {
        panel.reset();
        AdminAuthorizer::setShared(nullptr);
    }
    void setSecurity(bool on)
    {
        StationConfiguration c = preferences.configuration();
        c.security = on;
        // A result that tests false means the change was accepted. A fatal assertion ends this
        // helper alone, so the calling test would carry on after a failure here.
        ASSERT_FALSE(preferences.update(c));
    }
    QString checked(QButtonGroup& group) const { return pickerOptionValue(group.checkedButton()).toString(); }
    // Walks the same path as a user: open the form, type, save. Success shows as saving() turning
    // false; on a refusal the form stays open, with any message in saveError().
    void saveAs(bool material, const QString& name)
    {
        panel->openSaveForm(material);
        panel->nameField().setText(name);
        panel->save();
    }

    // Declaration order matters: the store takes its path from the folder and the preferences are
    // built on the store, so each must come after the one it uses.
    QTemporaryDir folder;
    UserDefaults defaults;
    StationPreferences preferences;
    FakeAdminAuthorizer authorizer{&preferences};
    Workspace w;
    std::unique_ptr<VRTToolPanel> panel;
};

// Anchored at both ends and limited to capitals, so a lower-case id or one wrapped in braces
// fails.
const QRegularExpression upperUuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));

}  // namespace

TEST(VRTToolPanel, ShowsTheCTBlockForCTAndResetsTheCrop)
{
    // The engine, crop and opacity controls serve MR as well; the CT block alone depends on the
    // modality.
    PanelFixture mr(QStringLiteral("MR"));
    EXPECT_TRUE(mr.panel->enginePicker().checkedButton()->isVisible());
    EXPECT_TRUE(mr.panel->cropToggle().isVisible());
    EXPECT_TRUE(mr.panel->opacitySlider().isVisible());
    EXPECT_FALSE(mr.panel->ctBlock().isVisible());

    PanelFixture f;
    EXPECT_TRUE(f.panel->ctBlock().isVisible());
    EXPECT_EQ(f.panel->filterMenuButton().text(), QStringLiteral("Material Default"));
    EXPECT_FALSE(f.panel->resetCropButton().isVisible());
    // Moving one face is enough to make the crop differ from the default, which is what brings up
    // the reset button.
    f.w.vrt().vrtCrop.modify([](VRTCrop& crop) { crop.setFace(VRTFace::superior, 0.5f); });
    ASSERT_TRUE(f.panel->resetCropButton().isVisible());
    f.panel->resetCropButton().click();
    EXPECT_EQ(f.w.vrt().vrtCrop(), VRTCrop{});  // the whole box, still off
    EXPECT_FALSE(f.panel->resetCropButton().isVisible());

    // Slider values are factors and the labels are percentages: 2 reads as 200% and 1 as 100%.
    f.panel->opacitySlider().moveTo(2);
    f.panel->depthSlider().moveTo(1);
    EXPECT_EQ(f.w.vrt().vrtLook().tissueOpacity, 2.0f);
    EXPECT_EQ(f.panel->opacityText().text(), QStringLiteral("200%"));
    EXPECT_EQ(f.panel->depthText().text(), QStringLiteral("100%"));
    pickerOptionRowFor(f.panel->projectionPicker(), QStringLiteral("Persp"))->click();
    EXPECT_EQ(f.w.vrt().vrtLook().projection, VRTProjection::perspective);
}

TEST(VRTToolPanel, EngineIsStoredOnlyOnceAnAdministratorGrantsIt)
{
    PanelFixture f;
    f.setSecurity(true);
    // Keeps the request open until answer() is called, so the state between the click and the
    // decision can be checked.
    f.authorizer.answerLater = true;
    QAbstractButton* cpu = pickerOptionRowFor(f.panel->enginePicker(), QStringLiteral("CPU"));
    cpu->click();
    EXPECT_EQ(f.authorizer.reasons, QStringList{QStringLiteral("Change the rendering engine")});
    EXPECT_EQ(f.checked(f.panel->enginePicker()), QStringLiteral("GPU"));  // held: the stored engine
    f.authorizer.answer(false);
    EXPECT_EQ(f.preferences.configuration().computeEngine, ComputeEngine::gpu);
    EXPECT_EQ(f.checked(f.panel->enginePicker()), QStringLiteral("GPU"));

    // A refusal is not remembered: the same segment can be clicked again and asks anew.
    cpu->click();
    f.authorizer.answer(true);
    EXPECT_EQ(f.preferences.configuration().computeEngine, ComputeEngine::cpu);
    EXPECT_EQ(f.checked(f.panel->enginePicker()), QStringLiteral("CPU"));
    // Fresh objects on the same path keep the check independent of what f.preferences holds in
    // memory.
    UserDefaults reloaded(f.defaults.filePath());  // what "station.preferences.v1" holds now
    EXPECT_EQ(StationPreferences(reloaded).configuration().computeEngine, ComputeEngine::cpu);
}

// On a software rasteriser the CPU draws projections while the setting
// stays GPU: the picker shows the CPU and says why, until the GPU is picked.
TEST(VRTToolPanel, TheEnginePickerShowsTheEngineThatDraws)
{
    PanelFixture f;
    // llvmpipe is Mesa's software rasteriser. Noting it changes which engine draws but leaves the
    // stored setting alone, as the next two checks show.
    f.preferences.noteRenderer(QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)"));
    EXPECT_EQ(f.preferences.configuration().computeEngine, ComputeEngine::gpu);
    EXPECT_EQ(f.checked(f.panel->enginePicker()), QStringLiteral("CPU"));
    for (QAbstractButton* segment : f.panel->enginePicker().buttons())
        EXPECT_EQ(segment->toolTip(),
                  QStringLiteral("The GPU engine is used only when picked here: this computer renders OpenGL in software."));

    // The stored setting is already GPU, so this click changes no value there; it must still count
    // as an explicit choice, which moves projectionEngine() to the GPU and clears the tooltips.
    pickerOptionRowFor(f.panel->enginePicker(), QStringLiteral("GPU"))->click();
    EXPECT_EQ(f.preferences.projectionEngine(), ComputeEngine::gpu);
    EXPECT_EQ(f.checked(f.panel->enginePicker()), QStringLiteral("GPU"));
    for (QAbstractButton* segment : f.panel->enginePicker().buttons()) EXPECT_TRUE(segment->toolTip().isEmpty());
}

TEST(VRTToolPanel, SavesCurvesAndPresetsUnderCheckedNames)
{
    PanelFixture f;
    // Differs from the built-in "Bone + Soft Tissue" only in case, so the name check has to ignore
    // case.
    f.saveAs(false, QStringLiteral("bone + soft tissue"));
    EXPECT_TRUE(f.panel->saving());
    EXPECT_EQ(f.panel->saveError(), QStringLiteral("Choose a different curve name."));

    // Over the preset's own rendering: the window's curve is stored, the look stays.
    const HUColorCurve editing = f.panel->editingCurve();
    f.saveAs(false, QStringLiteral("Plain"));
    EXPECT_FALSE(f.panel->saving());
    ASSERT_EQ(f.preferences.configuration().savedFilterCurves.size(), 1u);
    EXPECT_EQ(f.preferences.configuration().savedFilterCurves[0].curve, editing);
    EXPECT_EQ(f.panel->filterMenuButton().text(), QStringLiteral("Material Default"));

    // After editing a built-in the look follows the new curve.
    const VRTFilterCurve& builtIn = VRTFilterCurve::builtIn().front();
    // A tent rising from 0 HU to opacity 0.5 at 200 HU and back to 0 at 400 HU. make() returns an
    // optional, hence the assertion before the curve is used.
    const std::optional<HUColorCurve> edited = HUColorCurve::make({HUColorCurve::Layer::fromPoints(
        QStringLiteral("f"), QStringLiteral("Tent"), {{0, 0}, {200, 0.5f}, {400, 0}}, {1, 0, 0})});
    ASSERT_TRUE(edited);
    // The id still names the built-in while the curve no longer matches it; that mismatch is what
    // puts the bullet after the name.
    f.w.vrt().vrtLook.modify([&](VRTLook& look) {
        look.filterID = builtIn.id;
        look.colorCurve = edited;
    });
    EXPECT_EQ(f.panel->filterMenuButton().text(), builtIn.name + QStringLiteral(" \u2022"));
    // The surrounding spaces are trimmed before storing, and the look moves from the built-in's id
    // to the new one.
    f.saveAs(false, QStringLiteral("  My Curve "));
    // Taken by value, because the deletion below changes the list it comes from. New curves are
    // appended, so the last one is this one.
    const VRTFilterCurve mine = f.preferences.configuration().savedFilterCurves.back();
    EXPECT_EQ(mine.name, QStringLiteral("My Curve"));
    EXPECT_TRUE(upperUuid.match(mine.id).hasMatch()) << mine.id.toStdString();
    EXPECT_EQ(f.w.vrt().vrtLook().filterID, mine.id);
    EXPECT_EQ(f.panel->filterMenuButton().text(), QStringLiteral("My Curve"));
    EXPECT_TRUE(f.panel->updateCurveButton().isVisible());

    f.panel->deleteCurveButton().click();
    // The curve left is "Plain", saved earlier in this test.
    EXPECT_EQ(f.preferences.configuration().savedFilterCurves.size(), 1u);
    EXPECT_FALSE(f.w.vrt().vrtLook().filterID);
    EXPECT_FALSE(f.panel->updateCurveButton().isVisible());
    EXPECT_FALSE(f.panel->deleteCurveButton().isVisible());
    // Deleting removes the stored entry and the look's id but not the colours on screen, so the
    // title falls back to a generic one.
    EXPECT_EQ(f.panel->filterMenuButton().text(), QStringLiteral("Edited Curve"));
    EXPECT_EQ(f.authorizer.reasons.size(), 0);  // security off: no prompt
}

TEST(VRTToolPanel, CustomPresetsTakeTheLookAndRefuseFailures)
{
    PanelFixture f;
    // Clears both the colour curve and the filter id, so the preset has to capture the curve the
    // editor derives from the tissue and window, not one held in the look.
    f.w.vrt().applyColorCurve(std::nullopt, std::nullopt);
    const HUColorCurve editing = f.panel->editingCurve();
    f.saveAs(true, QStringLiteral("  Lung Cut  "));
    ASSERT_EQ(f.preferences.configuration().customVRTTransfers.size(), 1u);
    const CustomVRTTransfer saved = f.preferences.configuration().customVRTTransfers[0];
    EXPECT_EQ(saved.name, QStringLiteral("Lung Cut"));
    EXPECT_EQ(saved.base, QStringLiteral("Bone"));
    EXPECT_EQ(saved.curve, defaultCurve(Tissue::bone));
    EXPECT_EQ(saved.window, f.w.windowing().intensity(Pane::anatomy).windowWidthLevel());
    EXPECT_EQ(saved.colorCurve, editing);

    // Preset names are also compared without regard to case: "lung cut" collides with the stored
    // "Lung Cut".
    f.saveAs(true, QStringLiteral("lung cut"));
    EXPECT_EQ(f.panel->saveError(), QStringLiteral("A custom preset already uses that name."));
    // Trims to an empty name. The duplicate-name message from the previous attempt must not
    // linger.
    f.saveAs(true, QStringLiteral("   "));  // nothing, no message
    EXPECT_TRUE(f.panel->saving());
    EXPECT_EQ(f.panel->saveError(), QString());

    // Denied: nothing stored, the form stays open.
    f.setSecurity(true);
    // With answerLater left unset the refusal arrives during save(), so the outcome can be checked
    // straight away.
    f.authorizer.grants = false;
    f.saveAs(true, QStringLiteral("Other"));
    EXPECT_TRUE(f.panel->saving());
    EXPECT_EQ(f.preferences.configuration().customVRTTransfers.size(), 1u);
    EXPECT_EQ(f.authorizer.reasons.back(), QStringLiteral("Save a custom VRT preset"));

    // A store that fails keeps the form open with its sentence.
    f.setSecurity(false);
    // Security is off again, so the failure comes from the value that cannot be stored and not
    // from a refusal.
    f.w.vrt().vrtLook.modify([](VRTLook& look) { look.tissueOpacity = NAN; });
    f.saveAs(true, QStringLiteral("Broken"));
    EXPECT_TRUE(f.panel->saving());
    EXPECT_FALSE(f.panel->saveError().isEmpty());
    EXPECT_EQ(f.preferences.configuration().customVRTTransfers.size(), 1u);
}

}  // namespace cardenor

namespace cardenor {

TEST(VRTCurveEditor, GraphTakesTheLookAndOnlyItsOwnHistogram)
{
    // Declared before the fixtures so that it outlives them, and in place before a panel can queue
    // work.
    test::ScopedManualScheduler clock;
    PanelFixture mr(QStringLiteral("MR"));
    EXPECT_FALSE(mr.panel->curveEditor());
    EXPECT_EQ(clock->workStarted(), 0);

    // No curve at all: the tissue's window curve with the anatomy's window.
    PanelFixture f;
    VRTCurveEditor* editor = f.panel->curveEditor();
    ASSERT_TRUE(editor);
    // The identity is the tissue's raw value while no filter is chosen and the filter's id
    // afterwards. A change of identity replaces the editor; an edit under the same identity keeps
    // it.
    EXPECT_EQ(editor->identity(), rawValue(Tissue::bone));
    VRTTransferGraph* graph = &editor->graph();
    EXPECT_EQ(graph->curve(), f.panel->editingCurve());
    EXPECT_EQ(graph->nativeWindow(), f.w.windowing().intensity(Pane::anatomy).windowWidthLevel());
    EXPECT_TRUE(graph->histogram().empty());
    // Other work may already be queued, so later steps are relative to this number; the editor's
    // own job sits at index first - 1.
    const std::size_t first = clock->pendingWork();
    ASSERT_GE(first, 1u);  // the editor's count is the latest work

    // A filter chosen before the count arrives: a new editor, and the old
    // count is dropped.
    const VRTFilterCurve& builtIn = VRTFilterCurve::builtIn().front();
    f.w.vrt().applyColorCurve(builtIn.curve, builtIn.id);
    ASSERT_NE(f.panel->curveEditor(), editor);
    // Here graph still points into the replaced editor, so this read relies on that widget
    // outliving the swap; it is reassigned two lines below.
    EXPECT_FALSE(graph->isAttached());
    editor = f.panel->curveEditor();
    graph = &editor->graph();
    EXPECT_EQ(editor->identity(), builtIn.id);
    EXPECT_FALSE(graph->nativeWindow());
    // The replaced editor's job stays in the queue and one new job joins it. Running index first -
    // 1 therefore finishes the outdated count first, and its result must not show up in the new
    // graph.
    ASSERT_EQ(clock->pendingWork(), first + 1);
    clock->runWork(first - 1);
    EXPECT_TRUE(graph->histogram().empty());
    clock->runAllWork();
    ASSERT_EQ(graph->histogram().size(), 80u);
    // With even bins over the graph's axis of -1024 to 3071 HU, 80 bins are about 51.2 HU wide,
    // and (40 + 1024) / 51.2 is about 20.8, which falls in bin 20.
    EXPECT_EQ(graph->histogram()[20], 1);  // every voxel is 40 HU

    // An edit keeps the filter id, the editor and its graph.
    std::vector<HUColorCurve::Layer> layers = graph->curve().layers();
    layers.push_back(HUColorCurve::Layer::withShape(HUColorCurve::Shape::tent));
    // The round trip: the graph hands the layers to the look, and the panel's refresh must come
    // back to the same editor, or a drag in progress would lose its widget.
    graph->model().commit(layers);
    ASSERT_TRUE(f.w.vrt().vrtLook().colorCurve);
    EXPECT_EQ(f.w.vrt().vrtLook().colorCurve->layers(), layers);
    EXPECT_EQ(f.w.vrt().vrtLook().filterID, builtIn.id);
    EXPECT_EQ(f.panel->curveEditor(), editor);
    EXPECT_EQ(graph->curve(), f.panel->editingCurve());
    EXPECT_EQ(f.panel->filterMenuButton().text(), builtIn.name + QStringLiteral(" \u2022"));

    // A restored eight-value curve: one base layer, no native window.
    f.w.vrt().vrtLook.modify([](VRTLook& look) {
        // The colour curve and the filter id are both cleared so that the eight plain values
        // decide what the graph shows; each value becomes one stop.
        look.colorCurve.reset();
        look.filterID.reset();
        look.curve = std::vector<float>{0, 0, 0, 0.1f, 0.2f, 0.5f, 0.8f, 1};
    });
    graph = &f.panel->curveEditor()->graph();
    ASSERT_EQ(graph->curve().layers().size(), 1u);
    EXPECT_EQ(graph->curve().layers().front().name, QStringLiteral("Base Curve"));
    EXPECT_EQ(graph->curve().layers().front().stops.size(), 8u);
    EXPECT_FALSE(graph->nativeWindow());
}

// A drag on the graph edits the look under the filter it started from,
// which the panel's title then marks; a detached graph edits nothing.
TEST(VRTCurveEditor, GraphDragsEditTheLookUntilDetached)
{
    PanelFixture f;
    const VRTFilterCurve& boneSoft = VRTFilterCurve::builtIn().front();
    ASSERT_EQ(boneSoft.name, QStringLiteral("Bone + Soft Tissue"));
    f.w.vrt().applyColorCurve(boneSoft.curve, boneSoft.id);
    // Mouse positions are computed from the graph's real size, so the panel needs a settled layout
    // before any point is taken; the width assertion below guards that.
    f.panel->resize(320, 1000);
    QTest::qWait(0);  // the layout
    VRTTransferGraph& graph = f.panel->curveEditor()->graph();
    ASSERT_GT(graph.width(), 200);
    // The move has to pass the model's drag threshold, where 2.9 points do nothing and 3 start a
    // drag. The offset {6, -5} used below is about 7.8 points long.
    const auto drag = [&graph](QPoint from, QPoint by) {
        QTest::mousePress(&graph, Qt::LeftButton, {}, from);
        QTest::mouseMove(&graph, from + by);
        QTest::mouseRelease(&graph, Qt::LeftButton, {}, from + by);
    };
    const HUColorCurve::Stop node = graph.curve().layers()[0].stops[1];  // bone, 480 HU
    drag(graph.model().point(node.hu, node.rgba.w).toPoint(), {6, -5});
    ASSERT_TRUE(f.w.vrt().vrtLook().colorCurve);
    EXPECT_NE(f.w.vrt().vrtLook().colorCurve, boneSoft.curve);
    EXPECT_EQ(f.w.vrt().vrtLook().colorCurve, graph.curve());
    // Six points to the right raise the HU: on a graph 300 points wide the plot is 286, so a point
    // is about 14.3 HU and the move about 86.
    EXPECT_GT(f.w.vrt().vrtLook().colorCurve->layers()[0].stops[1].hu, 480);
    EXPECT_EQ(f.w.vrt().vrtLook().filterID, boneSoft.id);
    EXPECT_EQ(f.panel->filterMenuButton().text(), boneSoft.name + QStringLiteral(" \u2022"));

    const VRTLook before = f.w.vrt().vrtLook();
    graph.detach();
    // Read again because the first drag moved the stop; pressing at its old place could miss it,
    // and the look would then stay unchanged for the wrong reason.
    const HUColorCurve::Stop moved = graph.curve().layers()[0].stops[1];
    drag(graph.model().point(moved.hu, moved.rgba.w).toPoint(), {6, -5});
    // Covers the keyboard as well as the mouse: neither may reach the look once the graph is
    // detached.
    QTest::keyClick(&graph, Qt::Key_Backspace);
    EXPECT_EQ(f.w.vrt().vrtLook(), before);
}

}  // namespace cardenor
