#include "mar/gpu/MARGpuServices.h"

#include <GL/glcorearb.h>

#include "mar/MARError.h"
#include "mar/gpu/MARSlicePipeline.h"
#include "render/gpu/GpuContext.h"
#include "render/gpu/GpuEngine.h"
#include "render/gpu/GpuError.h"
#include "volume/Volume.h"

namespace cardenor {
namespace {

// The worker's own context, made and made current on the worker thread at
// first use; it stays current there for the life of the process.
void workerContext(const GpuEngine& engine)
{
    static GpuContext* context = nullptr;
    if (context) return;
    try {
        // Kept for the process: the thread ends with it current at exit.
        context = new GpuContext(GpuContext::Sharing{*engine.context()});
    } catch (const GpuPlatformError&) {
        throw MARError(QStringLiteral("The GPU reconstruction engine is unavailable."));
    }
    eglMakeCurrent(context->display(), EGL_NO_SURFACE, EGL_NO_SURFACE, context->context());
}

}  // namespace

MARGpuServices marGpuServices(GpuEngine& engine)
{
    MARGpuServices services;
    services.sliceEngine = [&engine]() -> std::shared_ptr<MARSliceEngine> {
        workerContext(engine);
        return std::make_shared<MARSlicePipeline>(engine.context());
    };
    services.texture = [&engine](const std::shared_ptr<const Volume>& corrected) -> std::shared_ptr<const MARTexture> {
        try {
            workerContext(engine);
        } catch (const MARError&) {
            return nullptr;  // the volume serves
        }
        auto made = std::make_shared<GpuMARTexture>();
        made->engine = &engine;
        made->texture = engine.correctedTexture(corrected);
        if (!made->texture) throw MARError(QStringLiteral("Insufficient memory for the corrected CT volume."));
        return made;
    };
    return services;
}

}  // namespace cardenor
