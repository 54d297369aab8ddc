#pragma once

#include <memory>

#include "mar/MARSliceEngine.h"
#include "render/gpu/GpuMARTexture.h"

namespace cardenor {

class GpuEngine;

// The GL side of metal-artifact reduction for the worker: a context of
// `engine`'s share group made on the worker thread at first use and kept
// current there, the slice pipeline compiled once in it, and the corrected
// volume's texture with its block maxima, finished before it is handed
// over. Installed with MARWorker::installGpu once the engine has started.
MARGpuServices marGpuServices(GpuEngine& engine);

// Makes the worker's context of `engine`'s share group current on the
// calling thread, the reduction's worker, made at first use and kept;
// throws MARError "The GPU reconstruction engine is unavailable.".
void marWorkerContext(const GpuEngine& engine);

}  // namespace cardenor
