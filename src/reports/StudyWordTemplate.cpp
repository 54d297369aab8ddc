#include "reports/StudyWordTemplate.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>

#include "platform/LocalizedCompare.h"
#include "preferences/SettingsTables.h"

namespace cardenor {

QStringList StudyWordTemplate::templates(const QString& databaseFolder)
{
    const QDir folder(QDir(databaseFolder.isEmpty() ? defaultDatabaseFolder() : databaseFolder)
                          .filePath(QStringLiteral("Report Templates")));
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

}  // namespace cardenor
