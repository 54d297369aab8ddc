/*
 * Runs the reconstruction of one CT slice as a series of GL compute passes. The pipeline compiles
 * the programs once; each workspace it hands out allocates the buffers for one slice geometry and
 * reuses them for slice after slice. A call to reconstruct uploads the slice, resolves and
 * dispatches the passes, then waits and reads the solution back. All of it issues GL calls
 * directly, so the context must be current on the calling thread, also when a workspace is
 * destroyed.
 */
#include "mar/gpu/MARSlicePipeline.h"

#include <GL/glcorearb.h>

#include <QFile>

#include "mar/MARError.h"
#include "platform/Resources.h"
#include "render/gpu/GpuContext.h"
#include "render/gpu/GpuError.h"
#include "render/gpu/GpuShaderLibrary.h"

namespace cardenor {
namespace {

// Shared by the whole process and atomic, so another thread can read the count or set the limit
// while a worker dispatches.
std::atomic<std::int64_t> dispatched{0};
std::atomic<std::int64_t> injectedLimit{0};

MARError unavailable() { return MARError(QStringLiteral("The GPU reconstruction engine is unavailable.")); }

QString glErrorText(GLenum error)
{
    switch (error) {
    case GL_OUT_OF_MEMORY: return QStringLiteral("GL out of memory during CT reconstruction.");
    case GL_CONTEXT_LOST: return QStringLiteral("The GPU context was lost during CT reconstruction.");
    default: return QStringLiteral("CT reconstruction failed.");
    }
}

}  // namespace

std::int64_t MARSlicePipeline::dispatchCount() { return dispatched; }
void MARSlicePipeline::setBufferLimit(std::int64_t bytes) { injectedLimit = bytes; }

MARSlicePipeline::MARSlicePipeline(std::shared_ptr<const GpuContext> group, const std::optional<std::string>& text)
    : group_(std::move(group))
{
    if (!group_) throw unavailable();
    std::string source;
    if (text) {
        source = *text;
    } else {
        const std::optional<QString> path = Resources::path(QStringLiteral("MetalReduction"), QStringLiteral("txt"));
        if (!path) throw unavailable();
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly)) throw MARError(file.errorString());
        source = file.readAll().toStdString();
    }
    // The library is built outside the try, so what its constructor throws passes on unchanged;
    // only a GpuPlatformError from the loop below is turned into an MARError with the same text.
    const GpuShaderLibrary library(group_, source);
    try {
        for (const std::string_view entry : marEntries) {
            const std::string name(entry);
            if (!library.hasEntry(name)) continue;  // its passes fail when recorded
            Program p{library.computeProgram(name), {}};
            // The work group size is read from the linked program, so the shader text alone
            // decides it and reconstruct can derive its group counts from it.
            GLint size[3] = {1, 1, 1};
            glGetProgramiv(p.program->name(), GL_COMPUTE_WORK_GROUP_SIZE, size);
            p.localSize = {size[0], size[1], size[2]};
            programs_.emplace(name, std::move(p));
        }
    } catch (const GpuPlatformError& error) {
        throw MARError(QString::fromUtf8(error.what()));
    }
}

MARSlicePipeline::~MARSlicePipeline() = default;

class MARSlicePipeline::Slice final : public MARSliceWorkspace {
public:
    Slice(const MARSlicePipeline& pipeline, const MARSliceGeometry& g)
        : pipeline_(pipeline), g_(g), passes_(marSlicePasses(g))
    {
        GLint largest = 0;
        glGetIntegerv(GL_MAX_SHADER_STORAGE_BLOCK_SIZE, &largest);
        std::int64_t limit = largest;
        if (injectedLimit > 0) limit = std::min(limit, std::int64_t(injectedLimit));
        // Errors left by earlier GL calls are drained first; otherwise the check after the first
        // allocation would blame it for them.
        while (glGetError() != GL_NO_ERROR) {
        }
        for (int b = 0; b < marBufferCount; ++b) {
            const auto buffer = MARBuffer(b);
            // Rounded up to whole 32-bit words: 10 bytes become (10 + 3) / 4 * 4 = 12.
            const std::int64_t bytes = (g.bytes(buffer) + 3) / 4 * 4;
            GLuint name = 0;
            if (bytes <= limit) {
                glCreateBuffers(1, &name);
                // Storage is immutable, and glNamedBufferSubData needs the dynamic flag; buffers
                // that are not shared can be filled by the shaders only.
                glNamedBufferStorage(name, GLsizeiptr(bytes), nullptr,
                                     MARSliceGeometry::shared(buffer) ? GL_DYNAMIC_STORAGE_BIT : 0);
                if (glGetError() != GL_NO_ERROR) {
                    glDeleteBuffers(1, &name);
                    name = 0;
                }
            }
            // A constructor that throws never reaches its destructor, so the buffers made so far
            // are freed by hand.
            if (!name) {
                release();
                throw MARError(QStringLiteral("Insufficient GPU memory for the CT slice."));
            }
            buffers_[std::size_t(b)] = name;
        }
        glCreateBuffers(1, &geometry_);
        glNamedBufferStorage(geometry_, sizeof(MARGeometry), &g.geometry, 0);
        // Written once for the life of the workspace; reconstruct uploads only the three inputs
        // that change with the slice.
        const std::vector<float> angles = marAngleTable();
        glNamedBufferSubData(buffers_[std::size_t(MARBuffer::angles)], 0, GLsizeiptr(angles.size() * 4), angles.data());
    }

