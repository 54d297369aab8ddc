#pragma once

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace cardenor::test {

// Makes a folder read-only (mode 0500) while alive, so that nothing new can
// be made in it. The superuser writes whatever the mode: for it, the
// calling thread also lays down the capability that overrides permissions
// while alive (capabilities are per thread; the writers under test run on
// it), and takes it up again after.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& folder) : path_(QFile::encodeName(folder))
    {
        struct stat status {};
        ::stat(path_.constData(), &status);
        mode_ = status.st_mode & 07777;
        ::chmod(path_.constData(), 0500);
        if (::geteuid() != 0 || ::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        dropped_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~ReadOnlyFolder()
    {
        if (dropped_) ::syscall(SYS_capset, &header_, saved_);
        ::chmod(path_.constData(), mode_);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // What the system says of a name made in it.
    static QString reason() { return QString::fromLocal8Bit(std::strerror(EACCES)); }

private:
    QByteArray path_;
    mode_t mode_ = 0700;
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

}  // namespace cardenor::test
