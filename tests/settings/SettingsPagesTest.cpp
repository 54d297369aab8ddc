// The nine pages after General, driven offscreen over a store, a database
// and a CT window library of the test's own.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>

#include <cmath>
#include <functional>
#include <new>

#include "SettingsTesting.h"
#include "core/Failure.h"
#include "support/CapturedLog.h"
#include "platform/NotificationCenter.h"
#include "preferences/SettingsTables.h"
#include "preferences/SoftwareRenderer.h"
#include "platform/views/ColumnWheel.h"
#include "settings/SettingsPageRules.h"
#include "settings/StorageUsageMonitor.h"
#include "settings/views/SUVNormalizationPicker.h"
#include "settings/views/ShortcutRecorder.h"

namespace cardenor {
namespace {

using test::ViewFixture;

// Opens a settings view over the stores that ViewFixture supplies and puts it on one page. Tests
// then drive that page's controls through the form and compare record() with what they expect, so
// each test covers both the widget and the value it stores.
struct PageFixture : ViewFixture {
    // Hides the base's view() function, which is why the constructor calls it by its qualified
    // name. As a member of the derived class it is destroyed before the base's stores, so the view
    // never outlives what it reads.
    std::unique_ptr<PreferencesView> view;

    explicit PageFixture(SettingsPage page) : view(ViewFixture::view()) { view->setPage(page); }

