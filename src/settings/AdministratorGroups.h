#pragma once

#include <QByteArray>

#include <sys/types.h>

#include <optional>
#include <vector>

namespace cardenor {

// Who counts as an administrator of this computer: the superuser (uid 0),
// and a member of one of the groups "sudo", "wheel" and "admin" that exist
// here. A system installed with a root password may have no group member.
inline constexpr const char* administratorGroupNames[] = {"sudo", "wheel", "admin"};

// What the process knows of its own groups.
struct ProcessGroups {
    int count = 0;                           // getgroups(0, …)
    std::vector<gid_t> groups;               // the list read with that count
    int readCount = 0;                       // what the second getgroups returned
    std::vector<gid_t> administratorGroups;  // the ids of the groups above that exist
    gid_t effective = 0;                     // getegid()
    bool superuser = false;                  // geteuid() is 0
};

// The rule over those facts: the superuser is an administrator; otherwise
// no supplementary groups, no administrator group, or a list that changed
// between the two calls count as no administrator, and membership, or the
// effective group, decides.
bool countsAsAdministrator(const ProcessGroups& facts);

// The facts of this process; nothing (logged) when getgroups fails.
std::optional<ProcessGroups> processGroups();
// The rule over them; false when they cannot be read.
bool processIsAdministrator();

// Whether the named account is the superuser or in an administrator group;
// nothing (logged) when the account or its groups cannot be looked up.
std::optional<bool> accountIsAdministrator(const QByteArray& name);

}  // namespace cardenor
