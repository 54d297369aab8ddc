/*
 * Drives the inspector panel and its parts through clicks and slider moves, then checks both what
 * the widgets show and what the workspace, the volume or the settings hold. Most tests build an
 * InspectorFixture, which loads test volumes into a window workspace, and ask it for an Inspector.
 * They change state on either side, call settle() and read texts, visibility and accessibility
 * values. User defaults and station preferences are shared by the whole process, so the fixture
 * clears the keys it depends on, and the tests scope or undo some of their changes. The MAR
 * controls, the SUV picker, the sidebar section and the statistics box are also tested alone,
 * without an inspector around them.
 */
#include <gtest/gtest.h>

#include <QKeySequence>

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include "display/CTWindowLibrary.h"
#include "inspector/InspectorRules.h"
#include "inspector/views/ImageDisplayControls.h"
#include "inspector/views/Inspector.h"
#include "inspector/views/MARControls.h"
#include "inspector/views/MeasurementRows.h"
#include "inspector/views/MeasurementsContent.h"
#include "inspector/views/RegionStatisticsBox.h"
#include "mar/MetalReduction.h"
#include "measure/PatientNotes.h"
#include "platform/UserDefaults.h"
#include "platform/views/CommandIcon.h"
#include "platform/views/FloatSlider.h"
#include "platform/views/PlainButton.h"
#include "platform/views/SidebarSection.h"
#include "platform/views/StationaryToolbarTip.h"
#include "preferences/SettingsSource.h"
#include "preferences/StationPreferences.h"
#include "segmentation/LesionMask.h"
#include "settings/views/SUVNormalizationPicker.h"
#include "support/ScopedSettings.h"
#include "viewport/ViewportTesting.h"
#include "volume/DICOMCornerText.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceTools.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

// The text of the resting tip a control carries (the toolbar's own tip, not Qt's).
QString tipText(const QWidget& control)
{
    // Searching direct children only keeps the tip of a nested control from being taken for this
    // control's own. A control without a tip yields an empty string, so a comparison with the
    // expected text fails instead of crashing.
    const auto* tip = control.findChild<StationaryToolbarTip*>(QString(), Qt::FindDirectChildrenOnly);
    return tip ? tip->text() : QString();
}

QString accessibleText(QWidget& widget, QAccessible::Text which)
{
    // Qt keeps the interface in its own cache, so it is not deleted here. A null interface reads
    // as empty text.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&widget);
    return face ? face->text(which) : QString();
}

// A widget without an accessible interface counts as not selected, so a true result proves both
// that the interface exists and that it reports the state.
bool accessibleSelected(QWidget& widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&widget);
    return face && face->state().selected;
}

// Builds a measurement with fixed geometry. The coordinates differ by 3 and 4 on two axes, so they
// lie 5 apart, which the radius check for a closed polygon relies on. Without a target the
// measurement is bound to no volume.
ImageMeasurement mark(DrawTool tool, std::int64_t seriesNumber = 1, std::shared_ptr<Volume> target = nullptr)
{
    ImageMeasurement m;
    m.tool = tool;
    m.seriesNumber = seriesNumber;
    m.a = {0, 0, 0};
    m.b = {3, 4, 0};
    m.targetVolume = std::move(target);
    return m;
}

// An inspector over a window workspace (PET/CT by default), with the
// section flags of a fresh installation.
struct InspectorFixture {
    // The inspector is built over these members, so a test declares the fixture first and the
    // inspector after it; locals are destroyed in reverse order and the inspector goes before what
    // it refers to.
    CTWindowLibrary windows{UserDefaults::standard(), StationPreferences::shared()};
    // The window's workspace over the settings and user defaults a window hands down.
    Workspace library{SettingsSource(StationPreferences::shared())};

    // Either volume can be left out: a false flag installs null in its place, which is how tests
    // get a workspace with CT only.
    explicit InspectorFixture(bool ct = true, bool pet = true)
    {
        library.defaults = &UserDefaults::standard();
        // The keys are removed, not set to true, so the sections start from their built-in
        // default. An earlier test in the same process may have left a collapsed state behind.
        for (const char* title : {"Image Display", "Measurements & ROI"})
            UserDefaults::standard().remove(SidebarSection::expansionKey(QString::fromUtf8(title)));
        UserDefaults::standard().remove(DICOMCornerText::hidePatientDataKey);
        library.loading().install(ct ? test::ct() : nullptr, pet ? test::pet() : nullptr, {0, 0, 0});
    }
    // Without arguments the owner is whatever inspectorOwner() picks for the window, and the
    // active workspace is that owner's active slot. Tests therefore steer the result by preparing
    // the library before the call, as with the assigned pane or the export tab.
    std::unique_ptr<Inspector> make(Workspace* owner = nullptr, Workspace* m = nullptr)
    {
        Workspace& o = owner ? *owner : inspectorOwner(library);
        Workspace& active = m ? *m : o.activeSlotWorkspace();
        return std::make_unique<Inspector>(library, o, active, inspectorNotes(library, o), windows,
                                           StationPreferences::shared(), UserDefaults::standard());
    }
};

