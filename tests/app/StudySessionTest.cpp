// The life of a window's study: closing it, renewing every window when the
// database moves, reopening the last study at start-up, the registry of
// open studies and the hourly retention clean-up.
#include <gtest/gtest.h>

#include <string_view>
#include <thread>

#include <algorithm>

#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QAbstractButton>
#include <QMessageBox>

#include <chrono>

#include "AppTesting.h"
#include "app/ToolColumn.h"
#include "app/WorkstationPlaces.h"
#include "commands/views/CommandToolbar.h"
#include "core/Date.h"
#include "core/ImportError.h"
#include "database/OpenStudyRegistry.h"
#include "database/StudyAnnotations.h"
#include "database/StudyDatabase.h"
#include "database/UnsavedMarks.h"
#include "export/views/ExportPanels.h"
#include "launcher/LauncherState.h"
#include "launcher/views/StudyDatabaseLauncher.h"
#include "platform/UserDefaults.h"
#include "measure/PatientNotes.h"
#include "support/CapturedLog.h"
#include "support/ManualScheduler.h"
#include "support/QtPrinting.h"
#include "support/StackTesting.h"
#include "support/MarkTesting.h"
#include "workspace/WorkspaceSession.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceVRT.h"

namespace cardenor {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// Makes a catalogue entry without touching the disk: the folder and its single file 1.dcm are just
// paths. A test that reads images for real must write them and replace `folder` and `files`, as
// the tests with moved or truncated files do. `mergedInto` names the record that took this one
// over.
StudyRecord record(const char* id, std::optional<QString> mergedInto = std::nullopt, double ageDays = 0)
{
    StudyRecord r;
    r.id = QString::fromLatin1(id);
    r.folder = QStringLiteral("/data/") + r.id;
    r.files = TextSet({QStringLiteral("/data/") + r.id + QStringLiteral("/1.dcm")});
    r.modalities = {QStringLiteral("CT")};
    r.mergedInto = std::move(mergedInto);
    // The age counts back from now in seconds of 86400 a day: an `ageDays` of 31 puts the import
    // 2678400 seconds in the past, beyond a 30-day limit, while the default 0 means imported now.
    r.importedAt = Date::now() + -ageDays * 86400.0;
    return r;
}

// Saves through a database of its own, which is gone on return, so the application made afterwards
// finds the records in the file as at a real start. Call it before making the application. A
// failed ASSERT here leaves just this helper; the calling test still goes on.
void writeCatalogue(const QString& file, std::vector<StudyRecord> records)
{
    StudyDatabase database(file);
    database.save(std::move(records));
    ASSERT_FALSE(database.error()) << database.error()->toStdString();
}

// ---- The launcher ----------------------------------------------------------------------

TEST(StudySession, TheLauncherShowsTheCatalogueUnderItsSearchField)
{
    // The fixture stands before the application in each test, so it is destroyed after it: the
    // hooks in `services` and the temporary catalogue last as long as the application may use
    // them.
    test::ShellFixture f;
    writeCatalogue(f.catalogue(), {record("1.2.A"), record("1.2.B")});
    CardenorApp app(f.services);
    QPointer<ViewerWindow> window = app.openWindow();
    StudyDatabaseLauncher* launcher = test::workstationOf(*window).launcher();
    ASSERT_TRUE(launcher);
    EXPECT_EQ(launcher->searchField()->placeholderText(), QStringLiteral("Search studies"));
    // The rows are waited for, not read at once, because the catalogue's read may end after the
    // window has opened.
    ASSERT_TRUE(eventually([&] { return launcher->state().visibleRows().size() == 2; }));
    // Its index is the one the catalogue's reader prepared.
    EXPECT_EQ(&launcher->state().catalogue(), app.database().prepared().get());
    // The query is compared with no turn of the event loop in between, so the field has to hand
    // its text to the state as it changes; a delayed search would fail here.
    launcher->searchField()->setText(QStringLiteral("1.2.B"));
    EXPECT_EQ(launcher->state().query(), QStringLiteral("1.2.B"));
}

// ---- Closing a study ---------------------------------------------------------------------

TEST(StudySession, ACloseRequestClosesTheStudyAndKeepsTheWindowAndFilters)
{
    // Follows one close request from the open study to the renewed launcher: what belongs to the
    // study (content, browser list, registry entry) must be gone, and what belongs to the session
    // (the filters) must still be there.
    test::ShellFixture f;
    CardenorApp app(f.services);
    QPointer<ViewerWindow> window = app.openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    StudySession& session = *window->session();
    // The filter is set on the session, not on the launcher's state, because the renewal puts
    // another workstation with another launcher in the window; the name can come through just by
    // way of the session.
    session.launcherFilters().name = QStringLiteral("Doe");
    test::openStudy(test::mainOf(*window));
    ASSERT_TRUE(eventually([&] { return test::workstationOf(*window).content() != nullptr; }));
    EXPECT_TRUE(OpenStudyRegistry::shared().studies().contains(QStringLiteral("1.2.3")));

    // QWidget::close() returns false when the close event was refused. The window stays, and the
    // study goes afterwards, as the event loop runs, which is why the renewal is waited for.
    EXPECT_FALSE(window->close());
    ASSERT_TRUE(eventually([&] { return session.renewals() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    // Fetched anew after the renewal: the workstation from before is deleted, so a reference kept
    // across the close would dangle.
    Workstation& renewed = test::workstationOf(*window);
    ASSERT_TRUE(renewed.launcher());
    EXPECT_FALSE(renewed.content());
    EXPECT_TRUE(renewed.main().study().browserStudies().empty());
    EXPECT_EQ(renewed.launcher()->state().filters().name, QStringLiteral("Doe"));
    EXPECT_FALSE(OpenStudyRegistry::shared().studies().contains(QStringLiteral("1.2.3")));
    // Counted a second time after events were processed, so that one close request setting off two
    // renewals would show.
    EXPECT_EQ(session.renewals(), 1);

    // On the launcher the close button closes the window.
    EXPECT_TRUE(window->close());
    ASSERT_TRUE(eventually([&] { return window.isNull(); }));
}

// The tool column's panels change the workspaces as they go (the VRT export
// panel lets go of its preview) while Qt deletes the frame's widgets, after
// the frame's own members are gone: by then neither the frame nor its places
// may hear the window's workspace or the shown tab. (A slot of the frame run
// then is what the sanitizer build reports, as a downcast of a mere QWidget.)
TEST(StudySession, AClosingStudysFrameNoLongerHearsItsWorkspacesAsItsPanelsGo)
{
    // Brings up the VRT export panel, hooks its destruction, closes the study and asks at that
    // very moment which connections from the two workspaces still stand.
    test::ShellFixture f;
    CardenorApp app(f.services);
    QPointer<ViewerWindow> window = app.openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Workspace& library = test::mainOf(*window);
    test::openStudy(library);
    ASSERT_TRUE(eventually([&] { return test::workstationOf(*window).content() != nullptr; }));
    library.tabs().openVRT();
    library.tabs().showingVRT.set(true);
    Workspace& vrt = *library.tabs().vrtTab();
    vrt.vrt().vrtExportPresented.set(true);
    WorkstationContent* content = test::workstationOf(*window).content();
    // The panel must be made, bound to the VRT tab and visible before the close. Otherwise its
    // destruction would not change that workspace and the test would pass without trying anything.
    ASSERT_TRUE(eventually([&] {
        const ToolColumn* column = content->places()->toolColumn();
        return column && column->cinePanel() && column->cinePanel()->model() == &vrt &&
               column->cinePanel()->isVisible();
    }));
    // Held as a QPointer because the places may be deleted before the panel; the handler then
    // skips them instead of using a dead object.
    const QPointer<WorkstationPlaces> places = content->places();

    // Asked as the panel goes: disconnect() tells whether a connection was there.
    std::vector<std::string> heard;
    bool went = false;
    // Context object of the connection below. It is declared after `heard` and `went` and so
    // destroyed before them: if an ASSERT ends the test early, the panel destroyed later with the
    // application no longer calls a handler that writes to dead locals.
    const QObject asking;
    // The handler runs inside the panel's destructor, so both workspaces and the frame's QObject
    // part must still exist then. `went` records that it ran at all; without it, an empty `heard`
    // would prove nothing.
    QObject::connect(content->places()->toolColumn()->cinePanel(), &QObject::destroyed, &asking, [&] {
        went = true;
        for (Workspace* workspace : {&library, &vrt}) {
            const std::string name = workspace == &library ? "the window's workspace" : "the VRT tab";
            // With a null slot, disconnect() matches whatever slot of the receiver is connected to
            // the signal, and it returns true just when it removed something. Asking therefore
            // also cuts the connection, which does no harm as the frame is going anyway.
            if (QObject::disconnect(workspace, &Workspace::changed, content, nullptr))
                heard.push_back("the frame hears " + name);
            if (places && QObject::disconnect(workspace, &Workspace::changed, places, nullptr))
                heard.push_back("its places hear " + name);
        }
    });
    EXPECT_FALSE(window->close());
    ASSERT_TRUE(eventually([&] {
        // Objects given to deleteLater() wait for a DeferredDelete event, which ordinary event
        // processing may leave in the queue; sending those events here makes the deletion happen
        // within the wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return went && window->session()->renewals() == 1;
    }));
    // Compared with an empty list rather than by a flag, so a failure prints which receiver still
    // hears which workspace.
    EXPECT_EQ(heard, std::vector<std::string>{});
    EXPECT_TRUE(test::workstationOf(*window).launcher());
}

// What a closed study held goes with it, in a second window as in the
// first, and so does the window closed after it.
TEST(StudySession, AClosedStudyAndItsWindowGiveBackTheirWorkspaceAndVolumes)
{
    // Watches a study and its window through pointers that do not keep them alive, so a reference
    // forgotten elsewhere shows as a pointer that stays set. The first window stays open
    // throughout and must be the one left at the end.
    test::ShellFixture f;
    CardenorApp app(f.services);
    app.openWindow();
    QPointer<ViewerWindow> second = app.openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
    test::openStudy(test::mainOf(*second));
    ASSERT_TRUE(eventually([&] { return test::workstationOf(*second).content() != nullptr; }));
    const QPointer<Workstation> station = &test::workstationOf(*second);
    const QPointer<Workspace> workspace = &station->main();
    // Weak references: copies of the shared pointers would themselves keep the volumes alive and
    // `released` could not come true.
    std::vector<std::weak_ptr<Volume>> volumes(workspace->volumes().begin(), workspace->volumes().end());
    // The count matters to the check below: all_of over an empty list is true, so without two
    // volumes here the release would be confirmed for nothing.
    ASSERT_EQ(volumes.size(), 2u);
    const auto released = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !station && !workspace &&
               std::all_of(volumes.begin(), volumes.end(), [](const auto& volume) { return volume.expired(); });
    };

    second->close();  // closes the study, keeps the window
    EXPECT_TRUE(eventually(released));
    ASSERT_TRUE(second);
    // The workstation that took the closed study's place, watched in its turn; `station` is
    // already null by now. The second close finds the launcher and no study, so this time the
    // window itself goes.
    const QPointer<Workstation> renewed = &test::workstationOf(*second);
    second->close();
    EXPECT_TRUE(eventually([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !second && !renewed;
    }));
    EXPECT_EQ(app.windows().size(), 1u);
}

// Closes the same study twice. At first the mark cannot be written, the question is asked once and
// answered with keeping the study open: one question, no renewal. Once the obstacle is removed,
// the close saves the mark itself: still one question, one renewal.
TEST(StudySession, AMarkThatCouldNotBeSavedIsWrittenAtCloseOrTheReaderKeepsTheStudy)
{
    test::ShellFixture f;
    std::vector<QString> asked;
    // Stands in for the dialog, which would otherwise wait for a click. It is set before the
    // application is made from the services, and it keeps the text so that the test can compare
    // what the reader is asked.
    f.services.askUnsavedMarks = [&](QWidget*, const UnsavedMarksQuestion& question) {
        asked.push_back(question.text);
        return UnsavedMarksAnswer::keepOpen;
    };
    CardenorApp app(f.services);
    QPointer<ViewerWindow> window = app.openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    StudySession& session = *window->session();
    test::openStudy(test::mainOf(*window));
    ASSERT_TRUE(eventually([&] { return test::workstationOf(*window).content() != nullptr; }));

    // A series folder that cannot be made (a file in its place), as on a full disk.
    StudyAnnotations& store = test::mainOf(*window).marks().patientNotes->annotationFiles();
    const auto volume = test::makeVolume();
    const QString series = *store.seriesFolder(*volume);
    // Makes the parent folder alone and leaves the series folder's own path free, for the plain
    // file created next. With a file of that name in place, the folder cannot be made and the save
    // fails.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(series).path()));
    QFile obstacle(series);
    ASSERT_TRUE(obstacle.open(QIODevice::WriteOnly));
    obstacle.close();
    const ImageMeasurement mark = test::sampleMark(DrawTool::roi, 1);
    store.saveMeasurementInBackground(mark, *volume);
    // Waits for the background save, so that it has already failed when the window is asked to
    // close; otherwise the close could meet a write still under way.
    store.finishWrites();

    EXPECT_FALSE(window->close());
    ASSERT_TRUE(eventually([&] { return asked.size() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(asked[0], QStringLiteral("The measurement %1 could not be saved.").arg(mark.label()));
    // The return value of close() is false both when the study is kept and when it closes with the
    // window staying. The renewal count tells the two apart: 0 here, 1 after the second close.
    EXPECT_EQ(session.renewals(), 0);
    EXPECT_TRUE(test::workstationOf(*window).content());

    // Space again: the close writes the mark, asks nothing and closes.
    ASSERT_TRUE(QFile::remove(series));
    EXPECT_FALSE(window->close());
    ASSERT_TRUE(eventually([&] { return session.renewals() == 1; }));
    EXPECT_EQ(asked.size(), 1u);
    // The mark reached the disk as a file named after its id, inside the series folder that could
    // not be made before. No question and a renewal alone would also fit a mark silently dropped.
    EXPECT_TRUE(QFileInfo::exists(series + u'/' + mark.id + QStringLiteral(".mark")));
}

// The windows hold different studies, 1.2.3 and 1.2.4, when the database is pointed at another
// file. Each must be renewed exactly once and end up on the launcher's side with its study gone.
TEST(StudySession, AnotherCatalogueFileRenewsEveryWindow)
{
    test::ShellFixture f;
    CardenorApp app(f.services);
    ViewerWindow* first = app.openWindow();
    ViewerWindow* second = app.openWindow();
    test::openStudy(test::mainOf(*first));
    test::openStudy(test::mainOf(*second), QStringLiteral("1.2.4"));
    app.database().setFile(f.folder.filePath(QStringLiteral("Elsewhere/Studies.json")));
    ASSERT_TRUE(eventually([&] { return first->session()->renewals() == 1 && second->session()->renewals() == 1; }));
    EXPECT_TRUE(test::mainOf(*first).study().databaseVisible());
    EXPECT_TRUE(test::mainOf(*second).study().browserStudies().empty());
}

// ---- Start-up reopen ----------------------------------------------------------------------

struct ReopenFixture : test::ShellFixture {
    // Holds scheduled work until a test runs it, so a test can look at the state between the
    // moment the reopen is decided and the moment the study is read.
    test::ScopedManualScheduler scheduler;
    // The ids handed to the reader, in order; it shows which record was read after a merge and
    // that no second read took place.
    std::vector<QString> reads;
    // What the replaced restore reports: nullopt for success, otherwise the sentence for the
    // reader. It is looked up when the restore runs, so a test may set it after making the
    // fixture.
    std::optional<QString> restoreFailure;

    // Prepares a catalogue in which 1.2.A was merged into 1.2.B, with `last` as the study
    // remembered from the previous run. The start-up setting is left to the test, which must
    // choose "Reopen Last Study" for the reopen to happen.
    explicit ReopenFixture(const QString& last)
    {
        writeCatalogue(catalogue(), {record("1.2.A", QStringLiteral("1.2.B")), record("1.2.B")});
        UserDefaults::standard().set(QStringLiteral("lastStudyUID"), last);
        // Answers a read with one made-up volume carrying the record's id, so no files are needed.
        // The hooks capture `this`: the fixture must stay where it is and outlive the application.
        services.readStudy = [this](const StudyRecord& r) {
            reads.push_back(r.id);
            test::BoxRecipe recipe;
            recipe.study = r.id;
            StudyImport read;
            read.volumes = {test::box(recipe)};
            read.launcherGroupID = r.id;
            return read;
        };
        services.restoreSession = [this](Workspace&, const StudyDatabase&, bool quietly,
                                         std::function<void(const std::optional<QString>&)> done) {
            // The start-up path has to ask for a quiet restore. `done` is called before the hook
            // returns, so the outcome is known as soon as the scheduled work has run.
            EXPECT_TRUE(quietly);
            done(restoreFailure);
        };
    }
};

// The remembered id is 1.2.A, but that record was merged into 1.2.B, so the read and the browser
// must show 1.2.B. The second window opens while the read is still held and must stay on its
// launcher.
TEST(StudySession, TheLastStudyReopensMergedInTheFirstWindowOnly)
{
    const test::ScopedSettings settings([](StationConfiguration& s) { s.startup = QStringLiteral("Reopen Last Study"); });
    ReopenFixture f(QStringLiteral("1.2.A"));
    CardenorApp app(f.services);
    ViewerWindow* first = app.openWindow();
    ViewerWindow* second = app.openWindow();
    // One piece of work for two windows: the second did not queue a reopen of its own.
    ASSERT_EQ(f.scheduler->pendingWork(), 1u);
    // The records being read stay in the database meanwhile.
    EXPECT_TRUE(OpenStudyRegistry::shared().studies().contains(QStringLiteral("1.2.A")));
    EXPECT_TRUE(OpenStudyRegistry::shared().studies().contains(QStringLiteral("1.2.B")));
    f.scheduler->runAllWork();

    EXPECT_EQ(f.reads, std::vector<QString>{QStringLiteral("1.2.B")});
    ASSERT_TRUE(test::workstationOf(*first).content());
    EXPECT_EQ(test::mainOf(*first).study().browserStudies().front().id, QStringLiteral("1.2.B"));
    EXPECT_TRUE(test::workstationOf(*second).launcher());
    EXPECT_FALSE(app.database().error());
}

// The remembered id has no record in the catalogue, so the reopen ends at the look-up: no work is
// queued, the reader is not called and no alert appears.
TEST(StudySession, AMissingLastStudyLeavesTheLauncherSilently)
{
    const test::ScopedSettings settings([](StationConfiguration& s) { s.startup = QStringLiteral("Reopen Last Study"); });
    ReopenFixture f(QStringLiteral("1.2.gone"));
    CardenorApp app(f.services);
    ViewerWindow* window = app.openWindow();
    EXPECT_EQ(f.scheduler->pendingWork(), 0u);
    EXPECT_TRUE(f.reads.empty());
    EXPECT_TRUE(test::workstationOf(*window).launcher());
    EXPECT_FALSE(test::workstationOf(*window).databaseAlert());
}

// The read succeeds and just the restore of the saved workspace fails, so both must be there: the
// study's content and an alert with the reason.
TEST(StudySession, AFailedRestoreShowsTheStudyAndTheAlert)
{
    const test::ScopedSettings settings([](StationConfiguration& s) { s.startup = QStringLiteral("Reopen Last Study"); });
    ReopenFixture f(QStringLiteral("1.2.B"));
    f.restoreFailure = QStringLiteral("The saved workspace could not be read.");
    CardenorApp app(f.services);
    ViewerWindow* window = app.openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    f.scheduler->runAllWork();
    Workstation& workstation = test::workstationOf(*window);
    EXPECT_TRUE(workstation.content());
    ASSERT_TRUE(eventually([&] { return workstation.databaseAlert() != nullptr; }));
    EXPECT_EQ(workstation.databaseAlert()->informativeText(), QStringLiteral("The saved workspace could not be read."));

    // A second failure of the same open joins the first in the alert.
    app.database().setError(QStringLiteral("Study annotations: a mark could not be read."));
    EXPECT_EQ(workstation.databaseAlert()->informativeText(),
              QStringLiteral("The saved workspace could not be read.\n\nStudy annotations: a mark could not be read."));
}

// A last study whose files were moved away or damaged while the program was
// closed reads without throwing but brings no series: the reader is told as
// when the read throws, with what the read found, and the log says so.
TEST(StudySession, ALastStudyWhoseFilesAreGoneOrDamagedIsSaidSo)
{
    const test::ScopedSettings settings([](StationConfiguration& s) { s.startup = QStringLiteral("Reopen Last Study"); });
    // Opening it again from the study list would fail the same way: the
    // alert says where its files were looked for instead.
    const struct {
        // `change` damages the files between the writing of the catalogue and the start of the
        // application; `opens` says which of the two outcomes to expect. The unchanged case shows
        // that the written files can be read, so the other failures come from the change alone.
        const char* name;
        std::function<void(const QString& folder, const std::vector<QString>& files)> change;
        bool opens;
    } cases[] = {
        {"as written", [](const QString&, const std::vector<QString>&) {}, true},
        {"folder moved away",
         [](const QString& folder, const std::vector<QString>&) { ASSERT_TRUE(QDir().rename(folder, folder + "-moved")); },
         false},
        {"files truncated to 300 bytes",
         [](const QString&, const std::vector<QString>& files) {
             // Truncation leaves the files in place, so they are found but cannot be read. That
             // takes another path than the moved folder and gives another sentence.
             for (const QString& file : files) ASSERT_TRUE(QFile::resize(file, 300));
         },
         false},
    };
    for (const auto& c : cases) {
        // Each case has its own folder, catalogue, scheduler and application, so an error or alert
        // of one case cannot be taken for that of the next.
        test::ShellFixture f;
        test::ScopedManualScheduler scheduler;
        const QString folder = f.folder.filePath(QStringLiteral("Studies/PT"));
        ASSERT_TRUE(QDir().mkpath(folder));
        // Unlike the fixture with the replaced reader, this test writes real files, so the
        // record's made-up folder, files and modality are replaced by those written below.
        StudyRecord study = record("1.2.3");
        study.folder = folder;
        study.modalities = {QStringLiteral("PT")};
        std::vector<QString> files;
        for (int i = 0; i < 3; ++i) {
            files.push_back(folder + QStringLiteral("/%1.dcm").arg(i + 1));
            // A slice of 16 × 16 pixels needs 256 values. They are constant within a slice and
            // grow with it: 0, 10 and 20.
            test::slice("PT", "1.2.3.1." + std::to_string(i + 1), i, std::vector<int>(256, 10 * i), 16, 16)
                .write(files.back().toStdString());
        }
        study.files = TextSet(std::set<QString>(files.begin(), files.end()));
        writeCatalogue(f.catalogue(), {study});
        UserDefaults::standard().set(QStringLiteral("lastStudyUID"), QStringLiteral("1.2.3"));
        // Done after the catalogue is saved, so the record still names the old folder and files,
        // as after a change made while the program was closed.
        c.change(folder, files);

        // Capturing begins before the application exists, so that no warning of the start-up is
        // missed.
        test::CapturedLog log;
        CardenorApp app(f.services);
        ViewerWindow* window = app.openWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        scheduler->runAllWork();
        Workstation& workstation = test::workstationOf(*window);
        if (c.opens) {
            ASSERT_TRUE(eventually([&] { return workstation.content() != nullptr; })) << c.name;
            EXPECT_FALSE(app.database().error()) << c.name;
            continue;
        }
        ASSERT_TRUE(eventually([&] { return workstation.databaseAlert() != nullptr; })) << c.name;
        EXPECT_TRUE(workstation.launcher());
        const QString told = workstation.databaseAlert()->informativeText();
        const QString where = u'\u201C' + folder + u'\u201D';
        // Compared as a string_view, because == between two char pointers would compare addresses
        // and not the text.
        if (std::string_view(c.name) == "folder moved away") {
            EXPECT_EQ(told.toStdString(), ("The last study could not be reopened: its files are missing from " + where + ".").toStdString());
        } else {
            // The damaged case names the first problem and counts the rest: three unreadable files
            // give one named, 1.dcm, and "2 more problems". The text between is left open, as it
            // depends on what the reader found.
            EXPECT_TRUE(told.startsWith("The last study could not be reopened. ")) << told.toStdString();
            EXPECT_TRUE(told.contains("1.dcm \u00B7 ")) << told.toStdString();
            EXPECT_TRUE(told.endsWith(" 2 more problems were found. Its files were looked for in " + where + "."))
                << told.toStdString();
        }
        EXPECT_EQ(log.warnings(QStringLiteral("cardenor.app")).size(), 1u) << c.name;
        // The alert is answered before the round ends and the application with its window is
        // destroyed.
        workstation.databaseAlert()->button(QMessageBox::Ok)->click();
    }
}

// A comparison study added to the workspace but shown in no pane, whose
// folder was moved away while the program was closed: the start-up restore
// says so in one sentence, as for a comparison a pane shows, its notices
// are counted once, and Restore Workspace, which reads it again, neither
// counts them twice nor says that the workspace was restored.
TEST(StudySession, AMissingComparisonStudyInNoPaneIsToldOnceAndNotRestored)
{
    // Runs the application twice over one catalogue and settings. The first run adds the
    // comparison study and stores the session; then its folder is moved; the second run restores
    // at start-up and once more by command.
    const test::ScopedSettings settings([](StationConfiguration& s) { s.startup = QStringLiteral("Reopen Last Study"); });
    test::ShellFixture f;
    test::ScopedManualScheduler scheduler;
    // Writes a study of three slices and returns its record. The folder's name matters: "thorax"
    // comes back as the prefix of the notices. EXPECT is used because the lambda returns a value,
    // and a failing ASSERT needs a function returning void.
    const auto study = [&](const char* id, const char* name, const char* modality) {
        const QString folder = f.folder.filePath(QStringLiteral("Studies/") + name);
        EXPECT_TRUE(QDir().mkpath(folder));
        StudyRecord made = record(id);
        made.folder = folder;
        made.modalities = {QString::fromLatin1(modality)};
        std::set<QString> files;
        for (int i = 0; i < 3; ++i) {
            const QString file = folder + QStringLiteral("/%1.dcm").arg(i + 1);
            test::slice(modality, std::string(id) + ".1." + std::to_string(i + 1), i, std::vector<int>(256, 10 * i), 16,
                        16, std::string(id) + ".1")
                .text(test::tag32(tags::studyInstanceUID), id)
                .write(file.toStdString());
            files.insert(file);
        }
        made.files = TextSet(std::move(files));
        return made;
    };
    const StudyRecord last = study("1.2.3", "PT", "PT"), prior = study("1.2.9", "thorax", "CT");
    writeCatalogue(f.catalogue(), {last, prior});
    UserDefaults::standard().set(QStringLiteral("lastStudyUID"), QStringLiteral("1.2.3"));
    // Joins the texts one to a line, so that a failed comparison prints as readable lines.
    const auto lines = [](const std::vector<QString>& texts) {
        std::string joined;
        for (const QString& text : texts) joined += text.toStdString() + '\n';
        return joined;
    };
    // Runs the held work in every round of the wait: finished work may queue more, and nothing
    // runs by itself under the manual scheduler.
    const auto settle = [&](const std::function<bool()>& done) {
        return eventually([&] {
            scheduler->runAllWork();
            return done();
        });
    };

    {
        // The first run has a block of its own, so that its application is destroyed before the
        // folder is moved and the second one starts.
        CardenorApp app(f.services);
        ViewerWindow* window = app.openWindow();
        ASSERT_TRUE(settle([&] { return test::workstationOf(*window).content() != nullptr; }));
        Workspace& main = test::mainOf(*window);
        main.study().installStudyImport(prior.readImport(), prior.folder, true);
        ASSERT_EQ(main.study().browserStudies().size(), 2u);
        // Stored explicitly once both studies are in the workspace; the second run can miss the
        // comparison study just because this session names it.
        main.saving().storeSession();
    }
    ASSERT_TRUE(QDir().rename(prior.folder, prior.folder + "-moved"));

    CardenorApp app(f.services);
    ViewerWindow* window = app.openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Workstation& workstation = test::workstationOf(*window);
    ASSERT_TRUE(settle([&] { return workstation.databaseAlert() != nullptr; }));
    ASSERT_TRUE(workstation.content());
    const QString told = QStringLiteral("The saved workspace was restored without its comparison study. A comparison "
                                        "study could not be read. Source image unavailable: 1.dcm. 2 more problems "
                                        "were found.");
    // Three files are missing: the sentence names 1.dcm and counts the other two. The database
    // holds the same sentence as its one error, so the failure was not reported a second time
    // under other words.
    EXPECT_EQ(workstation.databaseAlert()->informativeText().toStdString(), told.toStdString());
    EXPECT_EQ(app.database().errors(), std::vector<QString>{told});
    Workspace& main = test::mainOf(*window);
    const std::vector<QString> notices{QStringLiteral("thorax \u00B7 Source image unavailable: 1.dcm"),
                                       QStringLiteral("thorax \u00B7 Source image unavailable: 2.dcm"),
                                       QStringLiteral("thorax \u00B7 Source image unavailable: 3.dcm")};
    EXPECT_EQ(lines(main.study().issues()), lines(notices));
    workstation.databaseAlert()->button(QMessageBox::Ok)->click();

    const auto toolbar = window->findChild<CommandToolbar*>();
    ASSERT_TRUE(toolbar);
    CommandToolbarState& commands = toolbar->state();
    commands.perform(WorkCommand::restoreWorkspace);
    ASSERT_TRUE(settle([&] { return commands.saveError().has_value(); }));
    // The command reads the missing study again and ends in the same sentence, told through the
    // toolbar's own error and title instead of the database alert.
    EXPECT_EQ(commands.saveError()->toStdString(), told.toStdString());
    EXPECT_EQ(commands.saveErrorTitle(), QStringLiteral("Restore Workspace"));
    EXPECT_NE(main.study().snapshotMessage(), QStringLiteral("Workspace restored"));
    // Still the three notices of the start-up; a second read that appended its own would make six.
    EXPECT_EQ(lines(main.study().issues()), lines(notices));
}

// A read that fails at start-up leaves the launcher and tells the reader
// why, in a sentence: never the type thrown.
TEST(StudySession, ALastStudyThatCannotBeReadIsSaidSo)
{
    const test::ScopedSettings settings([](StationConfiguration& s) { s.startup = QStringLiteral("Reopen Last Study"); });
    const struct {
        // Throws in place of a read. The cases cover a shortage of memory, a shortage of the
        // system and a failure of the import itself, and these differ in the advice that ends the
        // sentence.
        std::function<void()> fail;
        QString told;
    } cases[] = {
        {[] { throw std::bad_alloc(); },
         "The last study could not be reopened. There is not enough memory to finish the operation. It can be "
         "opened again from the study list."},
        {[] { throw SystemShortage("Too many files are open.", "Too many open files"); },
         "The last study could not be reopened. Too many files are open. It can be opened again from the study list."},
        // A second try would fail the same way.
        {[] { throw ImportError("No readable DICOM images were found in the folder."); },
         "The last study could not be reopened. No readable DICOM images were found in the folder. Its files were "
         "looked for in \u201C/data/1.2.B\u201D."},
    };
    for (const auto& c : cases) {
        ReopenFixture f(QStringLiteral("1.2.B"));
        // Replaces the fixture's reader before the application is made. The empty import is there
        // for the return type; each of the cases throws before reaching it.
        f.services.readStudy = [&](const StudyRecord&) -> StudyImport {
            c.fail();
            return {};
        };
        CardenorApp app(f.services);
        ViewerWindow* window = app.openWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        f.scheduler->runAllWork();
        Workstation& workstation = test::workstationOf(*window);
        ASSERT_TRUE(eventually([&] { return workstation.databaseAlert() != nullptr; })) << c.told.toStdString();
        EXPECT_TRUE(workstation.launcher());
        EXPECT_EQ(workstation.databaseAlert()->informativeText().toStdString(), c.told.toStdString());
        // Names the thrown type on its own, so the first case fails plainly should an exception's
        // what() get into the alert.
        EXPECT_FALSE(workstation.databaseAlert()->informativeText().contains("bad_alloc"));
        workstation.databaseAlert()->button(QMessageBox::Ok)->click();
    }
}

// ---- Retention ------------------------------------------------------------------------------

struct RetentionFixture : test::ShellFixture {
    test::ScopedManualScheduler scheduler;
    std::vector<QString> passes;  // the cleanup value of each pass

    RetentionFixture()
    {
        // Records the pass instead of running it: no record is removed, and the tests with this
        // fixture count passes and nothing else.
        services.retentionPass = [this](const std::set<QString>&, StudyDatabase&, const QString& cleanup) {
            passes.push_back(cleanup);
        };
    }
};

// Changes one field of a copy of the current configuration, so the other settings a test made stay
// as they are.
void setCleanup(const QString& value)
{
    StationConfiguration c = StationPreferences::shared().configuration();
    c.cleanup = value;
    StationPreferences::shared().update(c);
}

TEST(StudySession, RetentionRunsAtOnceAndHourlyButNeverUnderNever)
{
    const test::ScopedSettings settings([](StationConfiguration& s) { s.cleanup = QStringLiteral("Never"); });
    RetentionFixture f;
    CardenorApp app(f.services);
    app.openWindow();
    // Three hours hold three hourly turns, so a task started in spite of "Never" would have shown
    // itself by now.
    f.scheduler->advance(3h);
    EXPECT_TRUE(f.passes.empty());

    setCleanup(QStringLiteral("30 Days"));
    // One pass directly after the change, without advancing the clock. From there the hours count:
    // still 1 at 59 minutes, 2 at 60 and 3 at 120.
    EXPECT_EQ(f.passes, std::vector<QString>{QStringLiteral("30 Days")});
    f.scheduler->advance(59min);
    EXPECT_EQ(f.passes.size(), 1u);
    f.scheduler->advance(1min);
    EXPECT_EQ(f.passes.size(), 2u);
    f.scheduler->advance(1h);
    EXPECT_EQ(f.passes.size(), 3u);

    // Back to "Never": the running task ends.
    setCleanup(QStringLiteral("Never"));
    f.scheduler->advance(2h);
    EXPECT_EQ(f.passes.size(), 3u);
}

// Each window runs passes of its own, so the count goes up by one as each opens and by two in an
// hour when neither is held back.
TEST(StudySession, APassWhileAnyWindowLoadsIsSkippedNotPostponed)
{
    const test::ScopedSettings settings([](StationConfiguration& s) { s.cleanup = QStringLiteral("30 Days"); });
    RetentionFixture f;
    CardenorApp app(f.services);
    app.openWindow();
    ASSERT_EQ(f.passes.size(), 1u);
    ViewerWindow* loading = app.openWindow();
    ASSERT_EQ(f.passes.size(), 2u);
    test::mainOf(*loading).study().loading.set(true);
    f.scheduler->advance(1h);
    EXPECT_EQ(f.passes.size(), 2u);  // both windows skipped
    test::mainOf(*loading).study().loading.set(false);
    // Loading has ended, yet half an hour later the count is still 2: the missed pass is not made
    // up. At the next full hour both windows run theirs, and 2 becomes 4.
    f.scheduler->advance(30min);
    EXPECT_EQ(f.passes.size(), 2u);
    f.scheduler->advance(30min);
    EXPECT_EQ(f.passes.size(), 4u);
}

TEST(StudySession, TheFirstPassWaitsForTheStartUpReopen)
{
    const test::ScopedSettings settings([](StationConfiguration& s) {
        s.startup = QStringLiteral("Reopen Last Study");
        s.cleanup = QStringLiteral("30 Days");
    });
    ReopenFixture f(QStringLiteral("1.2.B"));
    std::vector<std::set<QString>> kept;
    // Takes the place of the real pass and keeps the ids it is told to spare, which show whether
    // the reopened study was known by then.
    f.services.retentionPass = [&kept](const std::set<QString>& keep, StudyDatabase&, const QString&) {
        kept.push_back(keep);
    };
    CardenorApp app(f.services);
    app.openWindow();
    // With "30 Days" set, a window normally runs its first pass on opening. Here the read is still
    // held, and a pass now would not yet have the reopened study to spare.
    EXPECT_TRUE(kept.empty());
    f.scheduler->runAllWork();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept.front().contains(QStringLiteral("1.2.B")));
}

// The catalogue is read after the first window shows: the reopen looks the
// last study up, and the first pass cleans up, only in the catalogue read.
TEST(StudySession, TheStartUpReopenAndTheFirstPassWaitForTheCatalogue)
{
    const test::ScopedSettings settings([](StationConfiguration& s) {
        s.startup = QStringLiteral("Reopen Last Study");
        s.cleanup = QStringLiteral("30 Days");
    });
    ReopenFixture f(QStringLiteral("1.2.B"));
    std::function<void()> heldRead;
    // Catches the catalogue's read as a function instead of running it, so the test can look at
    // the window while the database is still reading.
    f.services.catalogueReader = [&heldRead](std::function<void()> work) { heldRead = std::move(work); };
    std::vector<std::set<QString>> kept;
    f.services.retentionPass = [&kept](const std::set<QString>& keep, StudyDatabase&, const QString&) {
        kept.push_back(keep);
    };
    CardenorApp app(f.services);
    ViewerWindow* window = app.openWindow();
    ASSERT_TRUE(app.database().reading());
    // No reopen is queued yet, unlike in the tests where the catalogue is read straight away:
    // without records the last study cannot be looked up.
    EXPECT_EQ(f.scheduler->pendingWork(), 0u);
    EXPECT_TRUE(kept.empty());
    ASSERT_TRUE(test::workstationOf(*window).launcher());

    ASSERT_TRUE(heldRead);
    // Runs the held read on a thread other than the window's. exchange() empties `heldRead`, and
    // join() waits for the read's end; the database's state is still waited for afterwards, as the
    // result may arrive through the event loop.
    std::thread(std::exchange(heldRead, {})).join();
    ASSERT_TRUE(eventually([&] { return !app.database().reading(); }));
    ASSERT_EQ(f.scheduler->pendingWork(), 1u);
    f.scheduler->runAllWork();
    EXPECT_EQ(f.reads, std::vector<QString>{QStringLiteral("1.2.B")});
    EXPECT_TRUE(test::workstationOf(*window).content());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept.front().contains(QStringLiteral("1.2.B")));
}

TEST(StudySession, AnExpiredStudyOpenInAnotherWindowStays)
{
    // Starts under "Never", so that no pass runs before the second window has its study open and
    // the catalogue is free. Changing the setting below then sets the pass off at a known moment.
    const test::ScopedSettings settings([](StationConfiguration& s) { s.cleanup = QStringLiteral("Never"); });
    test::ShellFixture f;
    test::ScopedManualScheduler scheduler;
    // Against a limit of 30 days, the two records of 31 days are expired and the one of 2 days is
    // not. Of the expired ones, 1.2.open is held by the second window and must stay, so 1.2.old
    // alone goes.
    writeCatalogue(f.catalogue(), {record("1.2.open", std::nullopt, 31), record("1.2.old", std::nullopt, 31),
                                   record("1.2.new", std::nullopt, 2)});
    CardenorApp app(f.services);
    app.openWindow();
    ViewerWindow* second = app.openWindow();
    test::openStudy(test::mainOf(*second), QStringLiteral("1.2.open"));
    // The launcher's appear-time classification pass holds the catalogue first.
    ASSERT_TRUE(eventually([&] { return !app.database().indexing(); }));

    setCleanup(QStringLiteral("30 Days"));
    std::vector<QString> left;
    for (const StudyRecord& r : app.database().records()) left.push_back(r.id);
    // Sorted because the test is about which records remain, not about the order the database
    // keeps them in.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<QString>{QStringLiteral("1.2.new"), QStringLiteral("1.2.open")}));
}

}  // namespace
}  // namespace cardenor
