#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <set>
#include <vector>

class QSocketNotifier;

namespace cardenor {

// One mounted file-system volume and what is known of its device.
struct MountedVolume {
    QString path;                  // the mount point
    bool removable = false;        // removable medium (the kernel's removable flag)
    bool ejectable = false;        // a removable medium or a drive on USB or a card reader
    std::optional<bool> internal;  // unknown when the device cannot be looked up

    friend bool operator==(const MountedVolume&, const MountedVolume&) = default;
};

// The mounted volumes of the computer and the news of volumes coming and
// going, from which the launcher finds DICOMDIR media. Tests install a fake.
class MountedVolumes : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The volumes mounted now, hidden ones (a mount point with a component
    // beginning with ".") and those without a block device left out.
    virtual std::vector<MountedVolume> volumes() const = 0;

signals:
    void volumeMounted(const QString& path);
    void volumeUnmounted(const QString& path);
};

// The volumes of this process's mount table, watched for changes
// (/proc/self/mountinfo signals every mount and unmount); devices are
// looked up under /sys.
class SystemMountedVolumes : public MountedVolumes {
    Q_OBJECT
public:
    explicit SystemMountedVolumes(QObject* parent = nullptr);
    // Another mount table and sysfs root, for tests.
    SystemMountedVolumes(const QString& mountInfo, const QString& sysRoot, QObject* parent = nullptr);
    ~SystemMountedVolumes() override;

    std::vector<MountedVolume> volumes() const override;

    // Reads the mount table again and announces what changed; the watcher
    // calls it.
    void refresh();

    // The volumes of a mount table's text, their devices looked up under `sysRoot`.
    static std::vector<MountedVolume> parse(const QByteArray& mountInfo, const QString& sysRoot);

private:
    QString mountInfo_;
    QString sysRoot_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::set<QString> known_;
};

}  // namespace cardenor
