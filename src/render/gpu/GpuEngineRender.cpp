/*
 * Draws one pane into an image and encodes the passes that live panes and the warm-up share. An
 * offscreen render gathers volume textures, masks, feature field and transfer table into
 * PaneResources, fills the parameter block alongside them, encodes the pane pass and reads the
 * target back. Each pass binds its resources, draws one triangle and unbinds again. The objects a
 * context cannot share come in as PassObjects, so the same code runs on the main thread and on the
 * frame thread. Encoding expects a current context and a bound framebuffer; the functions that
 * encode nothing make the context current themselves where they need it.
 */
#include <GL/glcorearb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Failure.h"
#include "scene/Palette.h"
#include "mar/MARDisplay.h"
#include "segmentation/LesionMask.h"
#include "volume/Volume.h"
#include "vrt/Tissue.h"
#include "vrt/VRTMask.h"
#include "scene/Camera.h"
#include "workspace/Workspace.h"
#include "render/gpu/VRTFeatureFields.h"
#include "render/CPUProjectionRequest.h"
#include "render/GPUParameters.h"
#include "render/gpu/GpuEngine.h"
#include "render/gpu/GpuError.h"
#include "workspace/WorkspaceMARLink.h"
#include "workspace/WorkspaceVRT.h"

namespace cardenor {

// bindPaneResources uploads this many bytes straight from the struct, so a field added on one side
// only has to fail here instead of shifting what the shaders read.
static_assert(GpuEngine::parameterBytes == sizeof(GPUParameters));

namespace {

// Turns one pending GL error into an exception. glGetError clears the flag it returns, so the
// error is reported once and does not leak into a later check.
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

// The look's code in `params.flags.z` decides which field is made, so `params` must be filled in
// before the call. The lesion look also writes its box mapping into `params`, so the call has to
// come before the parameters are uploaded. A null result is normal: the pane pass then binds the
// placeholder.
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
        // Only the uptake look hands on `display.z`; the marrow look passes a constant 0, so its
        // field request does not vary with that display value.
        return features_->field(code, source, uptake ? emission : anatomy, uptake ? params.display.z : 0);
    }
    const std::shared_ptr<const LesionMask> mask = model.vrt().vrtLesion();
    if (!mask) return nullptr;
    const std::shared_ptr<GpuLesionField> field = lesionField(mask);
    if (!field) return nullptr;
    params.featureOffset = field->offset;
    params.featureScale = field->scale;
    return field->texture;
}

// Finds the bounding box of the cells on the CPU, fills it with 255 at each cell and 0 elsewhere,
// and uploads it once per mask. A refusal throws before anything is stored, so a later call tries
// again.
std::shared_ptr<GpuLesionField> GpuEngine::lesionField(const std::shared_ptr<const LesionMask>& mask)
{
    if (auto* found = lesionFields_.find(mask); found && *found) return *found;
    // A lesion without cells or without its volume has nothing to draw.
    if (mask->cells.empty() || !mask->source) return nullptr;
    const Int3 size = mask->source->size();
    // Starts inside out, low at the far corner and high at the origin, so that the first cell sets
    // both. Cell numbers run x fastest: in a 10 × 10 × 10 volume, cell 345 is x 5, y 4, z 3.
    Int3 low{size.x - 1, size.y - 1, size.z - 1}, high{0, 0, 0};
    for (const std::int64_t c : mask->cells) {
        const Int3 p{c % size.x, (c / size.x) % size.y, c / (size.x * size.y)};
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], p[a]);
            high[a] = std::max(high[a], p[a]);
        }
    }
    // The one-voxel margin leaves empty texels around the lesion, except where the box meets the
    // edge of the volume. With cells at x 4 to 6 of 10, low becomes 3, high 7 and the extent 5.
    Int3 extent;
    for (int a = 0; a < 3; ++a) {
        low[a] = std::max<std::int64_t>(low[a] - 1, 0);
        high[a] = std::min<std::int64_t>(high[a] + 1, size[a] - 1);
        extent[a] = high[a] - low[a] + 1;
    }
    std::vector<std::uint8_t> bytes(std::size_t(extent.x * extent.y * extent.z), 0);
    for (const std::int64_t c : mask->cells) {
        const std::int64_t x = c % size.x, y = (c / size.x) % size.y, z = c / (size.x * size.y);
        // The box was clamped to the last slice, so a cell beyond it would be written past the end
        // of `bytes`.
        if (z >= size.z) continue;
        bytes[std::size_t(((z - low.z) * extent.y + (y - low.y)) * extent.x + (x - low.x))] = 255;
    }
    // The context is needed only from here on; the box above is built without it.
    const GpuContext::Current current(*context_);
    GpuTexturePtr texture = makeTexture(GL_TEXTURE_3D, GL_R8, extent);
    if (!texture) throw Failure("Insufficient GPU memory for the lesion mask.");
    // Rows of e.x single bytes are not 4-aligned.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTextureSubImage3D(texture->name(), 0, 0, 0, 0, GLsizei(extent.x), GLsizei(extent.y), GLsizei(extent.z), GL_RED,
                        GL_UNSIGNED_BYTE, bytes.data());
    // Pixel store state belongs to the context and outlives this call, so GL's default goes back
    // for later uploads.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    auto field = std::make_shared<GpuLesionField>();
    field->texture = texture;
    // Box coordinate = volume coordinate × scale + offset. With size 10, low 3 and extent 5, scale
    // is 2 and offset −0.6: the volume coordinate 0.3, where voxel 3 begins, maps to 0, and 0.8,
    // where voxel 7 ends, maps to 1.
    field->offset = {-float(low.x) / float(extent.x), -float(low.y) / float(extent.y), -float(low.z) / float(extent.z), 0};
    field->scale = {float(size.x) / float(extent.x), float(size.y) / float(extent.y), float(size.z) / float(extent.z), 1};
    lesionFields_.store(mask, field);
    return field;
}

