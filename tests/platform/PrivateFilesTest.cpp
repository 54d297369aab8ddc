// File modes of what the workstation writes, and the removal of the
// temporaries that killed processes leave.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <ctime>
#include <string>

#include "platform/Folders.h"
#include "platform/PrivateFiles.h"
#include "platform/UserDefaults.h"
#include "platform/WholeFile.h"
#include "support/CapturedLog.h"

namespace cardenor {
namespace {

mode_t modeOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// A usual umask while alive.
struct Umask {
    mode_t previous;
    explicit Umask(mode_t mask) : previous(::umask(mask)) {}
    ~Umask() { ::umask(previous); }
};

// The id of a process that has ended.
long long deadProcess()
{
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

void touch(const QString& path, long long ageSeconds = 0)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const std::time_t when = std::time(nullptr) - ageSeconds;
    const utimbuf times{when, when};
    ::utime(QFile::encodeName(path).constData(), &times);
}

TEST(PrivateFiles, WrittenFilesAre0600AndCreatedFolders0700WhateverTheUmask)
{
    const Umask umask(022);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A folder the reader chose, open to others: it keeps its mode.
    const QString chosen = folder.filePath(QStringLiteral("chosen"));
    ASSERT_TRUE(QDir().mkdir(chosen));
    ASSERT_EQ(::chmod(QFile::encodeName(chosen).constData(), 0755), 0);

    const QString record = chosen + QStringLiteral("/Studies.json");
    ASSERT_FALSE(writeWholeFileAtomically(record, "{}"));
    EXPECT_EQ(modeOf(record), 0600u);
    // A file that was readable by others is 0600 once rewritten.
    ASSERT_EQ(::chmod(QFile::encodeName(record).constData(), 0644), 0);
    ASSERT_FALSE(writeWholeFileAtomically(record, "{\"a\":1}"));
    EXPECT_EQ(modeOf(record), 0600u);
    EXPECT_EQ(readWholeFile(record).bytes, QByteArray("{\"a\":1}"));
    // Nothing but the file stays beside it.
    EXPECT_EQ(QDir(chosen).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Studies.json")});

    const QString nested = chosen + QStringLiteral("/Annotations/a/b");
    ASSERT_TRUE(makePrivateFolders(nested));
    EXPECT_EQ(modeOf(chosen + QStringLiteral("/Annotations")), 0700u);
    EXPECT_EQ(modeOf(nested), 0700u);
    EXPECT_EQ(modeOf(chosen), 0755u);

    // The settings folder and file.
    UserDefaults defaults(chosen + QStringLiteral("/Config/Cardenor/UserDefaults.plist"));
    ASSERT_TRUE(defaults.set(QStringLiteral("key"), PlistValue(QStringLiteral("value"))));
    EXPECT_EQ(modeOf(chosen + QStringLiteral("/Config")), 0700u);
    EXPECT_EQ(modeOf(chosen + QStringLiteral("/Config/Cardenor")), 0700u);
    EXPECT_EQ(modeOf(defaults.filePath()), 0600u);

    // A file written a piece at a time, over a file open to others.
    const QString streamed = chosen + QStringLiteral("/streamed.json");
    ASSERT_FALSE(writeWholeFileAtomically(streamed, "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(streamed).constData(), 0644), 0);
    ASSERT_FALSE(writeWholeFileAtomically(streamed, [](const std::function<bool(QByteArrayView)>& put) {
        put("ne");
        put("w");
    }));
    EXPECT_EQ(modeOf(streamed), 0600u);
}

TEST(PrivateFiles, TemporariesOfEndedProcessesGoAndThoseOfRunningOnesStay)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString root = folder.path();
    const std::string mark = thisComputerMark();
    // Another computer's mark: a live writer there has a process id unknown here.
    const std::string other = mark == "00000000" ? "11111111" : "00000000";
    const std::string dead = std::to_string(deadProcess()) + "-" + mark;
    const std::string alive = std::to_string(::getpid()) + "-" + mark;
    const std::string remote = std::to_string(deadProcess()) + "-" + other;
    const std::string unmarked = std::to_string(deadProcess());
    const long long hours = unownedAgeHours * 3600LL;
    const QString digest(64, u'a');

    struct Case {
        QString name;
        long long age;
        bool removed;
    };
    const std::vector<Case> cases{
        {u'.' + digest + QStringLiteral(".dcm.tmp") + QString::fromStdString(dead) + QStringLiteral(".Ab12Cd"), 0, true},
        {QStringLiteral(".Workspace.plist.tmp") + QString::fromStdString(dead) + QStringLiteral(".Ab12Cd"), 0, true},
        {u'.' + digest + QStringLiteral(".dcm.tmp") + QString::fromStdString(alive) + QStringLiteral(".Ab12Cd"), hours * 2, false},
        {QStringLiteral(".Studies.json.tmp") + QString::fromStdString(remote) + QStringLiteral(".Ab12Cd"), hours * 2, false},
        // A name without its computer is not one of ours, whatever its age.
        {QStringLiteral(".Studies.json.tmp") + QString::fromStdString(unmarked) + QStringLiteral(".Ab12Cd"), hours + 60, false},
        // QSaveFile's own names carry no owner: only when old.
        {QStringLiteral("Workspace.plist.x1Y2z3"), hours + 60, true},
        {QStringLiteral("AB12.mark.x1Y2z3"), 60, false},
        // Not temporaries at all.
        {QStringLiteral("Studies.json"), hours * 2, false},
        {QStringLiteral("Studies.json.unreadable-20240101T000000Z"), hours * 2, false},
        {u'.' + digest + QStringLiteral(".dcm"), hours * 2, false},
    };
    for (const Case& c : cases) touch(root + QStringLiteral("/DICOM/s/ab/") + c.name, c.age);
    // Deeper than the sweep looks: stays.
    const QString deep = root + QStringLiteral("/DICOM/s/ab/c/.x.tmp") + QString::fromStdString(dead) + QStringLiteral(".Ab12Cd");
    touch(deep);

    const LeftoverSweep sweep = removeLeftoverTemporaries(root + QStringLiteral("/DICOM"), 2);
    int removed = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(QFileInfo::exists(root + QStringLiteral("/DICOM/s/ab/") + c.name), !c.removed) << c.name.toStdString();
        removed += c.removed;
    }
    EXPECT_EQ(sweep.removed, removed);
    EXPECT_EQ(sweep.kept, 0);
    EXPECT_TRUE(QFileInfo::exists(deep));
    EXPECT_EQ(temporaryFileTemplate("/db/Studies.json"), "/db/.Studies.json.tmp" + std::to_string(::getpid()) + "-" +
                                                             mark + ".XXXXXX");

    // What cannot be removed is counted and logged (not as the superuser,
    // who may remove anything).
    if (::geteuid() != 0) {
        const QString locked = root + QStringLiteral("/locked");
        touch(locked + QStringLiteral("/.a.tmp") + QString::fromStdString(dead) + QStringLiteral(".Ab12Cd"));
        ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0500), 0);
        test::CapturedLog log;
        EXPECT_EQ(removeLeftoverTemporaries(locked, 0).kept, 1);
        ::chmod(QFile::encodeName(locked).constData(), 0700);
        const auto warnings = log.warnings(QStringLiteral("cardenor.platform.leftovers"));
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("1 leftover temporary files could not be removed")));
    }
}

