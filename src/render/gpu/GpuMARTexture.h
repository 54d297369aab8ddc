#pragma once

#include "mar/MARDisplay.h"
#include "render/gpu/GpuObjects.h"

namespace cardenor {

class GpuEngine;

// The texture of a corrected volume, made in `engine`'s share group; that
// engine draws it in place of the volume's own.
struct GpuMARTexture final : MARTexture {
    const GpuEngine* engine = nullptr;
    GpuTexturePtr texture;
};

}  // namespace cardenor
