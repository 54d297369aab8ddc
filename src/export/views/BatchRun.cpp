/*
 * Translates a workspace and a plan into a BatchWriter request and starts it. The request's
 * functions hold shared pointers to the workspace and the overlay model, so these live as long as
 * the run keeps the functions.
 */
#include "export/views/BatchRun.h"

#include "export/BatchPlan.h"
#include "render/gpu/ProjectionRenderer.h"
#include "viewport/ExportOverlays.h"
#include "workspace/Workspace.h"

namespace cardenor {

ExportRun* startBatchExport(std::shared_ptr<Workspace> model, std::shared_ptr<const BatchPlan> plan,
                            const QString& destination, ExportRun::Progress progress, ExportRun::Done done,
                            QObject* parent)
{
    const Pane pane = plan->target();
    const ComputeEngine engine = configuredComputeEngine(*model);
    BatchWriter::Request request;
    request.plan = plan;
    request.volume = model->volume(pane);
    request.destination = destination;
    // Limited before the cast, which keeps huge rates within int: 250000 becomes 100000 and -5
    // becomes 0.
    request.fps = int(std::clamp<std::int64_t>(model->settings.current()->fps, 0, 100000));
    request.render = [model, pane, engine](const Camera& camera, QObject* receiver, FrameDone frameDone) {
        ProjectionRenderer::renderProjection(*model, pane, camera, engine, receiver, std::move(frameDone));
    };
    if (plan->overlays()) {
        // Built once here and shared by the frames.
        auto overlays = std::make_shared<BatchOverlays::Model>(exportOverlayModel(model, pane));
        request.overlays = [overlays, pane](const QImage& frame, const Camera& camera) {
            return BatchOverlays::compose(frame, *overlays, pane, camera);
        };
    }
    return BatchWriter::run(std::move(request), std::move(progress), std::move(done), parent);
}

}  // namespace cardenor
