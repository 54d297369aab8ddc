#pragma once

namespace cardenor {

class Workspace;

// What a window showing an open study tells its File menu: the window's
// workspace reads a study (`loading`); the active workspace of the shown
// tab holds an image (`image`: a primary volume and no reference series);
// a snapshot can be taken (`snapshot`: no snapshot under way, and a primary
// volume or a reference series shown). A window on the study launcher
// tells nothing.
struct StudyFileState {
    bool loading = false;
    bool image = false;
    bool snapshot = false;

    friend bool operator==(const StudyFileState&, const StudyFileState&) = default;

    // From the window's workspace and the workspace of the shown tab.
    static StudyFileState of(const Workspace& library, const Workspace& shown);
};

}  // namespace cardenor
