#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "database/StudyReport.h"
#include "preferences/StationConfiguration.h"
#include "reports/WordPackage.h"

namespace cardenor {

struct StudyRecord;

// Converts a Pages document to Word inside a work folder: reads
// "Template.pages" there and leaves "Template.docx" beside it, or throws
// Failure.
class PagesConverter {
public:
    virtual ~PagesConverter() = default;
    virtual void convert(const QString& workFolder) const = 0;
};

// LibreOffice without a window ("soffice --headless"), with a private
// profile inside the work folder, ended after `timeout`.
class LibreOfficePagesConverter : public PagesConverter {
public:
    explicit LibreOfficePagesConverter(std::chrono::milliseconds timeout = std::chrono::seconds(120))
        : timeout_(timeout)
    {
    }
    void convert(const QString& workFolder) const override;
    // Whether "soffice" is on the path.
    static bool available();

private:
    std::chrono::milliseconds timeout_;
};

// The report templates: the library, the Word package checks, filling a
// template with a study.
namespace StudyWordTemplate {

inline constexpr std::int64_t maximumPartSize = WordPackage::maximumPartSize;
// The mark of a value without lines: Dose, Measurements, Deauville.
inline const QString emptyValue = QStringLiteral("\u2014");
// The name filters of the import dialog.
inline const QString templateTypes = QStringLiteral("*.docx *.pages");

inline const QString conversionFailed = QStringLiteral(
    "LibreOffice could not convert the Pages template to Word. You can also import a Word copy of the template.");

// "Report Templates" inside `home` (empty: the station's default
// database folder). Listing never creates it.
QString templatesFolder(const QString& home = {});

// The ".docx" and ".pages" items of the library (files or package
// folders), hidden ones left out, in the localised order of their names;
// empty when the folder is missing or unreadable.
QStringList templates(const QString& home = {});

// Checks a ".docx" (its part listing and its main part) or a ".pages"
// template and copies it into the library, made private when new, as its
// base name and lower-case extension, or with " (2)", " (3)" … before the
// extension while an item of that name exists. Throws Failure.
void importTemplate(const QString& file, const QString& home = {});

// Runs a program with an argument list: standard input and error on the
// null device, standard output collected (more than `maximumOutput` ends
// it: "A Word template part exceeds the supported size."). Not started:
// the process's own error text; ended by `timeout`, or a non-zero exit:
// "Could not read or update this Word template.".
QByteArray run(const QString& program, const QStringList& arguments, const std::optional<QString>& currentDirectory = {},
               std::optional<std::chrono::milliseconds> timeout = {}, std::int64_t maximumOutput = maximumPartSize);

// The fillable parts of a ".docx" template in archive order: the main
// document, numbered headers and footers, footnotes, endnotes.
QStringList wordParts(const QString& file);
// One member of the package, at most `maximumSize` bytes.
QByteArray readPart(const QString& part, const QString& file, std::int64_t maximumSize = maximumPartSize);

// Copies a file, or a package folder whole, to a new path; a failure is
// "<what> could not be copied: " and the system's reason.
void copyItem(const QString& source, const QString& target, const char* what);

// Checks that an item looks like a Pages document: a package folder
// holding "Index.zip", "index.xml" or "Index/Document.iwa", or a ZIP
// archive with one of them as a member; not a link. Throws Failure.
void checkPagesDocument(const QString& item);

// The measurement lines and the Deauville lines of one record, rebuilt
// from its saved annotations, each in its final order.
struct MeasurementLines {
    QStringList measurements;
    QStringList deauville;
};
// Rows and lengths as `station` selects and writes them; a sphere's MTV
// and TLG counted at the threshold its record keeps, the SUVs under the
// series' tracer edit, as its card showed them.
MeasurementLines measurementLines(const StudyRecord& record, const QString& databaseFolder,
                                  const StationConfiguration& station);

// The eleven values of a study's report, its figures as `station` shows
// them in the viewer. Throws what the measurement lines throw.
std::map<QString, QString> values(const StudyRecord& record, const QString& databaseFolder,
                                  const StationConfiguration& station);

// Fills a Word template with these values into `destination` (a new
// file, 0600, its folder made private): the changed parts rewritten, every
// other member as in the template; the template copied byte for byte when
// no part changed. The work folder is removed on every exit.
void fillWord(const QString& templateFile, const std::map<QString, QString>& values, const QString& destination);
// The same for a Pages template, through its Word conversion; a package
// folder is packed into its one-file form (a ZIP of its files) first.
void fillPages(const QString& templateFile, const std::map<QString, QString>& values, const QString& destination,
               const PagesConverter& converter);

// A new report of the study from a template, in a new report folder of
// the database folder: a ".pages" template gives a Word report named by
// its base name and ".docx". A failure removes the report folder.
StudyReport writeReport(const QString& templateFile, const StudyRecord& record, const QString& databaseFolder,
                        const PagesConverter& converter, const StationConfiguration& station);

}  // namespace StudyWordTemplate

}  // namespace cardenor
