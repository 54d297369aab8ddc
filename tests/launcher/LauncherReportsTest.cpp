// Reports from the launcher: the report popover's menu, writing from a
// template, attaching, opening, adding templates; the study summary sheet.
#include <gtest/gtest.h>

#include <QThreadPool>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

#include "LauncherTesting.h"
#include "database/StudyAnnotations.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherReports.h"
#include "launcher/LauncherSeriesActions.h"
#include "launcher/LauncherState.h"
#include "launcher/StudySummary.h"
#include "launcher/views/LauncherDesktop.h"
#include "launcher/views/LauncherSheets.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "reports/MarkedStudy.h"
#include "reports/StudyWordTemplate.h"
#include "reports/WordPackage.h"
#include "support/ManualScheduler.h"
#include "support/QtPrinting.h"
#include "support/ScopedSettings.h"
#include "support/ZipWriter.h"
#include "viewport/RegionCallout.h"
#include "volume/TracerField.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceSaving.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceWindows.h"

using namespace cardenor;
using namespace cardenor::test;

namespace {

// Answers the launcher's file questions from fields instead of dialogs. A test sets a field before
// it runs a command; a field left unset or empty reads as a cancelled panel.
struct ReportPanels : LauncherPanels {
    std::optional<QString> reportFile;
    QStringList templates;
    std::optional<QString> summaryFile;
    QStringList proposedNames;
    std::optional<SeriesImagesChoice> chooseSeriesImagesFolder(const std::optional<QString>&) override
    {
        return std::nullopt;
    }
    std::optional<QString> chooseReportFile() override { return reportFile; }
    QStringList chooseReportTemplates() override { return templates; }
    std::optional<QString> chooseSummaryFile(const QString& name) override
    {
        // The name is noted before the answer is given, so a cancelled save is recorded as well.
        proposedNames << name;
        return summaryFile;
    }
};

// Takes the place of the desktop's file manager: it keeps the paths it is asked to show and
// reports success, so nothing opens on the screen while the test runs.
struct RevealingFileManager : LauncherFileManager {
    QStringList shown;
    bool showItem(const QString& file) override
    {
        shown << file;
        return true;
    }
    void openFolder(const QString&) override {}
};

// The lines of a Word document's main part: its text runs, broken where
// the part breaks a line or a paragraph.
QStringList documentLines(const QString& file)
{
    QXmlStreamReader xml(WordPackage(file).readMember("word/document.xml"));
    QString text;
    while (!xml.atEnd()) {
        xml.readNext();
        // name() leaves out the prefix, so "t" matches w:t. readElementText() also consumes the
        // closing tag, and the loop goes on with whatever follows the run's text.
        if (xml.isStartElement() && xml.name() == u"t") text += xml.readElementText();
        else if (xml.isStartElement() && xml.name() == u"br") text += u'\n';
        else if (xml.isEndElement() && xml.name() == u"p") text += u'\n';
    }
    // atEnd() also turns true on an error, so broken or empty XML would otherwise pass for a short
    // document.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // Empty parts are dropped: a blank paragraph, or a break right before a paragraph's end,
    // leaves no line to compare.
    return text.split(u'\n', Qt::SkipEmptyParts);
}

// A launcher over a catalogue of three studies, A, B and C, with everything on disk inside one
// temporary folder: the database in db, the templates in home, the input files in in. Commands run
// through `reports`; their outcome is read from `state`, the catalogue and the folders.
class LauncherReportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The database object already exists here, as a member, but its folder does not; it is
        // made before the first save.
        QDir(dir.path()).mkpath("db");
        std::vector<StudyRecord> records;
        for (const char* id : {"A", "B", "C"}) {
            StudyRecord r = launcherRecord(id, QStringLiteral("PATIENT ") + id);
            r.patientID = QStringLiteral("ID-") + id;
            r.age = "054Y";
            // The summary test expects these two as "PTCT", so the order given here is not the
            // order shown.
            r.modalities = {"CT", "PT"};
            r.files = TextSet(std::set<QString>{QStringLiteral("/data/") + id + "/1.dcm"});
            r.comment = QStringLiteral("note ") + id;
            records.push_back(r);
        }
        db.save(records);
        state = std::make_unique<LauncherState>(db, LauncherState::WindowShare{filters, albumKey}, nullptr, nullptr,
                                                &defaults);
        // No program is started: the path is noted and `opens` is the answer. Setting `opens` to
        // false plays a system that has no program for the file.
        state->openFile = [this](const QUrl& url) {
            opened << url.toLocalFile();
            return opens;
        };
        state->fileManager = &files;
        // The home folder is only named here, not created, so a test starts with no saved
        // templates.
        reports = std::make_unique<LauncherReports>(*state, panels, dir.filePath("home"));
    }

    // A file of the given name and bytes in the test folder.
    QString source(const QString& name, const QByteArray& bytes = "report")
    {
        QDir(dir.path()).mkpath("in");
        const QString path = dir.filePath("in/" + name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The bytes are flushed when `file` is destroyed on return, so the caller gets the path of
        // a complete file.
        file.write(bytes);
        return path;
    }
    // A Word template whose main part holds `text`.
    QString wordTemplate(const QString& name, const std::string& text = "{{PatientName}}")
    {
        QDir(dir.path()).mkpath("in");
        const QString path = dir.filePath("in/" + name);
        // The smallest package these tests need: the content types and a main part with one
        // paragraph of one run. `text` goes into the XML unescaped, so it must not hold characters
        // such as < or &.
        writeZip(QFile::encodeName(path).toStdString(),
                 {{"[Content_Types].xml", "<Types/>"},
                  {"word/document.xml",
                   "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
                   "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p></w:body></w:document>"}});
        return path;
    }
    void waitForRun()
    {
        // A command must have set busy by the time it returns. One that is refused on the spot
        // starts no run and fails here, so such cases check busy themselves instead of calling
        // this.
        EXPECT_TRUE(state->busy);
        // The result comes back through the event loop, which qWaitFor keeps turning. Once busy
        // falls, the message and the catalogue can be read.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !state->busy; }, 10000));
    }
    QString databaseFolder() const { return dir.filePath("db"); }
    QStringList reportFolders() const
    {
        // One folder for each report, named by its id. With no Reports folder yet the list is
        // empty, which is how the tests see that nothing was written or that it was taken away
        // again.
        return QDir(dir.filePath("db/Reports")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
    // The reports as the catalogue records them, whatever is on disk. An unknown study and a study
    // without reports both give an empty list.
    std::vector<StudyReport> reportsOf(const QString& id) const
    {
        for (const StudyRecord& r : db.records())
            if (r.id == id) return r.reports.value_or(std::vector<StudyReport>{});
        return {};
    }
    // The reference points into `items`, so the menu must outlive it. A missing title fails the
    // test and returns a static blank item, which keeps the reference valid.
    const LauncherMenuItem& item(const std::vector<LauncherMenuItem>& items, const QString& title)
    {
        for (const LauncherMenuItem& i : items)
            if (i.title == title) return i;
        static LauncherMenuItem none;
        ADD_FAILURE() << "no item " << title.toStdString();
        return none;
    }

    // The order matters: members are built downwards and destroyed upwards. `dir` comes first
    // because the paths below need it, and `reports` and `state` come last so that they go before
    // the database, filters and panels they refer to.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.plist")};
    StudyDatabase db{dir.filePath("db/Studies.json"), StudyDatabase::Services{&defaults, {}}};
    StudyFilters filters;
    QString albumKey;
    ReportPanels panels;
    RevealingFileManager files;
    QStringList opened;
    bool opens = true;
    std::unique_ptr<LauncherState> state;
    std::unique_ptr<LauncherReports> reports;
};

}  // namespace

// Walks the menu through no study, two studies and one study selected, then runs its commands.
// Writing and attaching are offered for exactly one study; the summary is offered for two as well
// as for one.
TEST_F(LauncherReportsTest, PopoverMenu)
{
    using Role = LauncherMenuItem::Role;
    // Flattens a menu to its titles, with "(off) " before a disabled item, so that one comparison
    // covers order, wording and state. A separator shows as an empty title.
    const auto titles = [](const std::vector<LauncherMenuItem>& items) {
        QStringList out;
        for (const LauncherMenuItem& i : items) out << (i.enabled ? "" : "(off) ") + i.title;
        return out;
    };

    std::vector<LauncherMenuItem> menu = reports->reportMenu();
    EXPECT_EQ(titles(menu), (QStringList{"Write Report From Template", "Add / Save Report Template…",
                                         "(off) Attach Existing Report to Study…", "", "(off) Study Summary…"}));
    EXPECT_EQ(menu[0].role, Role::submenu);
    EXPECT_EQ(menu[3].role, Role::separator);
    // An empty template list still gives the submenu one entry, plain text that says so.
    ASSERT_EQ(menu[0].children.size(), 1u);
    EXPECT_EQ(menu[0].children[0].role, Role::text);
    EXPECT_EQ(menu[0].children[0].title, "No saved templates");

    state->templates = {"/t/Letter.docx", "/t/Clinic.pages"};
    state->setSelection({"A", "B"});
    menu = reports->reportMenu();
    // The templates are listed but disabled, since a report is written for a single study.
    EXPECT_EQ(titles(menu[0].children), (QStringList{"(off) Letter.docx", "(off) Clinic.pages"}));
    EXPECT_FALSE(item(menu, "Attach Existing Report to Study…").enabled);
    EXPECT_TRUE(item(menu, "Study Summary…").enabled);

    state->setSelection({"A"});
    menu = reports->reportMenu();
    EXPECT_EQ(titles(menu[0].children), (QStringList{"Letter.docx", "Clinic.pages"}));
    EXPECT_TRUE(item(menu, "Attach Existing Report to Study…").enabled);

    // Every command closes the popover first.
    state->reportOpen = true;
    item(menu, "Study Summary…").action();
    EXPECT_FALSE(state->reportOpen);
    // The command only names the sheet in the state; LauncherSheet builds its content from that
    // name, as the summary test does.
    EXPECT_EQ(state->sheet, "Study report");

    // Pages templates cannot be filled without LibreOffice, whatever the letter case.
    reports->canFillPages = [] { return false; };
    state->reportOpen = true;
    reports->templateItems(db.worklist().front(), {"/t/Clinic.PAGES"})[0].action();
    EXPECT_FALSE(state->reportOpen);
    // The refusal comes before any run begins, so there is nothing to wait for and no report
    // folder appears.
    EXPECT_FALSE(state->busy);
    EXPECT_EQ(state->message(), LauncherReports::pagesRequired);
    EXPECT_TRUE(reportFolders().isEmpty());

    // A cancelled panel changes nothing.
    state->reportOpen = true;
    item(menu, "Attach Existing Report to Study…").action();
    item(menu, "Add / Save Report Template…").action();
    EXPECT_FALSE(state->reportOpen);
    EXPECT_FALSE(state->busy);
    // Still the text of the Pages refusal: a cancelled panel neither replaces nor clears the
    // message.
    EXPECT_EQ(state->message(), LauncherReports::pagesRequired);
}

// Follows one report through its life: copied into the database folder, opened, shown in the file
// manager when nothing opens it, then missing from the disk. Each step relies on the state the one
// before it left.
TEST_F(LauncherReportsTest, AttachingAndOpening)
{
    panels.reportFile = source("x.pdf", "%PDF-1.4");
    reports->attachExistingReport(db.worklist().front());
    waitForRun();
    EXPECT_EQ(state->message(), "Attached x.pdf");
    EXPECT_TRUE(opened.isEmpty());  // attaching opens nothing
    const std::vector<StudyReport> attached = reportsOf("A");
    ASSERT_EQ(attached.size(), 1u);
    EXPECT_EQ(attached[0].filename, "x.pdf");
    const QString file = attached[0].fileURL(databaseFolder());
    // The path is put together from the database folder, the report's id and its file name, so
    // each report sits in a folder of its own.
    EXPECT_EQ(file, dir.filePath("db/Reports/" + attached[0].id + "/x.pdf"));
    QFile copy(file);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "%PDF-1.4");
    // In Qt's permission bits 0x7000 is the owner, 0x0070 the group and 0x0007 everyone else. The
    // mask leaves out 0x0700, the current user, which would only repeat the owner's bits here.
    EXPECT_EQ(QFileInfo(QFileInfo(file).absolutePath()).permissions().toInt() & 0x7077, 0x7000);  // 0700

    state->openReport(attached[0]);
    EXPECT_EQ(opened, QStringList{file});
    // Opening that succeeds says nothing, so the message from attaching is still there.
    EXPECT_EQ(state->message(), "Attached x.pdf");

    // No program opens it: shown in the file manager instead.
    opens = false;
    state->openReport(attached[0]);
    EXPECT_EQ(files.shown, QStringList{file});
    EXPECT_EQ(state->message(), "The report is attached. No compatible editor was found.");

    // Deleted outside: said, and nothing is started.
    opened.clear();
    QFile::remove(file);
    state->openReport(attached[0]);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(state->message(), "The attached report could not be found.");
    // The record stays although its file is gone; opening a report does not edit the catalogue.
    EXPECT_EQ(reportsOf("A").size(), 1u);

    // A wrong type is refused before anything is written.
    panels.reportFile = source("x.txt");
    reports->attachExistingReport(db.worklist().front());
    // The type is checked inside the run, so busy is set even for a file that is refused.
    waitForRun();
    EXPECT_EQ(state->message(), "Choose a Word, PDF, or Pages report.");
    // The one folder is that of the first report: the test removed only the file in it. The
    // refused file added none.
    EXPECT_EQ(reportFolders().size(), 1);
}

