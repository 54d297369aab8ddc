// render_bench [--threads N[,N...]] [--seconds S] [--look mip|vrt] [--no-gpu]
//              [--write-volume FILE] [--pictures PREFIX]
//
// Frames per second of the CPU ray caster on a synthetic 512 × 512 × 400
// CT (0.78 × 0.78 × 1 mm: a body with lungs, spine and ribs, noisy) seen as
// a projection pane at 512 × 512 pixels, the camera fitted to the volume as
// for a MIP pane at projection angle 30°:
//   - "MIP": the maximum-intensity projection (mode 1), window (2000, 300);
//   - "VRT bone": the bone look (mode 2), its window (1300, 850).
// Each is timed on 1 thread, on all hardware threads, on the caster's
// default (all but one) and on any counts given with --threads; a frame is
// one call of VolumeRayCaster::render. The best of repeated runs is shown;
// on one thread also the rate per second of processor time, which other
// programs loading the machine disturb less.
//
// Then the same two frames on the GPU engine (OpenGL through EGL; Mesa's
// llvmpipe where there is no GPU): the offscreen pane pass of the same
// parameters, drawn, finished and read back; and the live projection
// pane's compute pass ("projectMIP" with its display pass).
//
// --write-volume also writes the synthetic CT as raw little-endian 32-bit
// floats, x fastest, for bench/vtk_render_bench.py, which times VTK's CPU
// mapper on the same voxels, step, image size and threads; --pictures
// writes each look's frame as PREFIX-mip.png and PREFIX-vrt.png. --look
// times one of the two only; --no-gpu leaves the GPU engine out.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <QImage>

#include "BenchSupport.h"
#include "core/Parallel.h"
#include "render/RayScene.h"
#include "render/GPUParameters.h"
#include "render/VolumeRayCaster.h"
#include "render/gpu/GpuEngine.h"
#include "render/gpu/GpuFrameTarget.h"
#include "render/gpu/GpuProjectionCache.h"
#include "volume/Volume.h"
#include "BenchTrunk.h"

using namespace cardenor;
using namespace cardenor::bench;

namespace {

// The scene of a projection pane of `side` pixels looking at the volume at
// a projection angle: base axes right (1, 0, 0), down (0, 0, −1) turned
// about the patient z axis, the view fitted to twice the largest
// horizontal corner radius and the height of the box, scale × 1.06.
RayScene projectionScene(const std::shared_ptr<const Volume>& volume, int side, float degrees)
{
    const float a = degrees * 3.1415925f / 180;
    const Float3 right{std::cos(a), std::sin(a), 0};
    const Float3 down{0, 0, -1};
    const Float3 normal = normalize(cross(right, down));
    const Float3 centre = volume->worldCenter();
    float width = 1, height = 1;
    for (const Float3 corner : volume->worldCorners()) {
        const Float3 d = corner - centre;
        width = std::max({width, 2 * std::fabs(dot(right, d)), 2 * std::sqrt(d.x * d.x + d.y * d.y)});
        height = std::max(height, 2 * std::fabs(dot(down, d)));
    }
    const float scale = std::max(width, height) / float(side) * 1.06f;

    RayScene scene;
    scene.anatomy = RayVolume::of(volume);
    scene.center = centre;
    scene.right = right * (float(side) * scale);
    scene.down = down * (float(side) * scale);
    scene.direction = normal;
    scene.step = volume->minimumSpacing() * 0.5f;
    scene.emissionStep = 0.5f;
    return scene;
}

// The thread's processor time in seconds: on one thread, a figure that
// other programs loading the machine disturb less than the wall clock.
double processorSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Rate {
    double wall = 0;       // frames per second of elapsed time, best run
    double processor = 0;  // frames per second of the calling thread's processor time (one thread only)
};

Rate framesPerSecond(const RayScene& scene, int side, std::size_t threads, double seconds)
{
    const RayCancellation token;
    VolumeRayCaster::render(scene, side, side, token, threads);  // warm-up
    Rate best;
    for (int run = 0; run < 3; ++run) {
        int frames = 0;
        const auto start = Clock::now();
        const double cpuStart = processorSeconds();
        do {
            VolumeRayCaster::render(scene, side, side, token, threads);
            ++frames;
        } while (secondsSince(start) < seconds / 3);
        best.wall = std::max(best.wall, frames / secondsSince(start));
        best.processor = std::max(best.processor, frames / (processorSeconds() - cpuStart));
    }
    return best;
}

// The parameter record of a scene of the anatomy alone, lane by lane as
// the CPU request reads it.
GPUParameters parametersOf(const RayScene& scene, const Volume& volume)
{
    GPUParameters p;
    p.anatomy = volume.worldToTexture();
    p.activity = Float4x4::identity();
    p.center = {scene.center.x, scene.center.y, scene.center.z, 1};
    p.right = {scene.right.x, scene.right.y, scene.right.z, 0};
    p.down = {scene.down.x, scene.down.y, scene.down.z, 0};
    p.ray = {scene.direction.x, scene.direction.y, scene.direction.z, 0};
    p.display = scene.window;
    p.flags = {1, 0, float(scene.mode), 0};
    p.slab = {0, scene.step, 0, 0};
    p.blend = {0, 0, scene.emissionStep, float(volume.depths().size())};
    p.hardwareColor = {0.74f, 0.85f, 0.98f, 1};
    p.vrt = {1, 0, 0, 0};
    p.rendering = {0, 1, 0, 0};
    p.materials = scene.reference;
    p.optics = {0, 1, 0, 0};
    return p;
}

// Frames per second of a GPU frame function, best of three runs.
template <typename Frame>
double gpuFramesPerSecond(Frame frame, double seconds)
{
    frame();  // warm-up: builds the programs
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        int frames = 0;
        const auto start = Clock::now();
        do {
            frame();
            ++frames;
        } while (secondsSince(start) < seconds / 3);
        best = std::max(best, frames / secondsSince(start));
    }
    return best;
}