// Export staging folders name their process and computer: making one
// removes what ended processes of this computer left in the folder, with
// everything in it, and nothing else; so does the start's sweep.
TEST(PrivateFiles, StagingFoldersOfEndedProcessesGo)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString root = folder.path();
    const QString mark = QString::fromStdString(thisComputerMark());
    const QString other = mark == QStringLiteral("00000000") ? QStringLiteral("11111111") : QStringLiteral("00000000");
    const QString dead = QString::number(deadProcess());
    const QString killed = root + QStringLiteral("/.nerith-1A2B.tmp%1-%2.Ab12Cd").arg(dead, mark);
    const QString remote = root + QStringLiteral("/.vrt-3C4D.tmp%1-%2.Ab12Cd").arg(dead, other);
    const QString running = root + QStringLiteral("/.nm-5E6F.tmp%1-%2.Ab12Cd").arg(::getpid()).arg(mark);
    // The reader's own files, even with QSaveFile-like names, stay.
    const QString mine = root + QStringLiteral("/notes.json.x1Y2z3");
    touch(killed + QStringLiteral("/IM00001.jpg"));
    touch(remote + QStringLiteral("/IM00001.jpg"));
    touch(running + QStringLiteral("/cine.mp4"));
    touch(mine, (unownedAgeHours + 1) * 3600LL);

    const Umask umask(0);
    const QString staging = makeStagingFolder(root, QStringLiteral("nerith-7A8B"));
    ASSERT_FALSE(staging.isEmpty());
    EXPECT_TRUE(QFileInfo(staging).fileName().startsWith(
        QStringLiteral(".nerith-7A8B.tmp%1-%2.").arg(::getpid()).arg(mark)));
    EXPECT_EQ(modeOf(staging), 0700u);
    EXPECT_FALSE(QFileInfo::exists(killed));
    for (const QString& kept : {remote, running, mine}) EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();

    // The start's sweep of a database folder takes them too.
    touch(killed + QStringLiteral("/IM00001.dcm"));
    EXPECT_EQ(removeLeftoverTemporaries(root, 0).removed, 2);  // the folder and the old "notes.json.x1Y2z3"
    EXPECT_FALSE(QFileInfo::exists(killed));
    EXPECT_TRUE(QFileInfo::exists(remote));
    EXPECT_TRUE(QFileInfo::exists(staging));

    // A missing parent is not made.
    errno = 0;
    EXPECT_TRUE(makeStagingFolder(root + QStringLiteral("/missing"), QStringLiteral("vrt-1")).isEmpty());
    EXPECT_EQ(errno, ENOENT);
}

