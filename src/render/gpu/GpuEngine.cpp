#include "render/gpu/GpuEngine.h"

#include <exception>

#include "core/ImportError.h"

namespace cardenor {

// Completed by the GPU engine work.
GpuEngine::GpuEngine() { throw ImportError("GPU device or shader resource unavailable"); }

GpuEngine& GpuEngine::shared()
{
    // One start-up attempt; its failure is remembered.
    static std::exception_ptr failure;
    static GpuEngine* engine = [] () -> GpuEngine* {
        try {
            return new GpuEngine;
        } catch (...) {
            failure = std::current_exception();
            return nullptr;
        }
    }();
    if (!engine) std::rethrow_exception(failure);
    return *engine;
}

// Completed by the GPU engine work.
QImage GpuEngine::render(Workspace&, Pane, const Camera&) { throw ImportError("Unable to render image"); }

}  // namespace cardenor
