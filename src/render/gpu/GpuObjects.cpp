/*
 * Ties GL names to the lifetime of C++ objects: the constructors take over a name already made,
 * and the destructors hand its deletion to GpuContext::onMainThread. Textures also keep a
 * process-wide count and byte total, raised on construction and lowered only once the deletion
 * runs.
 */
#include "render/gpu/GpuObjects.h"

#include <GL/glcorearb.h>

#include <algorithm>

#include "render/gpu/GpuContext.h"

namespace cardenor {

std::atomic<std::int64_t> GpuTexture::liveTextures_{0};
std::atomic<std::int64_t> GpuTexture::liveTextureBytes_{0};

GpuTexture::GpuTexture(std::shared_ptr<const GpuContext> context, std::uint32_t target, std::uint32_t format,
                       std::uint32_t name, Int3 size)
    : context_(std::move(context)), target_(target), format_(format), name_(name), size_(size)
{
    liveTextures_ += 1;
    liveTextureBytes_ += storageBytes();
}

GpuTexture::~GpuTexture()
{
    const GLuint name = name_;
    const std::int64_t bytes = storageBytes();
    // The lambda holds copies and not `this`, so it needs nothing of the destroyed object; its
    // share of the context keeps that alive for deleted().
    const std::shared_ptr<const GpuContext> context = context_;
    GpuContext::onMainThread(context_, [name, bytes, context] {
        glDeleteTextures(1, &name);
        liveTextures_ -= 1;
        liveTextureBytes_ -= bytes;
        context->deleted();
    });
}

std::int64_t GpuTexture::storageBytes() const
{
    // The 64-bit factor comes first so the product cannot wrap at 32 bits: 1024 × 1024 × 512
    // texels of GL_RGBA32F are 8,589,934,592 bytes. An extent of 0 counts as 1.
    return texelBytes(format_) * std::max<std::int64_t>(size_.x, 1) * std::max<std::int64_t>(size_.y, 1) *
           std::max<std::int64_t>(size_.z, 1);
}

std::int64_t GpuTexture::texelBytes(std::uint32_t format)
{
    switch (format) {
    case GL_R8:
        return 1;
    case GL_R16F:
    case GL_R16_SNORM:
        return 2;
    case GL_R32F:
    case GL_RGBA8:
        return 4;
    case GL_RG32F:
        return 8;
    case GL_RGBA32F:
        return 16;
    default:
        return 4;
    }
}

GpuBuffer::GpuBuffer(std::shared_ptr<const GpuContext> context, std::uint32_t name, std::int64_t length)
    : context_(std::move(context)), name_(name), length_(length)
{
}

GpuBuffer::~GpuBuffer()
{
    const GLuint name = name_;
    const std::shared_ptr<const GpuContext> context = context_;
    GpuContext::onMainThread(context_, [name, context] {
        glDeleteBuffers(1, &name);
        context->deleted();
    });
}

}  // namespace cardenor
