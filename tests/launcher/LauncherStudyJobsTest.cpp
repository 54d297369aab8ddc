// The launcher's jobs on catalogued studies: the DICOM export (popover,
// panel, administrator check, run), deleting studies, removing series,
// merging, and opening the study information editor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "LauncherTesting.h"
#include "database/StudyDatabase.h"
#include "database/StudyImport.h"
#include "launcher/LauncherActions.h"
#include "launcher/LauncherSeriesActions.h"
#include "launcher/LauncherState.h"
#include "launcher/views/LauncherDesktop.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "support/FakeAdminAuthorizer.h"
#include "support/ManualScheduler.h"
#include "support/QtPrinting.h"
#include "support/StackTesting.h"

using namespace cardenor;
using namespace cardenor::test;

namespace {

// Answers the export panel as told and notes whether it offered a ZIP.
struct ExportPanels : LauncherPanels {
    // Stays in force for later calls until a test changes it; unset, it stands for a cancelled
    // panel.
    std::optional<ExportChoice> answer;
    // Gets one entry for each time the export panel is opened, so its size also tells whether the
    // panel came up at all.
    std::vector<bool> offeredZip;
    std::optional<SeriesImagesChoice> chooseSeriesImagesFolder(const std::optional<QString>&) override { return {}; }
    std::optional<ExportChoice> chooseExportFolder(const std::optional<QString>&, bool offerZip) override
    {
        offeredZip.push_back(offerZip);
        return answer;
    }
};

// Separators turn into a dash, so one list comparison checks both the titles and where the menu is
// divided.
QStringList titles(const std::vector<LauncherMenuItem>& items)
{
    QStringList out;
    for (const LauncherMenuItem& item : items)
        out << (item.role == LauncherMenuItem::Role::separator ? QStringLiteral("—") : item.title);
    return out;
}

// Runs the jobs against real DICOM files: write() puts them in the source folder, make()
// catalogues them and builds the launcher's parts, and exported() lists what reached the
// destination.
class LauncherStudyJobs : public ::testing::Test {
protected:
    // The station preferences are shared by the whole process, so they are saved here and put back
    // after each test.
    void SetUp() override { saved = StationPreferences::snapshot(); }
    void TearDown() override
    {
        // The authorizer a test installs is a local of its body, which has ended by now, so the
        // shared pointer must not go on naming it.
        AdminAuthorizer::setShared(nullptr);
        StationPreferences::shared().update(saved);
    }

    QString source() const { return dir.filePath("source"); }
    QString destination() const { return dir.filePath("out"); }

