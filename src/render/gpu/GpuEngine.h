#pragma once

#include <QImage>

#include "workspace/Pane.h"

namespace cardenor {

class Workspace;
struct Camera;

// The one GPU engine of the process.
// Completed by the GPU engine work: the context, pipelines, resources and
// the offscreen pass; until then start-up fails and every caller gets its
// error.
class GpuEngine {
public:
    // The engine, started on first use; throws the error of that one
    // start-up to every caller.
    static GpuEngine& shared();

    // The pane drawn offscreen at the camera's size. Main thread; blocks
    // until the image is read back.
    QImage render(Workspace& model, Pane pane, const Camera& camera);

private:
    GpuEngine();
};

}  // namespace cardenor
