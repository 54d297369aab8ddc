/*
 * Renders a projection request on a worker thread and hands the image or the exception back on the
 * main thread. renderRequest queues the work, renderRequestImage scales the size, adds the cached
 * field and casts the rays, and deliverRender posts the result to the application object. Errors
 * travel as exception pointers, which renderFailureText later turns into text.
 */
#include "render/CPUProjectionRender.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cstring>

#include "core/Failure.h"
#include "render/VolumeRayCaster.h"

namespace cardenor {

namespace {

// The renderings of the canvases and exports; each spreads its rows over the
// shared parallel loop, so a few at a time are enough.
QThreadPool& renderPool()
{
    // Not deleted, as the destructor of a QThreadPool waits for its running threads.
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(4);
        return created;
    }();
    return *pool;
}

}  // namespace

QSize renderedSize(std::int64_t width, std::int64_t height, int maxSide)
{
    // Shrinks but does not enlarge: 1800 × 1200 with maxSide 900 gives scale 0.5 and 900 × 600,
    // while 200 × 100 stays. Sides are cut to whole pixels but to no less than 1, so 3600 × 3
    // becomes 900 × 1.
    const double longer = double(std::max(width, height));
    const double scale = std::min(double(maxSide) / longer, 1.0);
    const auto side = [scale](std::int64_t s) { return std::max(int(double(s) * scale), 1); };
    return {side(width), side(height)};
}

QImage renderRequestImage(const CPUProjectionRequest& request, int maxSide, const RayCancellation& token)
{
    const QSize size = renderedSize(request.identity.width, request.identity.height, maxSide);
    RayScene scene = request.scene;
    if (const auto& key = request.field) {
        // Mode 9 reads the emission volume, other modes the anatomy. Without that volume the scene
        // keeps the field it came with.
        const std::optional<RayVolume>& volume = key->mode == 9 ? scene.emission : scene.anatomy;
        if (volume) scene.field = CPUFieldCache::shared().field(*key, *volume, token);
    }
    const std::vector<std::uint8_t> bytes = VolumeRayCaster::render(scene, size.width(), size.height(), token);

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    const auto rowBytes = std::size_t(4) * std::size_t(size.width());
    // The byte count is checked before the copy, since memcpy would otherwise read past the end of
    // a short buffer.
    if (image.isNull() || bytes.size() != rowBytes * std::size_t(size.height()))
        throw Failure("Unable to display the CPU-rendered image.");
    for (int y = 0; y < size.height(); ++y) std::memcpy(image.scanLine(y), bytes.data() + rowBytes * y, rowBytes);
    return image;
}

void renderRequest(CPUProjectionRequest request, int maxSide, RayCancellation token, QObject* receiver,
                   RenderCompletion done)
{
    // Watched from here on: the receiver may go while the render runs.
    QPointer<QObject> target = receiver;
    renderPool().start([request = std::move(request), maxSide, token = std::move(token), target,
                        done = std::move(done)]() mutable {
        QImage image;
        std::exception_ptr error;
        // An exception must not leave a pool thread, so cancellation is caught here too and
        // delivered like a failure.
        try {
            image = renderRequestImage(request, maxSide, token);
        } catch (...) {
            error = std::current_exception();
        }
        deliverRender(std::move(target), std::move(done), std::move(image), error);
    });
}

void deliverRender(QPointer<QObject> receiver, RenderCompletion done, QImage image, std::exception_ptr error)
{
    // The main thread decides whether the receiver is still there.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [target = std::move(receiver), done = std::move(done), image = std::move(image), error] {
            if (target) done(image, error);
        },
        Qt::QueuedConnection);
}

std::optional<QString> renderFailureText(const std::exception_ptr& error)
{
    // The pointer must not be null, as rethrowing a null one is undefined. Cancellation gives no
    // text, so the caller shows no error for it.
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return std::nullopt;
    } catch (const std::exception& failure) {
        return QString::fromStdString(failure.what());
    } catch (...) {
        return QStringLiteral("Unable to display the CPU-rendered image.");
    }
}

}  // namespace cardenor
