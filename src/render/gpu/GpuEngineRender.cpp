#include <GL/glcorearb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/ImportError.h"
#include "scene/Palette.h"
#include "mar/MARDisplay.h"
#include "segmentation/LesionMask.h"
#include "volume/Volume.h"
#include "vrt/Tissue.h"
#include "scene/Camera.h"
#include "workspace/Workspace.h"
#include "render/gpu/VRTFeatureFields.h"
#include "render/CPUProjectionRequest.h"
#include "render/GPUParameters.h"
#include "render/gpu/GpuEngine.h"
#include "render/gpu/GpuError.h"

namespace cardenor {

static_assert(GpuEngine::parameterBytes == sizeof(GPUParameters));

namespace {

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

GpuTexturePtr GpuEngine::featureTexture(Workspace& model, GPUParameters& params, const GpuTexturePtr& anatomy,
                                        const GpuTexturePtr& emission)
{
    const int code = int(params.flags.z);
    if (code != int(renderCode(Tissue::lesion))) {
        const bool uptake = code == int(renderCode(Tissue::uptakeWindow));
        const bool marrow = code == int(renderCode(Tissue::marrowMap));
        if (!uptake && !marrow) return nullptr;
        const std::shared_ptr<const Volume> source = uptake ? model.nuclear() : model.displayedAnatomy();
        if (!source) return nullptr;
        const GpuContext::Current current(*context_);
        return features_->field(code, source, uptake ? emission : anatomy, uptake ? params.display.z : 0);
    }
    const std::shared_ptr<const LesionMask> mask = model.vrtLesion();
    if (!mask) return nullptr;
    const std::shared_ptr<GpuLesionField> field = lesionField(mask);
    if (!field) return nullptr;
    params.featureOffset = field->offset;
    params.featureScale = field->scale;
    return field->texture;
}

std::shared_ptr<GpuLesionField> GpuEngine::lesionField(const std::shared_ptr<const LesionMask>& mask)
{
    if (auto* found = lesionFields_.find(mask); found && *found) return *found;
    // A lesion without cells or without its volume has nothing to draw.
    if (mask->cells.empty() || !mask->source) return nullptr;
    const Int3 size = mask->source->size();
    Int3 low{size.x - 1, size.y - 1, size.z - 1}, high{0, 0, 0};
    for (const std::int64_t c : mask->cells) {
        const Int3 p{c % size.x, (c / size.x) % size.y, c / (size.x * size.y)};
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], p[a]);
            high[a] = std::max(high[a], p[a]);
        }
    }
    Int3 extent;
    for (int a = 0; a < 3; ++a) {
        low[a] = std::max<std::int64_t>(low[a] - 1, 0);
        high[a] = std::min<std::int64_t>(high[a] + 1, size[a] - 1);
        extent[a] = high[a] - low[a] + 1;
    }
    std::vector<std::uint8_t> bytes(std::size_t(extent.x * extent.y * extent.z), 0);
    for (const std::int64_t c : mask->cells) {
        const std::int64_t x = c % size.x, y = (c / size.x) % size.y, z = c / (size.x * size.y);
        if (z >= size.z) continue;
        bytes[std::size_t(((z - low.z) * extent.y + (y - low.y)) * extent.x + (x - low.x))] = 255;
    }
    const GpuContext::Current current(*context_);
    GpuTexturePtr texture = makeTexture(GL_TEXTURE_3D, GL_R8, extent);
    if (!texture) throw ImportError("Insufficient GPU memory for the lesion mask.");
    // Rows of e.x single bytes are not 4-aligned.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTextureSubImage3D(texture->name(), 0, 0, 0, 0, GLsizei(extent.x), GLsizei(extent.y), GLsizei(extent.z), GL_RED,
                        GL_UNSIGNED_BYTE, bytes.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    auto field = std::make_shared<GpuLesionField>();
    field->texture = texture;
    field->offset = {-float(low.x) / float(extent.x), -float(low.y) / float(extent.y), -float(low.z) / float(extent.z), 0};
    field->scale = {float(size.x) / float(extent.x), float(size.y) / float(extent.y), float(size.z) / float(extent.z), 1};
    lesionFields_.store(mask, field);
    return field;
}

