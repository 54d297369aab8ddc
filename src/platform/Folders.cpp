#include "platform/Folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

#include "core/Uuid.h"
#include "platform/PrivateFiles.h"
#include "platform/WholeFile.h"

namespace cardenor {

QString genericDataFolder() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); }

QString applicationDataFolder() { return genericDataFolder() + QStringLiteral("/Cardenor"); }

QString privateFolderParent()
{
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir() && QFileInfo(runtime).isWritable()) return runtime;
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Cardenor");
}

QString privateTemporaryFolder(QString* why)
{
    static std::once_flag once;
    static std::unique_ptr<QTemporaryDir> folder;
    static QString failure;
    std::call_once(once, [] {
        const QString parent = privateFolderParent();
        if (!makePrivateFolders(parent, &failure)) return;
        // QTemporaryDir creates its folder with mode 0700. The name carries
        // the process id: removeLeftoverWorkFolders tells by it whether the
        // folder's process still runs.
        folder = std::make_unique<QTemporaryDir>(parent + QStringLiteral("/cardenor-%1-XXXXXX").arg(QCoreApplication::applicationPid()));
        if (!folder->isValid()) failure = folder->errorString();
    });
    if (folder && folder->isValid()) return folder->path();
    if (why) *why = failure;
    return {};
}

QString makePrivateWorkFolder(QString* why)
{
    const QString root = privateTemporaryFolder(why);
    if (root.isEmpty()) return {};
    const QString path = root + QLatin1Char('/') + QString::fromStdString(makeUuidText());
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0) {
        const int code = errno;
        if (why) *why = reasonInFolder(root, code);
        return {};
    }
    ::chmod(QFile::encodeName(path).constData(), 0700);  // whatever the umask
    return path;
}

bool makePrivateFolders(const QString& path, QString* why)
{
    const QFileInfo target(path);
    if (target.isDir()) return true;
    const QString parent = target.absolutePath();
    if (parent != target.absoluteFilePath() && !makePrivateFolders(parent, why)) return false;
    const QByteArray created = QFile::encodeName(target.absoluteFilePath());
    if (::mkdir(created.constData(), 0700) != 0) {
        int code = errno;
        if (QFileInfo(path).isDir()) return true;  // made meanwhile by another
        if (code == EEXIST) code = ENOTDIR;        // something else has the name
        if (why) *why = reasonInFolder(parent, code);
        return false;
    }
    // Only a folder made here: one that existed (a folder the reader chose) keeps its mode.
    ::chmod(created.constData(), 0700);
    return true;
}

namespace {

Q_LOGGING_CATEGORY(foldersLog, "cardenor.platform.leftovers")

// The folders a process made staging folders in, NUL-separated, in its
// private temporary folder (where processes of earlier builds noted them).
const char* const stagingPlacesName = "staging-places";

// A process's record of its staging places in stagingPlacesFolder():
// "<pid>-<computer>".
const QRegularExpression& placesRecordName()
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,10})-([0-9a-f]{8})$"));
    return pattern;
}

// Sweeps every place a record names; whether nothing was left there.
bool sweepPlacesOf(const QString& record)
{
    QFile places(record);
    if (!places.open(QIODevice::ReadOnly)) return !places.exists();
    bool clean = true;
    for (const QByteArray& place : places.readAll().split('\0'))
        if (!place.isEmpty() && removeLeftoverStagingFolders(QFile::decodeName(place)).kept > 0) clean = false;
    return clean;
}

// The records of ended processes of this computer: their places swept, and
// the record removed once nothing is left there. Another computer's
// records, in a profile that several share, are its own to sweep.
void sweepRecordedStagingPlaces()
{
    const QString folder = stagingPlacesFolder();
    if (folder.isEmpty()) return;
    const QString mark = QString::fromStdString(thisComputerMark());
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files)) {
        const auto match = placesRecordName().match(entry.fileName());
        if (!match.hasMatch() || match.captured(2) != mark || processIsRunning(match.captured(1).toLongLong()))
            continue;
        if (sweepPlacesOf(entry.absoluteFilePath()) && !QFile::remove(entry.absoluteFilePath()) && entry.exists())
            qCWarning(foldersLog).noquote()
                << QStringLiteral("A record of staging places could not be removed from \"%1\".").arg(folder);
    }
}

}  // namespace

QString stagingPlacesFolder()
{
    const QString data = genericDataFolder();
    return data.isEmpty() ? QString() : data + QStringLiteral("/cardenor-staging-places");
}

void noteStagingPlace(const QString& folder)
{
    static std::mutex mutex;
    static std::set<QString> noted;
    const QString place = QFileInfo(folder).absoluteFilePath();
    const std::lock_guard lock(mutex);
    if (noted.contains(place)) return;
    // In the profile rather than the runtime folder, which a logout or a
    // restart empties: the start after a kill finds it there.
    const QString records = stagingPlacesFolder();
    QString why;
    if (records.isEmpty() || !makePrivateFolders(records, &why)) {
        qCWarning(foldersLog).noquote() << "A staging folder's place could not be noted:"
                                        << (records.isEmpty() ? QStringLiteral("there is no data folder.") : why);
        return;
    }
    const QByteArray record = QFile::encodeName(place) + '\0';
    const QByteArray path = QFile::encodeName(records + QStringLiteral("/%1-%2").arg(::getpid()).arg(
                                                           QString::fromStdString(thisComputerMark())));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, record.constData(), std::size_t(record.size())) != record.size()) {
        qCWarning(foldersLog) << "A staging folder's place could not be noted:" << std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return;
    }
    ::close(fd);
    noted.insert(place);
}

int removeLeftoverWorkFolders(const QString& parentFolder)
{
    const QString parent = parentFolder.isEmpty() ? privateFolderParent() : parentFolder;
    static const QRegularExpression owned(QStringLiteral("^cardenor-([0-9]{1,10})-[A-Za-z0-9]{6}$"));
    int kept = 0;
    for (const QFileInfo& entry : QDir(parent).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (entry.isSymLink()) continue;
        const auto match = owned.match(entry.fileName());
        if (!match.hasMatch() || processIsRunning(match.captured(1).toLongLong())) continue;
        QFile places(entry.absoluteFilePath() + u'/' + QLatin1String(stagingPlacesName));
        if (places.open(QIODevice::ReadOnly))
            for (const QByteArray& place : places.readAll().split('\0'))
                if (!place.isEmpty()) removeLeftoverStagingFolders(QFile::decodeName(place));
        std::error_code ignored;
        std::filesystem::remove_all(QFile::encodeName(entry.absoluteFilePath()).toStdString(), ignored);
        if (QFileInfo::exists(entry.absoluteFilePath())) ++kept;
    }
    sweepRecordedStagingPlaces();
    if (kept > 0)
        qCWarning(foldersLog).noquote()
            << QStringLiteral("%1 leftover work folders could not be removed from \"%2\".").arg(kept).arg(parent);
    return kept;
}

}  // namespace cardenor
