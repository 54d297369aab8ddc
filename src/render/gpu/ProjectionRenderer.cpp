#include "render/gpu/ProjectionRenderer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPointer>
#include <QSaveFile>

#include "core/ImportError.h"
#include "preferences/StationPreferences.h"
#include "render/gpu/GpuEngine.h"
#include "workspace/Camera.h"
#include "workspace/Workspace.h"

namespace cardenor {

namespace {

constexpr double pngSide = 1024;

// Hands a result to the main thread's event loop, so that every outcome
// arrives the same way, after the call has returned.
void deliver(QObject* receiver, const RenderCompletion& done, QImage image, std::exception_ptr error)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [target = QPointer<QObject>(receiver), done, image = std::move(image), error] {
            if (target) done(image, error);
        },
        Qt::QueuedConnection);
}

// The sentence of a failure, none for a cancellation.
std::optional<QString> errorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return std::nullopt;
    } catch (const std::exception& failure) {
        return QString::fromStdString(failure.what());
    }
}

}  // namespace

ComputeEngine configuredComputeEngine() { return StationPreferences::snapshot().computeEngine; }

void ProjectionRenderer::renderProjection(Workspace& model, Pane pane, const Camera& camera, ComputeEngine engine,
                                          QObject* receiver, RenderCompletion done, RayCancellation token)
{
    if (engine == ComputeEngine::cpu && model.isProjection(pane)) {
        // Negated so that a side that is not a number fails too.
        if (!(camera.size.width <= cpuExportLimit) || !(camera.size.height <= cpuExportLimit)) {
            deliver(receiver, done, {},
                    std::make_exception_ptr(
                        ImportError("The CPU renderer supports exports up to 4096 pixels per side.")));
            return;
        }
        renderRequest(makeCPUProjectionRequest(model, pane, camera, true), cpuExportLimit, std::move(token),
                      receiver, std::move(done));
        return;
    }
    QImage image;
    std::exception_ptr error;
    try {
        image = GpuEngine::shared().render(model, pane, camera);
    } catch (...) {
        error = std::current_exception();
    }
    deliver(receiver, done, std::move(image), error);
}

void saveActiveImageAsPNG(Workspace& model, const ImageSavePanel& panel, QObject* receiver,
                          std::function<void(std::optional<QString> error)> done)
{
    const Pane pane = model.soloPane().value_or(model.focusedPane());
    const std::optional<QString> path = panel(rawValue(pane) + QStringLiteral(".png"));
    if (!path || path->isEmpty()) {
        deliver(receiver, [done](QImage, std::exception_ptr) { done(std::nullopt); }, {}, nullptr);
        return;
    }
    const Camera camera = model.camera(pane, Size{pngSide, pngSide});
    ProjectionRenderer::renderProjection(
        model, pane, camera, configuredComputeEngine(), receiver,
        [path = *path, done = std::move(done)](QImage image, std::exception_ptr error) {
            if (error) return done(errorText(error));
            QByteArray data;
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            if (!image.save(&buffer, "PNG") || data.isEmpty()) return done(QStringLiteral("Unable to encode PNG"));
            // Written beside the target and renamed over it when complete.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
                return done(file.errorString());
            done(std::nullopt);
        });
}

}  // namespace cardenor