// Pending events run first and the explicit refresh last, so the expectations that follow read the
// widgets after both. Tests call it between changing a model value and checking the view.
void settle(Inspector& inspector)
{
    QCoreApplication::processEvents();
    inspector.refreshNow();
}

TEST(Inspector, SectionsRememberTheirExpansionAndAReferenceSeriesLocksImageDisplay)
{
    InspectorFixture f;
    {
        // The inner scope destroys the first inspector, so the second one can know of the
        // collapsed section only through the stored default.
        auto inspector = f.make();
        EXPECT_TRUE(inspector->imageDisplaySection().isExpanded());
        EXPECT_TRUE(inspector->measurementsSection().isExpanded());
        inspector->imageDisplaySection().disclosure()->click();
        EXPECT_FALSE(inspector->imageDisplaySection().isExpanded());
        // isHidden() looks at the widget's own hidden flag, so it works although the inspector is
        // never shown in this test.
        EXPECT_TRUE(inspector->imageDisplaySection().contentWidget()->isHidden());
    }
    // The presence check comes before the value, because a false reading alone would not tell a
    // stored false from a key that was never written.
    const auto stored = UserDefaults::standard().object(QStringLiteral("workstation.sidebar.expanded.Image Display"));
    ASSERT_TRUE(stored);
    EXPECT_FALSE(UserDefaults::standard().boolean(QStringLiteral("workstation.sidebar.expanded.Image Display")));
    // The next window (and the next start) reads the flag back.
    auto again = f.make();
    EXPECT_FALSE(again->imageDisplaySection().isExpanded());
    EXPECT_TRUE(again->measurementsSection().isExpanded());

    // Setting a reference series on the living inspector must disable the display controls after a
    // refresh, while the measurements stay usable.
    f.library.referenceSeries.set(test::planarSeries(1, false));
    settle(*again);
    ImageDisplayControls& display = again->imageDisplay();
    EXPECT_FALSE(display.isEnabled());
    EXPECT_FALSE(display.toggle(ImageDisplayControls::hideText).isEnabled());
    EXPECT_TRUE(again->measurements().isEnabled());
    // isVisibleTo() asks whether the button would show if the inspector did. Plain isVisible()
    // would be false here, as the window is never opened.
    EXPECT_TRUE(again->measurements().clearAllButton()->isVisibleTo(again.get()));
}

// "Measurements & ROI" and "View & Layout" show their ampersand; it is no
// Alt mnemonic of the section's button.
TEST(SidebarSection, AnAmpersandInTheTitleIsText)
{
    SidebarSection section(QStringLiteral("Measurements & ROI"), 11);
    // In Qt button text a single ampersand turns the next character into an Alt shortcut. The
    // button text must therefore yield no mnemonic, while title() still returns the plain title
    // with one ampersand.
    EXPECT_TRUE(QKeySequence::mnemonic(section.disclosure()->text()).isEmpty());
    EXPECT_EQ(section.title(), QStringLiteral("Measurements & ROI"));
}

TEST(Inspector, ViewTogglesActOnTheirWorkspacesWithTheirTexts)
{
    InspectorFixture f;
    auto inspector = f.make();
    ImageDisplayControls& display = inspector->imageDisplay();
    using T = ImageDisplayControls;
    // One row per toggle. The accessible name holds the label alone, whereas the tip carries the
    // label followed by an explanation, so the two texts are checked separately.
    struct Face {
        T::Toggle toggle;
        const char* label;
        const char* tip;
        const char* asset;
    };
    for (const Face face : {Face{T::windowLevel, "Window / Level",
                                 "Window / Level — Drag to adjust image contrast and brightness (W)", "tool-window"},
                            Face{T::hideText, "Hide Text", "Hide Text — Hide or show all viewport overlays", "tool-hideText"},
                            Face{T::hidePatientData, "Hide Patient Data",
                                 "Hide Patient Data — Toggle identifying overlay fields", "tool-hidePatientData"}}) {
        EXPECT_EQ(accessibleText(display.toggle(face.toggle), QAccessible::Name), QString::fromUtf8(face.label));
        EXPECT_EQ(tipText(display.toggle(face.toggle)), QString::fromUtf8(face.tip));
        EXPECT_EQ(display.toggleIcon(face.toggle).asset(), QString::fromUtf8(face.asset));
        // All three start unselected: the fixture removed the patient data key, and nothing has
        // yet picked the window tool or hidden the text.
        EXPECT_FALSE(display.toggleIcon(face.toggle).isSelected());
    }
    EXPECT_EQ(accessibleText(display.toggle(T::hideText), QAccessible::Value), QStringLiteral("Off"));

    // The three clicks land in three places: the workspace's tool, the workspace's text visibility
    // and a user default. Hide Text is inverted, so a selected toggle means that
    // viewportTextVisible() is false.
    display.toggle(T::windowLevel).click();
    EXPECT_EQ(f.library.tools().tool(), DrawTool::window);
    display.toggle(T::hideText).click();
    EXPECT_FALSE(f.library.viewportTextVisible());
    display.toggle(T::hidePatientData).click();
    EXPECT_TRUE(UserDefaults::standard().boolean(DICOMCornerText::hidePatientDataKey));
    settle(*inspector);
    // The icon and the accessible state are checked separately, because a toggle could draw itself
    // selected and still report the opposite to a screen reader.
    for (const T::Toggle toggle : {T::windowLevel, T::hideText, T::hidePatientData}) {
        EXPECT_TRUE(display.toggleIcon(toggle).isSelected()) << toggle;
        EXPECT_TRUE(accessibleSelected(display.toggle(toggle))) << toggle;
    }
    EXPECT_EQ(accessibleText(display.toggle(T::hideText), QAccessible::Value), QStringLiteral("On"));

    // The flag is one user default: another window's inspector shows it.
    InspectorFixture other;
    // The constructor of the second fixture has just removed this key, so it must be set again
    // before the second inspector is made.
    UserDefaults::standard().set(DICOMCornerText::hidePatientDataKey, PlistValue(true));
    auto second = other.make();
    EXPECT_TRUE(second->imageDisplay().toggleIcon(T::hidePatientData).isSelected());
    // The default outlives the test, so it is removed here and not left for whichever test runs
    // next.
    UserDefaults::standard().remove(DICOMCornerText::hidePatientDataKey);
}

