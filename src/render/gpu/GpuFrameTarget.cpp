#include "render/gpu/GpuFrameTarget.h"

#include <GL/glcorearb.h>

#include <cstring>

#include "render/gpu/GpuEngine.h"

namespace cardenor {

GpuFrameTarget::~GpuFrameTarget()
{
    const GpuContext::Current current(*engine_.context());
    if (fence_) glDeleteSync(GLsync(fence_));
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (pixelBuffer_) glDeleteBuffers(1, &pixelBuffer_);
}

bool GpuFrameTarget::begin(QSize size)
{
    if (!target_ || target_->size().x != size.width() || target_->size().y != size.height()) {
        GLint largest = 0;
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
        if (size.width() < 1 || size.height() < 1 || size.width() > largest || size.height() > largest) return false;
        target_ = engine_.makeTexture(GL_TEXTURE_2D, GL_RGBA8, {size.width(), size.height(), 1});
        if (!target_) return false;
        if (!framebuffer_) glCreateFramebuffers(1, &framebuffer_);
        glNamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, target_->name(), 0);
        if (pixelBuffer_) glDeleteBuffers(1, &pixelBuffer_);
        glCreateBuffers(1, &pixelBuffer_);
        glNamedBufferStorage(pixelBuffer_, GLsizeiptr(size.width()) * size.height() * 4, nullptr, GL_MAP_READ_BIT);
        size_ = size;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    return true;
}

void GpuFrameTarget::end()
{
    glBindBuffer(GL_PIXEL_PACK_BUFFER, pixelBuffer_);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, size_.width(), size_.height(), GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    fence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
}

std::optional<QImage> GpuFrameTarget::poll()
{
    if (!fence_) return std::nullopt;
    const GpuContext::Current current(*engine_.context());
    const GLenum state = glClientWaitSync(GLsync(fence_), 0, 0);
    if (state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED) return std::nullopt;
    glDeleteSync(GLsync(fence_));
    fence_ = nullptr;
    QImage image(size_, QImage::Format_ARGB32_Premultiplied);
    const auto rowBytes = std::size_t(size_.width()) * 4;
    const void* mapped =
        glMapNamedBufferRange(pixelBuffer_, 0, GLsizeiptr(rowBytes * std::size_t(size_.height())), GL_MAP_READ_BIT);
    if (!mapped || image.isNull()) {
        if (mapped) glUnmapNamedBuffer(pixelBuffer_);
        return QImage();
    }
    // The shaders put the picture's top row first.
    for (int y = 0; y < size_.height(); ++y)
        std::memcpy(image.scanLine(y), static_cast<const std::uint8_t*>(mapped) + std::size_t(y) * rowBytes, rowBytes);
    glUnmapNamedBuffer(pixelBuffer_);
    return image;
}

}  // namespace cardenor