    // Writes one CT slice per SOP UID of a study's one series, patient "DOE^JANE".
    void write(const std::string& study, const std::string& patientID, const std::vector<std::string>& sops,
               const std::string& sex = "")
    {
        QDir().mkpath(source());
        for (std::size_t k = 0; k < sops.size(); ++k) {
            ImageFile file = slice("CT", sops[k], double(k), {0, 1, 2, 3}, 2, 2, study + ".1");
            file.text(tag32(tags::studyInstanceUID), study)
                .text(tag32(tags::patientID), patientID)
                .text(tag32(tags::patientName), "DOE^JANE");
            // Without a sex the element is left out of the file altogether, not written empty.
            if (!sex.empty()) file.text(tag32(tags::patientSex), sex);
            file.write((source() + u'/' + QString::fromStdString(sops[k])).toStdString());
        }
    }
    // Catalogues everything in the source folder, then makes the launcher's parts.
    void make()
    {
        StudyImport::ReadOptions options;
        options.indexOnly = true;
        const StudyImport read = StudyImport::readFolder(source(), options);
        ASSERT_TRUE(read.issues.isEmpty()) << read.issues.join('\n').toStdString();
        db.upsert(read.catalog);
        ASSERT_FALSE(db.error());
        makeParts();
    }
    // Kept apart from make() for tests that need the launcher's parts but no catalogued files. The
    // series actions are built on the state, and the actions on both, so the order matters.
    void makeParts()
    {
        QDir().mkpath(destination());
        state = std::make_unique<LauncherState>(db, LauncherState::WindowShare{filters, albumKey}, nullptr, nullptr,
                                                &defaults);
        series = std::make_unique<LauncherSeriesActions>(*state, files, panels);
        actions = std::make_unique<LauncherActions>(*state, *series);
    }
    // Finds a study in the worklist and throws when it is not there, which fails the test at once.
    // The result refers to the database's own record, so take a copy before changing it.
    const StudyRecord& study(const QString& id) const
    {
        for (const StudyRecord& r : db.worklist())
            if (r.id == id) return r;
        throw std::runtime_error("no study " + id.toStdString());
    }
    void settings(bool security, std::set<QString> stripped)
    {
        StationConfiguration c = StationPreferences::snapshot();
        c.security = security;
        c.stripped = std::move(stripped);
        // update() returns something only when it fails, so an empty result means that the
        // preferences were accepted.
        ASSERT_FALSE(StationPreferences::shared().update(c));
    }
    // Hidden entries count as well, so a working folder or file left by an export shows up here.
    QStringList exported() const
    {
        return QDir(destination()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // Puts a directory where the catalogue file was. The next save then fails whatever rights the
    // user running the tests has, which a read-only file would not ensure for root.
    void blockCatalogue()
    {
        QFile::remove(db.file());
        ASSERT_TRUE(QDir().mkpath(db.file()));
    }

    StationConfiguration saved;
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.plist")};
    StudyDatabase db{dir.filePath("db/Studies.json"), StudyDatabase::Services{&defaults, {}}};
    StudyFilters filters;
    QString albumKey;
    NoFileManager files;
    ExportPanels panels;
    std::unique_ptr<LauncherState> state;
    std::unique_ptr<LauncherSeriesActions> series;
    std::unique_ptr<LauncherActions> actions;
};

}  // namespace

TEST_F(LauncherStudyJobs, ExportOfOneStudyAndAZipOfTwo)
{
    write("1.2.1", "P1", {"1.2.1.1.1"});
    write("1.2.2", "P1", {"1.2.2.1.1"});
    make();
    // Work is held back until runAllWork(), so the test can look at `busy` between the start of an
    // export and its end.
    ScopedManualScheduler pool;

    // Cancelled: nothing starts and nothing is said.
    series->exportDICOM(false, {study("1.2.1")}, std::nullopt);
    EXPECT_EQ(panels.offeredZip, std::vector<bool>{false});  // one study: no ZIP choice
    EXPECT_EQ(pool->workStarted(), 0);
    EXPECT_FALSE(state->busy);
    EXPECT_FALSE(state->message());

    // A ZIP answer counts only for two or more studies.
    panels.answer = LauncherPanels::ExportChoice{destination(), true};
    series->exportDICOM(false, {study("1.2.1")}, std::nullopt);
    EXPECT_TRUE(state->busy);
    pool->runAllWork();
    EXPECT_FALSE(state->busy);
    EXPECT_TRUE(QRegularExpression("^Exported to DICOM Export [0-9A-Fa-f-]{8}$").match(*state->message()).hasMatch())
        << state->message()->toStdString();
    // "Exported to " has 12 characters, so mid(12) leaves the bare name of what was made in the
    // destination.
    EXPECT_TRUE(QFileInfo(destination() + "/" + state->message()->mid(12)).isDir());

    // The destination is emptied between exports, so that exported() lists the result of the next
    // one alone.
    QDir(destination()).removeRecursively();
    QDir().mkpath(destination());
    series->exportDICOM(false, {study("1.2.1"), study("1.2.2")}, std::nullopt);
    EXPECT_EQ(panels.offeredZip.back(), true);
    pool->runAllWork();
    ASSERT_TRUE(state->message()->endsWith(".zip")) << state->message()->toStdString();
    EXPECT_EQ(exported(), QStringList{state->message()->mid(12)});  // no staging entry stays
    QFile zip(destination() + "/" + state->message()->mid(12));
    ASSERT_TRUE(zip.open(QIODevice::ReadOnly));
    const QByteArray bytes = zip.readAll();  // entry names are stored as written
    // Both studies belong to patient P1, so they share one patient folder and are numbered inside
    // it.
    EXPECT_TRUE(bytes.contains("Patient 1/Study 1/Image 1.dcm"));
    EXPECT_TRUE(bytes.contains("Patient 1/Study 2/Image 1.dcm"));

    // Nothing to write: the exporter's sentence, nothing left behind.
    QDir(destination()).removeRecursively();
    QDir().mkpath(destination());
    StudyRecord empty = study("1.2.1");
    // A record names its files in two places, the file list and the series index, and both are
    // emptied so that the exporter finds nothing in either.
    empty.files.clear();
    empty.series.reset();
    series->exportDICOM(false, {empty}, std::nullopt);
    pool->runAllWork();
    EXPECT_EQ(state->message(), QString("No DICOM files were found for export."));
    EXPECT_FALSE(state->busy);
    EXPECT_TRUE(exported().isEmpty());
}

// The exports' work stops with the launcher's actions (as the application
// quits), between files, and leaves nothing in the destination.
TEST_F(LauncherStudyJobs, ExportsUnderWayStopWithTheLauncherAndLeaveNothing)
{
    write("1.2.1", "P1", {"1.2.1.1.1", "1.2.1.1.2"});
    write("1.2.2", "P2", {"1.2.2.1.1"});
    make();
    ScopedManualScheduler pool;
    panels.answer = LauncherPanels::ExportChoice{destination(), true};
    series->exportDICOM(false, {study("1.2.1"), study("1.2.2")}, std::nullopt);
    // Starts the image export directly, without its panel, so two different kinds of job are
    // waiting at the same time.
    series->runSeriesImageExport(study("1.2.1").series->begin()->second, destination(), true);
    ASSERT_EQ(pool->workStarted(), 2);
    // The actions refer to the series actions, so they are destroyed first.
    actions.reset();
    series.reset();
    // The held work first runs now, when the objects that started it are gone. It has to see that
    // it was stopped and must not reach back into them.
    pool->runAllWork();
    EXPECT_EQ(exported(), QStringList());
}

TEST_F(LauncherStudyJobs, AnonymisedExportAsksTheAdministratorFirst)
{
    write("1.2.1", "P1", {"1.2.1.1.1"});
    make();
    ScopedManualScheduler pool;
    FakeAdminAuthorizer authorizer;
    AdminAuthorizer::setShared(&authorizer);
    panels.answer = LauncherPanels::ExportChoice{destination(), false};

    // Security on and refused: no panel, no message.
    settings(true, {"Patient Name", "Bogus"});
    authorizer.grants = false;
    actions->exportAnonymizedStudy(study("1.2.1"));
    // The reason is the text put before the administrator, and a single entry means the question
    // came once.
    EXPECT_EQ(authorizer.reasons, QStringList{"Anonymize selected studies"});
    EXPECT_TRUE(panels.offeredZip.empty());
    EXPECT_FALSE(state->message());

    // Granted: the known label clears its field, the unknown one is ignored.
    authorizer.grants = true;
    actions->exportAnonymizedStudy(study("1.2.1"));
    ASSERT_EQ(panels.offeredZip.size(), 1u);
    pool->runAllWork();
    ASSERT_TRUE(state->message()->startsWith("Exported to ")) << state->message()->toStdString();
    // The export of one study begins at "Study 1", without the patient level found in the ZIP of
    // two studies.
    QFile copy(destination() + "/" + state->message()->mid(12) + "/Study 1/Image 1.dcm");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << copy.fileName().toStdString() << " in "
                                                << QDir(destination()).entryList().join(',').toStdString();
    const QByteArray bytes = copy.readAll();
    // Searching the raw bytes covers the whole file, so a copy of the name left in some other
    // element would be found too.
    EXPECT_FALSE(bytes.contains("DOE^JANE"));
    EXPECT_TRUE(bytes.contains("P1"));  // Patient ID was not chosen

    // Security off: no question. An empty profile is refused and writes nothing.
    QDir(destination()).removeRecursively();
    QDir().mkpath(destination());
    settings(false, {});
    actions->exportAnonymizedAfterAuthorization({study("1.2.1")}, std::nullopt);
    // Still the two questions from above, the refused one and the granted one: this export added
    // none.
    EXPECT_EQ(authorizer.requests, 2);
    pool->runAllWork();
    EXPECT_EQ(state->message(), QString("Choose at least one identifying field to clear before anonymising."));
    EXPECT_TRUE(exported().isEmpty());
}

// Builds the menu again after each change of selection or preview and compares its titles, then
// runs entries through their stored actions as a click would.
TEST_F(LauncherStudyJobs, ExportPopoverFollowsTheSelectionAndThePreview)
{
    write("1.2.1", "P1", {"1.2.1.1.1"});
    write("1.2.2", "P1", {"1.2.2.1.1"});
    make();
    ScopedManualScheduler pool;
    const QStringList studyButtons{"Export Entire Study as DICOM…", "Export Anonymized Study as DICOM…"};
    // This is the state's own preview selection, not a copy, so changes made through it show in
    // the next menu.
    LauncherPreviewSelection& preview = *state->previewSelection;

    // No selection: the button only closes the popover.
    state->exportOpen = true;
    std::vector<LauncherMenuItem> items = actions->exportMenu();
    EXPECT_EQ(titles(items), studyButtons);
    items[0].action();
    EXPECT_FALSE(state->exportOpen);
    EXPECT_TRUE(panels.offeredZip.empty());

    // The series buttons need one selected study whose series is previewed.
    state->setSelection({"1.2.1"});
    preview.studyID = QString("1.2.1");
    preview.setSeriesID(QString("1.2.1.1"));
    items = actions->exportMenu();
    // Six entries: the two study buttons, a separator, a line of text and the two series buttons.
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[2].role, LauncherMenuItem::Role::separator);
    EXPECT_EQ(items[3].role, LauncherMenuItem::Role::text);
    EXPECT_EQ(items[4].title, "Export Selected Series as DICOM…");
    EXPECT_EQ(items[5].title, "Export Anonymized Series as DICOM…");

