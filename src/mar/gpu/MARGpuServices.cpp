/*
 * Provides the two functions through which metal-artifact jobs reach the GL side, one for the
 * slice engine and one for the corrected volume's texture. Both go through one context, shared
 * with the rendering engine's and made on first need. They hold the GpuEngine by reference, so it
 * must outlive their last call.
 */
#include "mar/gpu/MARGpuServices.h"

#include <GL/glcorearb.h>

#include <QLoggingCategory>

#include "mar/MARError.h"
#include "mar/gpu/MARSlicePipeline.h"
#include "render/gpu/GpuContext.h"
#include "render/gpu/GpuEngine.h"
#include "render/gpu/GpuError.h"
#include "volume/Volume.h"

namespace cardenor {

namespace {
Q_LOGGING_CATEGORY(marGpuLog, "cardenor.mar.gpu")
}

void marWorkerContext(const GpuEngine& engine)
{
    // Later calls return without making the context current again, so all calls must come from the
    // same thread. A failed creation leaves this null, and the next call tries again.
    static GpuContext* context = nullptr;
    if (context) return;
    // The API is per-thread state of EGL; this thread has not chosen one yet.
    eglBindAPI(EGL_OPENGL_API);
    try {
        // Kept for the process: the thread ends with it current at exit.
        context = new GpuContext(GpuContext::Sharing{*engine.context()});
    } catch (const GpuPlatformError& error) {
        qCWarning(marGpuLog) << "No GL context for metal-artifact reduction:" << error.what();
        throw MARError(QStringLiteral("The GPU reconstruction engine is unavailable."));
    }
    eglMakeCurrent(context->display(), EGL_NO_SURFACE, EGL_NO_SURFACE, context->context());
}

MARGpuServices marGpuServices(GpuEngine& engine)
{
    MARGpuServices services;
    services.sliceEngine = [&engine]() -> std::shared_ptr<MARSliceEngine> {
        marWorkerContext(engine);
        return std::make_shared<MARSlicePipeline>(engine.context());
    };
    services.texture = [&engine](const std::shared_ptr<const Volume>& corrected) -> std::shared_ptr<const MARTexture> {
        try {
            marWorkerContext(engine);
        } catch (const MARError&) {
            return nullptr;  // the volume serves
        }
        auto made = std::make_shared<GpuMARTexture>();
        made->engine = &engine;
        made->texture = engine.correctedTexture(corrected);
        // Unlike a missing context, this fails the job.
        if (!made->texture) throw MARError(QStringLiteral("Insufficient memory for the corrected CT volume."));
        return made;
    };
    return services;
}

}  // namespace cardenor
