// The tracer strip of a window and its value editors.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTemporaryDir>
#include <QTest>

#include "VolumeTesting.h"
#include "browser/TracerStripContent.h"
#include "core/Failure.h"
#include "database/StudyAnnotations.h"
#include "measure/PatientNotes.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "volume/TracerCalibration.h"
#include "volume/Volume.h"
#include "volume/views/TracerStrip.h"
#include "volume/views/TracerValueEditor.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceMarks.h"

namespace cardenor {
namespace {

// Carries the dose in both units, as the footer writes it, so a test can tell which half the strip
// kept.
const QString fdgRow = QStringLiteral("FDG   \u00B7   Dose 370.00 MBq / 10.00 mCi   \u00B7   Uptake 60.0 min");

using test::documentedTracer;

// The administration decides what the strip offers: with one the volume gets a calibration and its
// values can be edited, without one only the given rows can be shown. The stack text keeps several
// series of one acquisition apart.
std::shared_ptr<Volume> volume(const char* modality, QStringList rows = {},
                               std::optional<TracerAdministration> administration = std::nullopt,
                               const char* stack = "1.2.3.4")
{
    Volume::Parameters p;
    p.modality = QString::fromLatin1(modality);
    p.study = QStringLiteral("1.2.3");
    p.size = {2, 2, 2};
    p.spacing = {1, 1, 1};
    p.unit = p.modality == u"CT" ? QStringLiteral("HU") : QStringLiteral("SUVbw");
    p.sourceStack = QString::fromLatin1(stack);
    p.tracerRows = std::move(rows);
    auto made = Volume::make(std::move(p));
    made->setAnnotationStudy(QStringLiteral("1.2.3"));
    if (administration) made->setTracerCalibration(std::make_shared<TracerCalibration>(*administration));
    return made;
}

// All volumes go into a single acquisition, since an anatomy finds its tracer through the emission
// series that share its acquisition. The study id equals the one that volume() writes.
std::vector<BrowserStudy> browserWith(std::vector<std::shared_ptr<Volume>> volumes)
{
    BrowserAcquisition acquisition;
    acquisition.id = QStringLiteral("scan");
    acquisition.volumes = std::move(volumes);
    BrowserStudy study;
    study.id = QStringLiteral("1.2.3");
    study.acquisitions = {acquisition};
    return {study};
}

// A row holds the dose as "MBq / mCi", and choosing a unit cuts away the other half without
// calculating anything.
TEST(TracerStripContent, TheDoseReadsInTheConfiguredUnit)
{
    using TracerStripContent::rowForDoseUnit;
    EXPECT_EQ(rowForDoseUnit(fdgRow, QStringLiteral("MBq")),
              QStringLiteral("FDG   \u00B7   Dose 370.00 MBq   \u00B7   Uptake 60.0 min"));
    EXPECT_EQ(rowForDoseUnit(fdgRow, QStringLiteral("mCi")),
              QStringLiteral("FDG   \u00B7   Dose 10.00 mCi   \u00B7   Uptake 60.0 min"));
    // A unit other than MBq falls to the mCi half, so an unknown setting still leaves a dose on
    // screen.
    EXPECT_EQ(rowForDoseUnit(fdgRow, QStringLiteral("GBq")),
              QStringLiteral("FDG   \u00B7   Dose 10.00 mCi   \u00B7   Uptake 60.0 min"));
    // Three parts do not fit the two-unit pattern, so the row comes back untouched rather than cut
    // at a guess.
    const QString odd = QStringLiteral("FDG   \u00B7   Dose 1 / 2 / 3");
    EXPECT_EQ(rowForDoseUnit(odd, QStringLiteral("MBq")), odd);
    EXPECT_EQ(TracerStripContent::tracerNames({QStringLiteral("FDG   \u00B7   ^18^Fluorine   \u00B7   Dose 370.00 MBq / "
                                                              "10.00 mCi   \u00B7   Injected 09:15:00")}),
              QStringLiteral("FDG \u00B7 ^18^Fluorine"));
    EXPECT_EQ(TracerStripContent::tracerNames({}), QString());
    // The uptake is worked out from the administration and not read from a row: injection at 09:15
    // and acquisition at 10:15 give 60 minutes.
    EXPECT_EQ(TracerStripContent::uptakeText(documentedTracer()), QStringLiteral("Uptake 60.0 min"));
}

// No emission series is on screen in these scenes until the last step, so the tracer has to be
// derived from the acquisition that holds the CT. Editing needs one administration shared by its
// emission series, while showing rows needs no more than equal rows.
TEST(TracerStripContent, AnAnatomyAloneTakesTheTracerItsEmissionSeriesShare)
{
    const auto ct = volume("CT");
    const auto first = volume("PT", {fdgRow}, documentedTracer(), "1.2.3.5");
    const auto second = volume("PT", {fdgRow}, documentedTracer(), "1.2.3.6");
    auto studies = browserWith({ct, first, second});
    // The scene points at the local list, so each later assignment to studies changes what the
    // scene sees without building a new one.
    TracerScene scene{false, nullptr, ct, &studies};
    // Both series document the same administration, and the first of them stands for the pair.
    EXPECT_EQ(TracerStripContent::tracerSource(scene), first);
    // Two series with equal rows give that row once, not twice.
    EXPECT_EQ(TracerStripContent::rows(scene, QStringLiteral("MBq")).size(), 1);

    // Different documented administrations: the rows, but nothing to edit.
    const auto other = volume("PT", {fdgRow}, documentedTracer(400), "1.2.3.6");
    studies = browserWith({ct, first, other});
    EXPECT_EQ(TracerStripContent::tracerSource(scene), nullptr);
    EXPECT_EQ(TracerStripContent::rows(scene, QStringLiteral("MBq")).size(), 1);

    // Different rows as well: nothing.
    const auto otherRows = volume("PT", {QStringLiteral("FLT")}, documentedTracer(400), "1.2.3.6");
    studies = browserWith({ct, first, otherRows});
    EXPECT_EQ(TracerStripContent::tracerSource(scene), nullptr);
    EXPECT_TRUE(TracerStripContent::rows(scene, QStringLiteral("MBq")).isEmpty());

    // One emission series without a calibration leaves nothing to edit.
    studies = browserWith({ct, first, volume("PT", {fdgRow}, std::nullopt, "1.2.3.6")});
    EXPECT_EQ(TracerStripContent::tracerSource(scene), nullptr);

    // An anatomy that no acquisition holds, or no anatomy at all.
    studies = browserWith({first});
    EXPECT_EQ(TracerStripContent::tracerSource(scene), nullptr);
    EXPECT_TRUE(TracerStripContent::rows(scene, QStringLiteral("MBq")).isEmpty());
    EXPECT_EQ(TracerStripContent::tracerSource(TracerScene{false, nullptr, nullptr, &studies}), nullptr);

    // A reference series on screen hides everything.
    studies = browserWith({ct, first});
    scene.referenceShown = true;
    EXPECT_EQ(TracerStripContent::tracerSource(scene), nullptr);
    // Even an emission series that is itself on screen does not bring the rows back while the
    // reference is shown.
    scene.nuclear = first;
    EXPECT_TRUE(TracerStripContent::rows(scene, QStringLiteral("MBq")).isEmpty());
}

// Drives a real strip on a workspace whose settings and notes live in a temporary folder. A test
// fills the workspace first and then calls show(), which builds the strip; later changes to the
// workspace or the settings must reach the strip by themselves.
class TracerStripTest : public ::testing::Test {
protected:
    TracerStripTest() : defaults(folder.filePath(QStringLiteral("Defaults.plist"))), preferences(defaults)
    {
        // Sends the annotation files of the patient notes to the temporary folder, so an edited
        // tracer value is not written into a real database.
        library.marks().patientNotes->annotationFiles().setDatabaseFolder([this] { return folder.path(); });
    }
    // Waits until the window is active, because the editors commit on focus changes and those need
    // a window that can hold the focus. A failed assertion here leaves show() but not the test
    // that called it.
    void show()
    {
        strip = new TracerStrip(library, library, preferences, &window);
        window.resize(900, 60);
        strip->setGeometry(0, 0, 900, 40);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Goes through the preferences as a user's change would. The strip is not told directly, so
    // what it shows afterwards proves that it listens.
    void setDoseUnit(const char* unit)
    {
        StationConfiguration c = preferences.configuration();
        c.doseUnit = QString::fromLatin1(unit);
        preferences.update(c);
    }
    // The numeric value of the field is the index of its editor: injected 0, acquired 1, dose 2.
    // The editor is looked up on each call because a change of dose unit replaces the editors.
    QLineEdit* field(TracerField which) const { return strip->editors()[std::size_t(which)]->field(); }
    // Selecting everything first makes the typed text replace the old value instead of being
    // inserted into it. The closing key matters: Tab moves on to the next field, Return ends the
    // edit in place.
    void retype(TracerField which, const QString& text, Qt::Key end = Qt::Key_Tab)
    {
        QLineEdit* edit = field(which);
        edit->setFocus(Qt::MouseFocusReason);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, end);
    }

