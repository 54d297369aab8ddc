// Workspace operations that the pane model calls and that later work
// completes: the snapshot copy. It keeps the part of its behaviour the model
// already relies on.

#include "workspace/Workspace.h"

namespace cardenor {

// Completed by the export and capture work: the save panel named after the
// snapshot file and the copy; a failure goes to `snapshotMessage`.
void Workspace::saveSnapshotCopy(const QString&) {}

}  // namespace cardenor
