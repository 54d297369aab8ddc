#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "render/gpu/GpuObjects.h"

namespace cardenor {

class GpuEngine;
struct VRTMask;

// The GPU buffers of a workspace's cut masks: one 96-byte record per mask
// (u, v, depth axis, bounds, projection axis, width, height, pixel offset)
// and every mask's pixels one after the other, padded to whole words.
class VRTMaskBuffers {
public:
    // None when the pixels exceed 32-bit offsets or GPU memory is refused.
    static std::shared_ptr<VRTMaskBuffers> make(GpuEngine& engine, const std::vector<VRTMask>& masks);

    std::vector<QString> ids;
    GpuBufferPtr descriptors;
    GpuBufferPtr pixels;
};

}  // namespace cardenor
