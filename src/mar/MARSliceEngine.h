#pragma once

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/Cancellation.h"
#include "mar/MARBodyMask.h"
#include "mar/MARDisplay.h"
#include "mar/MARSlicePasses.h"

namespace cardenor {

class Volume;

// What reconstructs the metal slices of one volume: the slice workspace of
// an engine, sized once for the volume's slices and reused for each.
class MARSliceWorkspace {
public:
    virtual ~MARSliceWorkspace() = default;
    // The solution image (width × height HU) of one metal slice from its
    // acquired samples and adopted mask. Cancellation is checked before the
    // passes are run; errors are MARError.
    virtual std::vector<float> reconstruct(std::span<const float> samples, const MARBodyMask& mask,
                                           const CancellationToken& token) = 0;
};

// An engine running the passes of a slice: our kernels in C++ or the GL
// passes of the shader.
class MARSliceEngine {
public:
    virtual ~MARSliceEngine() = default;
    // Throws the detector-range or memory MARError.
    virtual std::unique_ptr<MARSliceWorkspace> workspace(std::int64_t width, std::int64_t height, Float2 spacing) = 0;
};

// The GL side that the application (and the GPU tests) installs at start-up:
// the model-side worker reaches it through these, on the worker thread.
struct MARGpuServices {
    // The GL slice engine, made once; throws MARError (no context, the
    // shader's compile or link error).
    std::function<std::shared_ptr<MARSliceEngine>()> sliceEngine;
    // The R32F 3D texture of a corrected volume, made in the rendering
    // engine's share group and finished before it returns; throws MARError
    // "Insufficient memory for the corrected CT volume." when it cannot.
    std::function<std::shared_ptr<const MARTexture>(const std::shared_ptr<const Volume>& corrected)> texture;
};

// The kernels in plain C++, each pass parallel over rows.
std::shared_ptr<MARSliceEngine> marCpuEngine();

}  // namespace cardenor