TEST(Inspector, ControlsFollowTheActiveSlotTheTabAndTheWindow)
{
    InspectorFixture f;
    // A workspace of its own for one pane, with a balance of 0.5. The slot and the tab hold
    // separate volumes and marks, so the checks can tell which of them a control reads.
    auto slot = std::make_shared<Workspace>();
    slot->marks().patientNotes = f.library.marks().patientNotes;
    slot->loading().install(test::ct(), test::pet(), {0, 0, 0});
    slot->windowing().alpha.set(0.5f);
    f.library.assignedPanes.set({{2, slot}});
    // The active assignment names the same key, 2, under which the slot was assigned. That makes
    // the slot the active workspace, while the library remains the owner.
    f.library.activeAssignment.set(2);
    // The mark goes on the tab's workspace and not on the slot, so the single owner row expected
    // below can only come from the tab.
    ImageMeasurement tabMark = mark(DrawTool::roi, 1, f.library.nuclear());
    f.library.marks().measurements.set({tabMark});
    auto inspector = f.make();
    ASSERT_EQ(inspector->m(), slot.get());
    ASSERT_EQ(inspector->owner(), &f.library);

    // Balance on the slot; the list on the tab workspace; Hide Text on the window.
    ImageDisplayControls& display = inspector->imageDisplay();
    EXPECT_EQ(display.balancePercent().text(), QStringLiteral("50%"));
    // Moving the slider writes to the slot at once; the percentage is read only after settling.
    // The value 0.25 then reads as 25%.
    display.balanceSlider().moveTo(0.25);
    EXPECT_FLOAT_EQ(slot->windowing().alpha(), 0.25f);
    settle(*inspector);
    EXPECT_EQ(display.balancePercent().text(), QStringLiteral("25%"));
    EXPECT_EQ(inspector->measurements().ownerRows().rowCount(), 1);

    // The export tab: the inspector works on the export workspace, Hide Text on the window.
    auto preview = std::make_shared<Workspace>();
    // Marks the workspace as a batch preview, the case in which clearing is limited to that
    // workspace.
    preview->exporting().isBatchPreview = true;
    preview->loading().install(test::ct(), test::pet(), {0, 0, 0});
    f.library.tabs().exportTab.set(preview);
    // With the export tab set and showing, inspectorOwner() returns the preview, so the make()
    // call below builds the second inspector over it without arguments.
    f.library.tabs().showingExport.set(true);
    EXPECT_EQ(&inspectorOwner(f.library), preview.get());
    auto exporting = f.make();
    exporting->imageDisplay().toggle(ImageDisplayControls::hideText).click();
    EXPECT_FALSE(f.library.viewportTextVisible());
    // The preview's own flag stays untouched: the toggle must reach the window's workspace even
    // though the inspector's owner is now the preview.
    EXPECT_TRUE(preview->viewportTextVisible());

    // "Clear All" of a batch preview clears that preview only.
    preview->marks().measurements.set({mark(DrawTool::roi, 1, preview->nuclear())});
    settle(*exporting);
    QPushButton& clear = *exporting->measurements().clearAllButton();
    ASSERT_TRUE(clear.isEnabled());
    clear.click();
    EXPECT_TRUE(preview->marks().measurements().empty());
    // The mark placed on the tab at the start must survive. If the click cleared the window as
    // well, this count would drop from 1 to 0.
    EXPECT_EQ(f.library.marks().measurements().size(), 1u);
}