QImage GpuEngine::render(Workspace& model, Pane pane, const Camera& camera)
{
    constexpr const char* unavailable = "Unable to allocate image for saving";
    const double w = camera.size.width, h = camera.size.height;
    if (!(std::isfinite(w) && std::isfinite(h) && w >= 1 && h >= 1 && w <= 65536 && h <= 65536))
        throw ImportError(unavailable);
    const int width = int(w), height = int(h);
    PaneResources resources;
    resources.anatomy = anatomyTexture(model.anatomy(), model.marDisplay());
    resources.emission = texture(model.nuclear());
    resources.depths = depthTable(model.anatomy());
    if (!resources.anatomy || !resources.emission || !resources.depths) throw ImportError(unavailable);

    GPUParameters params(model, camera, pane);
    const std::vector<VRTMask> masks = paneVRTMasks(model, params, false);
    resources.masks = maskBuffers(model, masks);
    if (!masks.empty() && !resources.masks) throw ImportError("Insufficient memory for VRT mask");
    params.vrt.y = float(masks.size());
    resources.feature = featureTexture(model, params, resources.anatomy, resources.emission);
    resources.transfer = transferTexture(paneColorCurve(model, params));
    return render(params, resources, width, height);
}

void GpuEngine::bindPaneResources(const GPUParameters& params, const PaneResources& r)
{
    glNamedBufferSubData(parameters_->name(), 0, parameterBytes, &params);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, parameters_->name());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, (r.depths ? r.depths : noDepths_)->name());
    const int table = std::clamp(int(params.flags.w), 0, paletteCount - 1);
    glBindBufferRange(GL_SHADER_STORAGE_BUFFER, 2, palettes_->name(), GLintptr(table) * paletteTableByteCount,
                      paletteTableByteCount);
    const bool masked = r.masks && r.masks->descriptors && r.masks->pixels;
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, (masked ? r.masks->descriptors : noDepths_)->name());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 4, (masked ? r.masks->pixels : noDepths_)->name());
    glBindTextureUnit(3, (r.transfer ? r.transfer : blankTransfer_)->name());
    glBindTextureUnit(2, (r.feature ? r.feature : placeholder_)->name());
    glBindTextureUnit(0, (r.anatomy ? r.anatomy : placeholder_)->name());
    glBindTextureUnit(1, (r.emission ? r.emission : placeholder_)->name());
    const auto maxima = [this](const GpuTexturePtr& volume) {
        return (volume && volume->blockMaxima ? volume->blockMaxima : placeholder_)->name();
    };
    glBindTextureUnit(4, maxima(r.anatomy));
    glBindTextureUnit(5, maxima(r.emission));
}

void GpuEngine::encodePanePass(const GPUParameters& params, const PaneResources& resources, int width, int height)
{
    bindPaneResources(params, resources);
    glViewport(0, 0, width, height);
    const GpuProgram& program = params.flags.z == 0 && slicePipeline_ ? *slicePipeline_ : *pipeline_;
    glUseProgram(program.name());
    glProgramUniform2f(program.name(), 0, float(width), float(height));
    glBindVertexArray(vertexArray_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

void GpuEngine::encodeProjection(const GPUParameters& params, const PaneResources& r, const GpuTexture& image, bool compute,
                                 int width, int height)
{
    bindPaneResources(params, r);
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

QImage GpuEngine::render(const GPUParameters& params, const PaneResources& resources, int width, int height)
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
        encodePanePass(params, resources, width, height);
        glFinish();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glNamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, 0, 0);
        throwOnGLError();
    }
    return readBack(*target);
}

}  // namespace cardenor