// A report is written first and recorded afterwards. When the recording fails, the folder just
// written has to go too, or it would stay on disk with no study pointing to it.
TEST_F(LauncherReportsTest, RecordingFailureRemovesTheNewReport)
{
    // The study left the catalogue while its report was written.
    StudyRecord gone = db.worklist().front();
    // The record is a copy, so changing its id leaves the catalogue alone and gives a study that
    // the catalogue does not hold.
    gone.id = "Z";
    panels.reportFile = source("x.docx");
    reports->attachExistingReport(gone);
    waitForRun();
    EXPECT_EQ(state->message(), "The study is no longer in the active database.");
    EXPECT_TRUE(reportFolders().isEmpty());

    // The catalogue moved to another folder.
    reports->produceReport(db.worklist().front(), false, [this](const QString& folder) {
        QMetaObject::invokeMethod(&db, [this] { db.setFile(dir.filePath("other/Studies.json")); },
                                  Qt::BlockingQueuedConnection);
        return StudyReport::attach(panels.reportFile.value(), folder);
    });
    waitForRun();
    EXPECT_EQ(state->message(), "The study is no longer in the active database.");
    // databaseFolder() still names the old folder, the place where the report was written, and
    // nothing may be left there.
    EXPECT_TRUE(reportFolders().isEmpty());
    EXPECT_TRUE(reportsOf("A").empty());
}

