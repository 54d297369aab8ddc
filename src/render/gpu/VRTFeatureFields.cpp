/*
 * Runs compute kernels that turn a volume's texture into a 3D field texture, and keeps the result
 * per volume. The entry point is field(): it picks the look by render code, answers from the table
 * when the cutoff matches, and otherwise runs marrowMap (seed, repeated connect passes, final
 * write) or uptakeWindow (one pass per axis). Both read their source from texture unit 0 and write
 * the field through image unit 1, with a memory barrier between dependent dispatches. The table
 * has one entry per volume, so a new result replaces the one before.
 */
#include "render/gpu/VRTFeatureFields.h"

#include <GL/glcorearb.h>

#include <algorithm>

#include "core/Failure.h"
#include "render/gpu/GpuEngine.h"
#include "volume/Volume.h"
#include "vrt/Tissue.h"

namespace cardenor {

namespace {

constexpr std::int64_t marrowGridLimit = 320;
// Its square, 1600, fits well within the range of the 16-bit floats the field is stored in.
constexpr float uptakeCap = 40;  // mm, the upper end of the hot-spot radius range
constexpr const char* fieldRefused = "Insufficient memory for the VRT feature volume";

// Rounds up, so that the cells of a partial last group are covered too: 9 cells in groups of 8
// give 2 groups.
GLuint groups(std::int64_t n, int size) { return GLuint((n + size - 1) / size); }

// A field's passes unbind what they bound: a binding keeps a texture (the
// volume's, or a field that is later dropped) from being let go.
void unbindFieldPasses(GLenum imageFormat)
{
    glUseProgram(0);
    glBindTextureUnit(0, 0);
    glBindImageTexture(1, 0, 0, GL_FALSE, 0, GL_WRITE_ONLY, imageFormat);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, 0);
}

}  // namespace

// The returned reference stays good when more kernels are added, since a std::map does not move
// its elements.
const GpuProgramPtr& VRTFeatureFields::pipeline(const std::string& name)
{
    const auto found = pipelines_.find(name);
    if (found != pipelines_.end()) return found->second;
    if (!engine_.library().hasEntry(name)) throw Failure("Missing VRT field kernel: " + name);
    // The right side is evaluated first, so a program that fails with an exception leaves no empty
    // entry to be found next time.
    return pipelines_[name] = engine_.library().computeProgram(name);
}

GpuTexturePtr VRTFeatureFields::field(int renderCode, const std::shared_ptr<const Volume>& source,
                                      const GpuTexturePtr& texture, float cutoff)
{
    const bool uptake = renderCode == int(cardenor::renderCode(Tissue::uptakeWindow));
    const bool marrow = renderCode == int(cardenor::renderCode(Tissue::marrowMap));
    if ((!uptake && !marrow) || !source || !texture) return nullptr;
    // The marrow map does not use the cutoff. Storing it under 0 keeps a changed cutoff from
    // computing it again.
    if (marrow) cutoff = 0;
    if (Entry* found = fields_.find(source); found && found->texture && found->cutoff == cutoff) return found->texture;
    GpuTexturePtr result = marrow ? marrowMap(source, texture) : uptakeWindow(source, texture, cutoff);
    // Stored after the computation, so an exception leaves the earlier entry in place.
    fields_.store(source, {cutoff, result});
    return result;
}

