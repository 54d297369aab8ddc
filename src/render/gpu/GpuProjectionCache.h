#pragma once

#include <optional>

#include "core/Vector.h"
#include "render/gpu/GpuEngine.h"

namespace cardenor {

// The projection image of a live projection pane (RG32F: the anatomy and
// emission projections per pixel), recomputed only when what it depends
// on changes; windows, palette, fusion weight and flags are applied by
// the display pass alone. The slab mode is part of the key, since the
// image is the maximum, minimum or average by it. Used on one thread, whose
// pass objects it is given.
class GpuProjectionCache {
public:
    // The longer side a turning projection is computed at.
    static constexpr int turningSide = 640;

    // The geometry an image was computed for.
    struct Key {
        const void* emission = nullptr;
        const void* anatomy = nullptr;
        const void* depths = nullptr;
        Float2 channels;
        Float4 center, right, down, ray;
        Float2 step;
        float slabMode = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };

    // Draws the pane into the bound framebuffer of width × height pixels
    // through the projection image; false when it cannot (the caller then
    // draws the full pane pass). A rotating projection is computed at no
    // more than 640 pixels per side unless high precision is chosen or no
    // anatomy shows. Context current.
    bool render(GpuEngine& engine, const GPUParameters& params, const GpuEngine::PaneResources& resources,
                bool rotating, int width, int height, GpuEngine::PassObjects objects);

    // Projections computed so far and the image's size, for tests.
    int computations() const { return computations_; }
    Int3 imageSize() const { return image_ ? image_->size() : Int3{}; }

private:
    std::optional<Key> last_;
    GpuTexturePtr image_;
    int computations_ = 0;
};

}  // namespace cardenor
