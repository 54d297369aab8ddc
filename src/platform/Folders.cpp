#include "platform/Folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <mutex>

#include "core/Uuid.h"

namespace cardenor {

QString genericDataFolder() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); }

QString applicationDataFolder() { return genericDataFolder() + QStringLiteral("/Cardenor"); }

QString privateTemporaryFolder()
{
    static std::once_flag once;
    static std::unique_ptr<QTemporaryDir> folder;
    std::call_once(once, [] {
        QString parent = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
        if (parent.isEmpty() || !QFileInfo(parent).isDir() || !QFileInfo(parent).isWritable())
            parent = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Cardenor");
        QDir().mkpath(parent);
        // QTemporaryDir creates its folder with mode 0700.
        folder = std::make_unique<QTemporaryDir>(parent + QStringLiteral("/work-XXXXXX"));
    });
    return folder->isValid() ? folder->path() : QString();
}

QString makePrivateWorkFolder()
{
    const QString root = privateTemporaryFolder();
    if (root.isEmpty()) return {};
    const QString path = root + QLatin1Char('/') + QString::fromStdString(makeUuidText());
    if (!QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) return {};
    return path;
}

bool makePrivateFolders(const QString& path)
{
    const QFileInfo target(path);
    if (target.isDir()) return true;
    const QString parent = target.absolutePath();
    if (parent != target.absoluteFilePath() && !makePrivateFolders(parent)) return false;
    return QDir().mkdir(target.absoluteFilePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
           QFileInfo(path).isDir();
}

}  // namespace cardenor