GpuTexturePtr VRTFeatureFields::marrowMap(const std::shared_ptr<const Volume>& source, const GpuTexturePtr& texture)
{
    const Int3 size = source->size();
    // Each axis is capped by itself: 512 × 512 × 200 voxels give a grid of 320 × 320 × 200.
    const Int3 grid{std::min(size.x, marrowGridLimit), std::min(size.y, marrowGridLimit),
                    std::min(size.z, marrowGridLimit)};
    const std::int64_t cells = grid.x * grid.y * grid.z;
    const GpuProgramPtr seed = pipeline("seedCortex");
    const GpuProgramPtr connect = pipeline("connectCavities");
    const GpuProgramPtr enclosed = pipeline("enclosedMarrow");

    GpuTexturePtr result = engine_.makeTexture(GL_TEXTURE_3D, GL_R8, grid);
    if (!result) throw Failure(fieldRefused);
    // One 32-bit word per cell and one more behind them, the changed flag at byte cells * 4. A
    // full grid of 320 cells per side takes 131,072,004 bytes.
    GpuBufferPtr work = engine_.makeBuffer((cells + 1) * 4, nullptr, GL_DYNAMIC_STORAGE_BIT);
    if (!work) throw Failure("Insufficient memory for cortical enclosure analysis");
    const std::uint32_t constants[4] = {std::uint32_t(grid.x), std::uint32_t(grid.y), std::uint32_t(grid.z), 0};
    GpuBufferPtr block = engine_.makeBuffer(16, constants);
    if (!block) throw Failure(fieldRefused);

    glBindBufferBase(GL_UNIFORM_BUFFER, 0, block->name());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, work->name());
    const auto dispatch = [&] { glDispatchCompute(groups(grid.x, 8), groups(grid.y, 4), groups(grid.z, 2)); };

    glUseProgram(seed->name());
    seed->setAnatomyUnit(texture->valueUnit);
    glBindTextureUnit(0, texture->name());
    dispatch();
    glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);

    // A cavity's connection to the outside can wind through the grid, so
    // one pass cannot flood it: passes repeat in batches until a batch
    // changes nothing, reading the changed flag back once per batch, and
    // end after a bound that no real anatomy reaches.
    constexpr int batch = 8;
    // For a grid of 320 × 320 × 200 this is 3360 passes, or 420 batches.
    const std::int64_t bound = 4 * (grid.x + grid.y + grid.z);
    const std::uint32_t zero = 0;
    glUseProgram(connect->name());
    int passes = 0;
    for (;;) {
        // The flag gathers the changes of a whole batch, so the loop needs one idle batch to end.
        // A flood that settles in pass 11 sets the flag in the second batch and stops after the
        // third, at 24 passes.
        glClearNamedBufferSubData(work->name(), GL_R32UI, GLintptr(cells * 4), 4, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
        for (int k = 0; k < batch; ++k) {
            dispatch();
            glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        }
        passes += batch;
        // The storage barrier in the loop orders shader accesses; reading the buffer back from the
        // CPU needs this one.
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        std::uint32_t changed = 0;
        glGetNamedBufferSubData(work->name(), GLintptr(cells * 4), 4, &changed);
        if (changed == 0 || passes >= bound) break;
    }
    lastFillPasses_ = passes;

    glUseProgram(enclosed->name());
    // GL_TRUE binds all layers of the 3D texture; with GL_FALSE the kernel could write a single
    // slice.
    glBindImageTexture(1, result->name(), 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R8);
    dispatch();
    glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
    unbindFieldPasses(GL_R8);
    return result;
}

// Works one axis at a time, each pass reading the output of the one before: texture to b, b to a,
// a to b. Three passes therefore end in b, and a is let go on return. Until then both grids take
// memory: 200 × 200 × 300 voxels need 24 MB each.
GpuTexturePtr VRTFeatureFields::uptakeWindow(const std::shared_ptr<const Volume>& source,
                                             const GpuTexturePtr& texture, float cutoff)
{
    const Int3 size = source->size();
    const Float3 spacing = source->spacing();
    const GpuProgramPtr kernel = pipeline("uptakeDistance");
    GpuTexturePtr a = engine_.makeTexture(GL_TEXTURE_3D, GL_R16F, size);
    GpuTexturePtr b = engine_.makeTexture(GL_TEXTURE_3D, GL_R16F, size);
    if (!a || !b) throw Failure(fieldRefused);
    for (const GpuTexturePtr& t : {a, b}) {
        // Texel fetches and filtered samples of the result, never mipmaps.
        glTextureParameteri(t->name(), GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
    const GpuTexture* inputs[3] = {texture.get(), b.get(), a.get()};
    const GpuTexture* outputs[3] = {b.get(), a.get(), b.get()};
    std::vector<GpuBufferPtr> blocks;
    // All blocks are made before the first binding below, so a refusal here leaves no pass half
    // done and nothing of this method bound.
    for (int pass = 0; pass < 3; ++pass) {
        const float constants[4] = {float(pass), spacing[pass], cutoff, uptakeCap};
        blocks.push_back(engine_.makeBuffer(16, constants));
        if (!blocks.back()) throw Failure(fieldRefused);
    }
    glUseProgram(kernel->name());
    for (int pass = 0; pass < 3; ++pass) {
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, blocks[std::size_t(pass)]->name());
        glBindTextureUnit(0, inputs[pass]->name());
        glBindImageTexture(1, outputs[pass]->name(), 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R16F);
        glDispatchCompute(groups(size.x, 8), groups(size.y, 4), groups(size.z, 2));
        // The next pass fetches this output as a texture, and the third writes b again, hence both
        // barrier bits.
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
    }
    unbindFieldPasses(GL_R16F);
    return b;
}

}  // namespace cardenor
