/*
 * Describes a VRT cine to its writer: the pane's volume, camera, pivot and overlays come from the
 * workspace, while orbit, format, name, destination and size are the caller's and are added before
 * the run starts.
 */
#include "exporting/VRTCineRun.h"

#include "viewport/ExportOverlays.h"
#include "workspace/Workspace.h"

namespace cardenor {

VRTCineWriter::Request vrtCineRequest(const std::shared_ptr<Workspace>& model, Pane pane, const Camera& camera)
{
    VRTCineWriter::Request request;
    request.isVRT = model->isVRT();
    request.pane = pane;
    request.volume = model->volume(pane);
    request.camera = camera;
    // Pan is looked up under the pane's synced plane; a plane without an entry counts as not
    // panned.
    const auto pan = model->pan().find(model->syncedPlane(pane));
    const Float2 offset = pan != model->pan().end() ? pan->second : Float2{0, 0};
    const Float2 flips = model->flip(pane);
    // The offset takes the sign of the flips: (12, -5) with flips (-1, 1) gives a pivot of (-12,
    // -5).
    request.pivot = {offset.x * flips.x, offset.y * flips.y};
    request.burn = model->settings.current()->burn;
    if (request.burn) {
        // Overlays are set only when burning is on. Their model is built once, and each frame
        // supplies its own camera.
        auto overlays = std::make_shared<BatchOverlays::Model>(exportOverlayModel(model, pane));
        request.overlays = [overlays, pane](const QImage& frame, const Camera& frameCamera) {
            return BatchOverlays::compose(frame, *overlays, pane, frameCamera);
        };
    }
    return request;
}

ExportRun* startVRTCineExport(std::shared_ptr<Workspace> model, Pane pane, const Camera& camera,
                              const CineOrbit& orbit, CineFormat format, const QString& name,
                              const QString& destination, int size, const PaneFrameSource& frames,
                              ExportRun::Progress progress, ExportRun::Done done, QObject* parent)
{
    VRTCineWriter::Request request = vrtCineRequest(model, pane, camera);
    request.orbit = orbit;
    request.format = format;
    request.name = name;
    request.destination = destination;
    request.size = size;
    request.render = frames(model, pane);
    return VRTCineWriter::run(std::move(request), std::move(progress), std::move(done), parent);
}

}  // namespace cardenor