TEST(PrivateFiles, WorkFoldersOfEndedProcessesGo)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString parent = folder.path();
    const QString dead = parent + QStringLiteral("/cardenor-%1-Ab12Cd").arg(deadProcess());
    const QString alive = parent + QStringLiteral("/cardenor-%1-Ab12Cd").arg(::getpid());
    const QString uuid = QStringLiteral("/0F8FAD5B-D9CB-469F-A165-70867728950E");
    touch(dead + uuid + QStringLiteral("/IM1"));
    touch(alive + uuid + QStringLiteral("/IM1"));
    // A folder not named by its process stays, whatever it holds or its age.
    const QString foreign = parent + QStringLiteral("/work-Qr34St");
    touch(foreign + uuid + QStringLiteral("/IM1"));
    const std::time_t when = std::time(nullptr) - (unownedAgeHours + 1) * 3600LL;
    const utimbuf times{when, when};
    ::utime(QFile::encodeName(foreign).constData(), &times);

    EXPECT_EQ(removeLeftoverWorkFolders(parent), 0);
    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_TRUE(QFileInfo::exists(alive + uuid + QStringLiteral("/IM1")));
    EXPECT_TRUE(QFileInfo::exists(foreign + uuid + QStringLiteral("/IM1")));

    // This process's own private folder carries its id, so it is never taken.
    EXPECT_TRUE(QFileInfo(privateTemporaryFolder()).fileName().startsWith(QStringLiteral("cardenor-%1-").arg(::getpid())));
}

