#include "platform/PrivateFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileDevice>
#include <QLoggingCategory>

#include <cerrno>
#include <ctime>
#include <regex>

namespace cardenor {

namespace {

Q_LOGGING_CATEGORY(leftoversLog, "cardenor.platform.leftovers")

// ".<name>.tmp<pid>.XXXXXX"
const std::regex& ownedName()
{
    static const std::regex pattern(R"(^\..+\.tmp([0-9]{1,10})\.[A-Za-z0-9]{6}$)");
    return pattern;
}

// The names the workstation used before its temporaries carried their owner.
const std::regex& earlierName()
{
    static const std::regex pattern(R"(^(\.[0-9a-f]{64}\.dcm|[^.].*\.(mark|boxes|ref|plist|json))\.[A-Za-z0-9]{6}$)");
    return pattern;
}

}  // namespace

bool restrictToOwner(QFileDevice& file) { return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner); }

std::string temporaryFileTemplate(const std::string& target)
{
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return folder + "." + name + ".tmp" + std::to_string(::getpid()) + ".XXXXXX";
}

int createTemporaryFile(std::string& pathTemplate)
{
    // mkostemp creates the file 0600 whatever the umask.
    return ::mkostemp(pathTemplate.data(), O_CLOEXEC);
}

bool processIsRunning(long long pid)
{
    if (pid <= 0 || pid > 0x7fffffff) return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

bool isLeftoverTemporary(const std::string& name, long long ageSeconds)
{
    std::smatch match;
    if (std::regex_match(name, match, ownedName())) {
        // A process id may be reused; a file that a new process happens to
        // own by its id stays, which is the safe side.
        return !processIsRunning(std::stoll(match[1].str()));
    }
    return std::regex_match(name, earlierName()) && ageSeconds >= olderNamesAgeHours * 3600LL;
}

namespace {

void sweep(const std::string& folder, int depth, LeftoverSweep& result, std::time_t now)
{
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return;
    const int folderFd = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            if (depth > 0) sweep(folder + "/" + name, depth - 1, result, now);
            continue;
        }
        if (!S_ISREG(info.st_mode) || !isLeftoverTemporary(name, (long long)(now - info.st_mtime))) continue;
        if (::unlinkat(folderFd, name.c_str(), 0) == 0 || errno == ENOENT)
            ++result.removed;
        else
            ++result.kept;
    }
    ::closedir(listing);
}

}  // namespace

LeftoverSweep removeLeftoverTemporaries(const QString& folder, int depth)
{
    LeftoverSweep result;
    if (folder.isEmpty()) return result;
    sweep(QFile::encodeName(folder).toStdString(), depth, result, std::time(nullptr));
    if (result.kept > 0)
        qCWarning(leftoversLog).noquote()
            << QStringLiteral("%1 leftover temporary files could not be removed under \"%2\".").arg(result.kept).arg(folder);
    return result;
}

}  // namespace cardenor