    template <typename W = QWidget>
    W* find(const QString& name) const
    {
        // The form is asked for anew on every call and searched to any depth. A miss is recorded
        // under its name, but null is still returned, so a caller that wants to go on after a miss
        // has to check the pointer.
        W* found = view->form()->findChild<W*>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    QCheckBox* toggle(const QString& label) const
    {
        // Switches are matched by accessible name, not object name, so the label passed in must
        // equal that name exactly. The first match wins, so two switches on one page must not
        // share a name.
        for (QCheckBox* box : view->form()->findChildren<QCheckBox*>())
            if (box->accessibleName() == label) return box;
        ADD_FAILURE() << "no switch " << label.toStdString();
        return nullptr;
    }
    // Types into a number field and commits it, as Return does.
    void enter(const QString& field, const QString& text) const
    {
        QLineEdit* edit = find<QLineEdit>(field);
        // setText emits textChanged but neither textEdited nor editingFinished, so the text alone
        // counts as uncommitted. The Return key below is what makes the page read the field.
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    QString text(const QString& label) const { return find<QLabel>(label)->text(); }
};

// Picks the option shown as `title`, as the reader does.
void pick(QComboBox* combo, const QString& title)
{
    const int index = combo->findText(title, Qt::MatchExactly);
    // A fatal assertion in a helper returns from the helper only. The calling test runs on, and
    // its later expectations fail as well.
    ASSERT_GE(index, 0) << title.toStdString();
    combo->setCurrentIndex(index);
    // QComboBox emits activated for user choices only, so setCurrentIndex needs this signal sent
    // by hand after it. It goes out even when the index did not change, which lets a test pick the
    // option already showing.
    emit combo->activated(index);
}

// The settings that change what the reader measures (a unit, the SUV
// normalisation, the threshold rule, the CT start window) take no wheel,
// focus or not: only a click or a key changes them. Others keep the
// column's usual rule.
TEST(SettingsPages, TheChoicesThatChangeTheNumbersTakeNoWheel)
{
    // Each entry pairs a page with the object name of one control on it. A new setting that
    // changes measured values belongs in this list.
    const std::vector<std::pair<SettingsPage, QString>> choices{
        {SettingsPage::general, QStringLiteral("lengthUnit")},
        {SettingsPage::pet, QStringLiteral("doseUnit")},
        {SettingsPage::pet, QStringLiteral("fixedThreshold")},
        {SettingsPage::pet, QStringLiteral("SUVNormalizationPicker")},
        {SettingsPage::ctMR, QStringLiteral("ctStartup")},
    };
    for (const auto& [page, name] : choices) {
        PageFixture f(page);
        // find() has already recorded a missing control, so the null is only stepped over here and
        // the remaining choices are still checked.
        if (QWidget* choice = f.find(name)) EXPECT_TRUE(keepsWheelFromChoice(*choice)) << name.toStdString();
    }
    // The counter-case: the frame rate picker must not be guarded, which shows that the check does
    // not simply answer true for every control.
    PageFixture general(SettingsPage::general);
    if (QWidget* fps = general.find(QStringLiteral("fps"))) EXPECT_FALSE(keepsWheelFromChoice(*fps));
}

TEST(DisplayPage, GridsOverlaysAndStrokes)
{
    PageFixture f(SettingsPage::display);
    // The page is already open when the record changes, so the checks below also show that its
    // controls follow the store.
    f.store.change([](StationConfiguration& c) {
        c.grids = {{QStringLiteral("MR"), QStringLiteral("4×4")}};
        c.hiddenOverlays = {QStringLiteral("Age"), QStringLiteral("Scale Bar")};
    });
    QComboBox* us = f.find<QComboBox>(QStringLiteral("grid:US"));
    // US has no entry in the grids set above, so the picker shows the fallback 2×2. Picking that
    // same value must still write an explicit entry.
    EXPECT_EQ(us->currentText(), QStringLiteral("2×2"));
    pick(us, QStringLiteral("2×2"));
    EXPECT_EQ(f.record().grids.at(QStringLiteral("US")), QStringLiteral("2×2"));
    // 4×4 is not among the options offered, so the picker shows no selection. The stored text must
    // survive that: it is still in the map compared two lines below.
    EXPECT_EQ(f.find<QComboBox>(QStringLiteral("grid:MR"))->currentIndex(), -1);
    pick(f.find<QComboBox>(QStringLiteral("grid:CT")), QStringLiteral("1×3"));
    EXPECT_EQ(f.record().grids, (std::map<QString, QString>{{"US", "2×2"}, {"MR", "4×4"}, {"CT", "1×3"}}));

    // A checked switch means the overlay is visible, so checking removes an item from
    // hiddenOverlays. "Age" goes, while "Scale Bar" stays because no switch in this loop covers
    // it; the page must edit the set and not rebuild it from its switches.
    for (const QString& item : overlayItems()) f.toggle(item)->setChecked(true);
    EXPECT_EQ(f.record().hiddenOverlays, std::set<QString>{"Scale Bar"});
    f.toggle(QStringLiteral("Patient ID"))->setChecked(false);
    EXPECT_EQ(f.record().hiddenOverlays, (std::set<QString>{"Scale Bar", "Patient ID"}));

    QSlider* gap = f.find<QSlider>(QStringLiteral("gap"));
    // Going through the slider's own maximum and minimum tests the range the page gave it: 20
    // points down to 0.
    gap->setValue(gap->maximum());
    EXPECT_EQ(f.record().gap, 20);
    EXPECT_EQ(f.text(QStringLiteral("gapLabel")), QStringLiteral("Center gap · 20 pt"));
    gap->setValue(gap->minimum());
    EXPECT_EQ(f.record().gap, 0);
    QSlider* stroke = f.find<QSlider>(QStringLiteral("lineWidth"));
    EXPECT_EQ(f.text(QStringLiteral("lineWidthLabel")), QStringLiteral("Annotation stroke · 0.75 pt"));
    stroke->setValue(stroke->value() + 1);
    // One slider step takes the stroke from 0.75 to 0.8, which has no exact binary form, hence the
    // tolerance. The ends, 3.0 and 0.5, are exact and are compared as such.
    EXPECT_NEAR(f.record().lineWidth, 0.8, 1e-9);
    stroke->setValue(stroke->maximum());
    EXPECT_EQ(f.record().lineWidth, 3.0);
    stroke->setValue(stroke->minimum());
    EXPECT_EQ(f.record().lineWidth, 0.5);

    f.store.change([](StationConfiguration& c) {
        c.accent = WorkstationAccent::custom;
        c.saveAccent(QStringLiteral("Ward"));
    });
    EXPECT_EQ(f.text(QStringLiteral("crosshairColor")), QStringLiteral("Matches accent · Ward"));
}

TEST(CTMRPage, EachControlChangesOnlyItsField)
{
    PageFixture f(SettingsPage::ctMR);
    f.store.change([](StationConfiguration& c) { c.ctStartup = QStringLiteral("Abdomen"); });
    // The stored window is not one of the options, so nothing is selected. Showing the page must
    // not replace the stored name with the first option.
    EXPECT_EQ(f.find<QComboBox>(QStringLiteral("ctStartup"))->currentIndex(), -1);
    EXPECT_EQ(f.record().ctStartup, QStringLiteral("Abdomen"));

    // One control and its effect: act works the widget, while expect makes the same change
    // directly on a copy of the record.
    struct Case {
        std::function<void()> act;
        std::function<void(StationConfiguration&)> expect;
    };
    const Case cases[] = {
        {[&] { f.toggle(QStringLiteral("Prefer thin slices (≤ 1.5 mm) for MPR/VRT"))->click(); },
         [](StationConfiguration& c) { c.thinCT = !c.thinCT; }},
        {[&] { f.toggle(QStringLiteral("Prefer a smooth soft-tissue kernel for 3D VRT"))->click(); },
         [](StationConfiguration& c) { c.smoothVRT = !c.smoothVRT; }},
        {[&] { pick(f.find<QComboBox>(QStringLiteral("ctStartup")), QStringLiteral("Lung")); },
         [](StationConfiguration& c) { c.ctStartup = QStringLiteral("Lung"); }},
        {[&] { f.toggle(QStringLiteral("Auto-load multi-sequence comparison grid"))->click(); },
         [](StationConfiguration& c) { c.mrGrid = !c.mrGrid; }},
        {[&] { f.toggle(QStringLiteral("Auto-contrast on load (2nd–98th percentile)"))->click(); },
         [](StationConfiguration& c) { c.mrContrast = !c.mrContrast; }},
        {[&] { f.toggle(QStringLiteral("Auto-sync multi-sequence slice position"))->click(); },
         [](StationConfiguration& c) { c.mrSync = !c.mrSync; }},
        {[&] { pick(f.find<QComboBox>(QStringLiteral("adcColor")), QStringLiteral("Color LUT")); },
         [](StationConfiguration& c) { c.adcColor = QStringLiteral("Color LUT"); }},
    };
    for (const Case& c : cases) {
        // The copy is taken before act runs. Comparing the whole record afterwards catches a
        // control that also writes a neighbouring field. The cases share one page, so each starts
        // from the record the previous one left.
        StationConfiguration wanted = f.record();
        c.expect(wanted);
        c.act();
        EXPECT_EQ(f.record(), wanted);
    }
}

TEST(PetPage, GuardedRangeTablesAndBalance)
{
    PageFixture f(SettingsPage::pet);
    EXPECT_TRUE(f.view->form()->findChild<SUVNormalizationPicker*>());
    // Sets a known range of 2 to 8, so that the entries below are judged against fixed limits.
    f.store.change([](StationConfiguration& c) {
        c.suvMin = 2;
        c.suvMax = 8;
    });
    // A minimum equal to the maximum is refused: 8 against 8 leaves 2 stored, and the field goes
    // back to showing 2. Numbers are formatted with QLocale so that the test works under any
    // decimal separator.
    f.enter(QStringLiteral("suvMin"), QLocale().toString(8.0));
    EXPECT_EQ(f.record().suvMin, 2);
    EXPECT_EQ(f.find<QLineEdit>(QStringLiteral("suvMin"))->text(), QLocale().toString(2.0));
    // Half a unit below the maximum is accepted, so the limit applies to an empty or reversed
    // range and not to a narrow one.
    f.enter(QStringLiteral("suvMin"), QLocale().toString(7.5));
    EXPECT_EQ(f.record().suvMin, 7.5);
    // Puts the minimum back to 2. With 7.5 still stored, both maximum entries below would be under
    // the minimum, and 2.5 could not be accepted.
    f.store.change([](StationConfiguration& c) { c.suvMin = 2; });
    f.enter(QStringLiteral("suvMax"), QLocale().toString(2.0));
    EXPECT_EQ(f.record().suvMax, 8);
    f.enter(QStringLiteral("suvMax"), QLocale().toString(2.5));
    EXPECT_EQ(f.record().suvMax, 2.5);
    // Below the maximum, yet refused: the minimum may not be negative either.
    f.enter(QStringLiteral("suvMin"), QLocale().toString(-1.0));
    EXPECT_EQ(f.record().suvMin, 2);
    f.enter(QStringLiteral("suvMin"), QStringLiteral("two"));  // does not parse: the stored value shows again
    EXPECT_EQ(f.find<QLineEdit>(QStringLiteral("suvMin"))->text(), QLocale().toString(2.0));

    f.store.change([](StationConfiguration& c) { c.lut = QStringLiteral("HotMetal"); });
    QComboBox* lut = f.find<QComboBox>(QStringLiteral("lut"));
    // The title differs from the stored key. The picker must turn HotMetal into its title for
    // display and write back the key, not the title.
    EXPECT_EQ(lut->currentText(), QStringLiteral("WarmMetal (HotMetal)"));
    // Moves away first, so that picking the original again has a change to store and the key is
    // seen to be written anew.
    pick(lut, QStringLiteral("Jet"));
    pick(lut, QStringLiteral("WarmMetal (HotMetal)"));
    EXPECT_EQ(f.record().lut, QStringLiteral("HotMetal"));

    QComboBox* threshold = f.find<QComboBox>(QStringLiteral("fixedThreshold"));
    // Two titles stand for one boolean: the fixed SUV rule is true and the percentage rule is
    // false.
    pick(threshold, QStringLiteral("Fixed SUV > 2.5"));
    EXPECT_TRUE(f.record().fixedThreshold);
    pick(threshold, QStringLiteral("41% SUVmax"));
    EXPECT_FALSE(f.record().fixedThreshold);

    QSlider* balance = f.find<QSlider>(QStringLiteral("balance"));
    EXPECT_EQ(f.text(QStringLiteral("balanceLabel")), QStringLiteral("Default CT ↔ PET balance · 50%"));
    balance->setValue(balance->maximum());
    EXPECT_EQ(f.record().balance, 1.0);
    EXPECT_EQ(f.text(QStringLiteral("balanceLabel")), QStringLiteral("Default CT ↔ PET balance · 100%"));
    // 0.125 is 12.5%, which the label rounds up to 13%. The change comes from the store and not
    // the slider, so the label has to follow the record too.
    f.store.change([](StationConfiguration& c) { c.balance = 0.125; });
    EXPECT_EQ(f.text(QStringLiteral("balanceLabel")), QStringLiteral("Default CT ↔ PET balance · 13%"));
}

TEST(VRTPage, FreshValuesRangesAndTheEngine)
{
    PageFixture f(SettingsPage::vrt);
    QComboBox* preset = f.find<QComboBox>(QStringLiteral("tissuePreset"));
    EXPECT_EQ(preset->count(), 33);
    // From here to the cine step label, nothing has been changed yet: these are the values a fresh
    // record shows.
    EXPECT_EQ(preset->currentText(), QStringLiteral("Bone"));
    EXPECT_EQ(f.find<QComboBox>(QStringLiteral("quality"))->currentText(), QStringLiteral("Interactive"));
    EXPECT_TRUE(f.toggle(QStringLiteral("Automatic table suppression"))->isChecked());
    EXPECT_TRUE(f.toggle(QStringLiteral("Zero Dark Veil · transparent below cutoff"))->isChecked());
    EXPECT_EQ(f.text(QStringLiteral("rotationSensitivityLabel")), QStringLiteral("Trackball sensitivity · 1.00×"));
    EXPECT_EQ(f.text(QStringLiteral("cineStepLabel")), QStringLiteral("Cine rotation step · 1.0°"));

    QList<QAbstractButton*> segments = f.find(QStringLiteral("computeEngine"))->findChildren<QAbstractButton*>();
    // Fatal, because the lines below index both segments.
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments[0]->text(), QStringLiteral("GPU"));
    EXPECT_EQ(segments[1]->text(), QStringLiteral("CPU"));
    EXPECT_TRUE(segments[0]->isChecked());
    segments[1]->click();
    EXPECT_EQ(f.record().computeEngine, ComputeEngine::cpu);
    // Picking the CPU leaves the key false; only a click on the GPU segment sets it. The key is
    // what tells a GPU that was chosen from a GPU that is merely the default, since computeEngine
    // reads gpu in both cases.
    EXPECT_EQ(f.store.defaults.boolean(gpuEnginePickedKey), false);
    segments[0]->click();
    EXPECT_EQ(f.record().computeEngine, ComputeEngine::gpu);
    EXPECT_TRUE(f.store.defaults.boolean(gpuEnginePickedKey));  // the explicit pick of the GPU

    auto* step = f.find<QDoubleSpinBox>(QStringLiteral("cineStep"));
    // Below the range: the spin box clamps 0 to its minimum, so 0.5 is what gets stored. One step
    // up then gives 1.0, and 100 is clamped to 30.
    step->setValue(0);
    EXPECT_EQ(f.record().cineStep, 0.5);
    step->stepUp();
    EXPECT_EQ(f.record().cineStep, 1.0);
    EXPECT_EQ(f.text(QStringLiteral("cineStepLabel")), QStringLiteral("Cine rotation step · 1.0°"));
    step->setValue(100);
    EXPECT_EQ(f.record().cineStep, 30);

    QSlider* trackball = f.find<QSlider>(QStringLiteral("rotationSensitivity"));
    trackball->setValue(trackball->minimum());
    // 0.1 has no exact binary form and gets a tolerance; the upper end, 4.0, is exact.
    EXPECT_NEAR(f.record().rotationSensitivity, 0.1, 1e-9);
    trackball->setValue(trackball->maximum());
    EXPECT_EQ(f.record().rotationSensitivity, 4.0);
    EXPECT_EQ(f.text(QStringLiteral("rotationSensitivityLabel")), QStringLiteral("Trackball sensitivity · 4.00×"));
}

// Works the shortcuts page row by row. Actions are addressed by the name they are stored under,
// which can differ from the title the row shows. stored() reads the record and column() reads the
// page, so a test can check the two spellings of a shortcut separately.
struct ShortcutsFixture : PageFixture {
    ShortcutsFixture() : PageFixture(SettingsPage::keys) {}