// A result the main thread never takes (the application ended first, its
// queued call destroyed unrun) takes the report written for it along.
TEST_F(LauncherReportsTest, AReportWhoseResultTheApplicationNeverTookGoesWithIt)
{
    panels.reportFile = source("x.docx");
    reports->attachExistingReport(db.worklist().front());
    // Waits for the worker without turning the event loop, so the report is on disk while the call
    // that would record it is still queued.
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_EQ(reportFolders().size(), 1);  // written, not yet recorded
    // Destroys the queued calls to the application object without running them. What they hold is
    // destroyed with them, and that has to remove the report's folder.
    QCoreApplication::removePostedEvents(qApp, QEvent::MetaCall);
    EXPECT_TRUE(reportFolders().isEmpty());
    EXPECT_TRUE(reportsOf("A").empty());
}

TEST_F(LauncherReportsTest, WritingFromTemplate)
{
    // The template is put straight into the folder that currentTemplates() reads, so this test
    // does not depend on importing.
    QDir(dir.path()).mkpath("home/Report Templates");
    const QString letter = dir.filePath("home/Report Templates/Letter.docx");
    QFile::copy(wordTemplate("Letter.docx"), letter);
    ASSERT_EQ(reports->currentTemplates(), QStringList{letter});

    // The second study of the worklist is B, so a report wrongly written for the first one would
    // show as A's.
    const std::vector<LauncherMenuItem> items = reports->templateMenuItems(db.worklist()[1]);
    ASSERT_EQ(items.size(), 1u);
    items[0].action();
    waitForRun();
    EXPECT_EQ(state->message(), "Attached Letter.docx");
    const std::vector<StudyReport> written = reportsOf("B");
    ASSERT_EQ(written.size(), 1u);
    // A report written from a template is opened at once, unlike an attached one.
    EXPECT_EQ(opened, QStringList{written[0].fileURL(databaseFolder())});
    // Filled with the study's values.
    EXPECT_NE(WordPackage(written[0].fileURL(databaseFolder())).readMember("word/document.xml").indexOf("PATIENT B"), -1);
}

