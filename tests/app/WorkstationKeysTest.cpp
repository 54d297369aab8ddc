// The keyboard of an open study: the decision for one key, then the gates
// of a real window (text fields, sheets, other windows).
#include <gtest/gtest.h>

#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "app/ViewerTabStrip.h"
#include "app/WorkstationKeys.h"
#include "commands/ViewerTabKeys.h"
#include "display/CTWindowLibrary.h"
#include "measure/ImageMeasurement.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "scene/VRTFilterCurve.h"
#include "vrt/views/VRTCurveEditor.h"
#include "vrt/views/VRTToolPanel.h"
#include "vrt/views/VRTTransferGraph.h"
#include "workspace/WorkspaceTesting.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceTools.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

WorkstationKey key(int code, Qt::KeyboardModifiers modifiers = {}, bool repeat = false)
{
    const QString text = code >= 0x20 && code <= 0x7E ? QString(QChar(code)).toLower() : QString();
    return WorkstationKey::from(QKeyEvent(QEvent::KeyPress, code, modifiers, text, repeat));
}

ImageMeasurement mark(const char* id)
{
    ImageMeasurement m;
    m.id = QString::fromLatin1(id);
    m.tool = DrawTool::measure;
    return m;
}

struct KeyFixture {
    Workspace w;
    CTWindowLibrary windows{UserDefaults::standard(), StationPreferences::shared()};
    WorkstationKeys keys;
    KeyFixture()
    {
        const auto ct = test::ct();
        w.loading().install(ct, test::pet(), ct->worldCenter());
        keys.model = &w;
        keys.library = &w;
        keys.windows = &windows;
    }
};

TEST(WorkstationKeys, ABindingFiresOnceWhileHeld)
{
    KeyFixture f;
    EXPECT_TRUE(f.keys.handleKey(key(Qt::Key_L)));
    EXPECT_EQ(f.w.tools().tool(), DrawTool::measure);
    f.w.tools().tool.set(DrawTool::cursor);
    EXPECT_TRUE(f.keys.handleKey(key(Qt::Key_L, {}, true)));  // swallowed, nothing done
    EXPECT_EQ(f.w.tools().tool(), DrawTool::cursor);

    int closes = 0;
    f.keys.closeStudy = [&] { ++closes; };
    EXPECT_TRUE(f.keys.handleKey(key(Qt::Key_W, Qt::ControlModifier)));
    EXPECT_EQ(closes, 1);
}

TEST(WorkstationKeys, NumberKeysSetTheAnatomyWindowOfACT)
{
    KeyFixture f;
    f.w.focus(Pane::emission);
    f.w.windowing().setAnatomicalWindow(1500, -600, QStringLiteral("Lung"), Pane::anatomy);
    EXPECT_TRUE(f.keys.handleKey(key(Qt::Key_1)));
    const AnatomicalWindow window = f.w.windowing().intensity(Pane::anatomy).anatomicalSetting;
    EXPECT_EQ(window.values, (WidthLevel{400, 40}));
    EXPECT_EQ(window.presetName, QStringLiteral("Soft Tissue"));

    EXPECT_FALSE(f.keys.handleKey(key(Qt::Key_Exclam, Qt::ShiftModifier)));  // Shift+1
    EXPECT_FALSE(f.keys.handleKey(key(Qt::Key_9)));                           // no preset

    // An MR anatomy takes no CT window.
    Workspace mr;
    const auto volume = test::volumeOf("MR");
    mr.loading().install(volume, nullptr, volume->worldCenter());
    f.keys.model = &mr;
    EXPECT_FALSE(f.keys.handleKey(key(Qt::Key_2)));
}

TEST(WorkstationKeys, RegionKeysArrowsAndDelete)
{
    KeyFixture f;
    // Ctrl+A is always consumed; Ctrl+C with nothing selected goes on.
    EXPECT_TRUE(f.keys.handleKey(key(Qt::Key_A, Qt::ControlModifier)));
    EXPECT_FALSE(f.keys.handleKey(key(Qt::Key_C, Qt::ControlModifier)));

    // Up steps the focused slice pane; with Shift it passes.
    f.w.focus(Pane::anatomy);
    const Float3 before = f.w.location(Pane::anatomy);
    EXPECT_FALSE(f.keys.handleKey(key(Qt::Key_Up, Qt::ShiftModifier)));
    EXPECT_EQ(f.w.location(Pane::anatomy), before);
    EXPECT_TRUE(f.keys.handleKey(key(Qt::Key_Up)));
    EXPECT_NE(f.w.location(Pane::anatomy), before);
    f.w.focus(Pane::mip);
    EXPECT_FALSE(f.keys.handleKey(key(Qt::Key_Down)));

    // Delete: nothing selected passes; a held Delete deletes once.
    EXPECT_FALSE(f.keys.handleKey(key(Qt::Key_Delete)));
    f.w.marks().replaceMeasurements({mark("A"), mark("B")});
    f.w.marks().selectedIDs.set({QStringLiteral("A")});
    EXPECT_TRUE(f.keys.handleKey(key(Qt::Key_Backspace, {}, true)));
    EXPECT_EQ(f.w.marks().measurements().size(), 2u);
    EXPECT_TRUE(f.keys.handleKey(key(Qt::Key_Backspace)));
    ASSERT_EQ(f.w.marks().measurements().size(), 1u);
    EXPECT_EQ(f.w.marks().measurements()[0].id, QStringLiteral("B"));
}

