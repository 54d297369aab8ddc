/*
 * Renders one finished frame of a pane with the CPU ray caster or the GPU engine and hands the
 * image or the error to a completion. The choice of route sits in renderProjection; the frame
 * function for export runs and the PNG command both go through it, adding the pane, the camera,
 * the engine and what becomes of the image. Render errors travel to the completion as an
 * exception_ptr instead of being thrown at the caller.
 */
#include "render/gpu/ProjectionRenderer.h"

#include <QBuffer>
#include <QPointer>

#include "core/Failure.h"
#include "platform/FileNames.h"
#include "platform/WholeFile.h"
#include "render/gpu/GpuEngine.h"
#include "scene/Camera.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {

namespace {

constexpr double pngSide = 1024;

}  // namespace

QString pngFileName(Pane pane) { return plainFileName(rawValue(pane) + QStringLiteral(".png")); }

ComputeEngine configuredComputeEngine(const Workspace& model) { return model.settings.projectionEngine(); }

std::function<void(const Camera&, QObject*, RenderCompletion)> projectionFrames(std::shared_ptr<Workspace> model,
                                                                                Pane pane)
{
    // Read once here, so all frames of a run use one engine even if the setting changes midway,
    // and read before the capture below moves `model` away.
    const ComputeEngine engine = configuredComputeEngine(*model);
    return [model = std::move(model), pane, engine](const Camera& camera, QObject* receiver, RenderCompletion done) {
        ProjectionRenderer::renderProjection(*model, pane, camera, engine, receiver, std::move(done));
    };
}

void ProjectionRenderer::renderProjection(Workspace& model, Pane pane, const Camera& camera, ComputeEngine engine,
                                          QObject* receiver, RenderCompletion done, RayCancellation token)
{
    if (engine == ComputeEngine::cpu && model.isProjection(pane)) {
        // Negated so that a side that is not a number fails too.
        if (!(camera.size.width <= cpuExportLimit) || !(camera.size.height <= cpuExportLimit)) {
            deliverRender(receiver, std::move(done), {},
                    std::make_exception_ptr(
                        Failure("The CPU renderer supports exports up to 4096 pixels per side.")));
            return;
        }
        renderRequest(makeCPUProjectionRequest(model, pane, camera, true), cpuExportLimit, std::move(token),
                      receiver, std::move(done));
        return;
    }
    QImage image;
    std::exception_ptr error;
    try {
        // This route renders before it returns. An exception is caught and passed on, so that the
        // caller gets it through `done` as on the CPU route.
        image = GpuEngine::shared().render(model, pane, camera);
    } catch (...) {
        error = std::current_exception();
    }
    deliverRender(receiver, std::move(done), std::move(image), error);
}

void saveActiveImageAsPNG(Workspace& model, const ImageSavePanel& panel, QObject* receiver,
                          std::function<void(std::optional<QString> error)> done)
{
    // Fixed before the panel opens, so the suggested name and the saved picture belong to the same
    // pane even if the focus moves meanwhile.
    const Pane pane = model.layout().soloPane().value_or(model.focusedPane());
    // The panel runs a nested loop, in which the view's tab or window may
    // close: the workspace and the receiver are looked for again after it.
    const QPointer<Workspace> shown(&model);
    const QPointer<QObject> answer(receiver);
    const std::optional<QString> path = panel(pngFileName(pane));
    if (!answer) return;
    if (!path || path->isEmpty()) {
        deliverRender(answer, [done](QImage, std::exception_ptr) { done(std::nullopt); }, {}, nullptr);
        return;
    }
    if (!shown) {
        deliverRender(answer, [done](QImage, std::exception_ptr) {
            done(QStringLiteral("The view was closed before its image was saved."));
        }, {}, nullptr);
        return;
    }
    // The camera and the engine are read after the panel has closed, so the picture shows the
    // workspace as it is now. A side of 1024 stays below the 4096 pixels named in the CPU refusal.
    const Camera camera = shown->camera(pane, Size{pngSide, pngSide});
    ProjectionRenderer::renderProjection(
        *shown, pane, camera, configuredComputeEngine(*shown), answer,
        [path = *path, done = std::move(done)](QImage image, std::exception_ptr error) {
            if (error) return done(renderFailureText(error));
            QByteArray data;
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            if (!image.save(&buffer, "PNG") || data.isEmpty())
                return done(QStringLiteral("The image could not be encoded as PNG."));
            // Written beside the target and renamed over it when complete, 0600.
            if (const auto reason = writeWholeFileAtomically(path, data)) return done(fileWriteFailure(path, *reason));
            done(std::nullopt);
        });
}

}  // namespace cardenor