// The launcher hands the station's settings to the report, so that its
// figures read as the viewer's cards do.
TEST_F(LauncherReportsTest, WrittenReportFollowsTheStationSettings)
{
    // A study with saved marks in the test's database folder. It must also be saved to the
    // catalogue, or recording its report would fail as for a study that has left.
    MarkedStudy marked;
    marked.databaseFolder = databaseFolder();
    marked.addSeries("1.2.3.1");
    marked.saveMarks(marked.stackKey());
    ASSERT_TRUE(db.save({marked.record}));

    {
        // The settings hold only inside this block, so the run is waited for before it ends.
        const ScopedSettings station([](StationConfiguration& s) {
            s.normalization = "SUVlbm / SUL";
            s.lengthUnit = "cm";
        });
        reports->writeReport(wordTemplate("Letter.docx", "{{Measurements}}"), marked.record);
        waitForRun();
    }

    const std::vector<StudyReport> written = reportsOf(marked.record.id);
    ASSERT_EQ(written.size(), 1u);
    const QString document =
        QString::fromUtf8(WordPackage(written[0].fileURL(databaseFolder())).readMember("word/document.xml"));
    EXPECT_TRUE(document.contains("SUVmax ") && document.contains(" SUL")) << document.toStdString();
    // The part writes the square sign as a character reference.
    EXPECT_TRUE(document.contains(" cm&#xB2;")) << document.toStdString();
    // Looks for the other normalisation and for square millimetres, so a report that mixed both
    // sets of units would fail too.
    EXPECT_FALSE(document.contains("SUVbw") || document.contains("mm&#xB2;")) << document.toStdString();
}