TEST(Inspector, SUVGroupShowsThePickerAndItsNotice)
{
    InspectorFixture f;
    auto inspector = f.make();
    ImageDisplayControls& display = inspector->imageDisplay();
    {
        // Each block keeps its own settings object, so the first normalization setting ends before
        // the next one begins. The inspector lives across both and has to follow the change.
        test::ScopedSettings settings([](StationConfiguration& c) { c.normalization = QStringLiteral("SUVbw"); });
        settle(*inspector);
        EXPECT_FALSE(display.suvGroup().isHidden());
        EXPECT_TRUE(display.suvNoticeLabel().isHidden());
        EXPECT_EQ(display.suvPicker().currentText(), QStringLiteral("SUVbw"));
    }
    {
        // The geometry-only PET lacks patient size: the shown unit stays SUVbw.
        test::ScopedSettings settings([](StationConfiguration& c) { c.normalization = QStringLiteral("SUVbsa"); });
        settle(*inspector);
        EXPECT_FALSE(display.suvGroup().isHidden());
        EXPECT_FALSE(display.suvNoticeLabel().isHidden());
        EXPECT_EQ(display.suvNoticeLabel().text(),
                  QStringLiteral("Showing SUVbw. This series lacks consistent patient measurements for the selected "
                                 "normalization."));
    }
    // Swapping in a PET volume from volumeOf() with BQML units hides the whole group, including
    // the picker, and not just the notice.
    f.library.nuclear.set(test::volumeOf("PT", "BQML"));
    settle(*inspector);
    EXPECT_TRUE(display.suvGroup().isHidden());
}

TEST(SUVNormalizationPicker, StoresTheLongLeanBodyMassNameAndWritesOnlyChanges)
{
    // Security starts off so that the first choices are written. It is switched on later to test a
    // refused one.
    test::ScopedSettings settings([](StationConfiguration& c) {
        c.normalization = QStringLiteral("SUVbw");
        c.security = false;
    });
    SUVNormalizationPicker picker(StationPreferences::shared());
    EXPECT_EQ(picker.count(), 3);
    int writes = 0;
    // The picker is the context object, so the connection ends with it. It is destroyed before the
    // settings object, so no change made while the settings go away can reach the counter.
    QObject::connect(&StationPreferences::shared(), &StationPreferences::changed, &picker, [&] { ++writes; });
    // Choosing the value already in force must not write. The counter stays at 0 here and reaches
    // 1 with the first real change.
    picker.choose(QStringLiteral("SUVbw"));
    EXPECT_EQ(writes, 0);
    // The list shows a short name while the setting stores a longer one, so the picker has to
    // translate both ways: SUL is stored as SUVlbm / SUL and shown again as SUL.
    picker.choose(QStringLiteral("SUL"));
    EXPECT_EQ(StationPreferences::snapshot().normalization, QStringLiteral("SUVlbm / SUL"));
    EXPECT_EQ(writes, 1);

    // With security on, the refusing default authoriser keeps the setting.
    StationConfiguration secure = StationPreferences::snapshot();
    secure.security = true;
    StationPreferences::shared().update(secure);
    picker.choose(QStringLiteral("SUVbsa"));
    EXPECT_EQ(StationPreferences::snapshot().normalization, QStringLiteral("SUVlbm / SUL"));
    // A refused choice must not stay visible. The picker returns to the entry that matches the
    // stored setting.
    EXPECT_EQ(picker.currentText(), QStringLiteral("SUL"));
}

