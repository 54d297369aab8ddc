#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace cardenor {

class StudyDatabase;
class Workspace;
struct StudyImport;
struct StudyRecord;

// What the launcher's open jobs use of their surroundings; tests give
// canned reads and restores. An empty member is the real service.
struct LauncherOpenServices {
    // Reads one catalogued study; runs off the main thread. Default:
    // `StudyRecord::readImport`.
    std::function<StudyImport(const StudyRecord& record)> read;
    // Re-applies the saved workspace of the study just installed; `done`
    // gets the failure sentence or nothing. Default: `Workspace::restoreSession`.
    std::function<void(Workspace& model, const StudyDatabase& db, bool quietly,
                       std::function<void(const std::optional<QString>& failure)> done)>
        restore;
};

}  // namespace cardenor
