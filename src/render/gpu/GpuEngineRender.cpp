#include <GL/glcorearb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/ImportError.h"
#include "display/Palette.h"
#include "render/gpu/GpuEngine.h"
#include "render/gpu/GpuError.h"

namespace cardenor {

namespace {

// A lane of the parameter record: field offset in bytes, component 0 … 3.
float lane(const void* block, int offset, int component)
{
    float value = 0;
    std::memcpy(&value, static_cast<const std::uint8_t*>(block) + offset + 4 * component, 4);
    return value;
}

constexpr int flagsOffset = 208;

void throwOnGLError()
{
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) return;
    const char* name = error == GL_INVALID_ENUM                    ? "GL_INVALID_ENUM"
                       : error == GL_INVALID_VALUE                 ? "GL_INVALID_VALUE"
                       : error == GL_INVALID_OPERATION             ? "GL_INVALID_OPERATION"
                       : error == GL_INVALID_FRAMEBUFFER_OPERATION ? "GL_INVALID_FRAMEBUFFER_OPERATION"
                       : error == GL_OUT_OF_MEMORY                 ? "GL_OUT_OF_MEMORY"
                                                                   : nullptr;
    char text[64];
    if (name)
        std::snprintf(text, sizeof text, "The GPU reported %s.", name);
    else
        std::snprintf(text, sizeof text, "The GPU reported error 0x%04X.", unsigned(error));
    throw GpuPlatformError(text);
}

}  // namespace

void GpuEngine::bindPaneResources(const void* block, const PaneResources& r)
{
    glNamedBufferSubData(parameters_->name(), 0, parameterBytes, block);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, parameters_->name());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, (r.depths ? r.depths : noDepths_)->name());
    const int table = std::clamp(int(lane(block, flagsOffset, 3)), 0, paletteCount - 1);
    glBindBufferRange(GL_SHADER_STORAGE_BUFFER, 2, palettes_->name(), GLintptr(table) * paletteTableByteCount,
                      paletteTableByteCount);
    const bool masked = r.masks && r.masks->descriptors && r.masks->pixels;
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, (masked ? r.masks->descriptors : noDepths_)->name());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 4, (masked ? r.masks->pixels : noDepths_)->name());
    glBindTextureUnit(3, (r.transfer ? r.transfer : blankTransfer_)->name());
    glBindTextureUnit(2, (r.feature ? r.feature : placeholder_)->name());
    glBindTextureUnit(0, (r.anatomy ? r.anatomy : placeholder_)->name());
    glBindTextureUnit(1, (r.emission ? r.emission : placeholder_)->name());
}

void GpuEngine::encodePanePass(const void* block, const PaneResources& resources, int width, int height)
{
    bindPaneResources(block, resources);
    glViewport(0, 0, width, height);
    glUseProgram(pipeline_->name());
    glProgramUniform2f(pipeline_->name(), 0, float(width), float(height));
    glBindVertexArray(vertexArray_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

void GpuEngine::encodeProjection(const void* block, const PaneResources& r, const GpuTexture& image, bool compute,
                                 int width, int height)
{
    bindPaneResources(block, r);
    if (compute) {
        // The kernel's own texture slots: emission 0, anatomy 2, the image 1.
        glBindTextureUnit(0, (r.emission ? r.emission : placeholder_)->name());
        glBindTextureUnit(2, (r.anatomy ? r.anatomy : placeholder_)->name());
        glBindImageTexture(1, image.name(), 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RG32F);
        glUseProgram(projectMIP_->name());
        glDispatchCompute(GLuint((image.size().x + 7) / 8), GLuint((image.size().y + 7) / 8), 1);
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
    }
    glBindTextureUnit(0, image.name());
    glBindSampler(0, linearSampler_);
    glViewport(0, 0, width, height);
    glUseProgram(displayMIP_->name());
    glProgramUniform2f(displayMIP_->name(), 0, float(width), float(height));
    glBindVertexArray(vertexArray_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindSampler(0, 0);
}

QImage GpuEngine::render(const void* block, const PaneResources& resources, int width, int height)
{
    GpuTexturePtr target;
    {
        const GpuContext::Current current(*context_);
        GLint largest = 0;
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
        if (width >= 1 && height >= 1 && width <= largest && height <= largest)
            target = makeTexture(GL_TEXTURE_2D, GL_RGBA8, {width, height, 1});
        if (!target) throw ImportError("Unable to allocate image for saving");
        glGetError();
        glNamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, target->name(), 0);
        if (glCheckNamedFramebufferStatus(framebuffer_, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            throw ImportError("Unable to render image");
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        encodePanePass(block, resources, width, height);
        glFinish();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glNamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, 0, 0);
        throwOnGLError();
    }
    return readBack(*target);
}

}  // namespace cardenor