// The reader measures two spheres and moves the MTV threshold between
// them; the window closes. The report the launcher then writes from the
// files alone, as after a restart, gives every mark its card's rows: MTV
// and TLG counted at the card's threshold, in the stored unit under every
// normalisation and under a tracer edit. A reopened window counts at the
// threshold the records keep and shows it, and so does the next report;
// restoring the saved workspace keeps both.
TEST_F(LauncherReportsTest, ReportAfterTheWindowClosedReadsAsTheCards)
{
    struct Case {
        const char* normalization;
        const char* editedDoseMBq;  // none: the DICOM administration
    };
    // Three normalisations with the dose from the DICOM data, then one with the dose edited to 185
    // MBq.
    for (const Case& c : {Case{"SUVbw", nullptr}, Case{"SUVlbm / SUL", nullptr}, Case{"SUVbsa", nullptr},
                          Case{"SUVbw", "185"}}) {
        SCOPED_TRACE(std::string(c.normalization) + (c.editedDoseMBq ? " edited" : ""));
        // The cases share one fixture and the same series, so annotations left by the case before
        // would otherwise turn up in the next window.
        QDir(databaseFolder() + "/Annotations").removeRecursively();
        MarkedStudy marked;
        marked.databaseFolder = databaseFolder();
        marked.addSeries("1.2.3.1");
        ASSERT_TRUE(db.save({marked.record}));
        const ScopedSettings station([&](StationConfiguration& s) { s.normalization = c.normalization; });

        // A window over the catalogued study: its cards' lines, as the
        // report writes them, once its statistics have landed.
        const auto cardLines = [&](Workspace& w) {
            QStringList lines;
            for (const ImageMeasurement& mark : w.marks().measurements()) {
                StatisticsCard card;
                card.mark = mark;
                const RegionCallout callout({card, *mark.region(), w.nuclear(), w.windowing().threshold(), false, {}, true});
                QStringList rows;
                for (const auto& [label, value] : callout.rows(StationPreferences::snapshot())) {
                    // A dash stands where there is no value. Without this check a card and a
                    // report that both lacked the figure would compare as equal.
                    if (label == u"MTV" || label == u"TLG") EXPECT_NE(value, "\u2014") << label.toStdString();
                    rows << label + " " + value;
                }
                // Builds the line just as the report prints it, label, dash, then the rows with
                // dots between them, so that the two lists can be compared as text.
                lines << mark.label() + " \u2014 " + rows.join(" \u00B7 ");
            }
            return lines;
        };
        const auto openWindow = [&](ScopedManualScheduler& clock) {
            auto w = std::make_unique<Workspace>(SettingsSource(StationPreferences::shared()));
            // Set before the study is installed, so that the window reads and keeps its marks in
            // the test's folder.
            w->marks().patientNotes->annotationFiles().setDatabaseFolder([this] { return databaseFolder(); });
            w->study().installStudyImport(marked.record.readImport(), marked.record.folder, false);
            // The scheduler is manual: work waits until it is told to run. Without this the window
            // would be handed over with its loading and statistics still pending.
            clock->runAllWork();
            return w;
        };
        const auto reportLines = [&] {
            reports->writeReport(wordTemplate("Letter.docx", "{{Measurements}}"), marked.record);
            waitForRun();
            const std::vector<StudyReport> written = reportsOf(marked.record.id);
            // The study gathers a report with each call within a case, so the newest, the last
            // one, is read.
            return written.empty() ? QStringList() : documentLines(written.back().fileURL(databaseFolder()));
        };

        QStringList cards;
        float chosen = 0;
        {
            // Declared before the window so that it outlives it: at the end of the block the
            // window is destroyed first. The later blocks keep the same order.
            ScopedManualScheduler clock;
            std::unique_ptr<Workspace> w = openWindow(clock);
            const std::shared_ptr<Volume> pet = w->nuclear();
            ASSERT_TRUE(pet);
            if (c.editedDoseMBq) w->applyTracerAdministration(TracerField::dose, c.editedDoseMBq, "MBq", *pet);
            // Spheres across the liver (columns 5–9) and the lesion (10–15),
            // and a threshold between the two uptakes (stored unit, as the
            // inspector writes the shown value over the display scale).
            const auto sphere = [&](std::int64_t number, float column) {
                ImageMeasurement mark;
                mark.number = number;
                mark.tool = DrawTool::voi;
                mark.normal = {0, 0, 1};
                mark.a = pet->worldPoint({column, 7.5f, 1.5f});
                mark.b = mark.a + Float3{3, 0, 0};
                mark.emissionSourceID = pet->id();
                w->marks().commitMeasurement(mark);
                // Lets the statistics land before the next step, so the first sphere has been
                // counted once before the threshold moves.
                clock->runAllWork();
            };
            sphere(1, 9.5f);
            // One voxel from inside each region: column 7 lies in the liver's 5 to 9, column 12 in
            // the lesion's 10 to 15. The threshold is their midpoint; uptakes of 2 and 6 would
            // give 4.
            const float liver = pet->voxel(7, 7, 1), lesion = pet->voxel(12, 7, 1);
            ASSERT_LT(liver, lesion);
            const float threshold = (liver + lesion) / 2;
            // Were it equal to the default, a report that ignored the chosen threshold would pass
            // unnoticed.
            ASSERT_NE(threshold, defaultMTVThreshold);
            w->windowing().threshold.set(threshold);
            chosen = threshold;
            clock->runAllWork();
            // Placed after the change, so the test has both a mark that was recounted and a mark
            // first counted at the new threshold.
            sphere(2, 10.5f);
            // The threshold counts: at the default the first sphere reads otherwise.
            const ImageMeasurement& first = w->marks().measurements().front();
            ASSERT_TRUE(first.stats.mtv);
            EXPECT_NE(first.stats.mtv, first.measurements(*pet, true, defaultMTVThreshold).mtv);
            cards = cardLines(*w);
            ASSERT_EQ(cards.size(), 2);
            // Only the last block reads this saved workspace; the block before it has to find the
            // threshold without it.
            w->saving().storeSession();  // "Save Workspace"
        }  // the window closes
        // Kept apart because `cards` is filled anew from the reopened window and then compared
        // with these lines.
        const QStringList counted = cards;

        EXPECT_EQ(reportLines(), cards);

        // Reopened without its saved workspace, the cards count at the
        // threshold their records keep, which the window shows; opening
        // rewrites no record, so the report reads as before.
        {
            ScopedManualScheduler clock;
            std::unique_ptr<Workspace> w = openWindow(clock);
            EXPECT_EQ(w->windowing().threshold(), chosen);
            cards = cardLines(*w);
            ASSERT_EQ(cards.size(), 2);
        }
        EXPECT_EQ(cards, counted);
        EXPECT_EQ(reportLines(), counted);

        // Opened from the launcher, which restores the saved workspace: its
        // threshold comes back, and with it the cards' and the report's counts.
        {
            ScopedManualScheduler clock;
            std::unique_ptr<Workspace> w = openWindow(clock);
            // The outer optional says whether the callback has been called, the inner one carries
            // the failure. An answered call with an empty inner value is success.
            std::optional<std::optional<QString>> restored;
            w->saving().restoreSession(db, true, [&](const std::optional<QString>& failure) { restored = failure; });
            ASSERT_TRUE(QTest::qWaitFor([&] {
                // Restoring may wait on both the event loop and the manual scheduler, so each poll
                // runs the scheduler's work while qWaitFor handles the events.
                clock->runAllWork();
                return restored.has_value();
            }, 10000));
            ASSERT_EQ(*restored, std::nullopt);
            clock->runAllWork();
            EXPECT_EQ(cardLines(*w), counted);
        }
        EXPECT_EQ(reportLines(), counted);
    }
}