void benchGPU(const std::shared_ptr<const Volume>& volume, const RayScene& mip, const RayScene& bone, double seconds)
{
    GpuEngine* engine = nullptr;
    try {
        engine = &GpuEngine::shared();
    } catch (const std::exception& error) {
        std::printf("GPU engine unavailable: %s\n", error.what());
        return;
    }
    std::printf("GPU engine: %s\n", engine->deviceName().c_str());
    const GpuEngine::PaneResources resources{engine->texture(volume), engine->texture(nullptr), {}, {},
                                             engine->depthTable(volume), {}};
    for (const auto& [name, scene] : {std::pair<const char*, const RayScene*>{"MIP", &mip}, {"VRT bone", &bone}}) {
        const GPUParameters params = parametersOf(*scene, *volume);
        const double rate = gpuFramesPerSecond([&] { engine->render(params, resources, 512, 512); }, seconds);
        std::printf("%-9s GPU offscreen pane pass:         %6.2f frames/s\n", name, rate);
        std::fflush(stdout);
    }
    // The live projection pane: a new projection every frame (the view
    // turns), drawn and read back as the canvas does.
    GpuFrameTarget target(*engine);
    GpuProjectionCache cache;
    GPUParameters params = parametersOf(mip, *volume);
    float turn = 0;
    const double rate = gpuFramesPerSecond(
        [&] {
            params.center.x = mip.center.x + (turn += 0.001f);  // a new key: the projection is computed
            const GpuContext::Current current(*engine->context());
            target.begin({512, 512});
            cache.render(*engine, params, resources, false, 512, 512, engine->mainPass());
            target.end();  // reads the frame back
        },
        seconds);
    std::printf("MIP       GPU live projection pane:        %6.2f frames/s\n", rate);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::size_t> counts = {1, parallelThreadCount(), 0};
    double seconds = 3;
    const char* volumeFile = nullptr;
    const char* pictures = nullptr;
    std::string look;
    bool gpu = true;
    for (int i = 1; i < argc; i += 2) {
        if (std::strcmp(argv[i], "--no-gpu") == 0) {
            gpu = false;
            --i;
        } else if (i + 1 == argc) {
            break;
        } else if (std::strcmp(argv[i], "--look") == 0) {
            look = argv[i + 1];
        } else if (std::strcmp(argv[i], "--threads") == 0) {
            counts.clear();
            std::string list = argv[i + 1];
            for (std::size_t at = 0; at <= list.size();) {
                const std::size_t comma = std::min(list.find(',', at), list.size());
                counts.push_back(std::size_t(std::atoi(list.substr(at, comma - at).c_str())));
                at = comma + 1;
            }
        } else if (std::strcmp(argv[i], "--seconds") == 0) {
            seconds = std::atof(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--write-volume") == 0) {
            volumeFile = argv[i + 1];
        } else if (std::strcmp(argv[i], "--pictures") == 0) {
            pictures = argv[i + 1];
        }
    }

    const auto start = Clock::now();
    const auto volume = makeTrunk();
    std::printf("Synthetic CT 512 x 512 x 400 (0.78 x 0.78 x 1 mm) built in %.2f s; image 512 x 512\n",
                secondsSince(start));
    if (volumeFile) {
        std::FILE* file = std::fopen(volumeFile, "wb");
        const VoxelArray& voxels = volume->voxels();
        if (!file || std::fwrite(voxels.data(), sizeof(float), voxels.size(), file) != voxels.size() ||
            std::fclose(file) != 0) {
            std::fprintf(stderr, "%s: could not write the volume\n", volumeFile);
            return 1;
        }
        std::printf("Volume written to %s\n", volumeFile);
    }

    RayScene mip = projectionScene(volume, 512, 30);
    mip.mode = 1;
    mip.window = {2000, 300, 0, 1};

    RayScene bone = projectionScene(volume, 512, 30);
    bone.mode = 2;
    bone.window = {1300, 850, 0, 1};
    bone.reference = {1300, 850, 0, 0};

    if (pictures)
        for (const auto& [suffix, scene] : {std::pair<const char*, const RayScene*>{"mip", &mip}, {"vrt", &bone}}) {
            const std::vector<std::uint8_t> frame = VolumeRayCaster::render(*scene, 512, 512, RayCancellation());
            const QString file = QStringLiteral("%1-%2.png").arg(QString::fromLocal8Bit(pictures), suffix);
            QImage(frame.data(), 512, 512, QImage::Format_ARGB32).save(file);
        }

    for (const auto& [name, scene] : {std::pair<const char*, const RayScene*>{"MIP", &mip}, {"VRT bone", &bone}}) {
        if (!look.empty() && look != (scene == &mip ? "mip" : "vrt")) continue;
        for (std::size_t threads : counts) {
            const std::size_t used = threads == 0 ? std::max<std::size_t>(parallelThreadCount() - 1, 1) : threads;
            const Rate rate = framesPerSecond(*scene, 512, threads, seconds);
            std::printf("%-9s %2zu thread%s%s: %6.2f frames/s", name, used, used == 1 ? " " : "s",
                        threads == 0 ? " (default)" : "          ", rate.wall);
            if (used == 1) std::printf("  (%.2f per second of processor time)", rate.processor);
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    if (gpu) benchGPU(volume, mip, bone, seconds);
    return 0;
}
