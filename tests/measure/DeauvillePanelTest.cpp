/*
 * Checks the Deauville tool first as plain data, then as widgets, and last as a drawn picture. The
 * state lives in the workspace's PatientNotes: the switch, the target, the confirmation and the
 * finding are kept per PET volume id, while spheres, searches and messages are kept under the
 * annotation key. deauvillePanelFace turns that state into rows, toggles and a warning without any
 * widget. DeauvillePanel and DeauvilleButton follow the same notes and write back to them when
 * clicked, so a test can change either side and look at the other.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <clocale>

#include "theme/WorkstationTheme.h"
#include "platform/views/CommandIcon.h"
#include "database/SavedAnnotation.h"
#include "database/StudyAnnotations.h"
#include "measure/AnnotationKey.h"
#include "measure/DeauvilleControls.h"
#include "measure/PatientNotes.h"
#include "measure/views/DeauvilleButton.h"
#include "measure/views/DeauvillePanel.h"
#include "platform/views/StationaryToolbarTip.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"
#include "theme/Contrast.h"

namespace cardenor {
namespace {

// Expected word for word both from the face and from the panel's label.
const QString noToggle = QStringLiteral("5PS requires calibrated FDG PET for lymphoma.");

// A tiny PET volume in which only the tracer names and the unit vary, the two things that decide
// whether the score is offered. Volumes made here share their study, frame and stack, so the tests
// tell their assessments apart by id().
std::shared_ptr<Volume> petNamed(QStringList tracers, QString unit = QStringLiteral("SUVbw"))
{
    Volume::Parameters p;
    p.modality = QStringLiteral("PT");
    p.unit = std::move(unit);
    p.study = QStringLiteral("1.2.840.5");
    p.frame = QStringLiteral("1.2.840.5.9");
    p.sourceStack = QStringLiteral("1.2.840.5.1/PT");
    p.tracerNames = std::move(tracers);
    p.size = {4, 4, 4};
    p.spacing = {1, 1, 1};
    // One value for each voxel: 4 * 4 * 4 = 64.
    p.voxels.assign(64, 1.0f);
    auto volume = Volume::make(std::move(p));
    volume->setAnnotationStudy(QStringLiteral("1.2.840.5"));
    return volume;
}

// A sphere of the organ placed on the volume, with its uptake.
ImageMeasurement sphereOn(const Volume& volume, ReferenceOrgan organ, double maximum, double mean)
{
    ImageMeasurement sphere;
    sphere.tool = DrawTool::voi;
    sphere.referenceOrgan = organ;
    sphere.normal = {0, 0, 1};
    // The middle of four voxels at 1 mm spacing, with indices 0 to 3. The second point lies on the
    // rim, one radius along x, and may fall outside the small volume; that does no harm, because
    // the statistics are filled in by hand and not measured.
    sphere.a = {1.5f, 1.5f, 1.5f};
    sphere.b = sphere.a + Float3{sphereRadius(organ), 0, 0};
    sphere.emissionSourceID = volume.id();
    sphere.stats.distribution = RegionStatistics{.count = 9, .mean = mean, .maximum = maximum};
    return sphere;
}

class DeauvilleTool : public ::testing::Test {
protected:
    PatientNotes& notes() { return *workspace.marks().patientNotes; }
    // Computed afresh on each call. A face kept in a variable is a snapshot and has to be fetched
    // again after the notes change.
    DeauvillePanelFace face() { return deauvillePanelFace(notes(), *pet, workspace.settings.current()->normalization); }
    void setTarget(const QString& id)
    {
        // Changes a copy and hands the whole map back, since it is setAssessments that lets open
        // panels follow. The subscript creates an entry if the volume has none yet.
        PatientNotes::Assessments assessments = notes().assessments();
        assessments[pet->id()].setTarget(id);
        notes().setAssessments(std::move(assessments));
    }

    Workspace workspace;
    // Without tracer names by default, the case in which the reader has to confirm FDG. Tests that
    // need another tracer or unit replace it before switching the tool on.
    std::shared_ptr<Volume> pet = petNamed({});
};

TEST_F(DeauvilleTool, ConfirmationAndFindings)
{
    DeauvillePanelFace shown = face();
    EXPECT_FALSE(shown.on);
    // The confirmation is optional: empty means that no toggle is offered, while a contained false
    // means one that is offered and not ticked. This form checks for empty; the comparisons with
    // false or true below check the contained value.
    EXPECT_FALSE(shown.confirmation);
    EXPECT_FALSE(shown.warning);
    EXPECT_FALSE(deauvilleButtonFace(notes(), *pet).on);

    // No tracer names: the reader confirms FDG first.
    workspace.marks().toggleDeauville(pet);
    shown = face();
    EXPECT_TRUE(shown.on);
    EXPECT_EQ(shown.confirmation, false);
    EXPECT_EQ(shown.warning, noToggle);
    EXPECT_TRUE(shown.findings.empty());
    setConfirmedFDG(notes(), *pet, true);
    shown = face();
    EXPECT_EQ(shown.confirmation, true);
    EXPECT_FALSE(shown.warning);
    EXPECT_TRUE(shown.findings.empty());  // no target yet

    setTarget(QStringLiteral("T"));
    // Reads the face again on every call, so each comparison sees the notes as they are after the
    // last change.
    const auto findings = [&] {
        std::vector<std::pair<QString, bool>> result;
        for (const DeauvilleFindingToggle& toggle : face().findings) result.push_back({toggle.title, toggle.on});
        return result;
    };
    using Findings = std::vector<std::pair<QString, bool>>;
    const QString background = QStringLiteral("No uptake above local background");
    const QString newLesion = QStringLiteral("New lymphoma lesion");
    EXPECT_EQ(findings(), (Findings{{background, false}, {newLesion, false}}));
    setFinding(notes(), *pet, VisualFinding::background, true);
    EXPECT_EQ(findings(), (Findings{{background, true}, {newLesion, false}}));
    // The two findings exclude each other: setting the second clears the first without a separate
    // call.
    setFinding(notes(), *pet, VisualFinding::newLesion, true);
    EXPECT_EQ(findings(), (Findings{{background, false}, {newLesion, true}}));
    setFinding(notes(), *pet, VisualFinding::newLesion, false);
    EXPECT_EQ(findings(), (Findings{{background, false}, {newLesion, false}}));
    // With the chosen finding taken back, the assessment returns to comparing uptake and keeps no
    // trace of the earlier choice.
    EXPECT_EQ(notes().assessments().at(pet->id()).finding, VisualFinding::compare);

    // Switched off: the confirmation and findings go, the rows stay.
    workspace.marks().toggleDeauville(pet);
    shown = face();
    EXPECT_FALSE(shown.on);
    EXPECT_FALSE(shown.confirmation);
    EXPECT_TRUE(shown.findings.empty());
    EXPECT_EQ(shown.rows[0].title, QStringLiteral("Liver Reference"));
    // Switching off keeps the entry and only marks it as not enabled, so at() still finds it.
    EXPECT_EQ(notes().assessments().at(pet->id()).enabled, false);
}

TEST_F(DeauvilleTool, TracerNamesDecideTheToggles)
{
    pet = petNamed({QStringLiteral("Fludeoxyglucose F^18^")});
    workspace.marks().toggleDeauville(pet);
    // The tracer name already says FDG, so there is nothing to confirm and nothing to warn about;
    // the findings still wait for a target.
    EXPECT_FALSE(face().confirmation);
    EXPECT_FALSE(face().warning);
    EXPECT_TRUE(face().findings.empty());
    setTarget(QStringLiteral("T"));
    EXPECT_EQ(face().findings.size(), 2u);

    // Another tracer: the warning, whatever was confirmed.
    pet = petNamed({QStringLiteral("PSMA-11")});
    workspace.marks().toggleDeauville(pet);
    setConfirmedFDG(notes(), *pet, true);
    // The confirmation is stored all the same, but the face ignores it when the tracer is named
    // and is not FDG.
    EXPECT_TRUE(notes().assessments().at(pet->id()).confirmedFDG);
    EXPECT_FALSE(face().confirmation);
    EXPECT_EQ(face().warning, noToggle);
    // A target is set so that the missing findings are due to the tracer and not to a missing
    // target.
    setTarget(QStringLiteral("T"));
    EXPECT_TRUE(face().findings.empty());

    // Not in an SUV unit: no confirmation either.
    pet = petNamed({}, QStringLiteral("BQML"));
    workspace.marks().toggleDeauville(pet);
    EXPECT_FALSE(face().confirmation);
    EXPECT_EQ(face().warning, noToggle);
}

TEST_F(DeauvilleTool, TheToggleTakesTheFunctionalSelection)
{
    // The selection names the workspace, the mark and the volume. The switch takes the mark as its
    // target only for the volume named here.
    notes().functionalSelection.set(PatientNotes::Selection{&workspace, QStringLiteral("LESION"), pet->id()});
    workspace.marks().toggleDeauville(pet);
    EXPECT_EQ(notes().assessments().at(pet->id()).target, QStringLiteral("LESION"));
    EXPECT_EQ(notes().assessments().at(pet->id()).enabled, true);

    const auto other = petNamed({});
    workspace.marks().toggleDeauville(other);
    // The selection still belongs to the first volume, so this one is switched on without a
    // target.
    EXPECT_FALSE(notes().assessments().at(other->id()).target);
}

TEST_F(DeauvilleTool, ReferenceRows)
{
    // Spheres, searches and messages are looked up by this key, not by the volume id used for the
    // assessments.
    const QString key = annotationKey(*pet);
    DeauvillePanelFace shown = face();
    EXPECT_EQ(shown.rows[0].asset, QStringLiteral("tool-liver"));
    EXPECT_EQ(shown.rows[0].tip, QStringLiteral("Liver Reference — Place or clear the 30 mm reference sphere"));
    EXPECT_EQ(shown.rows[1].asset, QStringLiteral("tool-blood"));
    EXPECT_EQ(shown.rows[1].title, QStringLiteral("Mediastinal BP Reference"));
    EXPECT_EQ(shown.rows[1].tip,
              QStringLiteral("Mediastinal BP Reference — Place or clear the 12 mm reference sphere"));
    for (const DeauvilleReferenceRow& row : shown.rows) {
        EXPECT_FALSE(row.placed);
        EXPECT_TRUE(row.enabled);
        EXPECT_EQ(row.detail, DeauvilleReferenceRow::Detail::none);
    }

    notes().locating.set({{key, {ReferenceOrgan::liver}}});
    notes().referenceMessages.set({{key, {{ReferenceOrgan::blood, QStringLiteral("Anatomical landmark not identified")}}}});
    shown = face();
    // A row whose search is still running is disabled, so a click cannot place or clear its sphere
    // meanwhile.
    EXPECT_FALSE(shown.rows[0].enabled);
    EXPECT_EQ(shown.rows[0].detailText, QStringLiteral("Locating…"));
    EXPECT_EQ(shown.rows[1].detail, DeauvilleReferenceRow::Detail::message);
    EXPECT_EQ(shown.rows[1].detailText, QStringLiteral("Anatomical landmark not identified"));

    // A placed sphere shows its uptake, with a decimal point in any locale.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Qt and the C library hold separate locales, so both are changed. If the system has no German
    // locale, setlocale returns null and changes nothing, and only the Qt half is exercised.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    notes().references.set({{key, {{ReferenceOrgan::blood, sphereOn(*pet, ReferenceOrgan::blood, 2.41, 1.87)}}}});
    shown = face();
    // Both locales are restored before the expectations, so that a failing one cannot leave German
    // formatting to later tests.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(saved);
    EXPECT_TRUE(shown.rows[1].placed);
    EXPECT_EQ(shown.rows[1].detail, DeauvilleReferenceRow::Detail::reading);
    EXPECT_EQ(shown.rows[1].detailText, QStringLiteral("SUVmax 2.41 · SUVmean 1.87 SUVbw"));
}

TEST_F(DeauvilleTool, PanelWidget)
{
    const QString key = annotationKey(*pet);
    DeauvillePanel panel(&workspace.marks(), workspace.marks().patientNotes, pet);
    EXPECT_EQ(panel.referenceButton(ReferenceOrgan::liver).accessibleName(), QStringLiteral("Liver Reference"));
    EXPECT_EQ(panel.referenceButton(ReferenceOrgan::liver).tip().text(),
              QStringLiteral("Liver Reference — Place or clear the 30 mm reference sphere"));
    // isHidden is used because the panel has not been shown yet: isVisible would be false for
    // every child, whether or not it was hidden on purpose.
    EXPECT_TRUE(panel.confirmationToggle().isHidden());
    EXPECT_TRUE(panel.warningLabel().isHidden());
    EXPECT_TRUE(panel.detailLabel(ReferenceOrgan::liver).isHidden());

    // Switched on elsewhere: the panel follows the notes.
    workspace.marks().toggleDeauville(pet);
    // Without a registered CT the switch could not place the spheres.
    EXPECT_EQ(panel.detailLabel(ReferenceOrgan::liver).text(), QStringLiteral("Registered CT required"));
    // Clears the message about the CT, so that the details checked further down come from the
    // spheres and searches alone.
    notes().referenceMessages.set({});
    EXPECT_FALSE(panel.confirmationToggle().isHidden());
    EXPECT_EQ(panel.confirmationToggle().text(), QStringLiteral("Confirmed FDG lymphoma study"));
    EXPECT_EQ(panel.warningLabel().text(), noToggle);
    // The click goes through the notes and back: it stores the confirmation, and the panel then
    // hides the warning on its own.
    panel.confirmationToggle().click();
    EXPECT_TRUE(notes().assessments().at(pet->id()).confirmedFDG);
    EXPECT_TRUE(panel.warningLabel().isHidden());
    EXPECT_TRUE(panel.findingToggle(0).isHidden());
    setTarget(QStringLiteral("T"));
    EXPECT_FALSE(panel.findingToggle(0).isHidden());
    panel.findingToggle(0).click();
    // The second click takes the tick from the first toggle, as the findings exclude each other in
    // the notes.
    panel.findingToggle(1).click();
    EXPECT_FALSE(panel.findingToggle(0).isChecked());
    EXPECT_TRUE(panel.findingToggle(1).isChecked());
    EXPECT_EQ(notes().assessments().at(pet->id()).finding, VisualFinding::newLesion);

    // A row being located reads "Locating…" and ignores clicks.
    notes().references.set({{key, {{ReferenceOrgan::liver, sphereOn(*pet, ReferenceOrgan::liver, 2, 2)}}}});
    // The liver has a sphere and a running search at once, the blood pool only a search, which
    // shows below which of the two details wins.
    notes().locating.set({{key, {ReferenceOrgan::liver, ReferenceOrgan::blood}}});
    DeauvillePanel::ReferenceButton& liver = panel.referenceButton(ReferenceOrgan::liver);
    EXPECT_TRUE(liver.isChecked());
    EXPECT_TRUE(liver.icon().isSelected());
    EXPECT_FALSE(liver.isEnabled());
    // The reading of a placed sphere comes before "Locating…", although the row is disabled while
    // the search runs.
    EXPECT_EQ(panel.detailLabel(ReferenceOrgan::liver).text(), QStringLiteral("SUVmax 2.00 · SUVmean 2.00 SUVbw"));
    EXPECT_EQ(panel.detailLabel(ReferenceOrgan::blood).text(), QStringLiteral("Locating…"));
    liver.click();
    EXPECT_TRUE(notes().references().contains(key));

    // Clicked anywhere on its face, the row clears the sphere.
    notes().locating.set({});
    EXPECT_TRUE(liver.isEnabled());
    // The row needs a real size and position before a point on its icon can be mapped to the
    // screen.
    panel.resize(panel.sizeHint());
    panel.show();
    const QPointF inside(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, inside, liver.icon().mapToGlobal(inside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // The event names the left button as the one released and no button as still held, as a real
    // release does.
    QMouseEvent release(QEvent::MouseButtonRelease, inside, liver.icon().mapToGlobal(inside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    // Sent to the icon and not to the button around it, so this checks that a press on the picture
    // reaches the row. sendEvent delivers at once, so the notes can be checked right after the
    // release.
    QApplication::sendEvent(&liver.icon(), &press);
    QApplication::sendEvent(&liver.icon(), &release);
    EXPECT_FALSE(notes().references().contains(key));
    EXPECT_FALSE(liver.isChecked());
    EXPECT_TRUE(panel.detailLabel(ReferenceOrgan::liver).isHidden());
}

TEST_F(DeauvilleTool, ButtonSwitchesAndSaves)
{
    QTemporaryDir database;
    ASSERT_TRUE(database.isValid());
    StudyAnnotations& store = notes().annotationFiles();
    // The folder has to be known before the study is loaded, and loading has to come before the
    // destination is read, as at() throws when the volume has none.
    store.setDatabaseFolder([&] { return database.path(); });
    store.loadStudy(pet, notes(), std::nullopt, {}, [](const SavedAnnotation&) {});
    const QString file = store.destinations().at(pet->id());

    DeauvilleButton button(&workspace.marks(), workspace.marks().patientNotes, pet);
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Deauville"));
    EXPECT_EQ(button.tip().text(), QStringLiteral("Deauville — Calculate Lugano 5-Point Scale score on selected lesion"));
    EXPECT_EQ(button.icon().asset(), QStringLiteral("tool-deauville"));
    EXPECT_FALSE(button.isChecked());

    button.click();
    EXPECT_TRUE(button.isChecked());
    EXPECT_TRUE(button.icon().isSelected());
    EXPECT_EQ(notes().assessments().at(pet->id()).enabled, true);
    // No event loop runs after the click, so the file must be written within it.
    EXPECT_TRUE(QFileInfo::exists(file));

    button.click();
    EXPECT_FALSE(button.isChecked());
    EXPECT_EQ(notes().assessments().at(pet->id()).enabled, false);
}

// The tool as the sidebar shows it, drawn by the platform in use (under
// Xvfb on the xcb platform too); the picture is saved beside the test
// binary.
TEST_F(DeauvilleTool, Screenshot)
{
    // A tracer name that says FDG keeps the confirmation and the warning out of the picture.
    pet = petNamed({QStringLiteral("Fludeoxyglucose")});
    const QString key = annotationKey(*pet);
    workspace.marks().toggleDeauville(pet);
    setTarget(QStringLiteral("T"));
    // One tile of each kind: the liver has its sphere and is drawn selected, the blood pool is
    // only being located and stays unselected.
    notes().references.set({{key, {{ReferenceOrgan::liver, sphereOn(*pet, ReferenceOrgan::liver, 2.41, 1.87)}}}});
    notes().locating.set({{key, {ReferenceOrgan::blood}}});

    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    // The window owns the button and the panel and deletes them when it goes out of scope.
    auto* button = new DeauvilleButton(&workspace.marks(), workspace.marks().patientNotes, pet, &window);
    auto* panel = new DeauvillePanel(&workspace.marks(), workspace.marks().patientNotes, pet, &window);
    layout->addWidget(button, 0, Qt::AlignTop);
    layout->addWidget(panel);
    window.show();
    // Lets the layout and the first painting happen before the picture is taken.
    QApplication::processEvents();

    const QImage picture = window.grab().toImage();
    const QString folder = QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).dir().filePath(QStringLiteral("screenshots"));
    // Creates missing parent folders too, and does no harm when the folder is already there.
    QDir().mkpath(folder);
    EXPECT_TRUE(picture.save(folder + QStringLiteral("/DeauvilleTool.png")));

    // Selected tiles are filled with the accent's chosen colours, the blood
    // pool's unselected one draws its picture in dark grey.
    const auto countNear = [](const QImage& image, QColor colour) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Sums the differences of the three channels, to allow for smoothed edges. Against
                // a grey of 46, a pixel of 52, 52, 52 differs by 18 and counts; one of 54, 54, 54
                // differs by 24 and does not.
                if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                        std::abs(c.blue() - colour.blue()) < 24)
                    ++count;
            }
        return count;
    };
    // Worked out from the current accent and the icon's own window colour, because a fixed colour
    // would fail under another theme.
    const QColor accent = chosenColours(currentAccentColor(), button->icon().palette().color(QPalette::Window)).ground;
    // 0.18 of full scale is 46 in each 8-bit channel.
    const QColor grey = QColor::fromRgbF(0.18f, 0.18f, 0.18f);
    EXPECT_GT(countNear(button->icon().grab().toImage(), accent), 100);
    EXPECT_GT(countNear(panel->referenceButton(ReferenceOrgan::liver).icon().grab().toImage(), accent), 100);
    EXPECT_GT(countNear(panel->referenceButton(ReferenceOrgan::blood).icon().grab().toImage(), grey), 100);
    // Not a single pixel near the accent, so the blood pool's tile is surely not drawn as
    // selected.
    EXPECT_EQ(countNear(panel->referenceButton(ReferenceOrgan::blood).icon().grab().toImage(), accent), 0);
}

}  // namespace
}  // namespace cardenor
