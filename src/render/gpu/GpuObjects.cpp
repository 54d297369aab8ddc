#include "render/gpu/GpuObjects.h"

#include <GL/glcorearb.h>

#include "render/gpu/GpuContext.h"

namespace cardenor {

GpuTexture::GpuTexture(std::shared_ptr<const GpuContext> context, std::uint32_t target, std::uint32_t name, Int3 size)
    : context_(std::move(context)), target_(target), name_(name), size_(size)
{
}

GpuTexture::~GpuTexture()
{
    const GLuint name = name_;
    GpuContext::onMainThread(context_, [name] { glDeleteTextures(1, &name); });
}

GpuBuffer::GpuBuffer(std::shared_ptr<const GpuContext> context, std::uint32_t name, std::int64_t length)
    : context_(std::move(context)), name_(name), length_(length)
{
}

GpuBuffer::~GpuBuffer()
{
    const GLuint name = name_;
    GpuContext::onMainThread(context_, [name] { glDeleteBuffers(1, &name); });
}

}  // namespace cardenor
