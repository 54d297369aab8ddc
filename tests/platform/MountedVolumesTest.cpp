/*
 * Tests how mounted volumes are found from a mount table in the Linux mountinfo format and a sysfs
 * tree that describes the devices. The fixture builds a small imitation of that tree in a
 * temporary folder, and the tests pass its path together with made-up table lines. One test parses
 * a table directly, one rewrites the table between refreshes and watches the signals, and the last
 * reads the real table of the running process.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <filesystem>

#include "platform/MountedVolumes.h"

namespace cardenor {
namespace {

namespace fs = std::filesystem;

// A sysfs tree with a USB stick (partition), an internal disk (partition),
// an optical drive and an NVMe disk.
class MountedVolumesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The stick reports "0" as removable, just like the internal disks, so that flag alone
        // cannot tell them apart; its device path runs through usb1.
        device("8:17", "devices/pci0000:00/0000:00:14.0/usb1/1-1/host6/block/sdb", "sdb1", "0");
        device("8:1", "devices/pci0000:00/ata1/host0/block/sda", "sda1", "0");
        device("11:0", "devices/pci0000:00/ata2/host1/block/sr0", "", "1");
        device("259:3", "devices/pci0000:00/nvme/nvme0/block/nvme0n1", "nvme0n1p3", "0");
    }

    // A disk with its "removable" flag, and a partition of it when named.
    void device(const std::string& number, const std::string& disk, const std::string& partition,
                const std::string& removable)
    {
        const fs::path root(dir.path().toStdString());
        fs::create_directories(root / disk);
        write(root / disk / "removable", removable + "\n");
        // The node is what the device number leads to: the partition's folder if there is one,
        // otherwise the disk itself. The "removable" file exists only in the disk's folder, one
        // level above a partition.
        fs::path node = root / disk;
        if (!partition.empty()) {
            node /= partition;
            fs::create_directories(node);
            write(node / "partition", "1\n");
        }
        fs::create_directories(root / "dev/block");
        // The link is named after the major:minor number, the third field of a mount line, which
        // is how a mount is matched to its device.
        fs::create_directory_symlink(node, root / "dev/block" / number);
    }

    // Replaces the whole content, so a test can write a second table over the first. A failed
    // ASSERT here leaves only this function; the caller goes on.
    static void write(const fs::path& path, const std::string& text)
    {
        QFile file(QString::fromStdString(path.string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.c_str());
    }

    static QByteArray table(const std::vector<std::string>& lines)
    {
        QByteArray text;
        for (const std::string& line : lines) text += QByteArray::fromStdString(line) + '\n';
        return text;
    }

    // GoogleTest makes a new fixture object for each test, so each one gets its own tree.
    QTemporaryDir dir;
};

// The fields before the lone dash can vary in number: this line has "shared:1" there, while the
// optical one has nothing. The file system type therefore has to be found from the dash, not by a
// fixed position.
const std::string rootLine = "25 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw";
// The table writes a space in a path as the octal escape \040, so the expected mount point is
// "/media/u/MY DISK".
const std::string stickLine = "90 25 8:17 / /media/u/MY\\040DISK rw,nosuid shared:50 - vfat /dev/sdb1 rw";
const std::string tmpLine = "30 25 0:45 / /run/user/1000 rw shared:9 - tmpfs tmpfs rw";
const std::string opticalLine = "91 25 11:0 / /media/u/CDROM ro - iso9660 /dev/sr0 ro";
const std::string hiddenLine = "92 25 259:3 / /home/u/.snapshots rw - btrfs /dev/nvme0n1p3 rw";
const std::string goneLine = "93 25 9:9 / /media/u/gone rw - ext4 /dev/sdz1 rw";

TEST_F(MountedVolumesTest, ReadsBlockDeviceMountsWithTheirFlags)
{
    const auto volumes = SystemMountedVolumes::parse(
        table({rootLine, stickLine, tmpLine, opticalLine, hiddenLine, goneLine}), dir.path());
    // Three of six lines remain. The tmpfs mount and device 9:9 have no entry in the tree; 259:3
    // does have one, but is mounted below a folder whose name starts with a dot.
    ASSERT_EQ(volumes.size(), 3u);
    EXPECT_EQ(volumes[0], (MountedVolume{"/", false, false, true}));
    EXPECT_EQ(volumes[1], (MountedVolume{"/media/u/MY DISK", false, true, false}));
    EXPECT_EQ(volumes[2], (MountedVolume{"/media/u/CDROM", true, true, false}));
}

TEST_F(MountedVolumesTest, ARefreshAnnouncesVolumesThatCameAndWent)
{
    const QString mountInfo = dir.filePath("mountinfo");
    write(mountInfo.toStdString(), table({rootLine, stickLine}).toStdString());
    // The first table has to be in place before this line, because the events expected below are
    // differences from the state at construction.
    SystemMountedVolumes volumes(mountInfo, dir.path());
    QStringList events;
    QObject::connect(&volumes, &MountedVolumes::volumeMounted, [&](const QString& p) { events << "+" + p; });
    QObject::connect(&volumes, &MountedVolumes::volumeUnmounted, [&](const QString& p) { events << "-" + p; });

    write(mountInfo.toStdString(), table({rootLine, opticalLine}).toStdString());
    volumes.refresh();
    // The order is checked as well: departures are announced before arrivals. The root volume is
    // in both tables and causes no event.
    EXPECT_EQ(events, (QStringList{"-/media/u/MY DISK", "+/media/u/CDROM"}));
    // The table has not changed since the last refresh, so the number of events must stay at two.
    volumes.refresh();
    EXPECT_EQ(events.size(), 2);
}

TEST(SystemMountedVolumes, ReadsThisProcessMountTable)
{
    // Whatever this machine mounts, the root file system is among the
    // volumes unless it has no block device (a container's overlay).
    SystemMountedVolumes volumes;
    // An empty list passes, since the result depends on the machine; only the form of each volume
    // found is checked.
    for (const MountedVolume& volume : volumes.volumes()) {
        EXPECT_TRUE(volume.path.startsWith('/'));
        EXPECT_TRUE(volume.internal.has_value());
    }
}

}  // namespace
}  // namespace cardenor