TEST(MARControls, ToggleStrengthsAndStatusFollowTheState)
{
    const auto ct = test::ct();
    MetalReduction& state = ct->metalReduction();
    // Switching on at high and then off leaves a strength behind while the reduction is disabled.
    // The strength buttons must still all be unchecked, so their state cannot follow the stored
    // strength alone.
    state.update(true, MARStrength::high, ct, SettingsSource());
    state.update(false, MARStrength::high, ct, SettingsSource());
    MARControls controls(ct, SettingsSource());
    EXPECT_EQ(accessibleText(controls.toggle(), QAccessible::Name), QStringLiteral("Metal Artifact Reduction"));
    EXPECT_EQ(tipText(controls.toggle()), QStringLiteral("MAR — Reduce CT metal artifacts. Measurements use acquired HU."));
    EXPECT_EQ(accessibleText(controls.strengthSelector(), QAccessible::Name), QStringLiteral("MAR strength"));
    for (const MARStrength s : {MARStrength::low, MARStrength::medium, MARStrength::high})
        EXPECT_FALSE(controls.strengthButton(s).isChecked());

    // Pressing a strength while the reduction is off does two things: it selects that strength and
    // switches the reduction on.
    controls.strengthButton(MARStrength::medium).click();
    EXPECT_TRUE(state.enabled());
    EXPECT_EQ(state.strength(), MARStrength::medium);
    EXPECT_TRUE(controls.strengthButton(MARStrength::medium).isChecked());
    EXPECT_TRUE(controls.toggle().isChecked());

    controls.strengthButton(MARStrength::low).click();
    int changes = 0;
    QObject::connect(&state, &MetalReduction::changed, &controls, [&] { ++changes; });
    // Low is already active from the click before the counter was connected, so the second click
    // must cause no change signal. Otherwise pressing the active button would announce an update
    // for nothing.
    controls.strengthButton(MARStrength::low).click();
    EXPECT_EQ(changes, 0);
    // Switching off unchecks the strength button but keeps the strength itself, so switching on
    // again resumes at low and not at a default.
    controls.toggle().click();
    EXPECT_FALSE(state.enabled());
    EXPECT_EQ(state.strength(), MARStrength::low);
    EXPECT_FALSE(controls.toggle().isChecked());
    EXPECT_FALSE(controls.strengthButton(MARStrength::low).isChecked());
    controls.toggle().click();
    EXPECT_TRUE(state.enabled());
    EXPECT_EQ(state.strength(), MARStrength::low);

    controls.toggle().click();  // off again: no work, no status

    // Status: progress wins over a message; neither shows nothing.
    EXPECT_TRUE(controls.progressBar().isHidden());
    EXPECT_TRUE(controls.messageLabel().isHidden());
    // The message is set first and the progress second, yet only the bar shows. The message is
    // held back, not lost: it appears as soon as the progress becomes empty.
    state.setMessage(QStringLiteral("No metal found"));
    state.setProgress(0.5);
    EXPECT_FALSE(controls.progressBar().isHidden());
    EXPECT_EQ(accessibleText(controls.progressBar(), QAccessible::Name), QStringLiteral("Processing CT metal artifacts"));
    EXPECT_TRUE(controls.messageLabel().isHidden());
    state.setProgress(std::nullopt);
    EXPECT_TRUE(controls.progressBar().isHidden());
    EXPECT_FALSE(controls.messageLabel().isHidden());
    EXPECT_EQ(controls.messageLabel().text(), QStringLiteral("No metal found"));
}

TEST(MARControls, TheToggleShowsARefusedUpdate)
{
    const auto pet = test::pet();
    MARControls controls(pet, SettingsSource());
    // A checkable button flips itself when clicked. Since the reduction stays off for a PET
    // volume, the controls have to set the button back to the real state.
    controls.toggle().click();
    EXPECT_FALSE(pet->metalReduction().enabled());
    EXPECT_FALSE(controls.toggle().isChecked());
}

TEST(Inspector, MARBlockFollowsTheFocusedPaneAndKeepsItsState)
{
    InspectorFixture f;
    // A CT found to hold no metal: the reduction stays on with nothing to
    // do, where a CT without samples would fail it whenever its worker ends.
    test::BoxRecipe noMetal;
    noMetal.metalSlices = std::vector<std::int64_t>{};
    f.library.anatomy.set(test::box(noMetal));
    auto inspector = f.make();
    ImageDisplayControls& display = inspector->imageDisplay();
    f.library.focus(Pane::anatomy);
    settle(*inspector);
    // The block exists only for a suitable focused pane and is null otherwise, hence the assertion
    // before each use. Code should fetch it again after a refresh and not hold on to the pointer.
    ASSERT_TRUE(display.marControls());
    display.marControls()->strengthButton(MARStrength::high).click();
    f.library.focus(Pane::emission);
    settle(*inspector);
    EXPECT_FALSE(display.marControls());
    f.library.focus(Pane::anatomy);
    settle(*inspector);
    ASSERT_TRUE(display.marControls());
    // The block was gone while the emission pane had focus. The strength survives because it
    // belongs to the volume's reduction state and not to the buttons.
    EXPECT_TRUE(display.marControls()->strengthButton(MARStrength::high).isChecked());
    // The modality alone is not enough: with this volume, labelled CT but measured in Bq, the
    // block disappears although the pane keeps its focus.
    f.library.anatomy.set(test::volumeOf("CT", "Bq"));
    settle(*inspector);
    EXPECT_FALSE(display.marControls());
}

