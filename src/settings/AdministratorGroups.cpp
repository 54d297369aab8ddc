/*
 * Decides whether this process, or a named account, has administrator standing, from the system's
 * user and group databases. For the process, processGroups gathers the facts and
 * countsAsAdministrator judges them without any system call. For an account, the group list is
 * looked up by name and compared with the same administrator groups.
 */
#include "settings/AdministratorGroups.h"

#include <QLoggingCategory>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace cardenor {

namespace {

Q_LOGGING_CATEGORY(groupsLog, "cardenor.settings.administrator")

// The ids of the administrator groups that exist; a group that cannot be
// looked up counts as missing.
std::vector<gid_t> administratorGroupIds()
{
    std::vector<gid_t> ids;
    std::vector<char> buffer(16384);
    for (const char* name : administratorGroupNames) {
        group entry{};
        group* found = nullptr;
        int status = 0;
        // ERANGE means the entry did not fit, so the buffer doubles from 16 KiB up to 4 MiB; an
        // entry still too large then is logged as a failure.
        while ((status = getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
               buffer.size() < (1u << 22))
            buffer.resize(buffer.size() * 2);
        if (status != 0) qCWarning(groupsLog) << "group lookup failed for" << name << ":" << std::strerror(status);
        // Status 0 with a null result means that no such group exists, which is not an error and
        // is not logged.
        if (status == 0 && found) ids.push_back(found->gr_gid);
    }
    return ids;
}

}  // namespace

bool countsAsAdministrator(const ProcessGroups& facts)
{
    if (facts.superuser) return true;
    if (facts.count <= 0) return false;
    if (facts.administratorGroups.empty()) return false;
    // With a count of 5 and 4 read, the fifth entry would be a leftover 0 that looks like a real
    // group id.
    if (facts.readCount != facts.count) return false;
    // The effective group is tested on its own because getgroups need not include it.
    for (const gid_t id : facts.administratorGroups)
        if (id == facts.effective || std::find(facts.groups.begin(), facts.groups.end(), id) != facts.groups.end())
            return true;
    return false;
}

std::optional<ProcessGroups> processGroups()
{
    ProcessGroups facts;
    facts.count = getgroups(0, nullptr);
    if (facts.count < 0) {
        qCWarning(groupsLog) << "getgroups failed:" << std::strerror(errno);
        return std::nullopt;
    }
    // A size of 0 would only ask for the count again, so the list is not read when there are no
    // groups.
    if (facts.count > 0) {
        facts.groups.resize(std::size_t(facts.count));
        facts.readCount = getgroups(facts.count, facts.groups.data());
        if (facts.readCount < 0) {
            qCWarning(groupsLog) << "getgroups failed:" << std::strerror(errno);
            return std::nullopt;
        }
    }
    facts.administratorGroups = administratorGroupIds();
    facts.effective = getegid();
    facts.superuser = geteuid() == 0;
    return facts;
}

bool processIsAdministrator()
{
    const auto facts = processGroups();
    return facts && countsAsAdministrator(*facts);
}

std::optional<bool> accountIsAdministrator(const QByteArray& name)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    int status = 0;
    while ((status = getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 22))
        buffer.resize(buffer.size() * 2);
    if (status != 0 || !found) {
        qCWarning(groupsLog) << "account lookup failed:" << (status ? std::strerror(status) : "no such account");
        return std::nullopt;
    }
    if (found->pw_uid == 0) return true;
    std::vector<gid_t> groups(64);
    int count = int(groups.size());
    while (getgrouplist(name.constData(), found->pw_gid, groups.data(), &count) < 0) {
        // On a short buffer getgrouplist puts the needed size in count: 80 groups against room for
        // 64 gives 80, and the next round succeeds. A failure that asks for no more room would
        // repeat forever, so it ends here.
        if (count <= int(groups.size()) || count > 65536) {
            qCWarning(groupsLog) << "group list lookup failed";
            return std::nullopt;
        }
        groups.resize(std::size_t(count));
    }
    // Cuts the list to the entries filled in, say from 64 to 3, so that unused zeros are not
    // searched as group 0.
    groups.resize(std::size_t(count));
    for (const gid_t id : administratorGroupIds())
        if (std::find(groups.begin(), groups.end(), id) != groups.end()) return true;
    return false;
}

}  // namespace cardenor
