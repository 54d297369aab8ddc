/*
 * Finds a data file by trying the folder from the environment first and the built-in one second,
 * so a single file can be overridden while the others still come from the built-in folder.
 */
#include "platform/Resources.h"

#include <QFileInfo>

#ifndef CARDENOR_RESOURCE_DIR
#error "CARDENOR_RESOURCE_DIR must name the resources folder"
#endif

namespace cardenor {

namespace {

std::optional<QString> fileIn(const QString& folder, const QString& fileName)
{
    // With an unset variable the path would otherwise become "/" plus the name, at the root of the
    // file system.
    if (folder.isEmpty()) return std::nullopt;
    const QFileInfo info(folder + QLatin1Char('/') + fileName);
    if (!info.isFile()) return std::nullopt;
    return info.filePath();
}

}  // namespace

QString Resources::builtInFolder() { return QStringLiteral(CARDENOR_RESOURCE_DIR); }

std::optional<QString> Resources::path(const QString& name, const QString& type)
{
    const QString fileName = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    if (auto found = fileIn(qEnvironmentVariable(overrideVariable), fileName)) return found;
    return fileIn(builtInFolder(), fileName);
}

}  // namespace cardenor
