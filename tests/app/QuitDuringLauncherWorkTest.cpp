// The program quit while the launcher imports a folder by copying it into
// the database (then started again on the same settings), and while it
// exports studies as a ZIP archive: each run is a process of its own (this
// binary again, one case chosen), as the program's end is what is tried.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>
#include <QProcessEnvironment>
#include <QTest>

#include <atomic>
#include <memory>

#include "AppTesting.h"
#include "database/DatabaseImport.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherActions.h"
#include "launcher/views/StudyDatabaseLauncher.h"
#include "platform/GuardedWork.h"
#include "preferences/StationPreferences.h"
#include "launcher/LauncherSeriesActions.h"
#include "support/ChildTest.h"
#include "support/StackTesting.h"
#include "workspace/WorkspaceTasks.h"

namespace cardenor {
namespace {

// The folder both runs share: "source" (the picked folder) and "Database".
QString shared() { return qEnvironmentVariable("CARDENOR_QUIT_IMPORT"); }

// The files below the folder, hidden ones too, by path within it.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// The application as one run starts it: copy mode into the shared database.
std::unique_ptr<CardenorApp> startApplication(test::ShellFixture& f)
{
    StationConfiguration settings = StationPreferences::snapshot();
    settings.databasePath = shared() + QStringLiteral("/Database");
    settings.importMode = DatabaseFiles::copyImportMode;
    EXPECT_FALSE(StationPreferences::shared().update(settings));
    f.services.catalogueFile = settings.databasePath + QStringLiteral("/Studies.json");
    return std::make_unique<CardenorApp>(f.services);
}

// One run: the source imported, and the program quit while its import is
// under way, before it copies ("copying") or once its copies have their
// names and the catalogue has not yet taken them ("named").
TEST(QuitDuringWorkChild, Quit)
{
    if (shared().isEmpty()) GTEST_SKIP() << "run by QuitDuringWork.*";
    test::ShellFixture f;
    const std::unique_ptr<CardenorApp> app = startApplication(f);
    ViewerWindow* window = app->openWindow();
    StudyDatabaseLauncher* launcher = test::workstationOf(*window).launcher();
    ASSERT_TRUE(launcher);
    const bool named = qEnvironmentVariable("CARDENOR_QUIT_MOMENT") == u"named";
    CardenorApp* quitting = app.get();
    launcher->actions().importServices.importDICOM = [named, quitting](const QString& source,
                                                                      const StationConfiguration& settings,
                                                                      const CancellationToken& stop) {
        std::optional<StudyImport> read;
        if (named) read = DatabaseFiles::importDICOM(source, settings, stop);
        deliverToMainThread([quitting] { quitting->quit(); });
        // The quit stops the import; a wait that runs out leaves it going.
        for (int k = 0; k < 2000 && !stop.isCancelled(); ++k) QThread::msleep(10);
        return read ? *read : DatabaseFiles::importDICOM(source, settings, stop);
    };
    launcher->actions().importItems({QUrl::fromLocalFile(shared() + QStringLiteral("/source"))});
    QApplication::exec();
}

// The next run: what the quit left is settled as the program starts.
TEST(QuitDuringWorkChild, StartAgain)
{
    if (shared().isEmpty()) GTEST_SKIP() << "run by QuitDuringWork.*";
    test::ShellFixture f;
    const std::unique_ptr<CardenorApp> app = startApplication(f);
    app->openWindow();
    const QString expected = qEnvironmentVariable("CARDENOR_START_SENTENCE");
    if (!expected.isEmpty())
        EXPECT_TRUE(QTest::qWaitFor([&] { return app->database().error() == expected; }, 20000))
            << app->database().error().value_or(QString()).toStdString();
    EXPECT_EQ(app->database().records().size(), 0u);
}

Q_LOGGING_CATEGORY(quitTestLog, "cardenor.test.quit")

// The application's scheduler, but the work started next waits, on its
// worker, until `open` holds (20 s at most).
class GatedScheduler : public TaskScheduler {
public:
    std::function<bool()> open;
    bool gateNext = false;
    void schedule(std::chrono::milliseconds delay, std::function<void()> action) override
    {
        QTimer::singleShot(delay, qApp, std::move(action));
    }
    void startWork(std::function<void()> work) override
    {
        if (std::exchange(gateNext, false))
            work = [open = open, work = std::move(work)] {
                for (int k = 0; k < 2000 && !open(); ++k) QThread::msleep(10);
                work();
            };
        startGuardedWork(quitTestLog(), QStringLiteral("A test's work"), std::move(work));
    }
};

// Two studies exported as one ZIP archive into "out", the program quit
// while the export's work is under way: it begins writing once the quit
// has closed the launcher.
TEST(QuitDuringWorkChild, QuitDuringExport)
{
    if (shared().isEmpty()) GTEST_SKIP() << "run by QuitDuringWork.*";
    test::ShellFixture f;
    const std::unique_ptr<CardenorApp> app = startApplication(f);
    StudyImport::ReadOptions options;
    options.indexOnly = true;
    ASSERT_TRUE(app->database().upsert(StudyImport::readFolder(shared() + QStringLiteral("/source"), options).catalog));
    ASSERT_EQ(app->database().worklist().size(), 2u);
    ViewerWindow* window = app->openWindow();
    StudyDatabaseLauncher* launcher = test::workstationOf(*window).launcher();
    ASSERT_TRUE(launcher);
    auto gone = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(&launcher->seriesActions(), &QObject::destroyed, [gone] { *gone = true; });
    auto scheduler = std::make_shared<GatedScheduler>();
    scheduler->open = [gone] { return gone->load(); };
    scheduler->gateNext = true;
    const std::shared_ptr<TaskScheduler> previous = TaskScheduler::install(scheduler);
    launcher->seriesActions().runDICOMExport(false, app->database().worklist(), std::nullopt,
                                             shared() + QStringLiteral("/out"), true);
    TaskScheduler::install(previous);
    deliverToMainThread([quitting = app.get()] { quitting->quit(); });
    QApplication::exec();
}

// Runs one case of QuitDuringWorkChild on the shared folder; its output
// when it failed.
std::optional<std::string> runChild(const QString& test, const QString& folder,
                                    const std::map<QString, QString>& variables = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CARDENOR_QUIT_IMPORT"), folder);
    for (const auto& [name, value] : variables) environment.insert(name, value);
    const test::ChildRun child =
        test::runChildTest(QStringLiteral("QuitDuringWorkChild.") + test, environment, 60000);
    const std::string output = child.output.toStdString();
    if (!child.ended) return "the program did not end:\n" + output;
    if (child.status != QProcess::NormalExit || child.code != 0 || output.find("[  PASSED  ] 1 test") == std::string::npos)
        return output;
    return std::nullopt;
}

// A quit during a copy-mode import ends the program with nothing of the
// import left in the database folder, whatever it had done: stopped before
// it copied, nothing was written; stopped once its copies were named and
// not yet catalogued, the next start removes them and says so. Nothing is
// catalogued either way.
TEST(QuitDuringWork, NoCopyOfTheImportOutlivesTheNextStart)
{
    for (const QString moment : {QStringLiteral("copying"), QStringLiteral("named")}) {
        SCOPED_TRACE(moment.toStdString());
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("source"))));
        for (int k = 1; k <= 3; ++k) {
            test::ImageFile file = test::slice("CT", "1.2.3.1." + std::to_string(k), k, {1, 2, 3, 4});
            file.text(test::tag32(tags::studyInstanceUID), "1.2.3");
            file.write(folder.filePath(QStringLiteral("source/IM%1").arg(k)).toStdString());
        }
        const QString database = folder.filePath(QStringLiteral("Database"));

