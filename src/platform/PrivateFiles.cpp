#include "platform/PrivateFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QLoggingCategory>
#include <QSysInfo>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/Folders.h"
#include "platform/Sha256.h"

namespace cardenor {

namespace {

Q_LOGGING_CATEGORY(leftoversLog, "cardenor.platform.leftovers")

// ".<name>.tmp<pid>-<computer>.XXXXXX"
const std::regex& ownedName()
{
    static const std::regex pattern(R"(^\..+\.tmp([0-9]{1,10})-([0-9a-f]{8})\.[A-Za-z0-9]{6}$)");
    return pattern;
}

// QSaveFile's own names ("<name>.XXXXXX"), which it uses where the file
// system cannot make an unnamed temporary file: they carry no owner.
const std::regex& unownedName()
{
    static const std::regex pattern(R"(^[^.].*\.(mark|boxes|ref|plist|json)\.[A-Za-z0-9]{6}$)");
    return pattern;
}

std::string firstLine(const char* path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Whether the name is that of a temporary or staging folder of an ended
// process of this computer.
bool isOwnLeftover(const std::string& name)
{
    std::smatch match;
    // A process id may be reused; a file that a new process happens to own
    // by its id stays, which is the safe side.
    return std::regex_match(name, match, ownedName()) && match[2].str() == thisComputerMark() &&
           !processIsRunning(std::stoll(match[1].str()));
}

}  // namespace


const std::string& thisComputerMark()
{
    static const std::string mark = [] {
        // With the host name too: cloned systems and containers may share a machine id.
        std::string identity = firstLine("/etc/machine-id");
        if (identity.empty()) identity = firstLine("/var/lib/dbus/machine-id");
        identity += '/' + QSysInfo::machineHostName().toStdString();
        return sha256Hex(identity.data(), identity.size()).left(8).toStdString();
    }();
    return mark;
}

std::string temporaryFileTemplate(const std::string& target)
{
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return folder + "." + name + ".tmp" + std::to_string(::getpid()) + "-" + thisComputerMark() + ".XXXXXX";
}

int createTemporaryFile(std::string& pathTemplate)
{
    // mkostemp creates the file 0600 whatever the umask.
    return ::mkostemp(pathTemplate.data(), O_CLOEXEC);
}

bool processIsRunning(long long pid)
{
    if (pid <= 0 || pid > 0x7fffffff) return false;
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM) return false;
    // A process that has ended but is not yet reaped by its parent (a
    // zombie) still answers; it writes nothing any more. The state follows
    // the name in parentheses, which may itself hold any character.
    const std::string stat = firstLine(("/proc/" + std::to_string(pid) + "/stat").c_str());
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return true;
    const char state = stat[close + 2];
    return state != 'Z' && state != 'X';
}

bool isLeftoverTemporary(const std::string& name, long long ageSeconds)
{
    if (std::regex_match(name, ownedName())) return isOwnLeftover(name);
    return std::regex_match(name, unownedName()) && ageSeconds >= unownedAgeHours * 3600LL;
}

namespace {

// `ownOnly`: only this computer's names, in a folder that is not the workstation's own.
void sweep(const std::string& folder, int depth, LeftoverSweep& result, std::time_t now, bool ownOnly = false)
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
            if (isOwnLeftover(name)) {
                // A staging folder; remove_all does not follow the links in it.
                std::error_code error;
                std::filesystem::remove_all(folder + "/" + name, error);
                if (error) ++result.kept;
                else ++result.removed;
            } else if (depth > 0) {
                sweep(folder + "/" + name, depth - 1, result, now, ownOnly);
            }
            continue;
        }
        if (!S_ISREG(info.st_mode)) continue;
        if (ownOnly ? !isOwnLeftover(name) : !isLeftoverTemporary(name, (long long)(now - info.st_mtime))) continue;
        if (::unlinkat(folderFd, name.c_str(), 0) == 0 || errno == ENOENT)
            ++result.removed;
        else
            ++result.kept;
    }
    ::closedir(listing);
}

}  // namespace

namespace {

void reportKept(const LeftoverSweep& result, const QString& folder)
{
    if (result.kept > 0)
        qCWarning(leftoversLog).noquote()
            << QStringLiteral("%1 leftover temporary files could not be removed under \"%2\".").arg(result.kept).arg(folder);
}

}  // namespace

LeftoverSweep removeLeftoverTemporaries(const QString& folder, int depth)
{
    LeftoverSweep result;
    if (folder.isEmpty()) return result;
    sweep(QFile::encodeName(folder).toStdString(), depth, result, std::time(nullptr));
    reportKept(result, folder);
    return result;
}

LeftoverSweep removeLeftoverStagingFolders(const QString& parent)
{
    LeftoverSweep swept;
    sweep(QFile::encodeName(parent).toStdString(), 0, swept, std::time(nullptr), true);
    reportKept(swept, parent);
    return swept;
}

QString makeStagingFolder(const QString& parent, const QString& stem)
{
    const std::string folder = QFile::encodeName(parent).toStdString();
    removeLeftoverStagingFolders(parent);
    noteStagingPlace(parent);
    // mkdtemp creates the folder 0700 whatever the umask.
    std::string path = folder + "/." + QFile::encodeName(stem).toStdString() + ".tmp" + std::to_string(::getpid()) +
                       "-" + thisComputerMark() + ".XXXXXX";
    if (!::mkdtemp(path.data())) return {};
    return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace cardenor
