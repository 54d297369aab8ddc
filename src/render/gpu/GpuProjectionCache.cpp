/*
 * Draws a projection pane in one call that always runs the display step and recomputes the
 * projection image only when its key or size has changed.
 */
#include "render/gpu/GpuProjectionCache.h"

#include <GL/glcorearb.h>

#include <algorithm>

#include "render/GPUParameters.h"

namespace cardenor {

bool GpuProjectionCache::render(GpuEngine& engine, const GPUParameters& p, const GpuEngine::PaneResources& r,
                                bool rotating, int width, int height, GpuEngine::PassObjects objects)
{
    double scale = 1;
    if (rotating && p.flags.x > 0 && p.rendering.z == 0)
        scale = std::min(1.0, double(turningSide) / double(std::max(width, height)));
    // A turning pane of 1280 × 800 gets scale 0.5 and an image of 640 × 400; one of 500 × 300
    // keeps its size. The floor of 1 serves very thin panes.
    const int w = std::max(1, int(width * scale)), h = std::max(1, int(height * scale));
    if (!image_ || image_->size().x != w || image_->size().y != h) {
        image_ = engine.makeTexture(GL_TEXTURE_2D, GL_RG32F, {w, h, 1});
        // The key holds no size, so it is dropped here to force the new, still empty image to be
        // computed.
        last_.reset();
        if (!image_) return false;
    }
    const GpuTexture* anatomy = (r.anatomy ? r.anatomy : engine.placeholder()).get();
    const GpuBuffer* depths = (r.depths ? r.depths : engine.noDepths()).get();
    const Key key{r.emission.get(), anatomy,   depths, {p.flags.x, p.flags.y}, p.center, p.right, p.down, p.ray,
                  {p.blend.z, p.slab.y}, p.slab.w};
    const bool compute = last_ != key;
    engine.encodeProjection(p, r, *image_, compute, width, height, objects);
    if (compute) ++computations_;
    last_ = key;
    return true;
}

}  // namespace cardenor
