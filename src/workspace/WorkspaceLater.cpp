// Workspace operations that the pane model calls and that later work
// completes: the VRT look. Each keeps the part of its behaviour the model
// already relies on.

#include "workspace/Workspace.h"

namespace cardenor {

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
