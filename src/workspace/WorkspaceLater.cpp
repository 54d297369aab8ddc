// Workspace operations that the pane model calls and that later work
// completes: the snapshot copy and the key-image capture. It keeps the part of its behaviour the model
// already relies on.

#include "workspace/Workspace.h"

namespace cardenor {

// Completed by the export and capture work: the save panel named after the
// snapshot file and the copy; a failure goes to `snapshotMessage`.
void Workspace::saveSnapshotCopy(const QString&) {}

// Completed by the export and capture work: the capture of the pane, the
// stored key image and its status text.
void Workspace::captureKeyImage(Workspace&, StudyDatabase&) {}

}  // namespace cardenor
