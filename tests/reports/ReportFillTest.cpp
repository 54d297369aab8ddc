// Writing reports from Word and Pages templates; the end-to-end cases run
// LibreOffice when it is installed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include "ReportTesting.h"
#include "core/Failure.h"
#include "database/StudyRecord.h"
#include "database/StudyReport.h"
#include "dicom/DICOMReader.h"
#include "reports/StudyWordTemplate.h"
#include "reports/WordPackage.h"
#include "support/FileSizeLimit.h"
#include "support/ReadOnlyFolder.h"
#include "support/StackTesting.h"

using namespace cardenor;
using namespace cardenor::test;

namespace {

// Copies a Word document in place of the conversion, or fails.
struct FakeConverter : PagesConverter {
    // Path of the Word document handed back as the conversion's result. Left empty, convert throws
    // instead; tests that fill Word templates leave it empty, so a call to the converter from one
    // of them would show up as a failure.
    QString word;
    void convert(const QString& workFolder) const override
    {
        if (word.isEmpty()) throw Failure(StudyWordTemplate::conversionFailed.toStdString());
        QFile::copy(word, workFolder + "/Template.docx");
    }
};

// Permission bits of a path, without the file type: a regular file whose st_mode is 0100600 gives
// 0600. A path that stat cannot reach gives -1, which matches no expected mode, so a missing file
// fails the comparison instead of passing by chance.
int modeOf(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
}

// One paragraph for each case of placeholder matching. The first name is split over two runs, the
// first of them bold, as word processors often store edited text; the second has spaces inside the
// braces. Dose and Comment have a value made of two units and a value with special characters. The
// last two must come through unfilled: a space within the name, and a name that is no template
// value.
const std::string acceptanceBody =
    "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>{{Pati</w:t></w:r><w:r><w:t>entName}}</w:t></w:r></w:p>"
    + paragraph("{{ PatientID }}") + paragraph("{{Dose}}") + paragraph("{{Comment}}")
    + paragraph("{{Patient Name}}") + paragraph("{{Unknown}}");

class ReportFillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A PT series of 370 MBq.
        const QString pet = dir.filePath("study/pet1.dcm");
        // The study folder has to be there before the slice is written into it. The record is then
        // built from the file as read back, not from the data set in memory, so it names an
        // instance that exists on disk.
        QDir().mkpath(dir.filePath("study"));
        petSlice(0, 70).write(QFile::encodeName(pet).toStdString());
        const Dataset dataset = DICOMReader(ByteBuffer::readFile(QFile::encodeName(pet).toStdString())).readDataset();
        record = StudyRecord(dataset, dir.filePath("study"), "1.2.3");
        record.addInstance(dataset, pet);
        // Set after the record is built, so these values replace whatever the slice carried and
        // the tests can compare with fixed text.
        record.patient = "Doe^Jane";
        record.patientID = "ID42";
        // The characters < and & must be escaped in XML, and the newline has to become a break
        // element, so this one value covers both conversions.
        record.comment = "a<b & c\nline2";
    }
    // Writes a whole Word package under templates/ and returns its path. The name is used as
    // given, extension case included, because tests compare the report's name with it.
    QString templateFile(const QString& name, const std::string& body = acceptanceBody)
    {
        const QString path = dir.filePath("templates/" + name);
        QDir().mkpath(dir.filePath("templates"));
        writeTemplate(path, documentXml(body));
        return path;
    }
    QString database() const { return dir.filePath("db"); }
    // One entry for each report, since a report gets a folder of its own below Reports. A Reports
    // folder that does not exist lists as empty too, so failure tests need not care whether it was
    // made.
    QStringList reportFolders() const
    {
        return QDir(database() + "/Reports").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Removed with its contents when the fixture is destroyed. The test framework builds a new
    // fixture for each test, so database, templates and reports are not shared between tests.
    QTemporaryDir dir;
    StudyRecord record;
    FakeConverter converter;
};

}  // namespace

