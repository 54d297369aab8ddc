#pragma once

#include <QImage>
#include <QSize>

#include "render/gpu/GpuObjects.h"

namespace cardenor {

class GpuEngine;

// The drawable of a live canvas on the engine's frame thread: a framebuffer
// with a BGRA8 colour target, read back into an image when the frame's
// passes are encoded. Made, used and destroyed on that thread (its
// framebuffer belongs to that thread's context).
class GpuFrameTarget {
public:
    explicit GpuFrameTarget(GpuEngine& engine) : engine_(engine) { }
    ~GpuFrameTarget();
    GpuFrameTarget(const GpuFrameTarget&) = delete;
    GpuFrameTarget& operator=(const GpuFrameTarget&) = delete;

    // Binds the framebuffer at `size` pixels for the passes of a frame;
    // false when the target cannot be made.
    bool begin(QSize size);
    // The frame (rows from the top) once the passes have run; null when no
    // image could be made.
    QImage end();

private:
    GpuEngine& engine_;
    GpuTexturePtr target_;
    std::uint32_t framebuffer_ = 0;
    QSize size_;
};

}  // namespace cardenor