// Collects the resources in the order they depend on each other: the textures first, then the
// parameters, then the masks, feature and curve that read them. The parameters must be complete
// before the last call, which uploads them.
QImage GpuEngine::render(Workspace& model, Pane pane, const Camera& camera)
{
    constexpr const char* unavailable = "Unable to allocate image for saving";
    const double w = camera.size.width, h = camera.size.height;
    // Checked before the conversion to int, which is undefined for values out of range. Fractions
    // are cut off, so 800.7 gives 800 pixels. The driver's own size limit is checked in the other
    // overload.
    if (!(std::isfinite(w) && std::isfinite(h) && w >= 1 && h >= 1 && w <= 65536 && h <= 65536))
        throw Failure(unavailable);
    const int width = int(w), height = int(h);
    PaneResources resources;
    resources.anatomy = anatomyTexture(model.anatomy(), model.marLink().marDisplay());
    resources.emission = texture(model.nuclear());
    resources.depths = depthTable(model.anatomy());
    if (!resources.anatomy || !resources.emission || !resources.depths) throw Failure(unavailable);

    GPUParameters params(model, camera, pane);
    const std::vector<VRTMask> masks = paneVRTMasks(model, params, false);
    resources.masks = maskBuffers(model, masks);
    // maskBuffers returns none both for no masks and for refused memory; only the mask list tells
    // the two apart.
    if (!masks.empty() && !resources.masks) throw Failure("Insufficient memory for VRT mask");
    params.vrt.y = float(masks.size());
    resources.feature = featureTexture(model, params, resources.anatomy, resources.emission);
    resources.transfer = transferTexture(paneColorCurve(model, params));
    return render(params, resources, width, height);
}

GpuEngine::PassObjects GpuEngine::mainPass() const { return {parameters_->name(), vertexArray_, emptyFramebuffer_}; }

// Fills every slot a pass may read, with a fallback where the pane has nothing, so the shaders
// never meet an empty binding. The slots used here and those cleared in unbindPaneResources must
// be kept in step.
void GpuEngine::bindPaneResources(const GPUParameters& params, const PaneResources& r, std::uint32_t parameters)
{
    glNamedBufferSubData(parameters, 0, parameterBytes, &params);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, parameters);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, (r.depths ? r.depths : noDepths_)->name());
    // The tables lie one after another in a single buffer and the shader sees just the chosen one.
    // The clamp keeps the range inside the buffer: a table number of −1 selects table 0.
    const int table = std::clamp(int(params.flags.w), 0, paletteCount - 1);
    glBindBufferRange(GL_SHADER_STORAGE_BUFFER, 2, palettes_->name(), GLintptr(table) * paletteTableByteCount,
                      paletteTableByteCount);
    // Descriptors and pixels are used only as a pair; if either is absent, both slots take the
    // fallback.
    const bool masked = r.masks && r.masks->descriptors && r.masks->pixels;
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, (masked ? r.masks->descriptors : noDepths_)->name());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 4, (masked ? r.masks->pixels : noDepths_)->name());
    glBindTextureUnit(3, (r.transfer ? r.transfer : blankTransfer_)->name());
    glBindTextureUnit(2, (r.feature ? r.feature : placeholder_)->name());
    glBindTextureUnit(0, (r.anatomy ? r.anatomy : placeholder_)->name());
    glBindTextureUnit(1, (r.emission ? r.emission : placeholder_)->name());
    // A volume texture can exist without its block maxima, so this falls back separately from the
    // volume itself.
    const auto maxima = [this](const GpuTexturePtr& volume) {
        return (volume && volume->blockMaxima ? volume->blockMaxima : placeholder_)->name();
    };
    glBindTextureUnit(4, maxima(r.anatomy));
    glBindTextureUnit(5, maxima(r.emission));
}