    // The order of these members is needed: the defaults are built on the folder's path and the
    // preferences on the defaults. Destruction runs backwards, so the window and the strip in it
    // go before the workspace and preferences the strip refers to.
    QTemporaryDir folder;
    UserDefaults defaults;
    StationPreferences preferences;
    Workspace library;
    QWidget window;
    // Owned by the window as its child; null until show() or the test itself creates it.
    TracerStrip* strip = nullptr;
};

// Without a calibration the strip has nothing to edit and falls back to the plain rows.
TEST_F(TracerStripTest, ARowStripShowsTheDoseInTheConfiguredUnit)
{
    library.nuclear.set(volume("PT", {fdgRow}));
    show();
    EXPECT_EQ(strip->form(), TracerStrip::Form::rows);
    EXPECT_EQ(strip->texts(), QStringList({"FDG   \u00B7   Dose 370.00 MBq   \u00B7   Uptake 60.0 min"}));
    setDoseUnit("mCi");
    EXPECT_EQ(strip->texts(), QStringList({"FDG   \u00B7   Dose 10.00 mCi   \u00B7   Uptake 60.0 min"}));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(strip)->text(QAccessible::Name),
              QStringLiteral("Radiopharmaceutical information"));

    // Too long for its place even cut to its ellipsis: the wheel scrolls it
    // sideways.
    strip->setGeometry(0, 0, 4, 40);
    QScrollBar* sideways = strip->horizontalScrollBar();
    // With a range of zero the wheel could not move the bar, and the check below would fail for
    // the wrong reason.
    ASSERT_GT(sideways->maximum(), 0);
    // One notch of an ordinary wheel, straight down and with no horizontal part, so any sideways
    // movement has to come from the strip turning it.
    QWheelEvent wheel(QPointF(10, 10), strip->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip->viewport(), &wheel);
    EXPECT_GT(sideways->value(), 0);

