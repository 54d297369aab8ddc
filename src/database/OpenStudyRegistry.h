#pragma once

#include <QString>

#include <map>
#include <mutex>
#include <set>

namespace cardenor {

// The studies that are open or loading in any window of the process, by
// the workspace that holds them (current, loading and comparison studies
// alike). The retention clean-up keeps every one of them, whichever window
// runs it.
class OpenStudyRegistry {
public:
    static OpenStudyRegistry& shared();

    // Replaces the studies that `owner` holds; an empty set unregisters it.
    void setStudies(const void* owner, std::set<QString> studyIDs);
    void unregister(const void* owner);
    // The union over all owners.
    std::set<QString> studies() const;

private:
    mutable std::mutex mutex_;
    std::map<const void*, std::set<QString>> owners_;
};

}  // namespace cardenor
