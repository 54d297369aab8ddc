/*
 * Keeps, under one mutex, the set of study IDs that each owner holds and hands out their union as
 * a copy.
 */
#include "database/OpenStudyRegistry.h"

namespace cardenor {

OpenStudyRegistry& OpenStudyRegistry::shared()
{
    // Built on the first call; the language runs this initialisation once even when threads arrive
    // together.
    static OpenStudyRegistry registry;
    return registry;
}

void OpenStudyRegistry::setStudies(const void* owner, std::set<QString> studyIDs)
{
    std::lock_guard lock(mutex_);
    if (studyIDs.empty()) owners_.erase(owner);
    else owners_[owner] = std::move(studyIDs);
}

void OpenStudyRegistry::unregister(const void* owner)
{
    std::lock_guard lock(mutex_);
    owners_.erase(owner);
}

std::set<QString> OpenStudyRegistry::studies() const
{
    std::lock_guard lock(mutex_);
    std::set<QString> all;
    for (const auto& [owner, ids] : owners_) all.insert(ids.begin(), ids.end());
    return all;
}

}  // namespace cardenor