TEST_F(ReportFillTest, WordReportInItsOwnFolder)
{
    // The upper-case extension must be recognised as Word and kept in the report's file name.
    const QString source = templateFile("REPORT.DOCX");
    const StudyReport report = StudyWordTemplate::writeReport(source, record, database(), converter, {});
    EXPECT_EQ(report.filename, "REPORT.DOCX");
    const QString file = report.fileURL(database());
    // Reports hold patient data: the file is readable and writable by its owner alone, and its
    // folder can be entered by nobody else.
    EXPECT_EQ(modeOf(file), 0600);
    EXPECT_EQ(modeOf(QFileInfo(file).absolutePath()), 0700);
    const WordPackage filled(file);
    // Filling rewrites the document's text but must keep the package's members, compared here as
    // lists, so a dropped, added or moved member fails.
    EXPECT_EQ(filled.memberNames(), WordPackage(source).memberNames());
    // The picture holds zero bytes, so a copy that treated members as C strings would come out cut
    // short.
    EXPECT_EQ(filled.readMember("word/media/image1.png").toStdString(), pictureBytes);
    const std::string xml = filled.readMember("word/document.xml").toStdString();
    // The value goes into the run where the placeholder starts and so takes its bold formatting.
    // The xml:space attribute is new: the template's split runs had none.
    EXPECT_NE(xml.find("<w:b/></w:rPr><w:t xml:space=\"preserve\">Doe^Jane</w:t>"), std::string::npos) << xml;
    // 370 MBq divided by 37 MBq per mCi is 10 mCi.
    EXPECT_NE(xml.find("370.00 MBq / 10.00 mCi"), std::string::npos) << xml;
    // The newline ends one text element and starts another after a break, all within the same run;
    // < and & arrive escaped.
    EXPECT_NE(xml.find("a&lt;b &amp; c</w:t><w:br/><w:t xml:space=\"preserve\">line2"), std::string::npos) << xml;
    EXPECT_NE(xml.find("{{Patient Name}}"), std::string::npos);
    EXPECT_TRUE(leftWorkFolders().isEmpty());

    // The same template and record again: the second report must get its own id and folder and
    // leave the first in place.
    const StudyReport second = StudyWordTemplate::writeReport(source, record, database(), converter, {});
    EXPECT_NE(second.id, report.id);
    EXPECT_EQ(reportFolders().size(), 2);
}

TEST_F(ReportFillTest, NothingToFillCopiesTheTemplate)
{
    // A placeholder of unknown name counts as nothing to fill, so the report has to equal the
    // template byte for byte rather than be a repacked archive with the same content.
    const QString source = templateFile("Plain.docx", paragraph("{{Unknown}} text"));
    const StudyReport report = StudyWordTemplate::writeReport(source, record, database(), converter, {});
    EXPECT_EQ(fileBytes(report.fileURL(database())), fileBytes(source));
    // The copy must end with the report's own mode, whatever the template's was.
    EXPECT_EQ(modeOf(report.fileURL(database())), 0600);

    // Only a footer to fill: the main part stays as it was.
    const QString footer = dir.filePath("templates/Footer.docx");
    writeTemplate(footer, documentXml(paragraph("plain")),
                  {{"word/footer1.xml", "<w:ftr " + wordNamespaceDeclaration + ">" + paragraph("{{PatientID}}") + "</w:ftr>"}});
    // The placeholder stands in a part other than the main one, so the fill has to look beyond
    // word/document.xml, while the main part is compared whole with the template's.
    const WordPackage filled(StudyWordTemplate::writeReport(footer, record, database(), converter, {}).fileURL(database()));
    EXPECT_EQ(filled.readMember("word/document.xml"), WordPackage(footer).readMember("word/document.xml"));
    EXPECT_NE(filled.readMember("word/footer1.xml").indexOf("ID42"), -1);
}

TEST_F(ReportFillTest, FailuresLeaveNothing)
{
    // The main part is harmless here and the document type declaration sits in a header, so the
    // refusal shows that the check reaches the other parts as well.
    const QString doctype = dir.filePath("templates/Typed.docx");
    QDir().mkpath(dir.filePath("templates"));
    writeTemplate(doctype, documentXml(paragraph("x")),
                  {{"word/header1.xml", "<!DOCTYPE h [<!ENTITY e \"x\">]><h>&e;</h>"}});
    EXPECT_EQ(thrown([&] { StudyWordTemplate::writeReport(doctype, record, database(), converter, {}); }),
              "Word template parts must use standard Office XML.");
    // The archive has the entry the Pages check looks for, so the template gets as far as the
    // converter, which throws because its word path is empty.
    const QString pages = dir.filePath("templates/Report.pages");
    writeZip(QFile::encodeName(pages).toStdString(), {{"Index/Document.iwa", "x"}});
    EXPECT_EQ(thrown([&] { StudyWordTemplate::writeReport(pages, record, database(), converter, {}); }),
              StudyWordTemplate::conversionFailed.toStdString());
    // Checked once after both failures: neither may leave a report folder, and the work folder
    // must go on the way out of an exception too.
    EXPECT_TRUE(reportFolders().isEmpty());
    EXPECT_TRUE(leftWorkFolders().isEmpty());
}