    // From here each case breaks one condition and must lose the series buttons: two studies
    // selected, the preview on another study, a series the study does not have, and no series at
    // all.
    state->setSelection({"1.2.1", "1.2.2"});
    EXPECT_EQ(titles(actions->exportMenu()), studyButtons);
    state->setSelection({"1.2.1"});
    preview.studyID = QString("1.2.2");
    EXPECT_EQ(titles(actions->exportMenu()), studyButtons);
    preview.studyID = QString("1.2.1");
    preview.setSeriesID(QString("gone"));
    EXPECT_EQ(titles(actions->exportMenu()), studyButtons);
    preview.setSeriesID(std::nullopt);
    EXPECT_EQ(titles(actions->exportMenu()), studyButtons);

    // "Export Selected Series as DICOM…" closes the popover, then exports that series.
    preview.setSeriesID(QString("1.2.1.1"));
    // The menu describes the moment it was built, so it has to be fetched again once the preview
    // is back on the series.
    items = actions->exportMenu();
    panels.answer = LauncherPanels::ExportChoice{destination(), false};
    state->exportOpen = true;
    items[4].action();
    EXPECT_FALSE(state->exportOpen);
    pool->runAllWork();
    EXPECT_TRUE(state->message()->startsWith("Exported to ")) << state->message()->toStdString();
}

TEST_F(LauncherStudyJobs, DeletingStudiesKeepsTheirFiles)
{
    write("1.2.1", "P1", {"1.2.1.1.1"});
    write("1.2.2", "P1", {"1.2.2.1.1"});
    write("1.2.3", "P1", {"1.2.3.1.1"});
    make();
    // Works on a copy of the records, which takes effect when it is saved back.
    std::vector<StudyRecord> records = db.records();
    records[1].mergedInto = QString("1.2.1");  // 1.2.2 merged into 1.2.1
    db.save(records);
    state->setExpanded({"1.2.1", "1.2.3"});
    state->setSelection({"1.2.1"});
    ASSERT_EQ(state->focusedStudy(), QString("1.2.1"));

    state->studiesToDelete = {study("1.2.1")};
    actions->deletePendingStudies(state->studiesToDelete);
    QFile catalogue(db.file());
    // Reads the file back from disk, so the deletion is known to be stored and not just made in
    // memory.
    ASSERT_TRUE(catalogue.open(QIODevice::ReadOnly));
    const QByteArray stored = catalogue.readAll();
    EXPECT_FALSE(stored.contains("\"1.2.1\""));
    // A study merged into the deleted one goes with it, although it was not in the list.
    EXPECT_FALSE(stored.contains("\"1.2.2\""));
    EXPECT_TRUE(stored.contains("\"1.2.3\""));
    EXPECT_EQ(QDir(source()).entryList(QDir::Files).size(), 3);
    // Only the deleted study's id leaves the expanded set; the other study stays open.
    EXPECT_EQ(state->expanded(), std::set<QString>{"1.2.3"});
    EXPECT_FALSE(state->focusedStudy());
    EXPECT_TRUE(state->studiesToDelete.empty());
    EXPECT_FALSE(state->message());

    // An unwritable catalogue: the study stays and the catalogue's error is the message.
    blockCatalogue();
    state->studiesToDelete = {study("1.2.3")};
    actions->deletePendingStudies(state->studiesToDelete);
    // The failed save must leave the study in memory as well, so that the list and the stored
    // catalogue do not drift apart.
    EXPECT_EQ(db.worklist().size(), 1u);
    ASSERT_TRUE(db.error());
    EXPECT_EQ(state->message(), db.error());
}

TEST_F(LauncherStudyJobs, RemovingASeries)
{
    write("1.2.1", "P1", {"1.2.1.1.1"});
    make();
    // The preview points at the series about to be removed, so it must let go of it.
    state->previewSelection->studyID = QString("1.2.1");
    state->previewSelection->setSeriesID(QString("1.2.1.1"));
    // The study's last series: its record goes; the file stays.
    actions->removePendingSeries("1.2.1", study("1.2.1").series->at("1.2.1.1"));
    EXPECT_FALSE(state->previewSelection->seriesID());
    EXPECT_TRUE(db.worklist().empty());
    EXPECT_FALSE(db.error());
    EXPECT_TRUE(QFile::exists(source() + "/1.2.1.1.1"));
}

TEST_F(LauncherStudyJobs, MergingStudies)
{
    write("1.2.1", "P1", {"1.2.1.1.1"});
    write("1.2.2", "P1", {"1.2.2.1.1"});
    write("1.2.3", "P2", {"1.2.3.1.1"});
    make();
    LauncherPreviewSelection& preview = *state->previewSelection;
    preview.studyID = QString("1.2.3");
    preview.setSeriesID(QString("1.2.3.1"));

    // P1 and P2 differ, so the merge is refused at once: no work starts, and the preview stays
    // where it was.
    actions->mergeStudies({study("1.2.1"), study("1.2.3")});
    EXPECT_EQ(state->message(), QString("The patient identifiers must match before these studies can be merged."));
    EXPECT_FALSE(state->busy);
    EXPECT_EQ(preview.studyID, QString("1.2.3"));  // unchanged

    state->setSelection({"1.2.3"});
    // Here the study named first, 1.2.2, is the one that remains. It takes over both selection and
    // focus, and the worklist goes from three studies to two.
    actions->mergeStudies({study("1.2.2"), study("1.2.1")});
    EXPECT_TRUE(state->busy);
    // No manual scheduler is in place in this test, so the merge runs in the background for real
    // and has to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->busy; }, 30000));
    EXPECT_EQ(db.worklist().size(), 2u);
    EXPECT_EQ(state->selection(), std::set<QString>{"1.2.2"});
    EXPECT_EQ(state->focusedStudy(), QString("1.2.2"));
    // The preview is cleared even though it showed 1.2.3, which took no part in the merge.
    EXPECT_FALSE(preview.studyID);
    EXPECT_FALSE(preview.seriesID());
}

TEST_F(LauncherStudyJobs, TheEditorOpensOnceTheSexIsSettled)
{
    // Nothing is catalogued here: the records to edit are handed straight to the action.
    makeParts();
    ScopedManualScheduler pool;
    StudyRecord stored = launcherRecord("A", "DOE");
    stored.sex = QString("M");
    stored.series = SeriesMap{{"S", launcherSeries("S", "CT", "CT")}};  // its file does not exist
    // The editor does not open at once. The record appears in `editRecord` when the background
    // look at the files has ended, and the stored "M" stands because no file could say otherwise.
    actions->editStudyInformation(stored);
    EXPECT_TRUE(state->busy);
    EXPECT_FALSE(state->editRecord);
    pool->runAllWork();
    EXPECT_FALSE(state->busy);
    ASSERT_TRUE(state->editRecord);
    EXPECT_EQ(state->editRecord->sex, QString("M"));

    // None stored: the first series' file is unreadable, the second's says "F".
    QDir().mkpath(source());
    QFile junk(source() + "/junk");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not DICOM");
    junk.close();
    write("1.2.1", "P1", {"f"}, "F");
    StudyRecord unread = launcherRecord("B", "ROE");
    SeriesIndex first = launcherSeries("T", "CT", "CT"), second = launcherSeries("U", "CT", "CT");
    // The index points at a file that exists but cannot be parsed, so the search has to go on to
    // the next series instead of giving up.
    first.images = {{"a", SeriesIndex::Instance{source() + "/junk", 1, 1}}};
    second.images = {{"b", SeriesIndex::Instance{source() + "/f", 1, 1}}};
    unread.series = SeriesMap{{"T", first}, {"U", second}};
    // Cleared so that the check after the next call cannot pass or fail on the record left from
    // the first.
    state->editRecord.reset();
    actions->editStudyInformation(unread);
    EXPECT_FALSE(state->editRecord);
    pool->runAllWork();
    ASSERT_TRUE(state->editRecord);
    EXPECT_EQ(state->editRecord->id, "B");
    EXPECT_EQ(state->editRecord->sex, QString("F"));
    EXPECT_FALSE(unread.sex);  // only the copy carries it
}

TEST(LauncherExportPanel, OffersTheZipChoiceOnlyWhenAsked)
{
    QTemporaryDir dir;
    // Uses the real dialog panels, here without a parent window.
    LauncherDialogPanels panels(nullptr);
    // Answers the panel once it shows: notes its layout choice, picks the
    // archive when offered, and accepts the start folder.
    QStringList offered;
    const auto answer = [&] {
        // chooseExportFolder() blocks in the dialog's own event loop, so the reply is queued
        // beforehand and runs inside that loop. That is why answer() has to come before each call.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Export here");
            offered.clear();
            // The layout box is looked up by its object name. When no ZIP is offered it does not
            // exist, and `offered` stays empty.
            if (auto* layout = dialog->findChild<QComboBox*>("exportLayout")) {
                for (int i = 0; i < layout->count(); ++i) offered << layout->itemText(i);
                // Index 1 is the second entry, the ZIP archive; left alone, the box would keep its
                // first choice.
                layout->setCurrentIndex(1);
            }
            // QFileDialog makes accept() protected, while QDialog has it public. The cast gets at
            // it, and being virtual it still runs the file dialog's version.
            static_cast<QDialog*>(dialog)->accept();  // the start folder, as shown
        });
    };
    answer();
    std::optional<LauncherPanels::ExportChoice> choice = panels.chooseExportFolder(dir.path(), false);
    ASSERT_TRUE(choice);
    EXPECT_TRUE(offered.isEmpty());
    EXPECT_FALSE(choice->zip);
    // Compared as files, not as strings, so two spellings of the same folder are equal.
    EXPECT_EQ(QFileInfo(choice->folder), QFileInfo(dir.path()));

    answer();
    choice = panels.chooseExportFolder(dir.path(), true);
    ASSERT_TRUE(choice);
    // The order matters as well as the wording, because the answer above picks its entry by
    // position.
    EXPECT_EQ(offered, (QStringList{"Patient folders", "ZIP archive of patient folders"}));
    EXPECT_TRUE(choice->zip);
}
