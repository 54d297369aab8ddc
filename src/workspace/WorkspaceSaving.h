#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "workspace/WorkspacePart.h"

namespace cardenor {

class StudyDatabase;
class Volume;
class Workspace;
struct BatchPreferences;
struct ReferenceSeries;
struct StudyImport;
struct StudyRecord;

// Saved workspaces: a study's workspace saved beside its annotation files
// and restored, with its comparison studies, in one pass. Each workspace
// of a window has its own, over which its slots and tabs are captured and
// rebuilt. The records are in workspace/WorkspaceSession.h.
class WorkspaceSaving : public WorkspacePart {
public:
    using VolumePtr = std::shared_ptr<Volume>;

    struct StackKey;
    struct ViewState;
    struct SavedPane;
    struct Session;
    // A workspace rebuilt by a restore, with the saved pane it was built from.
    using RestoredPane = std::pair<Workspace*, const SavedPane*>;

    explicit WorkspaceSaving(Workspace& workspace);

    // The view state as it is now, and written back in the order that keeps
    // each property's follow-up (focus, reference lines, threshold, blend,
    // tool) as a change of that property makes it.
    ViewState captureViewState() const;
    void applyViewState(const ViewState& state);

    // The workspace with its slots and tabs, as saved.
    SavedPane captureSavedPane() const;
    // Throws Failure "A series used by this saved workspace is
    // unavailable." when a volume, reference series or frame named by the
    // pane or any pane below it is not available.
    static void validateSavedPane(const SavedPane& pane, const std::set<StackKey>& stacks,
                                  const std::map<QString, ReferenceSeries>& references);
    // Rebuilds the workspace and its slots and tabs from a validated pane,
    // listing each rebuilt workspace before its slots, and the slots before
    // the tabs. Measurements are left to the caller.
    void applySavedPane(const SavedPane& pane, const std::map<StackKey, VolumePtr>& volumesByStack,
                        const std::map<QString, ReferenceSeries>& referencesByID,
                        const std::shared_ptr<BatchPreferences>& rootPreferences,
                        std::vector<RestoredPane>& restoredPanes);

    // On the window's workspace: writes the measurement files not written
    // yet, then "Workspace.plist". Throws Failure; a failure keeps the
    // previous file as it was.
    void storeSession();
    // On the window's workspace: reads "Workspace.plist" and the comparison
    // studies it names (one at a time, on the thread pool), checks it all,
    // then applies it in one pass on the main thread. `done` gets nothing
    // or the sentence of the failure; nothing has changed after a failure.
    // Quietly, a study without a saved workspace is no failure. A workspace
    // released meanwhile ends the restore without calling `done`.
    void restoreSession(const StudyDatabase& database, bool quietly,
                        std::function<void(const std::optional<QString>& failure)> done);
    // How a restore reads a comparison study off the main thread; the
    // record's own read when not set (tests hold a read here).
    std::function<StudyImport(const StudyRecord& record)> readComparisonStudy;
};

}  // namespace cardenor
