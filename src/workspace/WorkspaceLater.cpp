// Workspace operations that the pane model calls and that later work
// completes: the snapshot copy, the pending cut and the VRT look. Each keeps
// the part of its behaviour the model already relies on.

#include "workspace/Workspace.h"

namespace cardenor {

// Completed by the export and capture work: the save panel named after the
// snapshot file and the copy; a failure goes to `snapshotMessage`.
void Workspace::saveSnapshotCopy(const QString&) {}

// Completed by the sculpting work: the pending cut's mask appended to the
// sculpt cuts. Here the cut is dropped and sculpt mode left, as after a
// commit.
void Workspace::applyPendingCut()
{
    if (!isVRT() || !sculpting() || !pendingCut()) return;
    sculptDraft.set(std::nullopt);
    pendingCut.set(std::nullopt);
    setSculpting(false);
}

// ---- VRT looks -------------------------------------------------------------

// Completed by the VRT look work: the tissue's window applied to the look
// (the VRT window mapping).
void Workspace::tissueDidChange(Tissue previous)
{
    if (!isVRT() || previous == tissue()) return;
    vrtLook.modify([](VRTLook& look) {
        look.colorCurve.reset();
        look.filterID.reset();
        look.curve.reset();
    });
}

}  // namespace cardenor
