#pragma once

#include <QString>

#include <memory>

#include "export/VRTCineWriter.h"
#include "exporting/PaneFrames.h"

namespace cardenor {

class Workspace;

// The VRT cine export of a frozen export copy of a workspace: frames of
// `pane` from `frames` (the windows pass the projection renderer, with the
// engine read once now), the pane's overlays when the station burns them in,
// the pan and flips of the pane as the pivot. `camera` is the live pane's camera without the cine
// preview. The panel and the bench start it; see VRTCineWriter::run.
ExportRun* startVRTCineExport(std::shared_ptr<Workspace> model, Pane pane, const Camera& camera,
                              const CineOrbit& orbit, CineFormat format, const QString& name,
                              const QString& destination, int size, const PaneFrameSource& frames,
                              ExportRun::Progress progress, ExportRun::Done done, QObject* parent = nullptr);

// The request of that export, for a renderer of the caller's own.
VRTCineWriter::Request vrtCineRequest(const std::shared_ptr<Workspace>& model, Pane pane, const Camera& camera);

}  // namespace cardenor
