#pragma once

#include <optional>
#include <set>

#include <QString>

#include "database/StudyFilters.h"

namespace cardenor {

// An album of the launcher: the studies matching its rules (when it
// includes matches), plus studies added by hand, minus studies removed by
// hand. "Albums.json" holds the list.
struct StudyAlbum {
    QString id;   // UUID, canonical upper-case text
    QString name;
    StudyFilters rules;
    std::optional<std::set<QString>> includedStudyIDs;
    std::optional<std::set<QString>> excludedStudyIDs;
    std::optional<bool> automaticallyIncludesMatches;  // absent counts as true

    friend bool operator==(const StudyAlbum&, const StudyAlbum&) = default;

    // A new album: a fresh id, no name, empty rules, nothing added or
    // removed, and matches explicitly not included.
    static StudyAlbum makeNew();

    bool includesMatches() const { return automaticallyIncludesMatches.value_or(true); }

    // Removal by hand beats the rules, the rules beat the absence of an
    // addition by hand, and a merged study stays in the albums its parts
    // were added to. Pure.
    bool contains(const StudyRecord& record) const;

    // "id", "name", "rules" always; the optional keys only when set. The id
    // is read in either letter case.
    PlistValue encode() const;
    static StudyAlbum decode(const PlistValue& value);
};

}  // namespace cardenor
