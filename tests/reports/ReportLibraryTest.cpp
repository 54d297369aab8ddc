// The template library, the Pages check, attaching reports and recording
// them in the catalogue.
#include <gtest/gtest.h>

#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "ReportTesting.h"
#include "database/StudyDatabase.h"
#include "database/StudyRecord.h"
#include "database/StudyReport.h"
#include "reports/StudyWordTemplate.h"

using namespace cardenor;
using namespace cardenor::test;

namespace {

class ReportLibraryTest : public ::testing::Test {
protected:
    // Not made by the fixture, so the first import has to create it along with the library.
    QString home() const { return dir.filePath("home"); }
    QString library() const { return StudyWordTemplate::templatesFolder(home()); }
    // File names in the order the library gives them, so that comparing with a list checks the
    // sorting as well as the content.
    QStringList listed() const
    {
        QStringList names;
        for (const QString& path : StudyWordTemplate::templates(home())) names << QFileInfo(path).fileName();
        return names;
    }
    // Writes to the same path when a name is repeated, so importing a name twice means importing
    // the same source file twice.
    QString docx(const QString& name)
    {
        const QString path = dir.filePath("in/" + name);
        QDir().mkpath(dir.filePath("in"));
        writeTemplate(path, documentXml(paragraph("{{PatientName}}")));
        return path;
    }
    // The bytes need not match the extension, which lets a test offer a file that only claims to
    // be Word or Pages. The parent folder is made by writeBytes.
    QString file(const QString& name, const QByteArray& bytes = "x")
    {
        const QString path = dir.filePath("in/" + name);
        writeBytes(path, bytes);
        return path;
    }
    // A Pages document in its folder form: the name becomes a folder holding the one given entry,
    // and that entry decides whether the check accepts it.
    QString pagesPackage(const QString& name, const QString& entry)
    {
        const QString path = dir.filePath("in/" + name);
        writeBytes(path + "/" + entry, "<x/>");
        return path;
    }
    QTemporaryDir dir;
};

// Gives -1 when the path cannot be read, so a missing folder never equals an expected mode.
int modeOf(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
}

}  // namespace

TEST_F(ReportLibraryTest, ImportNamesAndListing)
{
    EXPECT_TRUE(listed().isEmpty());
    // Asking for the list must not create the library; the first import does that.
    EXPECT_FALSE(QFileInfo::exists(library()));

    // The extension is stored in lower case, so this becomes Letter.docx and the two imports after
    // it have to take the numbers 2 and 3.
    StudyWordTemplate::importTemplate(docx("Letter.DOCX"), home());
    EXPECT_EQ(modeOf(library()), 0700);
    StudyWordTemplate::importTemplate(docx("Letter.docx"), home());
    StudyWordTemplate::importTemplate(docx("Letter.docx"), home());
    // Only the last dot starts the extension: the number goes after v2, giving Report.v2 (2).docx.
    StudyWordTemplate::importTemplate(docx("Report.v2.docx"), home());
    StudyWordTemplate::importTemplate(docx("Report.v2.docx"), home());
    EXPECT_EQ(listed(), (QStringList{"Letter (2).docx", "Letter (3).docx", "Letter.docx", "Report.v2 (2).docx",
                                     "Report.v2.docx"}));
    // The numbered name must hold the whole source file.
    EXPECT_EQ(fileBytes(library() + "/Letter (3).docx"), fileBytes(dir.filePath("in/Letter.docx")));

    // A folder blocks the name and counts as a template; hidden and other files do not.
    QDir().mkpath(library() + "/Memo.docx");
    writeBytes(library() + "/.hidden.docx", "x");
    writeBytes(library() + "/notes.txt", "x");
    // The name Memo.docx is taken by the folder, so the import moves on to number 2 instead of
    // failing or writing into the folder.
    StudyWordTemplate::importTemplate(docx("Memo.docx"), home());
    EXPECT_TRUE(listed().contains("Memo.docx"));
    EXPECT_TRUE(listed().contains("Memo (2).docx"));
    EXPECT_FALSE(listed().contains(".hidden.docx"));
    EXPECT_FALSE(listed().contains("notes.txt"));
}

TEST_F(ReportLibraryTest, NaturalOrder)
{
    // Numbers compare by value and letters without regard to case. Plain character order would
    // give Report 10, Report 2, alpha instead. The files hold a single byte, so listing goes by
    // name and not by content.
    for (const char* name : {"Report 10.docx", "Report 2.docx", "alpha.pages"}) writeBytes(library() + "/" + name, "x");
    EXPECT_EQ(listed(), (QStringList{"alpha.pages", "Report 2.docx", "Report 10.docx"}));
}