TEST_F(LauncherReportsTest, AddingTemplates)
{
    const QString templates = dir.filePath("home/Report Templates");
    panels.templates = {wordTemplate("Letter.DOCX")};
    reports->importReportTemplates();
    waitForRun();
    EXPECT_EQ(state->message(), "Added 1 report template.");
    // The extension is stored in lower case, whatever the case of the chosen file's name.
    EXPECT_EQ(state->templates, QStringList{templates + "/Letter.docx"});
    // Neither the group nor others get any right to the template folder.
    EXPECT_EQ(QFileInfo(templates).permissions().toInt() & 0x0077, 0);

    // The same name again comes in beside it; a wrong type is the only line.
    const QString clinic = dir.filePath("in/Clinic.pages");
    writeZip(QFile::encodeName(clinic).toStdString(), {{"Index/Document.iwa", "x"}});
    panels.templates = {wordTemplate("Letter.docx", "second"), source("x.txt"), clinic};
    reports->importReportTemplates();
    waitForRun();
    // Two of the three files were added, yet only the refusal is reported; the count appears when
    // nothing was refused.
    EXPECT_EQ(state->message(), "x.txt — Choose a Word or Pages report template.");
    EXPECT_EQ(state->templates,
              (QStringList{templates + "/Clinic.pages", templates + "/Letter (2).docx", templates + "/Letter.docx"}));
    QFile second(templates + "/Letter (2).docx");
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    QFile chosen(dir.filePath("in/Letter.docx"));
    ASSERT_TRUE(chosen.open(QIODevice::ReadOnly));
    // The template is copied byte for byte, and it is the new file that went in under the numbered
    // name.
    EXPECT_EQ(second.readAll(), chosen.readAll());

    panels.templates = {wordTemplate("A.docx"), wordTemplate("B.docx")};
    reports->importReportTemplates();
    waitForRun();
    EXPECT_EQ(state->message(), "Added 2 report templates.");
}

