#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/Int3.h"

namespace cardenor {

class GpuContext;

// A GL texture of the engine; its name is deleted with the context
// current, on the main thread, when the last holder lets go. Compared by
// identity.
class GpuTexture {
public:
    GpuTexture(std::shared_ptr<const GpuContext> context, std::uint32_t target, std::uint32_t format,
               std::uint32_t name, Int3 size);
    ~GpuTexture();
    GpuTexture(const GpuTexture&) = delete;
    GpuTexture& operator=(const GpuTexture&) = delete;

    std::uint32_t target() const { return target_; }
    std::uint32_t name() const { return name_; }
    Int3 size() const { return size_; }
    std::uint32_t format() const { return format_; }
    // The bytes of its texels.
    std::int64_t storageBytes() const;

    // The textures of the process whose names are not yet deleted, and
    // their texel bytes: what the driver must hold for us.
    static std::int64_t liveCount() { return liveTextures_; }
    static std::int64_t liveBytes() { return liveTextureBytes_; }

    // Of a volume texture: the largest value of each block of 8³ cells
    // (the cells one past the block included), with which the passes skip
    // what cannot change their result; none for other textures.
    std::shared_ptr<GpuTexture> blockMaxima;
    // Of a compact anatomy texture (16-bit signed normalised texels of
    // whole numbers): the scale that carries a texel back to its value; 0
    // for float texels.
    float valueUnit = 0;

private:
    static std::int64_t texelBytes(std::uint32_t format);
    static std::atomic<std::int64_t> liveTextures_;
    static std::atomic<std::int64_t> liveTextureBytes_;

    std::shared_ptr<const GpuContext> context_;
    std::uint32_t target_;
    std::uint32_t format_;
    std::uint32_t name_;
    Int3 size_;
};

// A GL buffer of the engine, deleted like a texture.
class GpuBuffer {
public:
    GpuBuffer(std::shared_ptr<const GpuContext> context, std::uint32_t name, std::int64_t length);
    ~GpuBuffer();
    GpuBuffer(const GpuBuffer&) = delete;
    GpuBuffer& operator=(const GpuBuffer&) = delete;

    std::uint32_t name() const { return name_; }
    std::int64_t length() const { return length_; }

private:
    std::shared_ptr<const GpuContext> context_;
    std::uint32_t name_;
    std::int64_t length_;
};

using GpuTexturePtr = std::shared_ptr<GpuTexture>;
using GpuBufferPtr = std::shared_ptr<GpuBuffer>;

}  // namespace cardenor