TEST(Inspector, VolumeRenderingGroupByPreset)
{
    // Loads CT only. In this workspace the hotspot block is shown but disabled, so both properties
    // are checked.
    InspectorFixture f(true, false);
    f.library.isVRT.set(true);
    f.library.vrt().tissue.set(Tissue::uptakeWindow);
    auto inspector = f.make();
    ImageDisplayControls& display = inspector->imageDisplay();
    EXPECT_FALSE(display.hotspotBlock().isHidden());
    EXPECT_FALSE(display.hotspotBlock().isEnabled());
    EXPECT_EQ(display.hotspotValue().text(), QStringLiteral("18 mm"));
    EXPECT_EQ(accessibleText(display.hotspotSlider(), QAccessible::Value), QStringLiteral("18 millimetres"));
    // The label cuts the fraction off and does not round: 7.9 reads as 7 mm, where rounding would
    // give 8.
    f.library.vrt().hotspotRadiusMM.set(7.9f);
    settle(*inspector);
    EXPECT_EQ(display.hotspotValue().text(), QStringLiteral("7 mm"));
    EXPECT_TRUE(display.boneRow().isHidden());
    EXPECT_TRUE(display.hardwareWell().isHidden());

    // Lesion preset without a lesion on the anatomy: no contour picker.
    f.library.vrt().tissue.set(Tissue::lesion);
    settle(*inspector);
    EXPECT_TRUE(display.contourRow().isHidden());
    EXPECT_TRUE(display.hotspotBlock().isHidden());

    // Airway: the hint until the origin lies in air.
    f.library.vrt().tissue.set(Tissue::airway);
    settle(*inspector);
    EXPECT_FALSE(display.lumenHintLabel().isHidden());
    EXPECT_EQ(display.lumenHintLabel().text(),
              QStringLiteral("Set the crosshair inside the lumen in Main Layout, then reopen VRT for an inside view."));

    f.library.vrt().tissue.set(Tissue::transparent);
    settle(*inspector);
    EXPECT_FALSE(display.boneRow().isHidden());
    // The expected text comes from opacityText(), so this checks the starting opacity of 0.52
    // without fixing how a percentage is written.
    EXPECT_EQ(display.bonePercent().text(), opacityText(0.52f));
    display.boneSlider().moveTo(0.25);
    EXPECT_NEAR(f.library.vrt().boneOpacity(), 0.25f, 1e-3);

    // Metal: the well shows the stored colour opaque; a pick stores 1.
    f.library.vrt().tissue.set(Tissue::metal);
    // The stored colour is half transparent on purpose, so that an opaque well can be told from
    // one that merely copies the alpha.
    f.library.vrt().hardwareColor.set({0.2f, 0.4f, 0.6f, 0.5f});
    settle(*inspector);
    EXPECT_FALSE(display.hardwareWell().isHidden());
    EXPECT_EQ(display.hardwareWell().property("well").value<QColor>(), hardwareWellColor({0.2f, 0.4f, 0.6f, 0.5f}));
    display.pickHardwareColor(QColor::fromRgbF(0.1f, 0.2f, 0.3f));
    // QColor keeps its components as 16-bit integers, so 0.1 does not come back exactly and needs
    // a tolerance. Full opacity converts exactly and is compared directly.
    EXPECT_NEAR(f.library.vrt().hardwareColor().x, 0.1f, 1e-3);
    EXPECT_EQ(f.library.vrt().hardwareColor().w, 1.0f);
    // An invalid colour is what Qt's colour dialog returns on cancel. It must leave the earlier
    // pick in place.
    display.pickHardwareColor(QColor());
    EXPECT_NEAR(f.library.vrt().hardwareColor().x, 0.1f, 1e-3);

    // Outside VRT the group is absent.
    f.library.isVRT.set(false);
    settle(*inspector);
    EXPECT_TRUE(display.hardwareWell().isHidden());
}

TEST(Inspector, MeasurementListRowsHeightAndClearAll)
{
    InspectorFixture f;
    auto inspector = f.make();
    MeasurementsContent& list = inspector->measurements();
    // With nothing measured there is nothing to clear, so the button is disabled and the list is
    // hidden, not shown empty.
    EXPECT_FALSE(list.clearAllButton()->isEnabled());
    EXPECT_TRUE(list.list().isHidden());

    auto slot = std::make_shared<Workspace>();
    slot->marks().patientNotes = f.library.marks().patientNotes;
    slot->loading().install(test::ct(), test::pet(), {0, 0, 0});
    const auto pet = f.library.nuclear();
    const ImageMeasurement first = mark(DrawTool::roi, 1, pet), second = mark(DrawTool::roi, 2, pet);
    f.library.marks().measurements.set({first, second});
    slot->marks().measurements.set({mark(DrawTool::roi, 3, slot->nuclear())});
    // The slot is assigned but not made active. Its mark must still be listed, in a row group
    // apart from those of the owner.
    f.library.assignedPanes.set({{2, slot}});
    inspector->resize(240, 600);
    // The inspector is really shown here, with a fixed size, because the simulated mouse clicks
    // below need rows that have been laid out.
    inspector->show();
    settle(*inspector);
    EXPECT_TRUE(list.clearAllButton()->isEnabled());
    EXPECT_FALSE(list.list().isHidden());
    // Two owner rows and one slot row make three, and 75 is 25 for each. Equal minimum and maximum
    // pin the list to that height.
    EXPECT_EQ(list.list().maximumHeight(), 75);
    EXPECT_EQ(list.list().minimumHeight(), 75);
    EXPECT_EQ(accessibleText(list.list(), QAccessible::Name), QStringLiteral("Measurements & ROI list"));
    ASSERT_EQ(list.ownerRows().rowCount(), 2);
    EXPECT_EQ(list.ownerRows().rows()[0]->id(), first.id);
    ASSERT_EQ(list.slotRows().size(), 1u);
    EXPECT_EQ(list.slotRows()[0]->rowCount(), 1);

    // Rows: a plain press selects alone, with Ctrl it toggles.
    QCoreApplication::processEvents();
    QTest::mouseClick(list.ownerRows().rows()[1], Qt::LeftButton);
    EXPECT_EQ(f.library.marks().selectedIDs(), std::vector<QString>{second.id});
    QTest::mouseClick(list.ownerRows().rows()[0], Qt::LeftButton, Qt::ControlModifier);
    // The selection keeps the order of the clicks, not that of the list: the second mark was
    // pressed first and so stays in front.
    EXPECT_EQ(f.library.marks().selectedIDs(), (std::vector<QString>{second.id, first.id}));
    settle(*inspector);
    EXPECT_TRUE(list.ownerRows().rows()[0]->isSelected());
    EXPECT_TRUE(accessibleSelected(*list.ownerRows().rows()[0]));
    EXPECT_EQ(accessibleText(*list.ownerRows().rows()[0], QAccessible::Name), first.label());

    f.library.marks().measurements.modify([&](std::vector<ImageMeasurement>& marks) {
        marks.push_back(mark(DrawTool::roi, 4, pet));
        marks.push_back(mark(DrawTool::roi, 5, pet));
    });
    settle(*inspector);
    // Now there are four owner rows and one slot row. Five at 25 would need 125, so the expected
    // 100 shows that the height is capped.
    EXPECT_EQ(list.list().maximumHeight(), 100);

    // "Clear All" clears the window and its slots at once.
    list.clearAllButton()->click();
    EXPECT_TRUE(f.library.marks().measurements().empty());
    EXPECT_TRUE(slot->marks().measurements().empty());
    settle(*inspector);
    EXPECT_TRUE(list.list().isHidden());
}

