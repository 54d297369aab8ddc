/*
 * Lists the mounted volumes from the mount table and reports changes to that list. `parse` turns
 * each usable line of the table into a volume, asking sysfs about its device. When the table
 * signals a change, the watcher's callback calls `refresh`, which compares the mount points read
 * now with those in `known_` and emits the differences. The constructor fills `known_` before it
 * starts watching, so volumes already mounted are not announced.
 */
#include "platform/MountedVolumes.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <utility>

namespace cardenor {

namespace {

// Mount-table fields escape blanks, tabs, new lines and backslashes as
// three octal digits ("\040").
QString unescaped(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Three characters must follow the backslash; one cut short is copied as it stands. For
        // \040 the code is 32, a blank, and i stops on the last digit because the loop steps once
        // more.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            // \777 would be 511, which does not fit a byte, so it stays as text.
            if (ok && code < 256) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    // Decoded only once the escapes are bytes again, because one UTF-8 character can span several
    // of them.
    return QString::fromUtf8(out);
}

bool hiddenPath(const QString& path)
{
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts))
        if (part.startsWith(u'.')) return true;
    return false;
}

QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// The device's flags from sysfs: /sys/dev/block/<major:minor> leads to the
// device, whose disk (the parent of a partition) carries "removable"; the
// path of the device tells its bus.
std::optional<MountedVolume> describe(const QString& mountPoint, const QString& device, const QString& sysRoot)
{
    const QFileInfo link(sysRoot + QStringLiteral("/dev/block/") + device);
    if (!link.exists()) return std::nullopt;
    QString node = link.canonicalFilePath();
    // A partition such as …/sdb/sdb1 gives way to its disk …/sdb, where the flag is kept.
    if (QFileInfo::exists(node + QStringLiteral("/partition"))) node = QFileInfo(node).path();
    MountedVolume volume;
    volume.path = mountPoint;
    volume.removable = readSmallFile(node + QStringLiteral("/removable")) == "1";
    // Many USB hard disks report the removable flag as 0, so the bus in the path counts as well.
    const bool external = node.contains(QStringLiteral("/usb")) || node.contains(QStringLiteral("/mmc_host/")) ||
                          node.contains(QStringLiteral("/firewire"));
    volume.ejectable = volume.removable || external;
    volume.internal = !volume.ejectable;
    return volume;
}

}  // namespace

std::vector<MountedVolume> SystemMountedVolumes::parse(const QByteArray& mountInfo, const QString& sysRoot)
{
    std::vector<MountedVolume> volumes;
    for (const QByteArray& line : mountInfo.split('\n')) {
        // id parent major:minor root mount-point options [optional…] - type source super-options
        const QList<QByteArray> fields = line.split(' ');
        // The fields used are 2 and 4, so five are enough; the empty piece after the last line
        // break drops out here.
        if (fields.size() < 5) continue;
        const QString mountPoint = unescaped(fields[4]);
        const QString device = QString::fromLatin1(fields[2]);
        // Major number 0 stands for file systems without a block device, such as proc and tmpfs.
        if (device.startsWith(QStringLiteral("0:")) || hiddenPath(mountPoint)) continue;
        if (auto volume = describe(mountPoint, device, sysRoot)) volumes.push_back(std::move(*volume));
    }
    return volumes;
}

SystemMountedVolumes::SystemMountedVolumes(QObject* parent)
    : SystemMountedVolumes(QStringLiteral("/proc/self/mountinfo"), QStringLiteral("/sys"), parent)
{
}

SystemMountedVolumes::SystemMountedVolumes(const QString& mountInfo, const QString& sysRoot, QObject* parent)
    : MountedVolumes(parent), mountInfo_(mountInfo), sysRoot_(sysRoot)
{
    for (const MountedVolume& volume : volumes()) known_.insert(volume.path);
    fd_ = ::open(QFile::encodeName(mountInfo_).constData(), O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0) {
        // The mount table reports a change as an exceptional condition.
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Exception, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            char buffer[4096];
            ::lseek(fd_, 0, SEEK_SET);
            // The text read here is thrown away; `refresh` reads the table through a file of its
            // own.
            while (::read(fd_, buffer, sizeof buffer) > 0) {
            }
            refresh();
        });
    }
}

SystemMountedVolumes::~SystemMountedVolumes()
{
    // Deleted by hand before the descriptor is closed: as a child object it would otherwise
    // outlive the descriptor it watches.
    delete notifier_;
    if (fd_ >= 0) ::close(fd_);
}

std::vector<MountedVolume> SystemMountedVolumes::volumes() const
{
    QFile file(mountInfo_);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // The kernel's table reports size 0; read until the end.
    return parse(file.readAll(), sysRoot_);
}

void SystemMountedVolumes::refresh()
{
    std::set<QString> now;
    for (const MountedVolume& volume : volumes()) now.insert(volume.path);
    // `known_` is up to date before the first signal, so a slot that calls `refresh` again does
    // not announce the same change twice.
    const std::set<QString> before = std::exchange(known_, now);
    // Going from {/a, /b} to {/b, /c} emits unmounted /a first, then mounted /c.
    for (const QString& path : before)
        if (!now.contains(path)) emit volumeUnmounted(path);
    for (const QString& path : now)
        if (!before.contains(path)) emit volumeMounted(path);
}

}  // namespace cardenor