TEST_F(ReportLibraryTest, RefusedImportsCopyNothing)
{
    const QString doctype = dir.filePath("in/Typed.docx");
    QDir().mkpath(dir.filePath("in"));
    // The document is otherwise well formed and has the Word namespace, which leaves the document
    // type declaration as the reason for the refusal.
    writeTemplate(doctype, "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"b\">]><w:document "
                               + wordNamespaceDeclaration + "/>");
    EXPECT_EQ(thrown([&] { StudyWordTemplate::importTemplate(doctype, home()); }),
              "Word template parts must use standard Office XML.");
    // Refused by its extension, with a sentence of its own; the next two have an accepted
    // extension but are not ZIP archives.
    EXPECT_EQ(thrown([&] { StudyWordTemplate::importTemplate(file("x.txt"), home()); }),
              "Choose a Word or Pages report template.");
    EXPECT_EQ(thrown([&] { StudyWordTemplate::importTemplate(file("Bad.docx", "no zip"), home()); }),
              "Could not read or update this Word template.");
    EXPECT_EQ(thrown([&] { StudyWordTemplate::importTemplate(file("Bad.pages", "no zip"), home()); }),
              "Could not read or update this Word template.");
    // One check for all four refusals: none may leave a file in the library.
    EXPECT_TRUE(listed().isEmpty());
}

TEST_F(ReportLibraryTest, PagesDocuments)
{
    // The older folder form, recognised by index.xml at its top. A folder without it, such as the
    // one below holding only Data/x, is refused.
    const QString old = pagesPackage("Old.pages", "index.xml");
    EXPECT_NO_THROW(StudyWordTemplate::checkPagesDocument(old));
    EXPECT_EQ(thrown([&] { StudyWordTemplate::checkPagesDocument(pagesPackage("Empty.pages", "Data/x")); }),
              "This package does not look like a Pages document.");
    const QString link = dir.filePath("in/Link.pages");
    // The link leads to a document that has just been accepted, so it is refused for being a link.
    ASSERT_TRUE(QFile::link(old, link));
    EXPECT_EQ(thrown([&] { StudyWordTemplate::checkPagesDocument(link); }), "Choose the Pages document itself.");

    const QString good = dir.filePath("in/Good.pages"), lower = dir.filePath("in/Lower.pages");
    writeZip(QFile::encodeName(good).toStdString(), {{"Index/Document.iwa", "x"}, {"Metadata/x", "y"}});
    // Entry names are compared with their case, so the same path in lower case does not count as a
    // Pages document.
    writeZip(QFile::encodeName(lower).toStdString(), {{"index/document.iwa", "x"}});
    EXPECT_NO_THROW(StudyWordTemplate::checkPagesDocument(good));
    EXPECT_EQ(thrown([&] { StudyWordTemplate::checkPagesDocument(lower); }),
              "This file does not look like a Pages document.");
    EXPECT_EQ(thrown([&] { StudyWordTemplate::checkPagesDocument(file("Report.pages", "no zip")); }),
              "Could not read or update this Word template.");
    const QString fifo = dir.filePath("in/Pipe.pages");
    // Opening a pipe that has no writer would block, so the check has to look at the kind of file
    // before it opens it; otherwise this test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(thrown([&] { StudyWordTemplate::checkPagesDocument(fifo); }), "This Pages document is unavailable.");

    // A package template is copied whole.
    StudyWordTemplate::importTemplate(old, home());
    // The template stays a folder in the library, with its files inside.
    EXPECT_TRUE(QFileInfo(library() + "/Old.pages/index.xml").isFile());
}

TEST_F(ReportLibraryTest, AttachingReports)
{
    const QString db = dir.filePath("db");
    // The name is kept as it is, upper-case extension included, and the content is not looked at:
    // these three letters are no PDF document.
    const StudyReport scan = StudyReport::attach(file("Scan.PDF", "pdf"), db);
    EXPECT_EQ(scan.filename, "Scan.PDF");
    EXPECT_EQ(fileBytes(scan.fileURL(db)), "pdf");
    EXPECT_EQ(modeOf(QFileInfo(scan.fileURL(db)).absolutePath()), 0700);
    EXPECT_EQ(modeOf(db + "/Reports"), 0700);
    // The same file attached again gets a new id and folder, so neither report can replace the
    // other.
    const StudyReport again = StudyReport::attach(file("Scan.PDF", "pdf"), db);
    EXPECT_NE(again.id, scan.id);
    EXPECT_EQ(QDir(db + "/Reports").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);

    // A database folder not used before, so that the check below can tell whether a refused report
    // created anything there.
    EXPECT_EQ(thrown([&] { StudyReport::attach(file("notes.txt"), dir.filePath("db2")); }),
              "Choose a Word, PDF, or Pages report.");
    EXPECT_EQ(thrown([&] { StudyReport::attach(file("Fake.pages", "no zip"), dir.filePath("db2")); }),
              "Could not read or update this Word template.");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("db2/Reports")));

    // For a report in folder form, fileURL gives the folder itself.
    const StudyReport package = StudyReport::attach(pagesPackage("Old.pages", "index.xml"), db);
    EXPECT_TRUE(QFileInfo(package.fileURL(db) + "/index.xml").isFile());
}