TEST(Inspector, InspectedDetailForms)
{
    InspectorFixture f(true, false);
    auto inspector = f.make();
    MeasurementsContent& content = inspector->measurements();
    const auto ct = f.library.anatomy();
    f.library.focus(Pane::anatomy);
    // Makes the given measurement the only one and the inspected one, then refreshes. The anatomy
    // pane was focused beforehand, because a detail is shown only for a measurement that the
    // focused pane reads.
    const auto inspect = [&](const ImageMeasurement& m) {
        f.library.marks().measurements.set({m});
        f.library.marks().inspectedID.set(m.id);
        settle(*inspector);
    };

    ImageMeasurement length = mark(DrawTool::measure, 1, ct);
    inspect(length);
    ASSERT_FALSE(content.detail().isHidden());
    ASSERT_EQ(content.detailRows().size(), 1u);
    EXPECT_EQ(content.detailRows()[0]->label().text(), QStringLiteral("Length"));
    EXPECT_EQ(content.detailRows()[0]->value().text(), length.valueText(QStringLiteral("mm")));

    inspect(mark(DrawTool::arrow, 1, ct));
    EXPECT_EQ(content.detailRows()[0]->label().text(), QStringLiteral("Arrow"));

    ImageMeasurement polygon = mark(DrawTool::closedPolygon, 1, ct);
    inspect(polygon);
    ASSERT_EQ(content.detailRows().size(), 1u);
    EXPECT_EQ(content.detailRows()[0]->label().text(), QStringLiteral("Radius"));
    // The radius is the distance from the helper's fixed geometry: the square root of 9 plus 16 is
    // 5. With no emission volume loaded, this one row stands in for the statistics box.
    EXPECT_EQ(content.detailRows()[0]->value().text(), QStringLiteral("5.00 mm"));
    EXPECT_TRUE(content.statisticsBox().isHidden());

    // A lesion contour adds text lines above its figures. The first comes from the stored HU range
    // and radius, written with one decimal; the second appears because the mask reached its
    // boundary.
    ImageMeasurement lesion = mark(DrawTool::segment, 1, ct);
    auto mask = std::make_shared<LesionMask>();
    mask->settings.mode = SegmentationMode::lesion;
    mask->source = ct;
    CTLineInitialization start;
    start.hu = {-900, -400};
    start.radius = 12;
    mask->initialization = start;
    mask->reachedBoundary = true;
    lesion.segmentation = mask;
    inspect(lesion);
    std::vector<QLabel*> lines = content.detailLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->text(), QStringLiteral("Mask -900.0 to -400.0 HU  ·  Radius 12.0 mm"));
    EXPECT_EQ(lines[1]->text(), QStringLiteral("Contour meets search boundary"));
    // The count is compared with what the mask itself reports, so the test does not need to change
    // when a statistic is added there.
    EXPECT_EQ(content.detailRows().size(), mask->statisticsRows(StationConfiguration()).size());

    // With an emission volume the polygon shows the box.
    f.library.nuclear.set(test::pet());
    inspect(polygon);
    EXPECT_TRUE(content.detailRows().empty());
    EXPECT_FALSE(content.statisticsBox().isHidden());
    EXPECT_EQ(content.statisticsBox().title(), QStringLiteral("PET region statistics"));

    // Not read by the focused pane: no detail.
    f.library.marks().inspectedID.set(QStringLiteral("NONE"));
    settle(*inspector);
    EXPECT_TRUE(content.detail().isHidden());
}