// A process killed a moment ago may not be reaped yet: a zombie writes
// nothing any more, so what it left goes like an ended process's, and the
// start also sweeps the folders it made staging folders in.
TEST(PrivateFiles, AZombiesWorkFolderAndStagingFoldersGo)
{
    const pid_t zombie = ::fork();
    if (zombie == 0) ::_exit(0);
    siginfo_t info {};
    // Waits for its end without reaping it.
    ASSERT_EQ(::waitid(P_PID, id_t(zombie), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(processIsRunning(zombie));
    EXPECT_TRUE(processIsRunning(::getpid()));

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString parent = folder.filePath(QStringLiteral("run"));
    const QString destination = folder.filePath(QStringLiteral("export"));
    const QString mark = QString::fromStdString(thisComputerMark());
    const QString work = parent + QStringLiteral("/cardenor-%1-Ab12Cd").arg(zombie);
    const QString staging = destination + QStringLiteral("/.nerith-1A2B.tmp%1-%2.Ab12Cd").arg(zombie).arg(mark);
    const QString mine = destination + QStringLiteral("/notes.txt");
    touch(work + QStringLiteral("/0F8FAD5B-D9CB-469F-A165-70867728950E/IM1"));
    touch(staging + QStringLiteral("/Study 1/Image 1.dcm"));
    touch(mine);
    // As noteStagingPlace writes it in the process's private folder.
    QFile places(work + QStringLiteral("/staging-places"));
    ASSERT_TRUE(places.open(QIODevice::WriteOnly));
    places.write(QFile::encodeName(folder.filePath(QStringLiteral("gone"))) + '\0');
    places.write(QFile::encodeName(destination) + '\0');
    places.close();

    EXPECT_EQ(removeLeftoverWorkFolders(parent), 0);
    EXPECT_FALSE(QFileInfo::exists(work));
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_TRUE(QFileInfo::exists(mine));
    ::waitpid(zombie, nullptr, 0);
}

TEST(PrivateFiles, AStagingFoldersPlaceIsNotedOnce)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (int i = 0; i < 2; ++i) ASSERT_FALSE(makeStagingFolder(folder.path(), QStringLiteral("nerith-1")).isEmpty());
    // In the profile's data folder, which a logout keeps.
    QFile places(stagingPlacesFolder() +
                 QStringLiteral("/%1-%2").arg(::getpid()).arg(QString::fromStdString(thisComputerMark())));
    ASSERT_TRUE(places.open(QIODevice::ReadOnly));
    EXPECT_EQ(places.readAll().count(QFile::encodeName(folder.path()) + '\0'), 1);
    EXPECT_EQ(modeOf(places.fileName()), 0600u);
    EXPECT_EQ(modeOf(stagingPlacesFolder()), 0700u);
}

// What an ended process of this computer recorded in the profile is swept
// with no runtime folder at all; a running process's places and another
// computer's records stay.
TEST(PrivateFiles, RecordedStagingPlacesOfEndedProcessesAreSwept)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString mark = QString::fromStdString(thisComputerMark());
    const QString records = stagingPlacesFolder();
    ASSERT_TRUE(QDir().mkpath(records));
    const auto record = [&](const QString& name, const QStringList& places) {
        QFile file(records + u'/' + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        for (const QString& place : places) file.write(QFile::encodeName(place) + '\0');
        return file.fileName();
    };
    const long long dead = deadProcess();
    const QString destination = folder.filePath(QStringLiteral("export"));
    const QString other = folder.filePath(QStringLiteral("other"));
    const QString killed = destination + QStringLiteral("/.nerith-1A2B.tmp%1-%2.Ab12Cd").arg(dead).arg(mark);
    // The partial archive of a killed ZIP export beside it.
    const QString archive = destination + QStringLiteral("/.nerith-1A2B.zip.tmp%1-%2.Xy34Zw").arg(dead).arg(mark);
    const QString mine = destination + QStringLiteral("/notes.txt");
    const QString elsewhere = other + QStringLiteral("/.nerith-1A2B.tmp%1-0badf00d.Ab12Cd").arg(dead);
    touch(killed + QStringLiteral("/Study 1/Image 1.dcm"));
    touch(archive);
    touch(mine);
    touch(elsewhere + QStringLiteral("/Study 1/Image 1.dcm"));
    const QString endedRecord =
        record(QStringLiteral("%1-%2").arg(dead).arg(mark), {folder.filePath(QStringLiteral("gone")), destination});
    const QString remoteRecord = record(QStringLiteral("%1-0badf00d").arg(dead), {other});

    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    EXPECT_EQ(removeLeftoverWorkFolders(runtime.path()), 0);
    EXPECT_FALSE(QFileInfo::exists(killed));
    EXPECT_FALSE(QFileInfo::exists(archive));
    EXPECT_TRUE(QFileInfo::exists(mine));
    EXPECT_FALSE(QFileInfo::exists(endedRecord));
    // Another computer's process may still run: its record and its places stay.
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
    EXPECT_TRUE(QFileInfo::exists(remoteRecord));

    // This process's record stays while it runs.
    noteStagingPlace(destination);
    const QString ownRecord = records + QStringLiteral("/%1-%2").arg(::getpid()).arg(mark);
    const QString running = destination + QStringLiteral("/.nerith-5E6F.tmp%1-%2.Ab12Cd").arg(::getpid()).arg(mark);
    touch(running + QStringLiteral("/IM1"));
    EXPECT_EQ(removeLeftoverWorkFolders(runtime.path()), 0);
    EXPECT_TRUE(QFileInfo::exists(running));
    EXPECT_TRUE(QFileInfo::exists(ownRecord));
}

}  // namespace
}  // namespace cardenor
