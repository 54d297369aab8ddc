#include "reports/StudyWordTemplate.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/ImportError.h"
#include "platform/Folders.h"
#include "platform/LocalizedCompare.h"
#include "preferences/SettingsTables.h"

namespace cardenor {

namespace {

QString templateFolder(const QString& databaseFolder)
{
    return QDir(databaseFolder.isEmpty() ? defaultDatabaseFolder() : databaseFolder)
        .filePath(QStringLiteral("Report Templates"));
}

}  // namespace

QStringList StudyWordTemplate::templates(const QString& databaseFolder)
{
    const QDir folder(templateFolder(databaseFolder));
    std::vector<QFileInfo> files;
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files, QDir::NoSort)) {
        const QString suffix = file.suffix().toLower();
        if (file.fileName().startsWith(QLatin1Char('.')) || (suffix != u"docx" && suffix != u"pages")) continue;
        files.push_back(file);
    }
    const QCollator collator = localizedStandardCollator();
    std::stable_sort(files.begin(), files.end(),
                     [&](const QFileInfo& a, const QFileInfo& b) { return collator.compare(a.fileName(), b.fileName()) < 0; });
    QStringList paths;
    for (const QFileInfo& file : files) paths << file.absoluteFilePath();
    return paths;
}

void StudyWordTemplate::importTemplate(const QString& file, const QString& databaseFolder)
{
    const QFileInfo info(file);
    const QString extension = info.suffix().toLower();
    if (extension != u"docx" && extension != u"pages") throw ImportError("Choose a Word or Pages report template.");
    const QDir folder(templateFolder(databaseFolder));
    if (!makePrivateFolders(folder.path())) throw ImportError("The report template folder could not be created.");
    const QString base = info.completeBaseName();
    QString target = folder.filePath(base + u'.' + extension);
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = folder.filePath(base + QStringLiteral(" (%1).").arg(n) + extension);
    QFile source(file);
    if (!source.copy(target))
        throw ImportError(
            QStringLiteral("The report template could not be copied: %1").arg(source.errorString()).toStdString());
}

}  // namespace cardenor
