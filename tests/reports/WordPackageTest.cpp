// Word packages: the fillable parts, the checks, reading under the size
// limit and rewriting.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ReportTesting.h"
#include "reports/StudyWordTemplate.h"
#include "reports/WordPackage.h"

using namespace cardenor;
using namespace cardenor::test;

namespace {

// gtest builds a new fixture for each test, so names such as t.docx can recur: each test writes
// into its own temporary folder, which goes when the fixture does.
class WordPackageTest : public ::testing::Test {
protected:
    // Stores the entries in the given order. The name matters as much as the contents, since
    // wordParts also judges the extension.
    QString package(const QString& name, const std::vector<ZipEntry>& entries)
    {
        const QString path = dir.filePath(name);
        writeZip(QFile::encodeName(path).toStdString(), entries);
        return path;
    }
    QTemporaryDir dir;
};

// Stub contents are enough, because wordParts goes by member names here and accepts parts such as
// "x" that are no Word XML.
const ZipEntry types{"[Content_Types].xml", "<Types/>"};
const ZipEntry main{"word/document.xml", "<d/>"};

}  // namespace

TEST_F(WordPackageTest, FillablePartsInArchiveOrder)
{
    // The upper-case extension passes, but member names are matched with case, so Header1.xml is
    // left out. So are the header without a number, the glossary's document.xml and the folder.
    // footer2.xml stands before the main part to show that the result follows the archive and is
    // not sorted.
    const QString file = package("T.DOCX", {types,
                                            {"word/footer2.xml", "<f/>"},
                                            main,
                                            {"word/Header1.xml", "x"},
                                            {"word/header.xml", "x"},
                                            {"word/glossary/document.xml", "x"},
                                            {"word/header12.xml", "x"},
                                            {"word/footnotes.xml", "x"},
                                            {"word/media", "", ZipEntry::Kind::folder}});
    EXPECT_EQ(StudyWordTemplate::wordParts(file),
              (QStringList{"word/footer2.xml", "word/document.xml", "word/header12.xml", "word/footnotes.xml"}));
}

TEST_F(WordPackageTest, RefusedPackages)
{
    struct Case {
        QString name;
        std::vector<ZipEntry> entries;
        std::string sentence;
    };
    // The first two packages have complete contents, so the extension alone refuses them. In
    // b.docx a trailing carriage return makes the name a different one. c.docx has the main part
    // but no [Content_Types].xml, and still gets the sentence about the main document.
    const std::vector<Case> cases{
        {"a.doc", {types, main}, "Choose a .docx Word template."},
        {"a.docm", {types, main}, "Choose a .docx Word template."},
        {"b.docx", {types, {"word/document.xml\r", "<d/>"}}, "This file is missing the main Word document."},
        {"c.docx", {main}, "This file is missing the main Word document."},
        {"d.docx", {types, main, {"word/header1.xml", "1"}, {"word/header1.xml", "2"}},
         "The template contains duplicate Word parts."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thrown([&] { StudyWordTemplate::wordParts(package(c.name, c.entries)); }), c.sentence)
            << c.name.toStdString();
    // Repeats among the other members are not examined.
    EXPECT_NO_THROW(StudyWordTemplate::wordParts(package("e.docx", {types, main, {"x", "1"}, {"x", "2"}})));

    // Both paths end in .docx, so the failure comes from reading: a file that is no archive and a
    // file that does not exist share one sentence.
    const QString garbage = dir.filePath("f.docx");
    writeBytes(garbage, "no archive at all");
    EXPECT_EQ(thrown([&] { StudyWordTemplate::wordParts(garbage); }), "Could not read or update this Word template.");
    EXPECT_EQ(thrown([&] { StudyWordTemplate::wordParts(dir.filePath("missing.docx")); }),
              "Could not read or update this Word template.");
}

TEST_F(WordPackageTest, ReadingUnderTheSizeLimit)
{
    const QString file = package("t.docx", {types, {"word/document.xml", std::string(1000, 'a')},
                                            {"word/header1.xml", std::string(1001, 'b')}});
    // The limit is inclusive: 1000 bytes pass under a limit of 1000, and the 1001 bytes of the
    // header fail.
    EXPECT_EQ(StudyWordTemplate::readPart("word/document.xml", file, 1000), QByteArray(1000, 'a'));
    EXPECT_EQ(thrown([&] { StudyWordTemplate::readPart("word/header1.xml", file, 1000); }),
              "A Word template part exceeds the supported size.");
    EXPECT_EQ(thrown([&] { StudyWordTemplate::readPart("word/none.xml", file); }),
              "Could not read or update this Word template.");
    // A large part in more than one chunk.
    const std::string big(3 * 65536 + 7, 'z');
    // 196,615 bytes: three blocks of 65,536 and a short rest of 7, so a lost or padded last block
    // would show in the size.
    const QString large = package("l.docx", {types, {"word/document.xml", big}});
    EXPECT_EQ(StudyWordTemplate::readPart("word/document.xml", large).size(), qsizetype(big.size()));
}

TEST_F(WordPackageTest, RewriteKeepsOrderAndOtherMembers)
{
    const QString file = package("t.docx", {types, main, {"word/media/image1.png", pictureBytes},
                                            {"word/header1.xml", "<h/>"}});
    const QString out = dir.filePath("out.docx");
    // Only members named in the map get new bytes; the others are copied under their names and in
    // their places, which the checks below read back from the new file.
    WordPackage(file).rewrite(out, {{"word/document.xml", "<changed/>"}});
    const WordPackage rewritten(out);
    EXPECT_EQ(rewritten.memberNames(),
              (QStringList{"[Content_Types].xml", "word/document.xml", "word/media/image1.png", "word/header1.xml"}));
    EXPECT_EQ(rewritten.readMember("word/document.xml"), "<changed/>");
    EXPECT_EQ(rewritten.readMember("word/media/image1.png").toStdString(), pictureBytes);
    EXPECT_EQ(rewritten.readMember("word/header1.xml"), "<h/>");
}

TEST_F(WordPackageTest, RunnerSentences)
{
    EXPECT_EQ(StudyWordTemplate::run("/bin/sh", {"-c", "printf abc"}), "abc");
    EXPECT_EQ(StudyWordTemplate::run("/bin/true", {}), "");
    EXPECT_EQ(thrown([] { StudyWordTemplate::run("/bin/sh", {"-c", "exit 3"}); }),
              "Could not read or update this Word template.");
    // The output is one byte over the limit and the shell then sleeps, so the excess is met while
    // the process is still running. Its exit status would be 0, so only the size can cause this
    // failure.
    EXPECT_EQ(thrown([] { StudyWordTemplate::run("/bin/sh", {"-c", "head -c 1001 /dev/zero; sleep 5"}, {}, {}, 1000); }),
              "A Word template part exceeds the supported size.");
    EXPECT_EQ(StudyWordTemplate::run("/bin/sh", {"-c", "head -c 1000 /dev/zero"}, {}, {}, 1000).size(), 1000);
    // "no failure" is what thrown returns when nothing was thrown. A program that cannot be
    // started must fail, but its sentence is left open.
    EXPECT_NE(thrown([] { StudyWordTemplate::run("/nonexistent/tool", {}); }), "no failure");
}