// Delete acts on the marks selected in every slot of the grid, also when
// the selection lies only in a slot other than the active one.
TEST(WorkstationKeys, DeleteRemovesTheSelectionOfEverySlot)
{
    KeyFixture f;
    const auto left = f.w.makeSlot(0, f.w.nuclear());
    const auto right = f.w.makeSlot(1, f.w.nuclear());
    left->marks().replaceMeasurements({mark("A"), mark("B")});
    right->marks().replaceMeasurements({mark("C"), mark("D")});
    f.w.activeAssignment.set(1);
    ASSERT_EQ(&f.w.activeSlotWorkspace(), right.get());

    left->marks().selectedIDs.set({QStringLiteral("A")});
    EXPECT_TRUE(f.keys.handleKey(key(Qt::Key_Delete)));
    ASSERT_EQ(left->marks().measurements().size(), 1u);
    EXPECT_EQ(left->marks().measurements()[0].id, QStringLiteral("B"));
    EXPECT_EQ(right->marks().measurements().size(), 2u);

    left->marks().selectedIDs.set({QStringLiteral("B")});
    right->marks().selectedIDs.set({QStringLiteral("D")});
    EXPECT_TRUE(f.keys.handleKey(key(Qt::Key_Delete)));
    EXPECT_TRUE(left->marks().measurements().empty());
    ASSERT_EQ(right->marks().measurements().size(), 1u);
    EXPECT_EQ(right->marks().measurements()[0].id, QStringLiteral("C"));
    EXPECT_FALSE(f.keys.handleKey(key(Qt::Key_Delete)));  // nothing selected any more
}

// ---- A real window --------------------------------------------------------------------

struct KeyWindow {
    KeyFixture f;
    QWidget window;
    QLineEdit* field;
    KeyWindow()
    {
        auto* column = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        column->addWidget(field);
        f.keys.setParent(&window);
        window.resize(300, 200);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // The key view belongs to the fixture, not to the window.
    ~KeyWindow() { f.keys.setParent(nullptr); }
};

// Ctrl+Tab and Ctrl+PgDown show the next viewer tab, Ctrl+Shift+Tab and
// Ctrl+PgUp the one before, round the list; pressed in a real window.
TEST(WorkstationKeys, ControlTabAndPageKeysStepTheViewerTabs)
{
    KeyWindow k;
    Workspace& w = k.f.w;
    const auto shown = [&] {
        for (const ViewerTab& tab : viewerTabs(w))
            if (isViewerTabSelected(tab, w)) return tab.text;
        return QString();
    };
    // One tab: nothing to step to, and the key goes on.
    EXPECT_FALSE(k.f.keys.handleKey(key(Qt::Key_Tab, Qt::ControlModifier)));
    EXPECT_EQ(shown(), u"Main Layout");

    w.tabs().openObliqueTab();
    w.tabs().openVRT();
    w.tabs().showLayoutTab(false);
    w.tabs().showingVRT.set(false);
    ASSERT_EQ(viewerTabs(w).size(), 3u);
    ASSERT_EQ(shown(), u"Main Layout");
    k.window.setFocus();
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* then;
    } presses[] = {
        {Qt::Key_Tab, Qt::ControlModifier, "3D MPR"},
        {Qt::Key_PageDown, Qt::ControlModifier, "VRT"},
        {Qt::Key_Tab, Qt::ControlModifier, "Main Layout"},  // round
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, "VRT"},
        {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, "3D MPR"},
        {Qt::Key_PageUp, Qt::ControlModifier, "Main Layout"},
        {Qt::Key_PageUp, Qt::ControlModifier, "VRT"},
    };
    for (const auto& press : presses) {
        QTest::keyClick(&k.window, Qt::Key(press.key), press.modifiers);
        EXPECT_EQ(shown(), QString::fromLatin1(press.then)) << press.key;
    }
    // Without Ctrl, Tab and PgDown are not tab keys.
    EXPECT_EQ(viewerTabStep(Qt::Key_Tab, {}), 0);
    EXPECT_EQ(viewerTabStep(Qt::Key_PageDown, Qt::AltModifier | Qt::ControlModifier), 0);
}

