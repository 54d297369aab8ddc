#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

#include "platform/WholeFile.h"

namespace cardenor {
namespace {

// Lowers the process's file size limit while alive, so that a write beyond
// it fails part way (as on a full disk).
struct FileSizeLimit {
    rlimit previous{};
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &previous); }
};

TEST(WholeFile, AWriteThatFailsPartWayKeepsTheOldFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("record.plist"));
    ASSERT_FALSE(writeWholeFileAtomically(path, "old"));

    std::optional<QString> failure;
    {
        const FileSizeLimit limit(64);
        failure = writeWholeFileAtomically(path, QByteArray(1000, 'x'));
    }
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->isEmpty());  // the system's sentence for EFBIG
    const WholeFileRead read = readWholeFile(path);
    EXPECT_EQ(read.bytes, QByteArray("old"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("record.plist")});

    EXPECT_FALSE(writeWholeFileAtomically(path, QByteArray(1000, 'y')));
    EXPECT_EQ(readWholeFile(path).bytes, QByteArray(1000, 'y'));
}

}  // namespace
}  // namespace cardenor