        const auto quit = runChild(QStringLiteral("Quit"), folder.path(), {{"CARDENOR_QUIT_MOMENT", moment}});
        ASSERT_FALSE(quit) << *quit;
        const QStringList left = filesBelow(database + QStringLiteral("/DICOM"));
        EXPECT_EQ(left.size(), moment == u"named" ? 3 : 0) << left.join(u' ').toStdString();

        const auto again = runChild(QStringLiteral("StartAgain"), folder.path(),
                                    {{"CARDENOR_START_SENTENCE",
                                      moment == u"named" ? DatabaseFiles::interruptedImportSentence(3) : QString()}});
        ASSERT_FALSE(again) << *again;
        EXPECT_EQ(filesBelow(database + QStringLiteral("/DICOM")).join(u' ').toStdString(), "");
        EXPECT_EQ(filesBelow(database).filter(QStringLiteral(".copies.")).join(u' ').toStdString(), "");
    }
}

// A quit during the launcher's ZIP export ends the program with nothing of
// the export left: its work, under way, stops with the launcher before it
// writes on unseen, and removes its staging folder.
TEST(QuitDuringWork, AZipExportUnderWayStopsWithTheProgramAndLeavesNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("source"))));
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("out"))));
    for (const std::string study : {"1.2.3", "1.2.4"}) {
        test::ImageFile file = test::slice("CT", study + ".1.1", 1, {1, 2, 3, 4}, 2, 2, study + ".1");
        file.text(test::tag32(tags::studyInstanceUID), study);
        file.write(folder.filePath(QStringLiteral("source/") + QString::fromStdString(study)).toStdString());
    }
    const auto quit = runChild(QStringLiteral("QuitDuringExport"), folder.path());
    ASSERT_FALSE(quit) << *quit;
    // No result, no staging folder, no temporary archive.
    EXPECT_EQ(QDir(folder.filePath(QStringLiteral("out")))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                  .join(u' ')
                  .toStdString(),
              "");
}

}  // namespace
}  // namespace cardenor