void GpuEngine::encodePanePass(const GPUParameters& params, const PaneResources& resources, int width, int height)
{
    encodePanePass(params, resources, width, height, mainPass());
}

// The uniforms set here are stored in the program object and not in PassObjects, so they are
// written again for each pass.
void GpuEngine::encodePanePass(const GPUParameters& params, const PaneResources& resources, int width, int height,
                               PassObjects objects)
{
    bindPaneResources(params, resources, objects.parameters);
    glViewport(0, 0, width, height);
    // A code of 0 selects the smaller slice program; without one, the full program draws slices
    // too.
    const GpuProgram& program = params.flags.z == 0 && slicePipeline_ ? *slicePipeline_ : *pipeline_;
    glUseProgram(program.name());
    program.setAnatomyUnit(resources.anatomy ? resources.anatomy->valueUnit : 0.0f);
    glProgramUniform2f(program.name(), 0, float(width), float(height));
    // The triangle has no vertex buffers, but a core profile still refuses to draw without a
    // vertex array bound.
    glBindVertexArray(objects.vertexArray);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    unbindPaneResources();
}

void GpuEngine::encodeProjection(const GPUParameters& params, const PaneResources& r, const GpuTexture& image, bool compute,
                                 int width, int height)
{
    encodeProjection(params, r, image, compute, width, height, mainPass());
}

// With `compute` false, the dispatch is skipped and `image` is displayed as an earlier call left
// it, so the first call for an image must compute.
void GpuEngine::encodeProjection(const GPUParameters& params, const PaneResources& r, const GpuTexture& image, bool compute,
                                 int width, int height, PassObjects objects)
{
    bindPaneResources(params, r, objects.parameters);
    if (compute) {
        // The kernel's own texture slots: emission 0, anatomy 2, the image 1.
        glBindTextureUnit(0, (r.emission ? r.emission : placeholder_)->name());
        glBindTextureUnit(2, (r.anatomy ? r.anatomy : placeholder_)->name());
        glBindImageTexture(1, image.name(), 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RG32F);
        glUseProgram(projectMIP_->name());
        projectMIP_->setAnatomyUnit(r.anatomy ? r.anatomy->valueUnit : 0.0f);
        // Rounds up to whole groups of 8 so the right and bottom edges are covered: 100 pixels
        // give 107 / 8 = 13 groups.
        glDispatchCompute(GLuint((image.size().x + 7) / 8), GLuint((image.size().y + 7) / 8), 1);
        // Makes the kernel's image writes visible to the texture reads of the draw below; without
        // it the draw could sample old texels.
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
    }
    glBindTextureUnit(0, image.name());
    // A sampler belongs to the unit, not to the texture, and overrides the texture's own
    // filtering. It is unbound after the draw because the next pane pass binds its anatomy to unit
    // 0.
    glBindSampler(0, linearSampler_);
    glViewport(0, 0, width, height);
    glUseProgram(displayMIP_->name());
    glProgramUniform2f(displayMIP_->name(), 0, float(width), float(height));
    glBindVertexArray(objects.vertexArray);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindSampler(0, 0);
    unbindPaneResources();
}

void GpuEngine::unbindPaneResources()
{
    // A binding keeps a deleted texture's storage alive in this context
    // until something else is bound there, which after a study closed may
    // be never.
    for (GLuint unit = 0; unit <= 5; ++unit) glBindTextureUnit(unit, 0);
    glBindImageTexture(1, 0, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RG32F);
    for (GLuint slot = 1; slot <= 4; ++slot) glBindBufferBase(GL_SHADER_STORAGE_BUFFER, slot, 0);
}

