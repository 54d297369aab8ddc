/*
 * Draws a frame off screen and brings it back as a QImage: begin() binds a framebuffer over a
 * colour texture, the caller's passes draw into it, and end() reads the pixels. Texture and
 * framebuffer are kept from frame to frame while the size stays the same. end() reads whatever
 * framebuffer is bound, so begin()'s binding must still stand.
 */
#include "render/gpu/GpuFrameTarget.h"

#include <GL/glcorearb.h>

#include <cstring>
#include <vector>

#include "render/gpu/GpuEngine.h"

namespace cardenor {

GpuFrameTarget::~GpuFrameTarget()
{
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
}

bool GpuFrameTarget::begin(QSize size)
{
    if (!target_ || target_->size().x != size.width() || target_->size().y != size.height()) {
        GLint largest = 0;
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
        // A refused size leaves the old target and size_ untouched; a failed makeTexture below
        // leaves target_ null, so the next call tries again.
        if (size.width() < 1 || size.height() < 1 || size.width() > largest || size.height() > largest) return false;
        target_ = engine_.makeTexture(GL_TEXTURE_2D, GL_RGBA8, {size.width(), size.height(), 1});
        if (!target_) return false;
        if (!framebuffer_) glCreateFramebuffers(1, &framebuffer_);
        glNamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, target_->name(), 0);
        size_ = size;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    return true;
}

QImage GpuFrameTarget::end()
{
    QImage image(size_, QImage::Format_ARGB32_Premultiplied);
    if (!image.isNull()) {
        // The shaders put the picture's top row first; BGRA bytes are the
        // image's 32-bit little-endian ARGB words.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        const auto rowBytes = std::size_t(size_.width()) * 4;
        if (std::size_t(image.bytesPerLine()) == rowBytes) {
            glReadPixels(0, 0, size_.width(), size_.height(), GL_BGRA, GL_UNSIGNED_BYTE, image.bits());
        } else {
            // An image whose rows are padded is filled through a tightly packed buffer, one scan
            // line at a time.
            std::vector<std::uint8_t> bytes(rowBytes * std::size_t(size_.height()));
            glReadPixels(0, 0, size_.width(), size_.height(), GL_BGRA, GL_UNSIGNED_BYTE, bytes.data());
            for (int y = 0; y < size_.height(); ++y)
                std::memcpy(image.scanLine(y), bytes.data() + std::size_t(y) * rowBytes, rowBytes);
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return image;
}

}  // namespace cardenor
