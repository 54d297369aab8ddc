#pragma once

#include <QImage>
#include <QSize>

#include <optional>

#include "render/gpu/GpuObjects.h"

namespace cardenor {

class GpuEngine;

// The drawable of a live canvas: a framebuffer with a BGRA8 colour target,
// read back asynchronously into a pixel buffer guarded by a fence, so that
// at most one frame is in flight. Main thread.
class GpuFrameTarget {
public:
    explicit GpuFrameTarget(GpuEngine& engine) : engine_(engine) { }
    ~GpuFrameTarget();
    GpuFrameTarget(const GpuFrameTarget&) = delete;
    GpuFrameTarget& operator=(const GpuFrameTarget&) = delete;

    // Binds the framebuffer at `size` pixels for the passes of a frame;
    // false when the target cannot be made. Context current.
    bool begin(QSize size);
    // Queues the read-back behind the passes and fences it. Context current.
    void end();
    bool isInFlight() const { return fence_ != nullptr; }
    // The frame in flight once the GPU has finished it (rows from the top);
    // none while it runs or when nothing is in flight.
    std::optional<QImage> poll();

private:
    GpuEngine& engine_;
    GpuTexturePtr target_;
    std::uint32_t framebuffer_ = 0;
    std::uint32_t pixelBuffer_ = 0;
    void* fence_ = nullptr;
    QSize size_;
};

}  // namespace cardenor
