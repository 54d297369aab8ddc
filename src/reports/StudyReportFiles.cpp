// The report files of the catalogue: attaching a copy of a report and
// writing one from a template, each into a new report folder of its own.
#include <QDir>
#include <QFileInfo>

#include "core/Failure.h"
#include "core/Uuid.h"
#include "database/StudyRecord.h"
#include "database/StudyReport.h"
#include "platform/Folders.h"
#include "platform/WholeFile.h"
#include "reports/StudyWordTemplate.h"

namespace cardenor {

// The extension and, for Pages, the content are checked before any folder is made, so a refused
// file leaves nothing on disk. The returned report carries a fresh id and the file's own name; the
// copy is already in place by then.
StudyReport StudyReport::attach(const QString& file, const QString& databaseFolder)
{
    const QFileInfo info(file);
    const QString extension = info.suffix().toLower();
    if (extension != u"docx" && extension != u"pdf" && extension != u"pages")
        throw Failure("Choose a Word, PDF, or Pages report.");
    if (extension == u"pages") StudyWordTemplate::checkPagesDocument(file);
    // Only the name part of the path is kept, with its capitals: "/tmp/Scan.PDF" passes as "pdf"
    // but is stored as "Scan.PDF".
    StudyReport report{QString::fromStdString(makeUuidText()), info.fileName()};
    const QString target = report.fileURL(databaseFolder);
    if (target.isEmpty()) throw Failure("The report needs a file name.");
    const QString folder = QFileInfo(target).absolutePath();
    if (QString why; !makePrivateFolders(folder, &why))
        throw Failure(sentenceWithReason(QStringLiteral("The report folder could not be created."), why).toStdString());
    try {
        StudyWordTemplate::copyItem(file, target, "The report");
    } catch (...) {
        // A copy that stopped halfway may have left a partial file or package, so the whole report
        // folder goes before the first failure is passed on.
        QDir(folder).removeRecursively();
        throw;
    }
    return report;
}

StudyReport StudyReport::fill(const QString& templateFile, const StudyRecord& study, const QString& databaseFolder,
                              const StationConfiguration& station)
{
    return StudyWordTemplate::writeReport(templateFile, study, databaseFolder, LibreOfficePagesConverter(), station);
}

bool StudyReport::canFillPagesTemplates() { return LibreOfficePagesConverter::available(); }

}  // namespace cardenor