// Templates chosen in the dialog together with a file of another type:
// each is imported or refused with its sentence, none dropped unsaid.
TEST_F(LauncherReportsTest, AMixedSelectionInTheDialog)
{
    const QString letter = wordTemplate("Letter.DOCX");
    source("notes.txt", "not a template");
    LauncherDialogPanels dialogs(nullptr);
    // A second set of commands over the same state, this time with the real dialogs; its message
    // and templates are therefore read from `state` as elsewhere.
    LauncherReports chosen(*state, dialogs, dir.filePath("home"));
    bool answered = false;
    // A dialog the test could not answer ends all the same.
    QTimer::singleShot(10000, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
    });
    // Queued before the import is called, because that call blocks in the dialog's own event loop.
    // The timer fires there and works the dialog from within.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        dialog->setDirectory(QFileInfo(letter).absolutePath());
        auto* files = dialog->findChild<QFileSystemModel*>();
        ASSERT_TRUE(files);
        // The dialog's file model fills in the background, so the names are typed only once it
        // knows the file.
        EXPECT_TRUE(QTest::qWaitFor([&] { return files->index(letter).isValid(); }, 5000));
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(name);
        // Several quoted names in the name field are how QFileDialog takes a multiple selection.
        name->setText("\"Letter.DOCX\" \"notes.txt\"");
        auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
        ASSERT_TRUE(buttons);
        QPushButton* open = buttons->button(QDialogButtonBox::Open);
        ASSERT_TRUE(open);
        EXPECT_TRUE(open->isEnabled());
        open->click();
        // An ASSERT in here leaves only the lambda, not the test. The flag is set after the last
        // one, so the test body can tell whether the dialog was really answered.
        answered = true;
        // If the dialog did not accept the names, it is closed here, or the import would wait for
        // the ten-second timer.
        if (dialog->isVisible()) dialog->reject();
    });
    chosen.importReportTemplates();
    ASSERT_TRUE(answered);
    waitForRun();
    EXPECT_EQ(state->message(), "notes.txt \u2014 Choose a Word or Pages report template.");
    EXPECT_EQ(state->templates, QStringList{dir.filePath("home/Report Templates/Letter.docx")});
}