TEST_F(ReportLibraryTest, RecordingReportsInTheCatalogue)
{
    const QString db = dir.filePath("db");
    StudyDatabase database(db + "/Studies.json");
    StudyRecord plain, two;
    // One study without reports and one with two, to cover both starting a list and adding to one.
    plain.id = "1.2.3";
    two.id = "1.2.4";
    const StudyReport first{"11111111-1111-1111-1111-111111111111", "a.pdf"};
    const StudyReport second{"22222222-2222-2222-2222-222222222222", "b.pdf"};
    two.reports = std::vector<StudyReport>{first, second};
    ASSERT_TRUE(database.save({plain, two}));

    const StudyReport added = StudyReport::attach(file("Scan.pdf"), db);
    // One report may be recorded under several studies. It goes at the end of the list and leaves
    // earlier entries in their order.
    database.attachReport(added, "1.2.3", db);
    database.attachReport(added, "1.2.4", db);
    EXPECT_EQ(database.records()[0].reports, std::vector<StudyReport>{added});
    EXPECT_EQ(database.records()[1].reports, (std::vector<StudyReport>{first, second, added}));
    // Read from the file by a second object, which shows that attachReport saved the change and
    // did not just keep it in memory.
    const StudyDatabase reread(db + "/Studies.json");
    // Has to stop the test on failure, as the next line indexes the second record.
    ASSERT_EQ(reread.records().size(), 2u);
    EXPECT_EQ(reread.records()[1].reports, database.records()[1].reports);

    // The folder given through a link is the same folder.
    const QString link = dir.filePath("link");
    ASSERT_TRUE(QFile::link(db, link));
    EXPECT_NO_THROW(database.attachReport(added, "1.2.3", link));
    // An unknown study and a folder that is not the catalogue's give the same sentence.
    EXPECT_EQ(thrown([&] { database.attachReport(added, "1.2.9", db); }),
              "The study is no longer in the active database.");
    EXPECT_EQ(thrown([&] { database.attachReport(added, "1.2.3", dir.filePath("nowhere")); }),
              "The study is no longer in the active database.");
}

TEST_F(ReportLibraryTest, RecordingFailuresChangeNothing)
{
    // The report was made for the first folder; the catalogue now in use
    // is that of another: it is not touched.
    const QString other = dir.filePath("other");
    StudyDatabase database(other + "/Studies.json");
    StudyRecord record;
    record.id = "1.2.3";
    ASSERT_TRUE(database.save({record}));
    // Made so that the folder is a real one and is refused for not being the catalogue's.
    QDir().mkpath(dir.filePath("db"));
    const QByteArray catalogue = fileBytes(other + "/Studies.json");
    const StudyReport report{"33333333-3333-3333-3333-333333333333", "c.pdf"};
    EXPECT_EQ(thrown([&] { database.attachReport(report, "1.2.3", dir.filePath("db")); }),
              "The study is no longer in the active database.");
    EXPECT_EQ(fileBytes(other + "/Studies.json"), catalogue);

    // A catalogue that cannot be written: records and file as they were.
    std::vector<StudyRecord> records = database.records();
    // JSON has no form for NaN, so saving this record fails. It is placed in memory through
    // setRecords, and the file keeps its earlier content.
    records.front().statusRGB = std::vector<double>{std::nan("")};
    database.setRecords(records);
    // Any sentence will do here; what matters is that a failure is reported.
    EXPECT_NE(thrown([&] { database.attachReport(report, "1.2.3", other); }), "no failure");
    // The report must be taken back out of the record in memory too, or the catalogue in use would
    // show a report that the file does not have.
    EXPECT_FALSE(database.records().front().reports);
    EXPECT_EQ(fileBytes(other + "/Studies.json"), catalogue);
}
