/*
 * Ties a staging folder to one export run: the constructor makes it or keeps the cause of the
 * failure, the path methods name files in it, and remove() deletes what is left. Copies name the
 * same folder, so several steps of a run can each hold one.
 */
#include "export/StagingFolder.h"

#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <filesystem>

#include "platform/PrivateFiles.h"
#include "platform/WholeFile.h"

Q_LOGGING_CATEGORY(exportLog, "cardenor.export")

namespace cardenor {

// errno has to be read straight after makeStagingFolder, so error_ must stay declared after path_.
StagingFolder::StagingFolder(const QString& parent, const QString& stem)
    : parent_(parent), stem_(stem), path_(makeStagingFolder(parent, stem)), error_(path_.isEmpty() ? errno : 0)
{
}

QString StagingFolder::reason() const { return reasonInFolder(parent_, error_); }

QString StagingFolder::refusal() const
{
    QString parent = parent_;
    while (parent.size() > 1 && parent.endsWith(QLatin1Char('/'))) parent.chop(1);
    return sentenceWithReason(
        QStringLiteral("The export folder could not be created: \u201C%1/.%2\u201D.").arg(parent, stem_), reason());
}

QString StagingFolder::filePath(const QString& name) const { return path_ + QLatin1Char('/') + name; }

QString StagingFolder::frameFile(std::int64_t index, const QString& extension) const
{
    // Index 41 gives IM00042; numbers above 99999 grow wider instead of being cut.
    return path_ + QStringLiteral("/IM%1").arg(index + 1, 5, 10, QLatin1Char('0')) + extension;
}

void StagingFolder::remove() const
{
    namespace fs = std::filesystem;
    if (path_.isEmpty()) return;
    const fs::path target(QFile::encodeName(path_).toStdString());
    std::error_code error;
    // Looks at a link itself, not its target. A folder already moved out as the result ends here.
    if (!fs::exists(fs::symlink_status(target, error))) return;
    fs::remove_all(target, error);
    if (error)
        qCWarning(exportLog, "Could not remove the export's leftover %s: %s", target.c_str(), error.message().c_str());
}

}  // namespace cardenor