TEST(WorkstationKeys, TextFieldsSheetsAndOtherWindowsKeepTheirKeys)
{
    KeyWindow k;
    // "L" is text in a line edit.
    k.field->setFocus();
    QTest::keyClick(k.field, Qt::Key_L);
    EXPECT_EQ(k.field->text(), QStringLiteral("l"));
    EXPECT_EQ(k.f.w.tools().tool(), DrawTool::cursor);

    // Elsewhere it selects the measure tool, and the key press goes nowhere.
    k.field->clearFocus();
    k.window.setFocus();
    QTest::keyClick(&k.window, Qt::Key_L);
    EXPECT_EQ(k.f.w.tools().tool(), DrawTool::measure);
    EXPECT_EQ(k.field->text(), QStringLiteral("l"));

    // Nothing while a window-modal dialog is open.
    k.f.w.tools().tool.set(DrawTool::cursor);
    auto* sheet = new QDialog(&k.window);
    sheet->open();
    QTest::keyClick(&k.window, Qt::Key_L);
    EXPECT_EQ(k.f.w.tools().tool(), DrawTool::cursor);
    sheet->close();
    delete sheet;

    // Nor while another window is active.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QTest::keyClick(&k.window, Qt::Key_L);
    EXPECT_EQ(k.f.w.tools().tool(), DrawTool::cursor);
}

}  // namespace
}  // namespace cardenor

namespace cardenor {
namespace {

// In sculpt mode Delete applies the pending cut, and is consumed also when
// there is none, which then changes nothing.
TEST(WorkstationKeys, DeleteInSculptModeAppliesThePendingCut)
{
    KeyFixture f;
    f.w.isVRT.set(true);
    f.w.vrt().sculpt().setSculpting(true);
    EXPECT_TRUE(f.keys.handleKey(key(Qt::Key_Delete)));
    EXPECT_TRUE(f.w.vrt().sculpt().sculptCuts().empty());
    EXPECT_TRUE(f.w.vrt().sculpt().sculpting());

    VRTMask cut;
    cut.id = QStringLiteral("CUT");
    f.w.vrt().sculpt().pendingCut.set(VRTCutSelection{cut});
    EXPECT_TRUE(f.keys.handleKey(key(Qt::Key_Delete)));
    ASSERT_EQ(f.w.vrt().sculpt().sculptCuts().size(), 1u);
    EXPECT_EQ(f.w.vrt().sculpt().sculptCuts()[0].id, QStringLiteral("CUT"));
    EXPECT_FALSE(f.w.vrt().sculpt().sculpting());
}

}  // namespace
}  // namespace cardenor

namespace cardenor {
namespace {

// A focused transfer graph keeps Backspace: in sculpt mode it deletes the
// graph's filter and applies no pending cut; elsewhere the key applies it.
TEST(WorkstationKeys, AFocusedTransferGraphKeepsBackspaceInSculptMode)
{
    KeyWindow k;
    Workspace& w = k.f.w;
    w.isVRT.set(true);
    const VRTFilterCurve& boneSoft = VRTFilterCurve::builtIn().front();
    w.vrt().applyColorCurve(boneSoft.curve, boneSoft.id);
    auto* panel = new VRTToolPanel(w, StationPreferences::shared(), &k.window);
    k.window.layout()->addWidget(panel);
    panel->show();
    ASSERT_TRUE(panel->curveEditor());
    VRTTransferGraph& graph = panel->curveEditor()->graph();
    w.vrt().sculpt().setSculpting(true);
    VRTMask cut;
    cut.id = QStringLiteral("CUT");
    w.vrt().sculpt().pendingCut.set(VRTCutSelection{cut});

    graph.setFocus();
    ASSERT_TRUE(graph.hasFocus());
    QTest::keyClick(&graph, Qt::Key_Backspace);
    EXPECT_TRUE(w.vrt().sculpt().sculptCuts().empty());
    EXPECT_TRUE(w.vrt().sculpt().pendingCut());
    ASSERT_TRUE(w.vrt().vrtLook().colorCurve);
    ASSERT_EQ(w.vrt().vrtLook().colorCurve->layers().size(), 1u);
    EXPECT_EQ(w.vrt().vrtLook().colorCurve->layers()[0].name, QStringLiteral("Bone"));

    graph.clearFocus();
    QTest::keyClick(&k.window, Qt::Key_Backspace);
    ASSERT_EQ(w.vrt().sculpt().sculptCuts().size(), 1u);
    EXPECT_EQ(w.vrt().vrtLook().colorCurve->layers().size(), 1u);
}

}  // namespace
}  // namespace cardenor
