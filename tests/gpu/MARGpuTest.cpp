/*
 * Checks the GL metal-artifact reduction from single slice to displayed pane, and how it fails.
 * The GL work goes through onWorker, which hands a lambda to the reduction's worker thread and
 * waits, so results come back in locals captured by reference. The first test compares GL and CPU
 * reconstructions, assembles the GL slices into a display and renders a pane from it. The second
 * builds pipelines directly from altered shader text or under a buffer limit and compares the
 * failure messages. Both read a dispatch count shared by the pipelines, so they compare it with a
 * value taken beforehand.
 */
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <QCoreApplication>
#include <QFile>

#include <cmath>
#include <future>

#include "GpuTesting.h"
#include "MARPhantom.h"
#include "mar/MARTesting.h"
#include "mar/MARError.h"
#include "mar/MARSlicePasses.h"
#include "mar/MARWorker.h"
#include "mar/MetalReduction.h"
#include "mar/gpu/MARGpuServices.h"
#include "mar/gpu/MARSlicePipeline.h"
#include "platform/Resources.h"
#include "render/gpu/GpuEngine.h"
#include "volume/Volume.h"
#include "workspace/WorkspaceMARLink.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor::test {
namespace {

// Runs `work` on the reduction's worker thread, where its GL context lives.
void onWorker(const std::function<void()>& work)
{
    // The posted lambda refers to this promise and to `work` on the caller's stack, so the
    // function must not return before the future is ready.
    std::promise<void> done;
    MARWorker::shared().post({}, [&](const CancellationToken&) {
        try {
            work();
            done.set_value();
        } catch (...) {
            // An exception on the worker is carried across and rethrown by get() in the calling
            // thread, where the test can report it.
            done.set_exception(std::current_exception());
        }
    });
    std::future<void> finished = done.get_future();
    // Waiting in 5 ms steps lets the calling thread handle its Qt events between them, so work
    // that needs this thread's event loop can proceed.
    while (finished.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    finished.get();
}

std::string shaderText()
{
    QFile file(*Resources::path(QStringLiteral("MetalReduction"), QStringLiteral("txt")));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll().toStdString();
}

std::shared_ptr<Volume> ctOf(std::vector<float> voxels, Int3 size, Float3 spacing)
{
    Volume::Parameters p;
    p.modality = QStringLiteral("CT");
    p.unit = QStringLiteral("HU");
    p.size = size;
    p.spacing = spacing;
    p.voxels.assign(voxels.begin(), voxels.end());
    return Volume::make(std::move(p));
}

// One pipeline for the whole case: compiling the fourteen programs is the
// slow part on llvmpipe.
TEST(MARGpu, GLPassesMatchOurKernelsAndTheDisplayKeepsItsTexture)
{
    GpuEngine& engine = GpuEngine::shared();
    // The GL services have to be installed before the worker is asked for its GPU engine or
    // texture maker below.
    MARWorker::installGpu(marGpuServices(engine));
    const phantom::MARPhantomSlice p = phantom::hipPhantom(128, 1.5f);
    const Float2 spacing{p.spacing, p.spacing};
    const auto mask = MARBodyMask::make(p.streaked, p.width, p.height, spacing);
    ASSERT_TRUE(mask);

    std::vector<float> gl, cpu;
    const std::int64_t before = MARSlicePipeline::dispatchCount();
    onWorker([&] { cpu = marCpuEngine()->workspace(p.width, p.height, spacing)->reconstruct(p.streaked, *mask, {}); });
    EXPECT_EQ(MARSlicePipeline::dispatchCount(), before);  // our kernels run no GL pass
    onWorker([&] {
        const auto pipeline = MARWorker::engine(true);
        gl = pipeline->workspace(p.width, p.height, spacing)->reconstruct(p.streaked, *mask, {});
    });
    EXPECT_EQ(MARSlicePipeline::dispatchCount(), before + 111);  // bits 9: 2 × (5 + 18) + 5 + 60

    std::int64_t compared = 0, withinOne = 0;
    double largest = 0;
    for (std::size_t i = 0; i < gl.size(); ++i) {
        // Only body pixels at or below the metal threshold count. Written as a negated <=, the
        // test also drops a NaN input, while a NaN result would still be compared and miss the 1
        // HU share.
        if (!mask->body[i] || !(p.streaked[i] <= mask->metalHU)) continue;
        const double d = std::fabs(double(gl[i]) - double(cpu[i]));
        largest = std::max(largest, d);
        withinOne += d <= 1;
        ++compared;
    }
    std::printf("GL against CPU: %lld of %lld body pixels within 1 HU, largest difference %.3f HU\n",
                (long long)withinOne, (long long)compared, largest);
    EXPECT_GE(double(withinOne), 0.99 * double(compared));
    EXPECT_LE(largest, 5);

    // The corrected volume's texture is made in the engine's share group and
    // is what panes sample; an 8 × 8 × 2049 volume exceeds llvmpipe's 3D limit.
    std::vector<float> stack;
    MARSlices slices;
    for (std::int64_t z = 0; z < 3; ++z) {
        stack.insert(stack.end(), p.streaked.begin(), p.streaked.end());
        // The same corrected slice stands at all three depths, as the streaked one does in the CT,
        // so the axial pane shows the same pair of images wherever it cuts.
        slices.corrected[z] = gl;
    }
    const auto ct = ctOf(std::move(stack), {p.width, p.height, 3}, {p.spacing, p.spacing, 2});
    std::shared_ptr<const MARDisplay> display;
    QString tooDeep;
    onWorker([&] {
        display = std::make_shared<MARDisplay>(MARWorker::assemble(*ct, slices, MARStrength::high, MARWorker::gpu().texture, {}));
        const auto deep = ctOf(std::vector<float>(8 * 8 * 2049, 0.0f), {8, 8, 2049}, {1, 1, 1});
        tooDeep = marFailure([&] { MARWorker::assemble(*deep, {}, MARStrength::high, MARWorker::gpu().texture, {}); });
    });
    EXPECT_EQ(tooDeep, QStringLiteral("Insufficient memory for the corrected CT volume."));
    ASSERT_TRUE(display && display->texture);
    const auto* own = dynamic_cast<const GpuMARTexture*>(display->texture.get());
    ASSERT_TRUE(own && own->texture);
    // Pointer equality shows that the engine hands out the worker's texture itself and not a
    // second upload with equal contents.
    EXPECT_EQ(engine.anatomyTexture(ct, display), own->texture);
    EXPECT_TRUE(own->texture->blockMaxima);
    const std::vector<float> texels = engine.readVolume(*own->texture);
    const VoxelArray& voxels = display->volume->voxels();
    EXPECT_EQ(texels, std::vector<float>(voxels.begin(), voxels.end()));

    // An axial pane of the corrected workspace draws from that texture
    // exactly what it draws from the corrected volume uploaded, and not the
    // acquired slice.
    const auto w = phantomWorkspace(ct);
    // A width of 400 gives about 1.6 HU per grey level, against 7.8 at the workspace's default
    // 2000, so small differences between the renders become visible.
    w->windowing().windows.modify([](PaneMap<PaneIntensity>& windows) { windows[Pane::axial].anatomicalSetting.values = {400, 40}; });
    const Camera camera = w->camera(Pane::axial, {128, 128});
    MetalReduction& state = ct->metalReduction();
    state.setDisplay(display);
    ASSERT_EQ(w->marLink().marDisplay(), display);
    const QImage fromTexture = engine.render(*w, Pane::axial, camera);
    // The copy keeps the corrected volume but drops its own reference to the texture, which leaves
    // the engine only the voxels to draw from. The original display is untouched.
    auto uploaded = std::make_shared<MARDisplay>(*display);
    uploaded->texture.reset();
    state.setDisplay(uploaded);
    const QImage fromVolume = engine.render(*w, Pane::axial, camera);
    state.setDisplay(nullptr);
    const QImage acquired = engine.render(*w, Pane::axial, camera);
    ASSERT_EQ(fromTexture.size(), QSize(128, 128));
    EXPECT_EQ(fromTexture, fromVolume);
    EXPECT_NE(fromTexture, acquired);
}

TEST(MARGpu, PipelineFailures)
{
    GpuEngine& engine = GpuEngine::shared();
    MARWorker::installGpu(marGpuServices(engine));
    // The pipelines below are constructed directly and not through MARWorker::engine, so the
    // worker's context is requested first.
    onWorker([&] { marWorkerContext(engine); });
    std::string text = shaderText();

    // A syntax error: the driver's log reaches the message.
    QString broken;
    onWorker([&] {
        broken = marFailure([&] { MARSlicePipeline(engine.context(), "void radon() { this is not GLSL }\n"); });
    });
    EXPECT_FALSE(broken.isEmpty());
    EXPECT_NE(broken, QStringLiteral("The GPU reconstruction engine is unavailable."));

    // Without tvShrink the slice fails while its passes are recorded, before any runs.
    const std::string name = "void tvShrink()";
    // The search must find this exact spelling in the shader text: with no match, replace() throws
    // std::out_of_range. A rename in the shader has to be repeated here.
    text.replace(text.find(name), name.size(), "void tvShrinkGone()");
    QString missing, memory;
    const std::int64_t before = MARSlicePipeline::dispatchCount();
    onWorker([&] {
        // A pipeline lacking an entry still constructs; the gap shows in hasEntry and turns into
        // an error only when a slice needs that pass.
        MARSlicePipeline pipeline(engine.context(), text);
        EXPECT_FALSE(pipeline.hasEntry("tvShrink"));
        EXPECT_TRUE(pipeline.hasEntry("tvSolve"));
        const phantom::MARPhantomSlice p = phantom::hipPhantom(128, 1.5f);
        const auto mask = MARBodyMask::make(p.streaked, p.width, p.height, {p.spacing, p.spacing});
        ASSERT_TRUE(mask);
        missing = marFailure([&] { pipeline.workspace(128, 128, {1.5f, 1.5f})->reconstruct(p.streaked, *mask, {}); });
        // A limit just below the largest buffer: those made before it are
        // deleted again when it is refused.
        const MARSliceGeometry g = MARSliceGeometry::make(128, 128, {1.5f, 1.5f});
        std::int64_t largest = 0;
        int refused = 0;
        // Sizes are rounded up to whole 4-byte words, so 10 bytes count as 12. The strict > keeps
        // the first of several equally large buffers.
        for (int b = 0; b < marBufferCount; ++b)
            if (const std::int64_t bytes = (g.bytes(MARBuffer(b)) + 3) / 4 * 4; bytes > largest) largest = bytes, refused = b;
        // If the first buffer were the largest, nothing would have been made before the refusal
        // and the cleanup check would prove nothing.
        EXPECT_GT(refused, 0);
        const auto liveBuffers = [] {
            std::vector<GLuint> live;
            // GL has no call that lists buffers, so names 1 to 4095 are probed one by one; this
            // must run on the worker, with its context current.
            for (GLuint name = 1; name < 4096; ++name)
                if (glIsBuffer(name)) live.push_back(name);
            return live;
        };
        const std::vector<GLuint> liveBefore = liveBuffers();
        MARSlicePipeline::setBufferLimit(largest - 1);
        memory = marFailure([&] { pipeline.workspace(128, 128, {1.5f, 1.5f}); });
        // The limit belongs to the class and would outlive this pipeline, so it is put back before
        // other slices are reconstructed.
        MARSlicePipeline::setBufferLimit(0);
        EXPECT_EQ(liveBuffers(), liveBefore);
    });
    EXPECT_EQ(missing, QStringLiteral("Cannot encode the MAR pass tvShrink"));
    // The count is unchanged although radon and other passes precede the missing one only in the
    // recording: nothing had been dispatched when the slice failed.
    EXPECT_EQ(MARSlicePipeline::dispatchCount(), before);
    EXPECT_EQ(memory, QStringLiteral("Insufficient GPU memory for the CT slice."));
}

}  // namespace
}  // namespace cardenor::test
