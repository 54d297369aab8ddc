#pragma once

#include <memory>

#include "export/BatchOverlays.h"
#include "scene/Pane.h"

namespace cardenor {

class Workspace;

// The overlays' reading of a workspace for frames of `pane`: its volumes,
// the pane's emission window, the export marks, the pane's mark painter and
// colours, and the "hidePatientData" switch of the workspace's user defaults
// read at every drawing. Holds the workspace (an export's frozen copy).
BatchOverlays::Model exportOverlayModel(std::shared_ptr<Workspace> model, Pane pane);

}  // namespace cardenor