    ~Slice() override { release(); }

    std::vector<float> reconstruct(std::span<const float> samples, const MARBodyMask& mask,
                                   const CancellationToken& token) override
    {
        const std::int64_t pixels = g_.width * g_.height;
        const std::vector<float> hu = mask.maskedSamples(samples);
        const std::vector<float> prior = mask.inpaintedPrior(samples, g_.width, g_.height);
        glNamedBufferSubData(buffer(MARBuffer::hu), 0, GLsizeiptr(pixels * 4), hu.data());
        glNamedBufferSubData(buffer(MARBuffer::projectionHU), 0, GLsizeiptr(pixels * 4), prior.data());
        // The mask takes one byte per pixel, the two images above four.
        glNamedBufferSubData(buffer(MARBuffer::mask), 0, GLsizeiptr(pixels), mask.implant.data());

        // Every pass is recorded before any runs: a missing entry fails here.
        struct Recorded {
            const Program* program;
            const MARPass* pass;
        };
        std::vector<Recorded> recorded;
        recorded.reserve(passes_.size());
        for (const MARPass& pass : passes_) {
            const std::string_view entry = marKernelEntry(pass.kernel);
            const auto found = pipeline_.programs_.find(std::string(entry));
            if (found == pipeline_.programs_.end())
                throw MARError(QStringLiteral("Cannot encode the MAR pass ") +
                               QString::fromUtf8(entry.data(), qsizetype(entry.size())));
            // Both pointers stay valid through the loop below: they point into the pipeline's map
            // and this workspace's pass list, which are not changed here.
            recorded.push_back({&found->second, &pass});
        }
        // The one point where reconstruct checks the token: once dispatching starts, the slice
        // runs to its end.
        token.throwIfCancelled();

        while (glGetError() != GL_NO_ERROR) {
        }
        const char* label = "FSMAR + TV \xC2\xB7 CT slice";
        glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, -1, label);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, geometry_);
        for (const Recorded& r : recorded) {
            const GLuint program = r.program->program->name();
            glUseProgram(program);
            // Storage bindings start at 1, so the order of a pass's buffer list has to match the
            // bindings declared in its shader.
            for (std::size_t i = 0; i < r.pass->buffers.size(); ++i)
                glBindBufferBase(GL_SHADER_STORAGE_BUFFER, GLuint(i + 1), buffer(r.pass->buffers[i]));
            if (!r.pass->parameters.empty()) {  // a program that reads none has no such uniform
                // Parameters that the pass leaves out stay 0; more than four would overrun the
                // array.
                std::array<GLuint, 4> p{};
                std::copy(r.pass->parameters.begin(), r.pass->parameters.end(), p.begin());
                glProgramUniform4ui(program, 0, p[0], p[1], p[2], p[3]);
            }
            // Rounds up so the last partial group still runs: 100 cells at a local size of 64 give
            // (100 + 63) / 64 = 2 groups, which cover 128 cells.
            const auto groups = [](std::int64_t n, int local) { return GLuint((n + local - 1) / local); };
            glDispatchCompute(groups(r.pass->gridX, r.program->localSize[0]), groups(r.pass->gridY, r.program->localSize[1]), 1);
            // Makes this pass's writes visible to the next one, which may read the same buffers.
            glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
            ++dispatched;
        }
        glPopDebugGroup();
        glFinish();
        // The readback below counts as a buffer update, which the storage barrier in the loop does
        // not cover.
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        std::vector<float> solution(static_cast<std::size_t>(pixels));
        glGetNamedBufferSubData(buffer(MARBuffer::solution), 0, GLsizeiptr(pixels * 4), solution.data());
        glUseProgram(0);
        // One check covers the uploads' successors, from the debug group to the readback; on an
        // error the solution is dropped.
        if (const GLenum error = glGetError(); error != GL_NO_ERROR) throw MARError(glErrorText(error));
        return solution;
    }

private:
    GLuint buffer(MARBuffer b) const { return buffers_[std::size_t(b)]; }

    // Names are zeroed once deleted, so a second call does nothing.
    void release()
    {
        for (GLuint& name : buffers_)
            if (name) glDeleteBuffers(1, &name), name = 0;
        if (geometry_) glDeleteBuffers(1, &geometry_), geometry_ = 0;
    }

    // Held by reference: the pipeline must outlive its workspaces.
    const MARSlicePipeline& pipeline_;
    MARSliceGeometry g_;
    std::vector<MARPass> passes_;
    std::array<GLuint, marBufferCount> buffers_{};
    GLuint geometry_ = 0;
};

std::unique_ptr<MARSliceWorkspace> MARSlicePipeline::workspace(std::int64_t width, std::int64_t height, Float2 spacing)
{
    return std::make_unique<Slice>(*this, MARSliceGeometry::make(width, height, spacing));
}

}  // namespace cardenor
