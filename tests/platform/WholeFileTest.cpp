/*
 * Tests writing whole files so that a reader finds either the complete new content or what was
 * there before. Failures are provoked for real, by a limit on file size, a producer that throws, a
 * plain file in place of a folder and a name already taken. After them the tests read the file
 * back and list the folder for leftovers. The writers return an empty optional on success and a
 * failure otherwise, so ASSERT_FALSE around a write means it worked.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/WholeFile.h"
#include "support/FileSizeLimit.h"

namespace cardenor {
namespace {

using test::FileSizeLimit;

TEST(WholeFile, AWriteThatFailsPartWayKeepsTheOldFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("record.plist"));
    ASSERT_FALSE(writeWholeFileAtomically(path, "old"));

    std::optional<QString> failure;
    {
        // The limit lasts until the end of the block. The write of 1000 bytes further down goes
        // through because it is gone by then.
        const FileSizeLimit limit(64);
        failure = writeWholeFileAtomically(path, QByteArray(1000, 'x'));
    }
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->isEmpty());  // the system's sentence for EFBIG
    const WholeFileRead read = readWholeFile(path);
    EXPECT_EQ(read.bytes, QByteArray("old"));
    // Hidden files are listed too, so that a temporary whose name starts with a dot would be
    // noticed.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("record.plist")});

    EXPECT_FALSE(writeWholeFileAtomically(path, QByteArray(1000, 'y')));
    EXPECT_EQ(readWholeFile(path).bytes, QByteArray(1000, 'y'));
}

// A file written a piece at a time is whole or not there: a refusal part
// way stops the pieces after it, and a producer that throws leaves the old
// file too; neither leaves a temporary.
TEST(WholeFile, AFileWrittenPieceByPieceIsWholeOrTheOldOne)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Studies.json"));
    const auto pieces = [](int count, int* refused = nullptr) {
        return [count, refused](const std::function<bool(QByteArrayView)>& put) {
            // The producer goes on after a refusal and counts each one, which shows that put keeps
            // refusing once it has failed.
            for (int k = 0; k < count; ++k)
                if (!put(QByteArray(100, char('a' + k % 26))) && refused) ++*refused;
        };
    };
    ASSERT_FALSE(writeWholeFileAtomically(path, pieces(3)));
    const QByteArray old = readWholeFile(path).bytes;
    EXPECT_EQ(old, QByteArray(100, 'a') + QByteArray(100, 'b') + QByteArray(100, 'c'));

    int refused = 0;
    std::optional<QString> failure;
    {
        const FileSizeLimit limit(250);
        failure = writeWholeFileAtomically(path, pieces(6, &refused));
    }
    EXPECT_EQ(failure, FileSizeLimit::reason());
    // At 100 bytes a piece, two fit into 250 and the third would reach 300; pieces three to six
    // make four refusals.
    EXPECT_EQ(refused, 4);  // the third piece, cut short, and every one after it

    EXPECT_THROW(writeWholeFileAtomically(path,
                                          [](const std::function<bool(QByteArrayView)>& put) {
                                              // Something is written before the throw, so there is
                                              // unfinished output to clean up.
                                              put("[{");
                                              throw std::runtime_error("not finite");
                                          }),
                 std::runtime_error);
    EXPECT_EQ(readWholeFile(path).bytes, old);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Studies.json")});
}

// A refused write says so with the system's reason; a new file is never
// put over another, nor left half written.
TEST(WholeFile, RefusedWritesSayWhy)
{
    QTemporaryDir folder;
    const QString blocker = folder.filePath(QStringLiteral("blocker"));
    ASSERT_FALSE(writeWholeFileAtomically(blocker, "a file where a folder should be"));
    const QString inside = blocker + QStringLiteral("/copy.dcm");
    try {
        writeWholeFileOrSayWhy(inside, "bytes");
        ADD_FAILURE() << "no failure";
    } catch (const std::exception& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()),
                  QStringLiteral("The file could not be written: \u201C%1\u201D (%2).").arg(inside, systemReason(ENOTDIR)));
    }

    const QString frame = folder.filePath(QStringLiteral("IM00001.png"));
    std::optional<NewFileFailure> failure;
    {
        const FileSizeLimit limit(64);
        failure = writeNewWholeFile(frame, QByteArray(1000, 'x'));
    }
    ASSERT_TRUE(failure);
    // Tells the two failures apart: here the file was made and then removed again, while with
    // EEXIST below it belonged to someone else and has to stay.
    EXPECT_TRUE(failure->created);
    EXPECT_EQ(failure->code, EFBIG);
    EXPECT_FALSE(QFileInfo::exists(frame));

    ASSERT_FALSE(writeNewWholeFile(frame, "png"));
    failure = writeNewWholeFile(frame, "other");
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->created);
    EXPECT_EQ(failure->code, EEXIST);
    EXPECT_EQ(readWholeFile(frame).bytes, QByteArray("png"));
    // Qt keeps permissions as hexadecimal digits, not octal ones: 0x0070 is the group and 0x0007
    // the others.
    EXPECT_EQ(QFileInfo(frame).permissions().toInt() & 0x0077, 0);  // 0600 whatever the umask

    // The reason goes in before the full stop, which moves behind the bracket.
    EXPECT_EQ(sentenceWithReason(QStringLiteral("Movie could not be finalized."), QStringLiteral("No space left on device")),
              QStringLiteral("Movie could not be finalized (No space left on device)."));
}

}  // namespace
}  // namespace cardenor