    // A reference series takes precedence, although the nuclear series is still set.
    library.referenceSeries.set(ReferenceSeries{});
    EXPECT_EQ(strip->form(), TracerStrip::Form::none);
    EXPECT_TRUE(strip->texts().isEmpty());
}

// Where its row lacks room the strip cuts the tracer names, then the uptake
// time, with an ellipsis and the whole text as the tool tip, never an
// editor; and whenever its content changes (another series dropped onto a
// pane) the row gives it room again at once.
TEST_F(TracerStripTest, ItsTextsAreCutWithAnEllipsisAndLaidOutAgainAsItsContentChanges)
{
    library.nuclear.set(volume("PT", {QStringLiteral("FDG")}, documentedTracer()));
    strip = new TracerStrip(library, library, preferences, &window);
    auto* row = new QHBoxLayout(&window);
    auto* neighbour = new QLabel(QStringLiteral("Workspace restored"), &window);
    row->addWidget(neighbour);
    row->addWidget(strip);
    // The stretch is the third item of the row. It absorbs the free width, which the calculation
    // below reads back through itemAt(2).
    row->addStretch(1);
    window.resize(1200, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Checks that no label is shortened or carries a tool tip, and that the outermost labels and
    // editors lie fully inside the viewport. A failed assertion ends the lambda alone, hence the
    // name of the stage in each message.
    const auto whole = [&](const char* what) {
        ASSERT_EQ(strip->labels().size(), std::size_t(strip->texts().size())) << what;
        for (std::size_t i = 0; i < strip->labels().size(); ++i) {
            const QLabel* label = strip->labels()[i];
            EXPECT_EQ(label->text(), strip->texts()[qsizetype(i)]) << what;
            EXPECT_TRUE(label->toolTip().isEmpty()) << what;
        }
        for (QWidget* shown : std::initializer_list<QWidget*>{strip->labels().front(), strip->labels().back(),
                                                               strip->editors()[0], strip->editors()[2]}) {
            const QRect at(shown->mapTo(strip->viewport(), QPoint()), shown->size());
            EXPECT_TRUE(strip->viewport()->rect().contains(at))
                << what << ": cut at " << at.right() << " of " << strip->viewport()->width();
        }
    };
    whole("at first");

    // Another PET with longer names: laid out again without a click, also
    // where the row is laid out before the next turn of the event loop.
    library.nuclear.set(volume("PT", {QStringLiteral("FDG   \u00B7   ^18^Fluorine"), QStringLiteral("Fluorodeoxyglucose")},
                               documentedTracer(), "1.2.3.9"));
    // Forces the layout at once, before the strip has had a turn of the event loop to settle. The
    // width asked for must already be that of the new content.
    row->activate();
    // Two turns, so that layout work posted during the first is carried out as well.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_EQ(strip->form(), TracerStrip::Form::editable);
    // Makes sure the new content has arrived; otherwise the check that follows could pass on the
    // old, shorter texts.
    ASSERT_NE(strip->texts().front(), QStringLiteral("FDG"));
    whole("after another PET");

    // A longer neighbour takes the room: the names are cut first, then the
    // uptake time, each with its whole text as the tool tip; the editors stay whole.
    const int namesWidth = strip->labels().front()->fontMetrics().horizontalAdvance(strip->texts().front());
    // The width the row can lose before the strip falls below its preferred width: what the strip
    // has, plus the stretch, minus the strip's size hint.
    const int spare = strip->width() + row->itemAt(2)->geometry().width() - strip->sizeHint().width();
    // Taking half the width of the names beyond the spare room forces the names to be cut, yet
    // leaves enough slack in them for the uptake time to stay whole.
    neighbour->setMinimumWidth(neighbour->width() + spare + namesWidth / 2);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QLabel* names = strip->labels().front();
    EXPECT_TRUE(names->text().endsWith(u'\u2026')) << names->text().toStdString();
    EXPECT_EQ(names->toolTip(), strip->texts().front());
    EXPECT_EQ(strip->labels().back()->text(), strip->texts().back()) << "the uptake time whole while the names give way";
    for (const TracerValueEditor* editor : strip->editors()) {
        const QRect at(editor->mapTo(strip->viewport(), QPoint()), editor->size());
        EXPECT_TRUE(strip->viewport()->rect().contains(at)) << editor->label().toStdString();
    }
    // Room again: whole.
    neighbour->setMinimumWidth(0);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    whole("with room again");
}

// The edit goes through a series that is not on screen: the window shows a CT alone, and the typed
// dose has to reach the calibration of the PET found through its acquisition.
TEST_F(TracerStripTest, ACTOnlyPaneSetEditsTheSharedTracerOfItsAcquisition)
{
    const auto ct = volume("CT");
    const auto first = volume("PT", {fdgRow}, documentedTracer(), "1.2.3.5");
    library.study().browserStudies.set(browserWith({ct, first, volume("PT", {fdgRow}, documentedTracer(), "1.2.3.6")}));
    library.anatomy.set(ct);
    show();
    ASSERT_EQ(strip->form(), TracerStrip::Form::editable);
    // Once the values are editable, times and dose move from the row into the editors, so the
    // texts keep just the tracer names and the uptake.
    EXPECT_EQ(strip->texts(), QStringList({"FDG", "Uptake 60.0 min"}));
    EXPECT_EQ(strip->editors()[0]->label(), QStringLiteral("Injection Time"));
    EXPECT_EQ(strip->editors()[1]->label(), QStringLiteral("Acquired Time"));
    EXPECT_EQ(strip->editors()[2]->label(), QStringLiteral("Injected Dose"));
    EXPECT_EQ(strip->editors()[2]->suffix(), QStringLiteral("MBq"));
    EXPECT_EQ(field(TracerField::injected)->text(), QStringLiteral("09:15:00"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(field(TracerField::dose))->text(QAccessible::Name),
              QStringLiteral("Edit Injected Dose"));

    retype(TracerField::dose, QStringLiteral("185"));
    EXPECT_EQ(first->tracerCalibration()->current().doseMBq, 185);
    // The editor shows the committed value in its own form, with three decimals, and not the "185"
    // that was typed.
    EXPECT_EQ(field(TracerField::dose)->text(), QStringLiteral("185.000"));
}

TEST_F(TracerStripTest, ATypedTimeIsCommittedOnLeavingTheFieldAndReadsInFullAfterwards)
{
    const auto pet = volume("PT", {fdgRow}, documentedTracer());
    library.nuclear.set(pet);
    show();
    // Kept to be compared after the commit. Tab has by then put the focus into the neighbouring
    // field, and rebuilding the editors would take it away from there.
    TracerValueEditor* injected = strip->editors()[0];
    // Single digits are accepted: "9:5" is 09:05:00 on the day of the old injection. With the
    // acquisition at 10:15 the uptake grows from 60 to 70 minutes.
    retype(TracerField::injected, QStringLiteral("9:5"));
    EXPECT_EQ(strip->editors()[0], injected);  // refreshed in place
    EXPECT_EQ(pet->tracerCalibration()->current().injection, test::utc(2024, 3, 1, 9, 5));
    EXPECT_EQ(field(TracerField::injected)->text(), QStringLiteral("09:05:00"));
    EXPECT_EQ(strip->texts().last(), QStringLiteral("Uptake 70.0 min"));
    EXPECT_TRUE(field(TracerField::acquired)->hasFocus());
}

// A refusal has two stages. The error is set and the old value put back at once, while the alert
// opens from the event loop, so the test has to look before and after the loop runs.
TEST_F(TracerStripTest, ARefusedTimeShowsTheAlertAndTheValueInForce)
{
    const auto pet = volume("PT", {fdgRow}, documentedTracer());
    library.nuclear.set(pet);
    show();
    TracerValueEditor* editor = strip->editors()[0];
    // Hours end at 23, so "24:00" is refused instead of being carried over into the next day.
    retype(TracerField::injected, QStringLiteral("24:00"), Qt::Key_Return);
    EXPECT_EQ(editor->error(), QStringLiteral("Enter time as HH:mm:ss."));
    EXPECT_EQ(editor->field()->text(), QStringLiteral("09:15:00"));
    EXPECT_EQ(pet->tracerCalibration()->current(), documentedTracer());
    EXPECT_EQ(editor->alert(), nullptr);  // opened once the focus change is over
    QTRY_VERIFY(editor->alert() != nullptr && editor->alert()->isVisible());
    QMessageBox* alert = editor->alert();
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Radiopharmaceutical information"));
    EXPECT_EQ(alert->text(), QStringLiteral("Enter time as HH:mm:ss."));
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons()[0]->text(), QStringLiteral("OK"));
    // Dismissing the alert clears the error immediately, but the dialog itself goes away later,
    // which is why the next check waits for it.
    alert->buttons()[0]->click();
    EXPECT_FALSE(editor->error());
    QTRY_VERIFY(editor->alert() == nullptr);
    EXPECT_EQ(editor->field()->text(), QStringLiteral("09:15:00"));
}

// A draft belongs to the unit it was typed in. Keeping the editor would let a number meant as MBq
// be committed as mCi, so the editors are made anew and the draft goes with the old ones.
TEST_F(TracerStripTest, SwitchingTheDoseUnitReplacesTheEditors)
{
    library.nuclear.set(volume("PT", {fdgRow}, documentedTracer()));
    show();
    const auto before = strip->editors();
    EXPECT_EQ(field(TracerField::dose)->text(), QStringLiteral("370.000"));
    field(TracerField::dose)->setFocus();
    QTest::keyClicks(field(TracerField::dose), QStringLiteral("1"));  // a draft that is dropped
    setDoseUnit("mCi");
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(strip->editors()[i], before[i]);
    // 370 MBq divided by 37. The calibration itself stays in MBq, and switching back therefore
    // shows exactly 370.000 again.
    EXPECT_EQ(field(TracerField::dose)->text(), QStringLiteral("10.000"));
    EXPECT_EQ(strip->editors()[2]->suffix(), QStringLiteral("mCi"));
    EXPECT_EQ(library.nuclear()->tracerCalibration()->current().doseMBq, 370);
    setDoseUnit("MBq");
    EXPECT_EQ(field(TracerField::dose)->text(), QStringLiteral("370.000"));
}

// Tests one editor without a strip or calibration behind it. Commits are merely recorded, so the
// value in force stays 09:15:00 unless a test sets another.
class TracerEditorTest : public ::testing::Test {
protected:
    TracerEditorTest()
    {
        editor = new TracerValueEditor(QStringLiteral("Injection Time"), QStringLiteral("09:15:00"), QString(),
                                       [this](const QString& text) { commits.append(text); }, &window);
        // A second field gives Tab somewhere to move the focus to.
        auto* other = new QLineEdit(&window);
        other->move(0, 40);
        window.resize(300, 80);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        editor->field()->setFocus(Qt::MouseFocusReason);
    }
    QWidget window;
    TracerValueEditor* editor;
    QStringList commits;
};

TEST_F(TracerEditorTest, TheTrimmedDraftIsCommittedAndTheValuesOwnTextIsNot)
{
    EXPECT_EQ(editor->field()->width(), 74);
    EXPECT_EQ(editor->field()->placeholderText(), QStringLiteral("Injection Time"));
    editor->field()->selectAll();
    QTest::keyClicks(editor->field(), QStringLiteral(" 09:30 "));
    QTest::keyClick(editor->field(), Qt::Key_Tab);
    EXPECT_EQ(commits, QStringList({"09:30"}));
    EXPECT_EQ(editor->field()->text(), QStringLiteral("09:15:00"));  // until the value changes

    // The untouched text equals the value in force, so Return ends the edit without a second
    // commit.
    editor->field()->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(editor->field(), Qt::Key_Return);
    EXPECT_EQ(commits.size(), 1);
    EXPECT_FALSE(editor->field()->hasFocus());
}

// Escape also ends the edit, so the old value has to be back in place before the focus goes;
// otherwise leaving the field would commit the draft.
TEST_F(TracerEditorTest, EscapePutsTheValueBackAndCommitsNothing)
{
    QTest::keyClicks(editor->field(), QStringLiteral("77"));
    QTest::keyClick(editor->field(), Qt::Key_Escape);
    EXPECT_TRUE(commits.isEmpty());
    EXPECT_EQ(editor->field()->text(), QStringLiteral("09:15:00"));
    EXPECT_FALSE(editor->isFocused());
}

TEST_F(TracerEditorTest, SwitchingWindowsNeitherCommitsNorLosesTheDraft)
{
    editor->field()->selectAll();
    QTest::keyClicks(editor->field(), QStringLiteral("10:"));
    // The events are sent by hand, which makes the test independent of a window manager. The field
    // keeps the real focus, and typing can go on below.
    for (Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason}) {
        QFocusEvent away(QEvent::FocusOut, reason);
        QApplication::sendEvent(editor->field(), &away);
    }
    EXPECT_TRUE(commits.isEmpty());
    EXPECT_TRUE(editor->isFocused());
    // A value arriving meanwhile leaves the draft alone.
    editor->setValue(QStringLiteral("09:20:00"));
    EXPECT_EQ(editor->draft(), QStringLiteral("10:"));
    QTest::keyClicks(editor->field(), QStringLiteral("00"));
    // Leaving the field for a reason other than a window or popup switch is what commits the
    // draft.
    editor->field()->clearFocus();
    EXPECT_EQ(commits, QStringList({"10:00"}));
    // The recorded commit changes nothing here, so the field falls back to the value in force,
    // which is the one that arrived during the edit.
    EXPECT_EQ(editor->field()->text(), QStringLiteral("09:20:00"));
}

}  // namespace
}  // namespace cardenor