// fileURL() must not lead out of the report's own folder, whatever the record says. It answers
// with an empty string when the name or the id is not a plain one.
TEST(StudyReportFile, NamesStayInTheirOwnFolder)
{
    const QString id = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    EXPECT_EQ((StudyReport{id, "r.pdf"}.fileURL("/db")), "/db/Reports/" + id + "/r.pdf");
    // The id is put in upper case for the path, so both spellings lead to the same folder.
    EXPECT_EQ((StudyReport{id.toLower(), "r.pdf"}.fileURL("/db")), "/db/Reports/" + id + "/r.pdf");
    for (const QString& name : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../r.pdf"),
                                QStringLiteral("a/r.pdf"), QStringLiteral("/etc/passwd")})
        EXPECT_EQ((StudyReport{id, name}.fileURL("/db")), QString()) << name.toStdString();
    // The id is checked as well as the name, since it becomes a folder in the path.
    EXPECT_EQ((StudyReport{"../..", "r.pdf"}.fileURL("/db")), QString());
}

TEST_F(LauncherReportsTest, StudySummarySavedByteForByte)
{
    state->setSelection({"A", "B", "C"});
    const QString text = state->studySummaryText();
    const QStringList lines = text.split('\n');
    EXPECT_EQ(lines.size(), 3 * 8 + 2);
    EXPECT_EQ(lines[8], "");
    EXPECT_EQ(lines[17], "");
    EXPECT_EQ(lines.mid(0, 8), (QStringList{"Study A", "Patient: PATIENT A", "ID: ID-A", "Age: 054Y",
                                            "Scan date: 2024-01-15", "Modalities: PTCT", "Indexed files: 1",
                                            "Comment: note A"}));
    EXPECT_FALSE(text.endsWith('\n'));

    // Saved from the sheet: over an older, longer file, exactly the UTF-8 of the text.
    const QString file = dir.filePath("Study report.txt");
    QFile older(file);
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    // Longer than the summary, so a save that did not cut the old file short would leave x's at
    // the end.
    older.write(QByteArray(10000, 'x'));
    older.close();
    panels.summaryFile = file;
    // The name has to be set before the sheet is built, since it decides what the sheet shows.
    state->sheet = "Study report";
    LauncherSheet sheet(*state, nullptr, &panels);
    auto* shown = sheet.findChild<QPlainTextEdit*>("studySummaryText");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->toPlainText(), text);
    EXPECT_LE(shown->height(), 300);
    QPushButton* save = nullptr;
    for (QPushButton* button : sheet.findChildren<QPushButton*>())
        if (button->text() == "Save report…") save = button;
    ASSERT_TRUE(save);
    sheet.open();
    save->click();
    EXPECT_EQ(panels.proposedNames, QStringList{"Study report.txt"});
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), text.toUtf8());
    // Saving leaves the sheet open and gives no message; only a failure speaks.
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(state->message(), std::nullopt);

    // Cancelled: nothing written, nothing said.
    panels.summaryFile.reset();
    // With one study selected the summary text is different, so a write after the cancelled panel
    // would show in the file.
    state->setSelection({"A"});
    save->click();
    // The first readAll() left the position at the end, and reading on from there would give
    // nothing.
    saved.seek(0);
    EXPECT_EQ(saved.readAll(), text.toUtf8());
    EXPECT_EQ(state->message(), std::nullopt);

    // A folder that is not there: the failure is the message.
    panels.summaryFile = dir.filePath("missing/Study report.txt");
    save->click();
    ASSERT_TRUE(state->message());
    // Only the file's name is quoted, not its folder. The test fixes the start of the sentence and
    // leaves the rest open.
    EXPECT_TRUE(state->message()->startsWith("The study report could not be saved as “Study report.txt”"));
}