// Every writer of a report or a template whose folder cannot be made says
// why, and leaves nothing: under a folder that refuses new names, and with
// a file where the folder must be.
TEST_F(ReportFillTest, AReportFolderThatCannotBeMadeSaysWhy)
{
    const QString source = templateFile("Letter.docx");
    const QString scan = dir.filePath("in/Scan.pdf");
    writeBytes(scan, "%PDF");
    const QString home = dir.filePath("home");
    const QString reports = database() + "/Reports";
    const QString library = StudyWordTemplate::templatesFolder(home);
    // The three writers that make a folder, with the sentence each must give. The closures hold
    // references to the local paths and are run twice each in the loop below, once for each way of
    // failing.
    const struct {
        const char* writer;
        QString folder;  // the folder the writer makes its own in, or makes
        std::function<void()> write;
        QString sentence;
    } writers[] = {
        {"attach", reports, [&] { StudyReport::attach(scan, database()); }, "The report folder could not be created"},
        {"fill", reports, [&] { StudyWordTemplate::writeReport(source, record, database(), converter, {}); },
         "The report folder could not be created"},
        {"import", library, [&] { StudyWordTemplate::importTemplate(source, home); },
         "The report template folder could not be created"},
    };
    for (const auto& w : writers) {
        // Read-only: the folder that holds what the writer makes.
        const QString holder = w.folder == library ? home : reports;
        // The holder must exist before it can be made read-only.
        ASSERT_TRUE(QDir().mkpath(holder));
        {
            // Its scope ends before the holder is checked and removed, as removal needs a folder
            // that can be written again.
            const ReadOnlyFolder readOnly(holder);
            EXPECT_EQ(thrown(w.write), (w.sentence + " (" + ReadOnlyFolder::reason() + ").").toStdString()) << w.writer;
        }
        EXPECT_TRUE(QDir(holder).isEmpty()) << w.writer;
        // The whole holder goes, because a plain file is to take the place of the folder next. For
        // import the blocker lies inside home, and writeBytes makes the missing parents.
        ASSERT_TRUE(QDir(holder).removeRecursively());

        // A file in the folder's place.
        const QString blocker = w.folder == library ? library : reports;
        writeBytes(blocker, "x");
        // A path that runs through a plain file gives ENOTDIR, and the expected text comes from
        // strerror so that it follows the system's own wording.
        EXPECT_EQ(thrown(w.write), (w.sentence + " (" + QString::fromLocal8Bit(std::strerror(ENOTDIR)) + ").").toStdString())
            << w.writer;
        // Attach and fill share the Reports path: a file left behind by the first would make
        // mkpath fail at the start of the second round.
        ASSERT_TRUE(QFile::remove(blocker));
    }
    EXPECT_TRUE(leftWorkFolders().isEmpty());
}

TEST_F(ReportFillTest, PagesTemplateGivesAWordReport)
{
    // Stands for the converted document and must exist before writeReport runs, as the fake
    // converter copies it into the work folder.
    converter.word = templateFile("Converted.docx");
    const QString pages = dir.filePath("templates/Report.pages");
    writeZip(QFile::encodeName(pages).toStdString(), {{"Index/Document.iwa", "x"}});
    const StudyReport report = StudyWordTemplate::writeReport(pages, record, database(), converter, {});
    // The report is named after the Pages template with the Word extension, not after
    // Template.docx in the work folder or the converter's source.
    EXPECT_EQ(report.filename, "Report.docx");
    EXPECT_NE(WordPackage(report.fileURL(database())).readMember("word/document.xml").indexOf("Doe^Jane"), -1);
    EXPECT_TRUE(leftWorkFolders().isEmpty());
}

