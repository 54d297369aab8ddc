/*
 * Runs typed names through plainFileName and compares each with the expected result, then creates
 * a real file under that name to show that the file system accepts it as a single entry.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/FileNames.h"
#include "platform/WholeFile.h"

namespace cardenor {
namespace {

TEST(FileNames, APlainFileNameHoldsNoSeparatorAndFitsTheSystem)
{
    const QString e = QString::fromUtf8("e\u0301");  // one character of two code points
    // The length limit counts UTF-8 bytes and keeps the extension: 196 + 4 = 200. With the
    // accented letter, 196 bytes hold 65 whole characters (195 bytes); cutting at the byte would
    // separate a letter from its accent.
    const struct {
        QString typed, plain;
    } names[] = {
        {"Fused PET/CT.png", "Fused PET-CT.png"},
        {"a\\b:c.dcm", "a-b-c.dcm"},
        {QString("tab\there") + QChar(0) + ".png", "tab-here-.png"},
        {QString::fromUtf8("zero\u200Bwidth.png"), "zero-width.png"},
        {"  NM View 3.png  ", "  NM View 3.png  "},
        {"", "Untitled"},
        {".", "Untitled"},
        {"..", "Untitled"},
        {"/", "-"},
        {QString(300, 'n') + ".png", QString(196, 'n') + ".png"},
        {e.repeated(100) + ".png", e.repeated(65) + ".png"},  // 3 bytes each: 65 × 3 + 4 ≤ 200
        {QString(300, 'n'), QString(200, 'n')},
    };
    const QTemporaryDir folder;
    for (const auto& n : names) {
        const QString plain = plainFileName(n.typed);
        EXPECT_EQ(plain, n.plain) << n.typed.toStdString();
        EXPECT_LE(plain.toUtf8().size(), 200) << n.typed.toStdString();
        // The name makes one file directly in the folder.
        const QString path = QDir(folder.path()).filePath(plain);
        EXPECT_EQ(writeWholeFileAtomically(path, QByteArray("x")), std::nullopt) << n.typed.toStdString();
        // Hidden files are listed too, so a name starting with a dot would not be missed. The file
        // is removed afterwards because the next listing must again hold exactly one name.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{plain}) << n.typed.toStdString();
        QFile::remove(path);
    }
}

}  // namespace
}  // namespace cardenor