// Draws into a temporary target attached to the engine's one framebuffer. The inner scope gives up
// the context before readBack is called.
QImage GpuEngine::render(const GPUParameters& params, const PaneResources& resources, int width, int height)
{
    GpuTexturePtr target;
    {
        const GpuContext::Current current(*context_);
        GLint largest = 0;
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
        if (width >= 1 && height >= 1 && width <= largest && height <= largest)
            target = makeTexture(GL_TEXTURE_2D, GL_RGBA8, {width, height, 1});
        if (!target) throw Failure("Unable to allocate image for saving");
        // Discards an error left by earlier work, so that the check after the pass does not blame
        // this one for it.
        glGetError();
        glNamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, target->name(), 0);
        if (glCheckNamedFramebufferStatus(framebuffer_, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            throw Failure("Unable to render image");
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        encodePanePass(params, resources, width, height);
        glFinish();
        // The target is detached before the error check, so a throw there does not leave it
        // attached to the shared framebuffer.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glNamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, 0, 0);
        throwOnGLError();
    }
    return readBack(*target);
}

// `draw` may run after this call has returned, so whatever it captures must live until then. It
// must use the pass objects it is given, since those of the other context are not valid there.
void GpuEngine::onFrameThread(std::function<void(PassObjects objects)> draw)
{
    if (!frames_) {
        const GpuContext::Current current(*context_);
        draw(mainPass());
        return;
    }
    GLsync issued = nullptr;
    {
        const GpuContext::Current current(*context_);
        issued = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        // The fence has to reach the GPU before another context waits on it; unflushed, it might
        // never be signalled.
        glFlush();
    }
    frames_->post([this, issued, draw = std::move(draw)] {
        if (issued) {
            // This makes the GPU hold back the frame thread's later commands; the thread itself
            // goes on. It lets the draw see textures and buffers the main context has just filled.
            glWaitSync(issued, 0, GL_TIMEOUT_IGNORED);
            glDeleteSync(issued);
        }
        draw(framePass_);
    });
}

// Only this reference is dropped: if the caller keeps a copy, the object lives on and may end on
// another thread.
void GpuEngine::releaseOnFrameThread(std::shared_ptr<void> state)
{
    if (!frames_) {
        const GpuContext::Current current(*context_);
        state.reset();
        return;
    }
    // Moving the pointer into the job leaves no copy here, and `mutable` lets the job reset it
    // while the thread's context is current.
    frames_->post([state = std::move(state)]() mutable { state.reset(); });
}

void GpuEngine::warmUp()
{
    // A software rasteriser compiles a program's machine code for each
    // context at its first draw with each set of bound formats: these
    // passes over tiny stand-ins of a CT (compact texels) and a PET (float
    // texels), alone and together, in the pane formats, leave nothing to
    // compile for the first frames of a study. The sizes are whole powers of
    // two or not as those of usual studies (512 × 512 × N CT, PET of 200 or
    // so), which the driver also tells apart. The volume-rendering looks
    // compile when first chosen. Each pass is a job of its own that runs
    // only while no frame or upload waits.
    const auto volume = [this](std::uint32_t format, Int3 size) {
        // Zero-filled contents are enough, since only the formats and sizes matter here. Refused
        // block maxima are tolerated, as binding falls back to the placeholder.
        GpuTexturePtr made = makeTexture(GL_TEXTURE_3D, format, size);
        if (!made) return made;
        glClearTexImage(made->name(), 0, GL_RED, GL_FLOAT, nullptr);
        made->blockMaxima = makeTexture(GL_TEXTURE_3D, GL_R32F, {1, 1, 3});
        if (made->blockMaxima) glClearTexImage(made->blockMaxima->name(), 0, GL_RED, GL_FLOAT, nullptr);
        return made;
    };
    GpuTexturePtr ct = volume(GL_R16_SNORM, {2, 2, 3});
    GpuTexturePtr pet = volume(GL_R32F, {3, 3, 3});
    GpuTexturePtr target = makeTexture(GL_TEXTURE_2D, GL_RGBA8, {8, 8, 1});
    GpuTexturePtr image = makeTexture(GL_TEXTURE_2D, GL_RG32F, {8, 8, 1});
    if (!ct || !pet || !target || !image) {
        // Giving up also counts as warmed up, so that nobody waits for passes that will not be
        // drawn.
        warmedUp_ = true;
        return;
    }
    ct->valueUnit = compactUnit;
    // Fused panes, and panes of one volume with the placeholder for the other.
    const std::pair<GpuTexturePtr, GpuTexturePtr> bound[] = {{ct, pet}, {ct, placeholder_}, {placeholder_, pet}};
    for (const auto& [anatomy, emission] : bound)
        for (const bool projection : {false, true}) {
            // Three pairs with two passes each make six jobs; only the projection of the third
            // pair, placeholder with PET, is marked as last.
            const bool last = anatomy == bound[2].first && emission == bound[2].second && projection;
            frames_->postIdle([this, anatomy, emission, projection, target, image, last] {
                // Framebuffers belong to one context: this thread's own.
                GLuint framebuffer = 0;
                glCreateFramebuffers(1, &framebuffer);
                glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, target->name(), 0);
                glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
                GPUParameters params;
                params.blend = {1, 0, 1, 0};
                params.flags = {1, 1, projection ? 1.0f : 0.0f, 0};
                const PaneResources resources{anatomy, emission, nullptr, nullptr, noDepths_, nullptr};
                if (projection)
                    encodeProjection(params, resources, *image, true, 8, 8, framePass_);
                else
                    encodePanePass(params, resources, 8, 8, framePass_);
                // Waits until the pass is really done, so `warmedUp_` is not set while the GPU is
                // still working on it.
                glFinish();
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
                glDeleteFramebuffers(1, &framebuffer);
                if (last) warmedUp_ = true;
            });
        }
}

}  // namespace cardenor
