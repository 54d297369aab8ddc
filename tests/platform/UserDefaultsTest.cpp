/*
 * Exercises the property list store that keeps user defaults, then the SHA-256 helpers and the
 * private folders. Persistence is tested across real processes: the parent test runs this same
 * binary with a filter, hands it the store's path in an environment variable, and compares what
 * either side wrote with what the other reads. The store tests use files in temporary folders of
 * their own, and those on damaged files check that the old bytes survive. The folder tests look at
 * the permission bits on disk and at the reason given when a folder cannot be made.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <cstring>

#include "platform/Folders.h"
#include "platform/Sha256.h"
#include "platform/UserDefaults.h"
#include "support/CapturedLog.h"
#include "support/ReadOnlyFolder.h"

namespace cardenor {
namespace {

// A dot, a slash, a space and letters outside ASCII in one key: it has to be stored whole, not
// split like a path.
const QString oddKey = QStringLiteral("CTWindowPreset.custom/1 · ü");
// The length is given because the first byte is zero; read as a C string the array would be empty.
const QByteArray someBytes("\x00\x10\x20\xff", 4);

// Runs this test binary again with one test selected, the store's file
// passed through the environment.
int runChild(const QString& test, const QString& file)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CARDENOR_DEFAULTS_FILE"), file);
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(CARDENOR_TEST_BINARY), {QStringLiteral("--gtest_filter=UserDefaultsChild.") + test});
    // A child that does not start or does not end within 60 seconds gives -1, which differs from
    // the 0 of a passing run, so the caller's comparison with 0 fails.
    if (!child.waitForFinished(60000)) return -1;
    return child.exitCode();
}

QString childFile() { return qEnvironmentVariable("CARDENOR_DEFAULTS_FILE"); }

TEST(UserDefaultsChild, Write)
{
    // In an ordinary run of the whole binary the variable is unset and the test skips itself; it
    // does its work when runChild has set the path.
    if (childFile().isEmpty()) GTEST_SKIP() << "run by UserDefaults.ValuesSurviveANewProcess";
    UserDefaults defaults(childFile());
    ASSERT_TRUE(defaults.set(oddKey, PlistValue(std::int64_t(-42))));
    ASSERT_TRUE(defaults.set(QStringLiteral("a.data/value"), PlistValue(someBytes)));
    ASSERT_TRUE(defaults.set(QStringLiteral("when"), PlistValue(Date{1000.5})));
}

TEST(UserDefaultsChild, Read)
{
    if (childFile().isEmpty()) GTEST_SKIP() << "run by UserDefaults.ValuesSurviveANewProcess";
    UserDefaults defaults(childFile());
    EXPECT_EQ(defaults.string(QStringLiteral("parent")), QStringLiteral("wrote this"));
    EXPECT_EQ(defaults.integer(oddKey), -42);
}

TEST(UserDefaults, ValuesSurviveANewProcess)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("config/Defaults.plist"));
    ASSERT_EQ(runChild(QStringLiteral("Write"), file), 0);

    // This store is opened after the child has ended, so the values below can only have come from
    // the file.
    UserDefaults defaults(file);
    EXPECT_EQ(defaults.object(oddKey), PlistValue(std::int64_t(-42)));
    EXPECT_EQ(defaults.data(QStringLiteral("a.data/value")), someBytes);
    EXPECT_EQ(defaults.date(QStringLiteral("when")), Date{1000.5});
    EXPECT_TRUE(defaults.lastError().isEmpty());

    ASSERT_TRUE(defaults.set(QStringLiteral("parent"), QStringLiteral("wrote this")));
    // The other direction: the child finds the parent's new value, and the child's own earlier one
    // is still there after the parent's write.
    EXPECT_EQ(runChild(QStringLiteral("Read"), file), 0);
}

TEST(UserDefaults, ListenersOfAKeyAreToldAfterTheValueIsStored)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("Defaults.plist")));
    std::optional<PlistValue> seen;
    int otherCalls = 0;
    // Declared after the variables the listeners capture, so it is destroyed before them.
    QObject context;
    // The listener reads the store instead of being handed a value. It sees 3.5 only if the store
    // is changed before listeners are called.
    defaults.observe(oddKey, &context, [&] { seen = defaults.object(oddKey); });
    defaults.observe(QStringLiteral("other"), &context, [&] { ++otherCalls; });

    defaults.set(oddKey, PlistValue(3.5));
    EXPECT_EQ(seen, PlistValue(3.5));
    defaults.remove(oddKey);
    // Removal calls the listener too: without that call, seen would still hold 3.5.
    EXPECT_EQ(seen, std::nullopt);
    EXPECT_EQ(otherCalls, 0);
}

TEST(UserDefaults, TypedReadsConvertLikeThePlatformDefaults)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("Defaults.plist")));
    defaults.set(QStringLiteral("b"), PlistValue(true));
    defaults.set(QStringLiteral("s"), QStringLiteral("YES"));
    defaults.set(QStringLiteral("n"), QStringLiteral("12.75"));
    defaults.set(QStringLiteral("r"), PlistValue(30.0));
    EXPECT_TRUE(defaults.boolean(QStringLiteral("b")));
    EXPECT_TRUE(defaults.boolean(QStringLiteral("s")));
    EXPECT_FALSE(defaults.boolean(QStringLiteral("missing")));
    // The same text gives 12 as an integer, its fraction cut off, and 12.75 as a real.
    EXPECT_EQ(defaults.integer(QStringLiteral("n")), 12);
    EXPECT_EQ(defaults.real(QStringLiteral("n")), 12.75);
    EXPECT_EQ(defaults.integer(QStringLiteral("b")), 1);
    // A whole real keeps its decimal when read as text: "30.0", not "30".
    EXPECT_EQ(defaults.string(QStringLiteral("r")), QStringLiteral("30.0"));
    // Text is not turned into bytes: a read as data finds nothing, although the key exists.
    EXPECT_EQ(defaults.data(QStringLiteral("s")), std::nullopt);
}

TEST(UserDefaults, AnUnreadableFileIsKeptAsideNotOverwritten)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Defaults.plist"));
    const QByteArray garbage("this is not a property list");
    {
        // The inner block closes the file, so the garbage is on disk before the store opens it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    // The capture has to start before the store is built, because the warning is logged while the
    // constructor loads the file.
    const test::CapturedLog log;
    UserDefaults defaults(file);
    EXPECT_FALSE(defaults.lastError().isEmpty());
    EXPECT_TRUE(defaults.keys().isEmpty());
    const QStringList aside = QDir(folder.path()).entryList({QStringLiteral("Defaults.plist.unreadable-*")});
    // Exactly one copy is expected; its name is the original one followed by ".unreadable-" and a
    // suffix.
    ASSERT_EQ(aside.size(), 1);
    // The shell shows it over its first window (loadFailure); the log keeps it.
    EXPECT_EQ(log.warnings(QStringLiteral("cardenor.platform.defaults")), std::vector<QString>{defaults.lastError()});
    EXPECT_EQ(defaults.loadFailure(), defaults.lastError());
    QFile copy(folder.filePath(aside.front()));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), garbage);
    const QString told = defaults.loadFailure();
    EXPECT_TRUE(defaults.set(QStringLiteral("k"), PlistValue(1)));
    EXPECT_EQ(defaults.loadFailure(), told);  // a later write leaves what the start says
}

TEST(UserDefaults, WhenTheUnreadableFileCannotBeKeptNothingIsWritten)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Defaults.plist"));
    const QByteArray garbage("garbage");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    // A folder of the copy's name makes the copy fail, also as root; the
    // timestamp is to the second, so occupy the next few seconds too.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Starting at 10:00:58 UTC, the five names end in 100058Z to 100102Z. Adding seconds to the
    // full date and time carries over minutes and days. The pattern has to match the names the
    // store gives its copies, or nothing would be blocked.
    for (int s = 0; s < 5; ++s)
        QDir().mkpath(file + QStringLiteral(".unreadable-") +
                      now.addSecs(s).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")));
    const test::CapturedLog log;
    UserDefaults defaults(file);
    EXPECT_EQ(log.warnings(QStringLiteral("cardenor.platform.defaults")).size(), 1u);
    // While the only copy of the old content is the file itself, set reports failure and leaves
    // that file alone.
    EXPECT_FALSE(defaults.set(QStringLiteral("k"), PlistValue(1)));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), garbage);
}

TEST(Sha256, HexOfBytesAndText)
{
    EXPECT_EQ(sha256Hex(QByteArray()), QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(sha256HexOfText(QStringLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    const char twoBlocks[] = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // sizeof counts the closing zero byte, hence the minus one: 56 bytes are hashed. SHA-256 adds
    // at least 9 bytes of padding and length, and 56 + 9 = 65 is more than one 64-byte block, so
    // this input takes the path through a second block.
    EXPECT_EQ(sha256Hex(twoBlocks, sizeof twoBlocks - 1),
              QStringLiteral("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"));
}

TEST(Folders, WorkFoldersArePrivate)
{
    EXPECT_TRUE(applicationDataFolder().endsWith(QStringLiteral("/Cardenor")));
    const QString root = privateTemporaryFolder();
    ASSERT_FALSE(root.isEmpty());
    // The test main clears XDG_RUNTIME_DIR, so the root lies in the user's cache.
    EXPECT_TRUE(root.startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                                QStringLiteral("/Cardenor/cardenor-%1-").arg(QCoreApplication::applicationPid())));
    const QString work = makePrivateWorkFolder();
    ASSERT_FALSE(work.isEmpty());
    EXPECT_EQ(QFileInfo(work).dir().path(), root);
    for (const QString& path : {root, work}) {
        struct stat info {};
        ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &info), 0);
        // The mask keeps the nine permission bits; 0700 leaves group and others without access.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << path.toStdString();
    }
    // A second call makes another folder instead of handing out the first again.
    EXPECT_NE(makePrivateWorkFolder(), work);
}

TEST(Folders, PrivateFoldersAreCreatedWithTheirParents)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("existing")));
    const QString nested = root.filePath(QStringLiteral("existing/a/b"));
    ASSERT_TRUE(makePrivateFolders(nested));
    ASSERT_TRUE(makePrivateFolders(nested));  // already there
    // The folder in between is checked as well, since a parent made on the way has to be as
    // private as the last one.
    for (const QString& path : {root.filePath(QStringLiteral("existing/a")), nested}) {
        struct stat info {};
        ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << path.toStdString();
    }
    struct stat existing {};
    ::stat(root.filePath(QStringLiteral("existing")).toLocal8Bit().constData(), &existing);
    // Relies on a umask that leaves group or others some rights, such as 022, with which mkdir
    // gives 0755. The call must not tighten a folder it did not make.
    EXPECT_NE(existing.st_mode & 0777, 0700u);  // kept as it was
    QFile file(root.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(makePrivateFolders(root.filePath(QStringLiteral("plain/sub"))));
}

// A folder that cannot be made says why, naming what is true of the
// deepest folder that exists: one that refuses new names, a file in the
// way, and a folder of the kernel's process information, which exists but
// holds no files (where the system says the path does not exist).
TEST(Folders, AFolderThatCannotBeMadeSaysWhy)
{
    QTemporaryDir root;
    const QString locked = root.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    QFile plain(root.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Each path is paired with the exact reason expected. The plain file appears twice: as a
    // parent in the way, and as the very path asked for.
    const struct {
        QString path, reason;
    } cases[] = {
        {locked + QStringLiteral("/a/b"), test::ReadOnlyFolder::reason()},
        {root.filePath(QStringLiteral("plain/a")), QString::fromLocal8Bit(std::strerror(ENOTDIR))},
        {root.filePath(QStringLiteral("plain")), QString::fromLocal8Bit(std::strerror(ENOTDIR))},
        {QStringLiteral("/proc/self/a/b"), QStringLiteral("the folder \u201C/proc/self\u201D cannot hold files")},
    };
    for (const auto& c : cases) {
        QString why;
        {
            // The inner block limits the guard to the one call being tested, and each case sets it
            // up anew.
            const test::ReadOnlyFolder readOnly(locked);
            EXPECT_FALSE(makePrivateFolders(c.path, &why)) << c.path.toStdString();
        }
        EXPECT_EQ(why, c.reason) << c.path.toStdString();
    }
    // The refused attempts left nothing behind, not even the first folder of "a/b".
    EXPECT_TRUE(QDir(locked).isEmpty());
}

}  // namespace
}  // namespace cardenor
