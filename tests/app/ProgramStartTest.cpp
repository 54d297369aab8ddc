// The program as a reader starts it: it runs in the process it was started
// in, with the environment it was given (which the programs it starts in
// turn inherit), however its memory is set up, and under the file size
// limit it was given.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <set>

#include <malloc.h>
#include <sys/resource.h>

#include "database/StudyDatabase.h"
#include "database/StudyImport.h"
#include "platform/FreedMemory.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "support/StackTesting.h"

namespace cardenor {
namespace {

QByteArrayList environmentOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().split('\0');
}

int threadsOf(qint64 pid) { return int(QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

// Starts the program with `environment` and waits, within a bound, until it
// runs threads of its own or has ended; false when it did not start or the
// wait ran out.
bool runsItsThreads(QProcess& program, const QProcessEnvironment& environment)
{
    program.setProcessEnvironment(environment);
    program.setProgram(QStringLiteral(CARDENOR_APP_BINARY));
    program.start();
    if (!program.waitForStarted()) return false;
    const qint64 pid = program.processId();
    return QTest::qWaitFor([&] { return program.state() != QProcess::Running || threadsOf(pid) >= 2; }, 30000);
}

TEST(ProgramStart, RunsInItsOwnProcessWithTheEnvironmentItWasGiven)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("GLIBC_TUNABLES"));
    environment.remove(QStringLiteral("CARDENOR_SMALL_PAGES"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Past its start: the application runs threads of its own, which a
    // program that starts itself again would only do in its second image.
    ASSERT_TRUE(runsItsThreads(program, environment));
    const qint64 pid = program.processId();
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    const QByteArrayList variables = environmentOf(pid);
    ASSERT_FALSE(variables.isEmpty());
    for (const QByteArray& variable : variables) EXPECT_FALSE(variable.startsWith("GLIBC_TUNABLES=")) << variable.toStdString();
    EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)),
              QFileInfo(QStringLiteral(CARDENOR_APP_BINARY)).canonicalFilePath());
    program.kill();
    program.waitForFinished();
}

// Before anything else allocates, the program fixes the size from which
// heap blocks are mapped apart (to the block size the platform names), so
// that what a closed study freed goes back to the system.
TEST(ProgramStart, FixesTheMappedBlockSizeBeforeAnythingElse)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer's runtime must come first among the preloaded libraries";
#endif
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString record = root.filePath(QStringLiteral("mallopt"));
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CARDENOR_MALLOPT_RECORD));
    environment.insert(QStringLiteral("CARDENOR_MALLOPT_RECORD"), record);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Its threads run once the application is made, after main's first lines.
    const bool started = runsItsThreads(program, environment);
    program.kill();
    program.waitForFinished();
    ASSERT_TRUE(started);
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the program set nothing of the heap";
    const QByteArrayList calls = file.readAll().split('\n');
    const QByteArray expected = QByteArray::number(M_MMAP_THRESHOLD) + ' ' + QByteArray::number(qint64(mappedBlockSize));
    EXPECT_EQ(calls.value(0).toStdString(), expected.toStdString()) << "the first call of mallopt";
}

QStringList listing(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Started under a file size limit (ulimit -f) below the size of its study
// catalogue, the program writes the catalogue on its own at start: the
// launcher's first pass reads again a study whose record has no series
// index. The write fails with the system's reason, which the program logs
// (the alert shows it too), the catalogue stays as it was with nothing half
// written beside it, and the limit's signal does not end the program.
TEST(ProgramStart, AWritePastTheFileSizeLimitFailsWithItsReason)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString studyFolder = root.filePath(QStringLiteral("study"));
    const QString database = root.filePath(QStringLiteral("database"));
    const QString catalogue = database + QStringLiteral("/Studies.json");
    ASSERT_TRUE(QDir().mkpath(studyFolder));
    for (int k = 0; k < 48; ++k)
        test::slice("CT", "1.2.3.1." + std::to_string(k + 1), double(k), {0, 1, 2, 3})
            .write((studyFolder + QStringLiteral("/IM%1").arg(k + 1)).toStdString());
    {
        StudyImport::ReadOptions options;
        options.indexOnly = true;
        const StudyImport read = StudyImport::readFolder(studyFolder, options);
        ASSERT_EQ(read.catalog.size(), 1u);
        std::vector<StudyRecord> records;
        for (const auto& [id, record] : read.catalog) {
            records.push_back(record);
            records.back().series.reset();
        }
        StudyDatabase db(catalogue);
        ASSERT_TRUE(db.save(records));
        ASSERT_FALSE(db.error());
    }
    for (const char* name : {"config", "data", "cache", "state"})
        ASSERT_TRUE(QDir().mkpath(root.filePath(QString::fromLatin1(name))));
    {
        UserDefaults defaults(root.filePath(QStringLiteral("config/Cardenor/UserDefaults.plist")));
        StationPreferences settings(defaults);
        StationConfiguration configuration = settings.configuration();
        configuration.databasePath = database;
        ASSERT_EQ(settings.update(configuration), std::nullopt);
    }
    QFile file(catalogue);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    const QStringList folderBefore = listing(database);
    // The record read again holds its series index besides: larger.
    const rlim_t limit = rlim_t(before.size());
    ASSERT_GT(limit, 1024u);

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const struct {
        const char *variable, *folder;
    } profile[] = {{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"},
                   {"XDG_STATE_HOME", "state"}};
    for (const auto& [variable, folder] : profile)
        environment.insert(QString::fromLatin1(variable), root.filePath(QString::fromLatin1(folder)));
    for (const char* name : {"XDG_RUNTIME_DIR", "QT_LOGGING_RULES", "QT_MESSAGE_PATTERN"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.setProgram(QStringLiteral(CARDENOR_APP_BINARY));
    // In the child before it runs the program: the limit, and the signal's
    // own action as a shell leaves it, whatever this process does with it.
    program.setChildProcessModifier([limit] {
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit bound{};
        ::getrlimit(RLIMIT_FSIZE, &bound);
        bound.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &bound);
    });
    program.start();
    ASSERT_TRUE(program.waitForStarted());
    QByteArray log;
    const auto logged = [&] {
        log += program.readAllStandardError();
        return log.contains("The study catalogue could not be written:");
    };
    const auto replaced = [&] {
        QFile now(catalogue);
        return now.open(QIODevice::ReadOnly) && now.readAll() != before;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.state() != QProcess::Running || logged() || replaced(); }, 120000));
    logged();
    EXPECT_EQ(program.state(), QProcess::Running)
        << "the program ended " << (program.exitStatus() == QProcess::CrashExit ? "by signal " : "with exit code ")
        << program.exitCode() << "\n" << log.toStdString();
    EXPECT_TRUE(log.contains("The study catalogue could not be written: " + QByteArray(std::strerror(EFBIG))))
        << log.toStdString();
    program.kill();
    program.waitForFinished();

    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    EXPECT_TRUE(after == before) << "the catalogue was replaced by " << after.size() << " bytes ending "
                                 << after.right(40).toStdString();
    EXPECT_EQ(listing(database), folderBefore);
}

}  // namespace
}  // namespace cardenor