// Writes the members as the files of a package folder.
void writePackageFolder(const QString& folder, const std::vector<ZipEntry>& members)
{
    // Member names can hold folders, as in Metadata/Properties.plist, so the parent folder is made
    // for each file.
    for (const ZipEntry& member : members) {
        const QString path = folder + "/" + QString::fromStdString(member.name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // A failed ASSERT returns from this helper only; the calling test goes on and reports the
        // failure along with its own.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(member.contents.data(), qint64(member.contents.size()));
    }
}

// A Pages template kept as a package folder is converted from its one-file
// form: the converter reads a ZIP file of the folder's files.
TEST_F(ReportFillTest, APagesPackageFolderConvertsFromItsOneFileForm)
{
    // Notes what the converter was given while the work folder still exists, since that folder is
    // gone once fillPages returns. The fields are mutable because convert is const, and they are
    // checked afterwards.
    struct Inspecting : PagesConverter {
        QString word;
        mutable bool oneFile = false;
        mutable QStringList members;
        void convert(const QString& workFolder) const override
        {
            const QString single = workFolder + "/Template.pages";
            oneFile = QFileInfo(single).isFile();
            members = WordPackage(single).memberNames();
            QFile::copy(word, workFolder + "/Template.docx");
        }
    } inspecting;
    inspecting.word = templateFile("Converted.docx");
    const QString package = dir.filePath("templates/Folder.pages");
    writePackageFolder(package, {{"Index.zip", "x"}, {"Metadata/Properties.plist", "y"}});
    // The out folder is not made by the test, so fillPages has to create the destination's parent
    // itself.
    const QString destination = dir.filePath("out/Folder.docx");
    StudyWordTemplate::fillPages(package, {{"PatientName", "Doe^Jane"}}, destination, inspecting);
    EXPECT_TRUE(inspecting.oneFile);
    // The order in which the folder's files are packed is not part of the promise, so the names
    // are sorted before they are compared.
    inspecting.members.sort();
    EXPECT_EQ(inspecting.members, (QStringList{"Index.zip", "Metadata/Properties.plist"}));
    EXPECT_NE(WordPackage(destination).readMember("word/document.xml").indexOf("Doe^Jane"), -1);
    EXPECT_TRUE(leftWorkFolders().isEmpty());

    // LibreOffice itself, which reads a document by its content: a folder
    // holding the parts of a Word document converts.
    if (!LibreOfficePagesConverter::available()) GTEST_SKIP() << "LibreOffice is not installed";
    // Reached only with LibreOffice installed. The checks above have already run by then, so a
    // skip does not lose them.
    const QString wordFolder = dir.filePath("templates/Word.pages");
    writePackageFolder(wordFolder, {{"[Content_Types].xml", contentTypes},
                                    {"_rels/.rels", packageRelationships},
                                    {"word/document.xml", documentXml(paragraph("{{PatientName}}"))}});
    const QString converted = dir.filePath("out/Word.docx");
    StudyWordTemplate::fillPages(wordFolder, {{"PatientName", "Doe^Jane"}}, converted, LibreOfficePagesConverter());
    EXPECT_NE(WordPackage(converted).readMember("word/document.xml").indexOf("Doe^Jane"), -1);
    EXPECT_TRUE(leftWorkFolders().isEmpty());
}

// LibreOffice reads the filled report as the referring physician's word
// processor would.
TEST_F(ReportFillTest, LibreOfficeReadsTheReport)
{
    if (!LibreOfficePagesConverter::available()) GTEST_SKIP() << "LibreOffice is not installed";
    const QString source = templateFile("Report.docx");
    const StudyReport report = StudyWordTemplate::writeReport(source, record, database(), converter, {});
    const QString file = report.fileURL(database());
    // The report's id is also the name of its folder.
    EXPECT_EQ(QFileInfo(file).absolutePath(), database() + "/Reports/" + report.id);

    const QString out = dir.filePath("text");
    QProcess soffice;
    // The separate profile keeps this run apart from a LibreOffice the user may have open, and
    // from the user's settings.
    soffice.start(QStandardPaths::findExecutable("soffice"),
                  {"--headless", "--norestore", "-env:UserInstallation=" + QUrl::fromLocalFile(dir.filePath("profile")).toString(),
                   "--convert-to", "txt:Text (encoded):UTF8", "--outdir", out, file});
    // Up to three minutes. False also comes back when the program could not be started.
    ASSERT_TRUE(soffice.waitForFinished(180000));
    // LibreOffice names its output after the input: Report.docx becomes Report.txt in the out
    // folder.
    const QString text = QString::fromUtf8(fileBytes(out + "/Report.txt"));
    EXPECT_TRUE(text.contains("Doe^Jane")) << text.toStdString();
    EXPECT_TRUE(text.contains("ID42"));
    EXPECT_TRUE(text.contains("370.00 MBq / 10.00 mCi"));
    EXPECT_TRUE(text.contains("a<b & c\nline2"));
    EXPECT_TRUE(text.contains("{{Patient Name}}"));
    EXPECT_TRUE(text.contains("{{Unknown}}"));
    EXPECT_EQ(text.count("{{Pati"), 1);  // only in "{{Patient Name}}"
    const std::string xml = WordPackage(file).readMember("word/document.xml").toStdString();
    // The second run of the split placeholder stays in place with its text emptied; the value went
    // into the first.
    EXPECT_NE(xml.find("<w:r><w:t xml:space=\"preserve\"/></w:r>"), std::string::npos) << xml;
    EXPECT_TRUE(leftWorkFolders().isEmpty());
}

TEST_F(ReportFillTest, LibreOfficeConvertsPagesTemplates)
{
    if (!LibreOfficePagesConverter::available()) GTEST_SKIP() << "LibreOffice is not installed";
    // LibreOffice reads a document by its content: a Word document saved
    // under the Pages name converts.
    const QString work = dir.filePath("work");
    QDir().mkpath(work);
    writeTemplate(work + "/Template.pages", documentXml(paragraph("{{PatientName}}")));
    // The converter works by fixed names: it reads Template.pages in the folder it is given and
    // leaves Template.docx beside it.
    LibreOfficePagesConverter().convert(work);
    EXPECT_NE(WordPackage(work + "/Template.docx").readMember("word/document.xml").indexOf("{{PatientName}}"), -1);

    // A Pages document whose content LibreOffice cannot read. (Bytes of no
    // known kind at all it would read as plain text.)
    const QString garbage = dir.filePath("garbage");
    QDir().mkpath(garbage);
    // The archive is valid and has the entry name of a Pages document, so it is the conversion
    // that fails here.
    writeZip(QFile::encodeName(garbage + "/Template.pages").toStdString(), {{"Index/Document.iwa", std::string(64, '\x07')}});
    EXPECT_EQ(thrown([&] { LibreOfficePagesConverter().convert(garbage); }),
              StudyWordTemplate::conversionFailed.toStdString());
}

// A disk that takes only part of the report (here a file size limit) gives
// the reason, whether the report is filled in, a copy of its template or
// made from a Pages package, and leaves no report and no work folder.
TEST_F(ReportFillTest, AReportTheDiskTakesOnlyPartOfSaysWhy)
{
    const QString filled = templateFile("Letter.docx");
    const QString plain = templateFile("Plain.docx", paragraph("{{Unknown}} text"));
    // A Pages package folder is packed into one file before its conversion.
    const QString package = dir.filePath("templates/Folder.pages");
    // Far above the limit of 1024 bytes set below, so the packed file cannot fit.
    std::string noise(4000, '\0');
    // A fixed start gives the same bytes on each run. The state wraps at 32 bits and its top byte
    // is taken: the first step gives 1015568748, whose top byte is 60.
    std::uint32_t state = 1;
    for (char& c : noise) c = char((state = state * 1664525u + 1013904223u) >> 24);  // nothing to compress
    writePackageFolder(package, {{"Index.zip", noise}});
    const QString why = FileSizeLimit::reason();
    const struct {
        QString source, said;
    } cases[] = {{filled, "The report could not be written (" + why + ")."},
                 {plain, "The report could not be copied from its template (" + why + ")."},
                 {package, "The Pages template could not be copied: " + why}};
    for (const auto& c : cases) {
        std::string said;
        {
            // Holds only while the report is written. The templates were made before it, and the
            // checks and the test's own output come after it, so none of those is cut off.
            const FileSizeLimit limit(1024);
            said = thrown([&] { StudyWordTemplate::writeReport(c.source, record, database(), converter, {}); });
        }
        // The package must fail while it is being packed: had it reached the converter, whose word
        // path is empty, the sentence would be that of a failed conversion.
        EXPECT_EQ(said, c.said.toStdString());
        EXPECT_TRUE(reportFolders().isEmpty());
        EXPECT_TRUE(leftWorkFolders().isEmpty());
    }
}
