// The report files of the catalogue: attaching a copy of a report and
// writing one from a template, each into a new report folder of its own.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/ImportError.h"
#include "core/Uuid.h"
#include "database/StudyRecord.h"
#include "database/StudyReport.h"
#include "platform/Folders.h"

namespace cardenor {

namespace {

// A new report named `name` holding a copy of `source`; its folder is
// made private and removed again when the copy fails.
StudyReport copyIntoNewReport(const QString& source, const QString& name, const QString& databaseFolder)
{
    StudyReport report{QString::fromLatin1(makeUuidText()), name};
    const QString target = report.fileURL(databaseFolder);
    if (target.isEmpty()) throw ImportError("The report needs a file name.");
    const QString folder = QFileInfo(target).absolutePath();
    if (!makePrivateFolders(folder)) {
        QDir(folder).removeRecursively();
        throw ImportError("The report folder could not be created.");
    }
    QFile file(source);
    if (!file.copy(target)) {
        const QString reason = file.errorString();
        QDir(folder).removeRecursively();
        throw ImportError(QStringLiteral("The report could not be copied: %1").arg(reason).toStdString());
    }
    return report;
}

}  // namespace

StudyReport StudyReport::attach(const QString& file, const QString& databaseFolder)
{
    const QFileInfo info(file);
    const QString extension = info.suffix().toLower();
    if (extension != u"docx" && extension != u"pdf" && extension != u"pages")
        throw ImportError("Choose a Word, PDF, or Pages report.");
    return copyIntoNewReport(file, info.fileName(), databaseFolder);
}

StudyReport StudyReport::fill(const QString& templateFile, const StudyRecord&, const QString& databaseFolder)
{
    return copyIntoNewReport(templateFile, QFileInfo(templateFile).fileName(), databaseFolder);
}

bool StudyReport::canFillPagesTemplates() { return false; }

}  // namespace cardenor