TEST(Inspector, MTVThresholdSliderOfTheInspectedSphere)
{
    InspectorFixture f;
    auto inspector = f.make();
    MeasurementsContent& content = inspector->measurements();
    ImageMeasurement sphere = mark(DrawTool::voi, 1, f.library.nuclear());
    f.library.marks().measurements.set({sphere});
    // The sphere is both selected and inspected. It has no threshold of its own, so the row shows
    // the workspace's value.
    f.library.marks().selectedIDs.set({sphere.id});
    f.library.marks().inspectedID.set(sphere.id);
    settle(*inspector);
    ASSERT_FALSE(content.mtvBlock().isHidden());
    EXPECT_EQ(content.mtvRow().label().text(), QStringLiteral("MTV threshold · SUVbw"));
    EXPECT_EQ(content.mtvRow().value().text(), QStringLiteral("2.50"));
    EXPECT_EQ(content.mtvSlider().minimumValue(), 0.0);
    EXPECT_EQ(content.mtvSlider().maximumValue(), 30.0);
    content.mtvSlider().moveTo(6);
    // The slider covers 0 to 30 and may not land exactly on the requested value, so the threshold
    // is accepted within 0.05 of 6.
    EXPECT_NEAR(f.library.windowing().threshold(), 6.0f, 0.05f);

    f.library.nuclear.set(test::volumeOf("PT", "BQML"));
    settle(*inspector);
    EXPECT_TRUE(content.mtvBlock().isHidden());
}

// A record computed at 2.5 under a workspace at 3.0: the row reads 2.50,
// the slider sits there, and the workspace keeps 3.0.
TEST(Inspector, MTVThresholdOfASphereThatKeepsItsOwn)
{
    InspectorFixture f;
    // Differs from the sphere's own 2.5, so the value shown reveals which of the two was used.
    f.library.windowing().threshold.set(3.0f);
    auto inspector = f.make();
    MeasurementsContent& content = inspector->measurements();
    ImageMeasurement sphere = mark(DrawTool::voi, 1, f.library.nuclear());
    sphere.mtvThreshold = 2.5f;
    sphere.stats.mtv = 0.77f;
    f.library.marks().measurements.set({sphere});
    f.library.marks().selectedIDs.set({sphere.id});
    f.library.marks().inspectedID.set(sphere.id);
    settle(*inspector);
    ASSERT_FALSE(content.mtvBlock().isHidden());
    EXPECT_EQ(content.mtvRow().label().text(), QStringLiteral("MTV threshold · SUVbw"));
    EXPECT_EQ(content.mtvRow().value().text(), QStringLiteral("2.50"));
    EXPECT_NEAR(content.mtvSlider().value(), 2.5, 0.03);
    // The comparison is exact because the value must never have been written. Moving this slider
    // by hand does change the workspace threshold, so placing it during a refresh must not have
    // the same effect.
    EXPECT_EQ(f.library.windowing().threshold(), 3.0f) << "shown, not put in force";
}

TEST(RegionStatisticsBox, ProfileOfAnOpenPolygonAndRowsInPlace)
{
    Workspace pet;
    pet.loading().install(test::ct(), test::pet(), {0, 0, 0});
    ImageMeasurement path = mark(DrawTool::openPolygon);
    // The path is 10 long, matching the last position in the profile below, and the profile values
    // 1 to 3 match the minimum and maximum of the distribution.
    path.b = {10, 0, 0};
    RegionStatistics d;
    d.minimum = 1;
    d.maximum = 3;
    path.stats.distribution = d;
    path.stats.profile = {{0, 1}, {5, 2}, {10, 3}};
    // The box is created without a parent, so the smart pointer is its only owner and deletes it
    // at the end of the test.
    std::unique_ptr<RegionStatisticsBox> box(regionStatisticsBox(path, pet));
    EXPECT_EQ(box->title(), QStringLiteral("PET region statistics"));
    EXPECT_FALSE(box->profile().isHidden());
    EXPECT_EQ(box->profile().minimumHeight(), 44);
    EXPECT_EQ(box->profile().maximumHeight(), 44);
    EXPECT_EQ(box->profileTitle().text(), QStringLiteral("Intensity along path"));
    EXPECT_EQ(box->visibleRows().size(), 7u);

    // Filled again with a circle: the same row widgets, no profile, the SUV row.
    const std::vector<ValueRow*> before = box->visibleRows();
    ImageMeasurement circle = mark(DrawTool::roi);
    box->show(circle, pet);
    EXPECT_TRUE(box->profile().isHidden());
    const std::vector<ValueRow*> after = box->visibleRows();
    // The size is asserted before the loop, which indexes this list with the count of the earlier
    // one: seven rows before, nine now. The first seven must be the very same widgets, refilled
    // and not rebuilt.
    ASSERT_EQ(after.size(), 9u);
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]);
    EXPECT_EQ(after.back()->label().text(), QStringLiteral("SUVpeak · 1 cm³"));
    // The circle was given no computed peak. Its row still appears, with a dash in place of a
    // number.
    EXPECT_EQ(after.back()->value().text(), QStringLiteral("—"));
}

}  // namespace
}  // namespace cardenor