    QWidget* row(const QString& action) const { return find(QStringLiteral("row:") + action); }
    QString column(const QString& action) const
    {
        return row(action)->findChild<QLabel*>(QStringLiteral("shortcut"))->text();
    }
    void begin(const QString& action) const
    {
        row(action)->findChild<QPushButton*>(QStringLiteral("record"))->click();
    }
    void clear(const QString& action) const { row(action)->findChild<QToolButton*>(QStringLiteral("clear"))->click(); }
    void press(const QString& action, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) const
    {
        // Recording must be started from the row first, because the key itself goes to the view's
        // one recorder, which is told by begin() which action it records for.
        begin(action);
        QTest::keyClick(view->recorder(), key, modifiers);
    }
    // The refusal shows in the alert; "OK" dismisses it.
    bool refused() const
    {
        // Reading the answer also clears the message, so a refusal cannot leak into the check of
        // the next press. Call it once for each press: a second call would find the message gone
        // and return false.
        const bool shown = view->message() == shortcutTakenMessage;
        view->setMessage(QString());
        return shown;
    }
    // The dash stands for no entry at all, which keeps a removed shortcut apart from one stored as
    // empty text.
    QString stored(const QString& action) const { return record().keys.count(action) ? record().keys.at(action) : "-"; }
};

// The engine picker shows the engine that draws, and says why when it is
// not the station's setting.
TEST(VRTPage, TheEnginePickerShowsTheEngineThatDraws)
{
    PageFixture f(SettingsPage::vrt);
    QWidget* row = f.find(QStringLiteral("computeEngine"));
    const QList<QAbstractButton*> segments = row->findChildren<QAbstractButton*>();
    ASSERT_EQ(segments.size(), 2);
    EXPECT_TRUE(row->toolTip().isEmpty());

    // A software renderer changes the engine that draws but not the setting. The record still says
    // gpu, while the picker shows CPU and the tooltip gives the reason.
    f.store.preferences.noteRenderer(QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)"));
    EXPECT_EQ(f.record().computeEngine, ComputeEngine::gpu);
    EXPECT_TRUE(segments[1]->isChecked());  // CPU
    EXPECT_EQ(row->toolTip(),
              QStringLiteral("The GPU engine is used only when picked here: this computer renders OpenGL in software."));

    // The setting is already gpu, so this click changes no engine in the record. It counts as the
    // explicit pick, after which the GPU engine is used in spite of the software renderer and the
    // explanation goes away.
    segments[0]->click();
    EXPECT_EQ(f.store.preferences.projectionEngine(), ComputeEngine::gpu);
    EXPECT_TRUE(segments[0]->isChecked());
    EXPECT_TRUE(row->toolTip().isEmpty());
}

TEST(ShortcutsPage, RecordingRefusingAndClearing)
{
    ShortcutsFixture f;
    // One record button for each recordable action; the fixed tab keys checked next have none and
    // are not part of the count.
    EXPECT_EQ(f.view->form()->findChildren<QPushButton*>(QStringLiteral("record")).size(), 46);
    // The viewer's tab keys, listed and not recordable.
    for (const auto& [what, keys] : {std::pair{"Next tab", "Ctrl+Tab, Ctrl+PgDown"},
                                     std::pair{"Previous tab", "Ctrl+Shift+Tab, Ctrl+PgUp"}}) {
        QWidget* fixed = f.find(QStringLiteral("fixed:") + QString::fromLatin1(what));
        ASSERT_TRUE(fixed) << what;
        EXPECT_EQ(fixed->findChild<QLabel*>(QStringLiteral("shortcut"))->text(), QString::fromLatin1(keys));
        EXPECT_FALSE(fixed->findChild<QPushButton*>()) << what;
    }
    // The row shows a shorter title than the name the action is stored under. The clear button's
    // accessible name uses the stored name.
    EXPECT_EQ(f.row(QStringLiteral("Hide Viewport Overlays"))->findChild<QLabel*>(QStringLiteral("name"))->text(),
              QStringLiteral("Hide Text"));
    EXPECT_EQ(f.row(QStringLiteral("Hide Viewport Overlays"))->findChild<QToolButton*>()->accessibleName(),
              QStringLiteral("Clear Hide Viewport Overlays"));

    // Z is in use at this point, so Pan keeps M. A refusal also ends the recording, and the user
    // has to start again.
    f.press(QStringLiteral("Pan"), Qt::Key_Z);
    EXPECT_TRUE(f.refused());
    EXPECT_EQ(f.column(QStringLiteral("Pan")), QStringLiteral("M"));
    EXPECT_FALSE(f.view->recording());

    f.press(QStringLiteral("Close Study"), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(f.refused());
    // Shortcuts are stored as Mac-style symbols whatever the platform shows: the Control modifier
    // becomes ⌘. Duplicates are found on this stored form, so Save is refused the same keys next.
    EXPECT_EQ(f.stored(QStringLiteral("Close Study")), QStringLiteral("⌘W"));
    f.press(QStringLiteral("Save"), Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(f.refused());
    f.press(QStringLiteral("Save"), Qt::Key_Backspace);
    EXPECT_TRUE(f.refused());
    // Plain Backspace was refused just above, but with Control held it is another shortcut and is
    // free. A modifier is enough to tell two entries apart.
    f.press(QStringLiteral("Clear All"), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_FALSE(f.refused());
    EXPECT_EQ(f.stored(QStringLiteral("Clear All")), QStringLiteral("⌘⌫"));
    f.press(QStringLiteral("Save"), Qt::Key_1);
    EXPECT_TRUE(f.refused());
    f.press(QStringLiteral("Save"), Qt::Key_7);
    EXPECT_FALSE(f.refused());
    EXPECT_EQ(f.column(QStringLiteral("Save")), QStringLiteral("7"));

    // Escape does not cancel a recording; it is recorded like other keys. It is refused only while
    // another action holds it, and once Cancel Tool is cleared Zoom can have it.
    f.press(QStringLiteral("Zoom"), Qt::Key_Escape);
    EXPECT_TRUE(f.refused());
    f.clear(QStringLiteral("Cancel Tool"));
    f.press(QStringLiteral("Zoom"), Qt::Key_Escape);
    EXPECT_FALSE(f.refused());
    EXPECT_EQ(f.column(QStringLiteral("Zoom")), QStringLiteral("Esc"));

    // Keys without text keep the recording going.
    f.begin(QStringLiteral("Snapshot"));
    for (const Qt::Key key : {Qt::Key_Left, Qt::Key_Shift, Qt::Key_Tab}) {
        QTest::keyClick(f.view->recorder(), key);
        EXPECT_EQ(f.column(QStringLiteral("Snapshot")), QStringLiteral("Press shortcut…"));
    }
    // Sent without a new begin(): the key is stored only if the recording survived the three keys
    // above.
    QTest::keyClick(f.view->recorder(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.stored(QStringLiteral("Snapshot")), QStringLiteral("⇧⌘Z"));
    EXPECT_EQ(f.column(QStringLiteral("Snapshot")), QStringLiteral("Ctrl+Shift+Z"));
    f.press(QStringLiteral("Snapshot"), Qt::Key_Z,
            Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier);
    // The symbols come in one fixed order, ⌃⌥⇧⌘, whatever order the modifiers are passed in. Meta
    // maps to ⌃ and Control to ⌘.
    EXPECT_EQ(f.stored(QStringLiteral("Snapshot")), QStringLiteral("⌃⌥⇧⌘Z"));

    // A cleared shortcut shows nothing and frees its key.
    f.clear(QStringLiteral("Zoom"));
    EXPECT_EQ(f.stored(QStringLiteral("Zoom")), QStringLiteral("-"));
    EXPECT_EQ(f.column(QStringLiteral("Zoom")), QString());
    // Pan was refused Z at the start of the test. Snapshot now holds Z with four modifiers, which
    // does not block the plain key, since the whole text is compared.
    f.press(QStringLiteral("Pan"), Qt::Key_Z);
    EXPECT_FALSE(f.refused());
    EXPECT_EQ(f.stored(QStringLiteral("Pan")), QStringLiteral("Z"));

    // An entry under a name without a row still blocks its text.
    f.store.change([](StationConfiguration& c) { c.keys[QStringLiteral("Retired")] = QStringLiteral("Q"); });
    f.press(QStringLiteral("Save"), Qt::Key_Q);
    EXPECT_TRUE(f.refused());

    // A page change while recording stores nothing.
    const StationConfiguration before = f.record();
    f.begin(QStringLiteral("Save"));
    EXPECT_TRUE(f.view->recorder()->isRecording());
    f.view->pressSidebar(SettingsPage::display);
    EXPECT_FALSE(f.view->recording());
    f.view->pressSidebar(SettingsPage::keys);
    // Recording ended with the page change, so this key must find no action waiting for it, even
    // though the shortcuts page is showing again.
    QTest::keyClick(f.view->recorder(), Qt::Key_K);
    EXPECT_EQ(f.record(), before);
}

TEST(ShortcutsPage, TheMouseRows)
{
    PageFixture f(SettingsPage::keys);
    QComboBox* wheel = f.find<QComboBox>(QStringLiteral("natural"));
    EXPECT_EQ(wheel->currentText(), QStringLiteral("Standard Radiology"));
    pick(wheel, QStringLiteral("Natural scrolling"));
    EXPECT_TRUE(f.record().natural);
    EXPECT_EQ(f.text(QStringLiteral("sensitivityLabel")), QStringLiteral("Window / Level sensitivity · 1.00×"));
    pick(f.find<QComboBox>(QStringLiteral("Button 4")), QStringLiteral("3D Rotate"));
    EXPECT_EQ(f.record().button4, QStringLiteral("3D Rotate"));
}

// Builds its own view instead of using PageFixture, because the summary and the folder chooser
// must be in place before the storage page is shown: showing the page already starts a
// measurement.
struct StorageFixture : ViewFixture {
    std::unique_ptr<PreferencesView> view = ViewFixture::view();
    // What the folder chooser answers; empty until choose() sets it. The chooser reads it through
    // this, so the fixture must stay where it was built.
    std::optional<QString> chosen;

    StorageFixture()
    {
        // An hour is longer than any test, so no timed measurement comes in between. Each new walk
        // is then caused by something the test did, and the numbers can be predicted.
        view->usageMonitor().setInterval(std::chrono::hours(1));
        // Shared: a walk may outlive the test.
        auto walks = std::make_shared<std::atomic<int>>(0);
        // Each walk returns its own number, so the text on the page tells which walk it came from.
        // The counter is atomic because walks run off the main thread.
        view->usageMonitor().setSummary([walks](const QString&) { return QStringLiteral("walk %1").arg(++*walks); });
        view->setFolderChooser([this](QWidget*) { return chosen; });
        view->setPage(SettingsPage::storage);
    }
    template <typename W = QWidget>
    W* find(const QString& name) const { return view->form()->findChild<W*>(name); }
    bool usageReads(const QString& text) const
    {
        // The result reaches the label through the event loop, so the loop has to run while
        // waiting. The wait gives up after five seconds and returns false.
        return QTest::qWaitFor([&] { return find<QLabel>(QStringLiteral("usage"))->text() == text; }, 5000);
    }
    void choose(const QString& folder)
    {
        chosen = folder;
        find(QStringLiteral("databaseFolder"))->findChild<QPushButton*>()->click();
    }
};

TEST(StoragePage, CountUsageAndFolder)
{
    StorageFixture f;
    EXPECT_EQ(f.find<QLabel>(QStringLiteral("studyCount"))->text(), QStringLiteral("0 studies"));
    EXPECT_EQ(f.find<QPushButton>(QStringLiteral("reveal"))->text(), QStringLiteral("Show in File Manager"));
    EXPECT_TRUE(f.usageReads(QStringLiteral("walk 1")));

    // An import while the page shows: the count and a new measurement at once.
    StudyRecord study;
    study.id = QStringLiteral("study-1");
    study.folder = QStringLiteral("/data/one");
    f.database.setRecords({study});
    // Checked without waiting, so the count must follow the database at once. The usage needs a
    // walk and is waited for.
    EXPECT_EQ(f.find<QLabel>(QStringLiteral("studyCount"))->text(), QStringLiteral("1 studies"));
    EXPECT_TRUE(f.usageReads(QStringLiteral("walk 2")));

    // Leaving stops the task; coming back shows the last text until the next.
    f.view->setPage(SettingsPage::general);
    EXPECT_FALSE(f.view->usageMonitor().isWatching());
    f.view->setPage(SettingsPage::storage);
    // Read before the event loop runs again, so the result of the walk started by coming back
    // cannot have arrived yet.
    EXPECT_EQ(f.find<QLabel>(QStringLiteral("usage"))->text(), QStringLiteral("walk 2"));
    EXPECT_TRUE(f.usageReads(QStringLiteral("walk 3")));

    // A folder chosen while indexing is refused; the current one stores its path.
    const QString before = f.record().databasePath;
    // Choosing the folder already in use must still store its path, so the record ends up naming
    // the folder explicitly.
    const QString current = QFileInfo(f.database.file()).absolutePath();
    f.database.setIndexing(true);
    f.choose(f.store.folder.filePath(QStringLiteral("Elsewhere")));
    EXPECT_EQ(f.view->message(), QStringLiteral("Wait for indexing to finish before changing folders."));
    EXPECT_EQ(f.record().databasePath, before);
    // Clears the refusal, so that the empty message checked below belongs to the second choice.
    f.view->setMessage(QString());
    f.database.setIndexing(false);
    f.choose(current);
    EXPECT_TRUE(f.view->message().isEmpty());
    EXPECT_EQ(f.record().databasePath, current);

    f.store.change([](StationConfiguration& c) { c.databasePath.clear(); });
    EXPECT_EQ(f.find(QStringLiteral("databaseFolder"))->findChild<QLabel*>(QStringLiteral("path"))->text(),
              QStringLiteral("Last used folder"));
}

TEST(StoragePage, RebuildAndThumbnailCache)
{
    StorageFixture f;
    auto* rebuild = f.find<QPushButton>(QStringLiteral("rebuild"));
    EXPECT_EQ(rebuild->text(), QStringLiteral("Rebuild Database Index"));
    // What the button shows while the database re-indexes.
    QStringList during;
    // Connected after the page is built. Qt calls slots in the order they were connected, so any
    // the page has on this signal run first and the button is seen already updated.
    QObject::connect(&f.database, &StudyDatabase::changed, f.view.get(), [&] {
        if (f.database.indexing()) during << rebuild->text() + (rebuild->isEnabled() ? " enabled" : " disabled");
    });
    // Two rounds: without an error the message is "Index rebuilt."; with one set beforehand the
    // error text takes its place.
    for (const std::optional<QString>& error : {std::optional<QString>(), std::optional<QString>("An older problem.")}) {
        f.database.setError(error);
        // Starts each round with an empty list; otherwise the second would still hold the entry
        // from the first.
        during.clear();
        rebuild->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.view->message().isEmpty(); }, 10000));
        // Exactly one entry: the signal comes once while indexing is on, and the button is already
        // relabelled and disabled by then.
        EXPECT_EQ(during, QStringList{"Rebuilding… disabled"});
        EXPECT_EQ(f.view->message(), error.value_or(QStringLiteral("Index rebuilt.")));
        EXPECT_EQ(rebuild->text(), QStringLiteral("Rebuild Database Index"));
        EXPECT_TRUE(rebuild->isEnabled());
        f.view->setMessage(QString());
    }
    // Indexing that did not start from this button must disable it as well.
    f.database.setIndexing(true);
    EXPECT_FALSE(rebuild->isEnabled());
    f.database.setIndexing(false);

    int posted = 0;
    NotificationCenter::shared().observe(thumbnailCacheClearedNotification, f.view.get(),
                                         [&](const QVariantMap&) { ++posted; });
    // The second press finds the cache already cleared and must still give the message and post
    // again.
    for (int press = 1; press <= 2; ++press) {
        f.find<QPushButton>(QStringLiteral("clearThumbnails"))->click();
        EXPECT_EQ(f.view->message(), QStringLiteral("Thumbnail cache cleared."));
        f.view->setMessage(QString());
        // Gives the event loop a turn before the count is read, so that a notification delivered
        // through the loop is included.
        QTest::qWait(0);
        EXPECT_EQ(posted, press);
    }
}

TEST(StorageUsageMonitor, AResultAfterAStopIsDropped)
{
    StorageUsageMonitor monitor;
    auto walking = std::make_shared<QSemaphore>();
    auto release = std::make_shared<QSemaphore>();
    // Each walk reports that it has begun and then blocks until the test lets it go, which lets
    // the test act at a known point inside a walk. The semaphores are shared because a walk may
    // still hold them when the test ends.
    monitor.setSummary([walking, release](const QString& folder) {
        walking->release();
        release->acquire();
        return folder;
    });
    // Waits for a walk to start, the main loop running meanwhile.
    const auto started = [&] { return QTest::qWaitFor([&] { return walking->tryAcquire(); }, 5000); };
    QSignalSpy measured(&monitor, &StorageUsageMonitor::measured);
    // The second argument is the folder handed to the summary, as the "/b" expected at the end
    // shows.
    monitor.watch(QStringLiteral("/a0"), QStringLiteral("/a"));
    ASSERT_TRUE(started());
    // Stopped while the walk is blocked, so its result is certain to arrive after the stop.
    monitor.stop();
    release->release();

    // A change while a walk runs: that walk's result gives way to a new one.
    monitor.watch(QStringLiteral("/a0"), QStringLiteral("/a"));
    ASSERT_TRUE(started());  // the stopped walk ends, then this one starts
    // Asks for another folder while the walk for "/a" is still blocked. Letting that walk go must
    // start one for "/b" and not report "/a".
    monitor.watch(QStringLiteral("/b0"), QStringLiteral("/b"));
    release->release();
    ASSERT_TRUE(started());
    release->release();
    // Three walks ran, but only one result may be reported. A result wrongly kept from either
    // earlier walk would come first, and the check on front() would show it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return measured.count() == 1; }, 5000));
    EXPECT_EQ(measured.front().front().toString(), QStringLiteral("/b"));
    monitor.stop();
}

// A walk that throws, on the real pool (where Qt would end the process),
// says so in place of the figures and is logged; the monitor measures on.
TEST(StorageUsageMonitor, AWalkThatThrowsSaysSoAndTheNextOneRuns)
{
    // One exception of the program's own type and one from the standard library, so that a handler
    // for Failure alone would not be enough.
    const std::vector<std::pair<const char*, std::function<void()>>> failures{
        {"a failure", [] { throw Failure("The folder is gone."); }},
        {"exhausted memory", [] { throw std::bad_alloc(); }},
    };
    for (const auto& [what, fail] : failures) {
        test::CapturedLog log;
        StorageUsageMonitor monitor;
        // Copied into the lambda by name: C++17 cannot capture a structured binding directly, and
        // the walk runs on another thread, so it should not depend on the loop's variable.
        monitor.setSummary([fail = fail](const QString& folder) {
            // Only one folder fails, so the same summary can serve the second watch and show that
            // the monitor recovered.
            if (folder == u"/failing") fail();
            return folder;
        });
        QSignalSpy measured(&monitor, &StorageUsageMonitor::measured);
        monitor.watch(QStringLiteral("/failing0"), QStringLiteral("/failing"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return measured.count() == 1; }, 5000)) << what;
        // The failure arrives through the same signal as a measurement, carrying a fixed sentence,
        // so the page needs no second path for errors.
        EXPECT_EQ(measured.front().front().toString(), StorageUsageMonitor::unmeasuredSentence) << what;
        // Exactly one warning for the failed walk. The log is created anew in each round, so the
        // count does not carry over.
        EXPECT_EQ(log.warnings(QStringLiteral("cardenor.settings.storage")).size(), 1u) << what;

        // Started without a stop() in between: the failed walk must not leave the monitor
        // believing that a walk is still running.
        monitor.watch(QStringLiteral("/a0"), QStringLiteral("/a"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return measured.count() == 2; }, 5000)) << what;
        EXPECT_EQ(measured.back().front().toString(), QStringLiteral("/a")) << what;
        monitor.stop();
    }
}

TEST(IOPage, AnonymizationRowsAndPickers)
{
    PageFixture f(SettingsPage::io);
    // An entry the test never toggles. It is part of the set compared below, so the page must
    // leave it alone when it changes other fields.
    f.store.change([](StationConfiguration& c) { c.stripped.insert(QStringLiteral("Old Field")); });
    int on = 0;
    const std::vector<AnonymizationRow> rows = anonymizationRows();
    // Each row must have a switch under its label; a missing one is recorded by toggle(). The sum
    // counts the fields stripped on a fresh record.
    for (const AnonymizationRow& row : rows) on += f.toggle(row.label)->isChecked();
    EXPECT_EQ(on, 6);
    EXPECT_EQ(f.find(QStringLiteral("field:Series Description"))->findChild<QLabel*>(QStringLiteral("tag"))->text(),
              QStringLiteral("(0008,103E)"));
    const std::set<QString> before = f.record().stripped;
    // Here a checked switch adds its field to the set, the opposite of the overlay and metric
    // switches, where checking removes an entry.
    f.toggle(QStringLiteral("Patient Age"))->setChecked(true);
    f.toggle(QStringLiteral("Patient Name"))->setChecked(false);
    std::set<QString> wanted = before;
    wanted.insert(QStringLiteral("Patient Age"));
    wanted.erase(QStringLiteral("Patient Name"));
    EXPECT_EQ(f.record().stripped, wanted);

    pick(f.find<QComboBox>(QStringLiteral("importMode")), QStringLiteral("Copy DICOMs into Local Database"));
    EXPECT_EQ(f.record().importMode, QStringLiteral("Copy DICOMs into Local Database"));
    // The label is kept and read again after the folder is chosen, so the row must update in place
    // and not be rebuilt.
    QLabel* path = f.find(QStringLiteral("exportFolder"))->findChild<QLabel*>(QStringLiteral("path"));
    EXPECT_EQ(path->text(), QStringLiteral("Last used folder"));
    f.view->setFolderChooser([](QWidget*) { return QStringLiteral("/data/exports"); });
    f.find(QStringLiteral("exportFolder"))->findChild<QPushButton*>()->click();
    EXPECT_EQ(f.record().exportPath, QStringLiteral("/data/exports"));
    EXPECT_EQ(path->text(), QStringLiteral("/data/exports"));
}

TEST(QuantPage, CalloutsAndTheLungRange)
{
    PageFixture f(SettingsPage::quant);
    const QList<QCheckBox*> metrics = f.view->form()->findChildren<QCheckBox*>(QRegularExpression("^metric:"));
    EXPECT_EQ(metrics.size(), 13);
    for (QCheckBox* metric : metrics) EXPECT_TRUE(metric->isChecked());
    // The record lists what is hidden, so unchecking adds an entry. Its key is the group, a dot
    // and the label, as in "PET/SPECT.SUVpeak".
    f.toggle(QStringLiteral("SUVpeak"))->setChecked(false);
    f.toggle(QStringLiteral("Min/Max HU"))->setChecked(false);
    EXPECT_EQ(f.record().hiddenMetrics, (std::set<QString>{"PET/SPECT.SUVpeak", "CT.Min/Max HU"}));
    f.toggle(QStringLiteral("SUVpeak"))->setChecked(true);
    EXPECT_EQ(f.record().hiddenMetrics, std::set<QString>{"CT.Min/Max HU"});

    // 200 lies above the stored maximum of 150 and is refused, leaving -600. 150 itself is
    // accepted: unlike the SUV range, the two ends may meet here.
    f.enter(QStringLiteral("lungMin"), QLocale().toString(200.0));
    EXPECT_EQ(f.record().lungMin, -600);
    f.enter(QStringLiteral("lungMin"), QLocale().toString(150.0));
    EXPECT_EQ(f.record().lungMin, 150);
    // The minimum is now 150, so -700 would reverse the range. The maximum stays at 150 and the
    // field shows it again.
    f.enter(QStringLiteral("lungMax"), QLocale().toString(-700.0));
    EXPECT_EQ(f.record().lungMax, 150);
    EXPECT_EQ(f.find<QLineEdit>(QStringLiteral("lungMax"))->text(), QLocale().toString(150.0));
    const StationConfiguration before = f.record();
    // Infinity is above the minimum, so the order of the two ends alone would let it through. It
    // must still not be stored.
    f.enter(QStringLiteral("lungMax"), QLocale().toString(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(f.record(), before);
}

// Works the preset editor: type() fills the three fields, save() presses the button and returns
// what the view said, and key() reads which preset a number key is assigned to.
struct PresetsFixture : PageFixture {
    PresetsFixture() : PageFixture(SettingsPage::presets) {}

    QComboBox* picker() const { return find<QComboBox>(QStringLiteral("preset")); }
    QPushButton* saveButton() const { return find<QPushButton>(QStringLiteral("savePreset")); }
    QPushButton* deleteButton() const { return find<QPushButton>(QStringLiteral("deletePreset")); }
    QString key(int n) const { return find<QComboBox>(QStringLiteral("key%1").arg(n))->currentText(); }
    void type(const QString& name, const QString& width, const QString& level) const
    {
        QLineEdit* field = find<QLineEdit>(QStringLiteral("name"));
        field->clear();
        // The name is typed key by key, because real key presses emit textEdited, which setText
        // does not. The field is cleared first so that the new name does not extend the old one.
        QTest::keyClicks(field, name);
        enter(QStringLiteral("width"), width);
        enter(QStringLiteral("level"), level);
    }
    // Saves and returns the message, which "OK" then dismisses.
    QString save() const
    {
        saveButton()->click();
        // Copied before it is cleared. An empty result means the save was accepted.
        const QString message = view->message();
        view->setMessage(QString());
        return message;
    }
};

TEST(PresetsPage, TheEditorSavesRenamesAndDeletes)
{
    PresetsFixture f;
    EXPECT_EQ(f.text(QStringLiteral("presetCount")), QStringLiteral("0 of 3 custom presets"));
    EXPECT_EQ(f.picker()->currentText(), QStringLiteral("New custom preset"));
    EXPECT_EQ(f.find<QLineEdit>(QStringLiteral("name"))->text(), QString());
    EXPECT_EQ(f.find<QLineEdit>(QStringLiteral("width"))->text(), QLocale().toString(400.0));
    EXPECT_EQ(f.find<QLineEdit>(QStringLiteral("level"))->text(), QLocale().toString(40.0));
    EXPECT_TRUE(f.saveButton()->isEnabled());
    EXPECT_FALSE(f.deleteButton()->isEnabled());
    // Fresh assignments: the first four number keys have a preset, while five and six are free.
    EXPECT_EQ((QStringList{f.key(1), f.key(2), f.key(3), f.key(4), f.key(5), f.key(6)}),
              (QStringList{"Soft Tissue", "Bone", "Liver", "Lung", "Unassigned", "Unassigned"}));

    // Picking a built-in preset loads its name and values into the editor, but saving it under its
    // own name is refused.
    pick(f.picker(), QStringLiteral("Bone"));
    EXPECT_EQ(f.find<QLineEdit>(QStringLiteral("name"))->text(), QStringLiteral("Bone"));
    EXPECT_EQ(f.view->width, 2000);
    EXPECT_EQ(f.view->level, 300);
    EXPECT_EQ(f.save(), QStringLiteral("Choose a preset name and enter a valid width and level."));

    // The spaces around the name are trimmed before it is stored. After the save the picker stands
    // on the new preset, which can therefore be deleted.
    f.type(QStringLiteral(" Abdomen "), QLocale().toString(350.0), QLocale().toString(40.0));
    EXPECT_EQ(f.save(), QString());
    EXPECT_EQ(f.picker()->currentText(), QStringLiteral("Abdomen"));
    EXPECT_EQ(f.text(QStringLiteral("presetCount")), QStringLiteral("1 of 3 custom presets"));
    EXPECT_TRUE(f.deleteButton()->isEnabled());

    pick(f.picker(), QStringLiteral("New custom preset"));
    // Differs from the saved name only in case and counts as a duplicate. With "New custom preset"
    // picked, this would add a preset and not rename one.
    f.type(QStringLiteral("abdomen"), QLocale().toString(350.0), QLocale().toString(40.0));
    EXPECT_EQ(f.save(), QStringLiteral("A preset with this name already exists."));
    // A width of 0.5 is refused, while 1 is accepted below. The level has no such limit: -1000 is
    // accepted together with it.
    f.type(QStringLiteral("Narrow"), QLocale().toString(0.5), QLocale().toString(40.0));
    EXPECT_EQ(f.save(), QStringLiteral("Choose a preset name and enter a valid width and level."));
    pick(f.picker(), QStringLiteral("New custom preset"));
    f.type(QStringLiteral("Narrow"), QLocale().toString(1.0), QLocale().toString(-1000.0));
    EXPECT_EQ(f.save(), QString());
    // A save leaves the picker on the saved preset, where the next save would rename it. Picking
    // the new entry first makes this an addition.
    pick(f.picker(), QStringLiteral("New custom preset"));
    f.type(QStringLiteral("Third"), QLocale().toString(500.0), QLocale().toString(50.0));
    EXPECT_EQ(f.save(), QString());

    // Full: a new one cannot be saved, a saved one can be renamed.
    pick(f.picker(), QStringLiteral("New custom preset"));
    EXPECT_FALSE(f.saveButton()->isEnabled());
    // Assigned before the rename, so that the checks below can show the key following the preset
    // to its new name.
    pick(f.find<QComboBox>(QStringLiteral("key5")), QStringLiteral("Third"));
    pick(f.picker(), QStringLiteral("Third"));
    EXPECT_TRUE(f.saveButton()->isEnabled());
    f.type(QStringLiteral("Fourth"), QLocale().toString(500.0), QLocale().toString(50.0));
    EXPECT_EQ(f.save(), QString());
    // Still three: the rename replaced the entry and did not add a fourth.
    EXPECT_EQ(f.windows.saved().size(), 3u);
    EXPECT_EQ(f.key(5), QStringLiteral("Fourth"));
    EXPECT_EQ(f.record().numberPresets.at(QStringLiteral("5")), QStringLiteral("Fourth"));
    f.deleteButton()->click();
    EXPECT_TRUE(f.view->message().isEmpty());
    EXPECT_EQ(f.picker()->currentText(), QStringLiteral("New custom preset"));
    // Deleting a preset must also release the key that named it.
    EXPECT_EQ(f.key(5), QStringLiteral("Unassigned"));

    pick(f.find<QComboBox>(QStringLiteral("key1")), QStringLiteral("Unassigned"));
    // Unassigning stores an empty name and keeps the entry; at() would throw if the key had been
    // removed from the map.
    EXPECT_EQ(f.record().numberPresets.at(QStringLiteral("1")), QString());
    // Taken before the switch is used, so the comparison shows that one favourite was added and
    // the others were kept.
    const std::set<QString> favourites = f.record().favorites;
    f.toggle(QStringLiteral("HotMetal"))->setChecked(true);
    std::set<QString> wanted = favourites;
    wanted.insert(QStringLiteral("HotMetal"));
    EXPECT_EQ(f.record().favorites, wanted);
}

}  // namespace
}  // namespace cardenor
