// Metal-artifact reduction on 512 × 512 slices at 0.8 mm.
//
// 1. The CPU stages of a mask per slice, one core, on the hip phantom and
//    the screw variant: the mask builder, the adoption of neighbouring shaft
//    ends, the masked samples with the in-painted prior, and the three
//    post-corrections (applied to the artifact-free twin, which stands in
//    for a corrected slice); the median of the repeats.
// 2. Per thread count, the streaks of the physics pelvis (256 × 256 at
//    1.6 mm, 512 × 512 at 0.8 mm, a steel and a titanium femoral head):
//    per strength, the landed arithmetic (a frozen copy of our kernels as
//    they were), the present kernels (and the GL passes unless --engine
//    cpu) and textbook linear interpolation of the metal trace side by
//    side: RMSE, mean error and streak index as ratios to the uncorrected
//    slice, the largest insert bias and the time per metal slice; whether
//    the slices without metal stayed as they were. --pictures DIR writes the
//    metal slice before and after at high, and its truth.
// 3. Per engine (our kernels on the CPU, the GL passes) and thread count:
//    the time per hip slice (mask, passes, finishing) with the artifact
//    figures before and after; a 512 × 512 × 40 hip volume with 20 metal
//    slices: reconstruction and assembly wall time, and the time from
//    switching off mid-slice until the worker is free.
// 4. With FOLDER, per engine and thread count: the CT of that study as the
//    project's reader makes it, its metal slices (the reader's list, else
//    the scan), and the reconstruction's time per slice and in total.
//
// Each thread count runs in its own process, confined to that many cores
// with LP_NUM_THREADS set to match before any GL context exists.
//
//   usage: mar_bench [--repeat K] [--threads N[,N…]] [--engine cpu|gpu|both] [--pictures DIR] [FOLDER]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QImage>

#include "BenchSupport.h"
#include "BenchVolumes.h"
#include "ConfineThreads.h"
#include "MARLandedEngine.h"
#include "MARPelvisPhantom.h"
#include "MARPhantom.h"
#include "mar/MARBodyMask.h"
#include "mar/MARTesting.h"
#include "mar/MARWorker.h"
#include "mar/MetalReduction.h"
#include "mar/gpu/MARGpuServices.h"
#include "render/gpu/GpuEngine.h"
#include "volume/Volume.h"

using namespace cardenor;

namespace {

double medianMilliseconds(int repeat, const std::function<void()>& run)
{
    std::vector<double> times;
    for (int k = 0; k < repeat; ++k) {
        const auto start = bench::Clock::now();
        run();
        times.push_back(bench::secondsSince(start) * 1000);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Runs `work` on the reduction's worker thread (where the GL context lives)
// and waits for it.
void onWorker(const std::function<void(const CancellationToken&)>& work, CancellationToken token = {})
{
    std::promise<void> done;
    MARWorker::shared().post(token, [&](const CancellationToken& t) {
        try {
            work(t);
        } catch (...) {
            done.set_exception(std::current_exception());
            return;
        }
        done.set_value();
    });
    std::future<void> finished = done.get_future();
    while (finished.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    finished.get();
}

int maskStages(int repeat)
{
    const std::int64_t size = 512;
    const auto hips = phantom::hipPhantom(size, 0.8f);
    const auto screw = phantom::screwPhantom(size, 0.8f);
    const Float2 spacing{0.8f, 0.8f};
    const auto screwMask = MARBodyMask::make(screw.streaked, size, size, spacing);
    if (!screwMask) {
        std::fprintf(stderr, "the screw phantom gives no mask\n");
        return 1;
    }
    // The screw's sections stand in for the neighbouring slices' shafts.
    const std::vector<MARBodyMask::ShaftSection> neighbours = screwMask->nativeShafts;

    std::printf("mask stages: %lld x %lld slice at 0.8 mm, one core, median of %d, ms\n", (long long)size,
                (long long)size, repeat);
    std::printf("%-8s %8s %8s %8s %8s %8s %8s %8s\n", "phantom", "builder", "adopt", "inputs", "rim", "taper",
                "ends", "total");
    for (const auto* slice : {&hips, &screw}) {
        const char* name = slice == &hips ? "hips" : "screw";
        std::optional<MARBodyMask> mask;
        const double builder = medianMilliseconds(repeat, [&] { mask = MARBodyMask::make(slice->streaked, size, size, spacing); });
        if (!mask) {
            std::fprintf(stderr, "the %s phantom gives no mask\n", name);
            return 1;
        }
        std::printf("# %s: metalHU %.0f, %zu compact cores, %zu shafts, %zu terminal pixels\n", name, mask->metalHU,
                    mask->compactCores.size(), mask->nativeShafts.size(), mask->terminalPixels.size());
        const double adopt = medianMilliseconds(repeat, [&] {
            MARBodyMask copy = *mask;
            copy.adoptShaftEnds(neighbours, size, size, spacing);
        });
        double checksum = 0;
        const double inputs = medianMilliseconds(repeat, [&] {
            const auto masked = mask->maskedSamples(slice->streaked);
            const auto prior = mask->inpaintedPrior(slice->streaked, size, size);
            checksum += double(masked[0]) + double(prior[std::size_t(size * size / 2)]);
        });
        std::vector<float> corrected;
        const auto stage = [&](void (MARBodyMask::*operation)(std::span<const float>, std::span<float>, std::int64_t,
                                                              std::int64_t) const) {
            return medianMilliseconds(repeat, [&] {
                corrected = slice->clean;
                (*mask.*operation)(slice->streaked, corrected, size, size);
            });
        };
        // The copy of the twin in each stage is part of its time; it costs
        // about a tenth of a millisecond.
        const double rim = stage(&MARBodyMask::limitRimDarkening);
        const double taper = stage(&MARBodyMask::taperNearMetal);
        const double ends = stage(&MARBodyMask::limitShaftEndBrightening);
        std::printf("%-8s %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f\n", name, builder, adopt, inputs, rim, taper, ends,
                    builder + adopt + inputs + rim + taper + ends);
        if (checksum == 0.5) std::printf("\n");  // keeps the inputs' work
    }
    return 0;
}

MARSlices reconstruct(const Volume& volume, const std::shared_ptr<MARSliceEngine>& engine,
                      const CancellationToken& token, const std::function<void(double)>& progress = {})
{
    const std::int64_t count = volume.size().x * volume.size().y;
    return MARWorker::reconstruct(
        [&](std::int64_t z) {
            return std::vector<float>(volume.voxels().begin() + z * count, volume.voxels().begin() + (z + 1) * count);
        },
        std::int64_t(volume.voxels().size()), volume.metalSliceIndices(), progress, volume.size(), volume.spacing(),
        [&] { return engine; }, token);
}

void engineFigures(const char* name, const std::shared_ptr<MARSliceEngine>& engine, int threads, int repeat)
{
    const std::int64_t size = 512;
    const Float2 spacing{0.8f, 0.8f};
    const auto hips = phantom::hipPhantom(size, spacing.x);

    // One slice: mask, passes, finishing.
    double maskTime = 0, passTime = 0, finishTime = 0;
    std::vector<float> corrected;
    onWorker([&](const CancellationToken& token) {
        const auto workspace = engine->workspace(size, size, spacing);
        std::optional<MARBodyMask> mask;
        maskTime = medianMilliseconds(repeat, [&] { mask = MARBodyMask::make(hips.streaked, size, size, spacing); });
        std::vector<float> solution;
        passTime = medianMilliseconds(repeat, [&] { solution = workspace->reconstruct(hips.streaked, *mask, token); });
        finishTime = medianMilliseconds(repeat, [&] {
            corrected = hips.streaked;
            for (std::size_t i = 0; i < corrected.size(); ++i)
                if (mask->body[i] && hips.streaked[i] <= mask->metalHU) corrected[i] = solution[i];
            mask->limitRimDarkening(hips.streaked, corrected, size, size);
            mask->taperNearMetal(hips.streaked, corrected, size, size);
            mask->limitShaftEndBrightening(hips.streaked, corrected, size, size);
        });
    });
    const auto between0 = phantom::regionFigures(hips.streaked, hips.waterBetweenMetal);
    const auto between1 = phantom::regionFigures(corrected, hips.waterBetweenMetal);
    const auto far0 = phantom::regionFigures(hips.streaked, hips.waterFarFromMetal);
    const auto far1 = phantom::regionFigures(corrected, hips.waterFarFromMetal);
    std::printf("%s engine, %d threads: hip slice %.0f ms (mask %.0f, passes %.0f, finishing %.0f)\n", name, threads,
                maskTime + passTime + finishTime, maskTime, passTime, finishTime);
    std::printf("  between the rods: deviation %.1f -> %.1f HU (mean %.1f -> %.1f); twin difference %.1f -> %.1f HU; "
                "far water shift %+.1f HU (%.1f -> %.1f)\n",
                between0.deviation, between1.deviation, between0.mean, between1.mean,
                phantom::twinDifference(hips, hips.streaked), phantom::twinDifference(hips, corrected),
                far1.mean - far0.mean, far0.mean, far1.mean);

    // A 40-slice volume with 20 metal slices.
    std::vector<std::int64_t> metal;
    for (std::int64_t z = 10; z < 30; ++z) metal.push_back(z);
    const auto volume = test::hipVolume(hips, 40, metal);
    MARSlices slices;
    double reconstruction = 0, assembly = 0;
    onWorker([&](const CancellationToken& token) {
        auto start = bench::Clock::now();
        slices = reconstruct(*volume, engine, token);
        reconstruction = bench::secondsSince(start);
        const auto texture = MARWorker::gpu().texture;
        start = bench::Clock::now();
        const MARDisplay display = MARWorker::assemble(*volume, slices, MARStrength::high, texture, token);
        assembly = bench::secondsSince(start);
    });
    std::printf("  40 x 512 x 512 with 20 metal slices: reconstruction %.1f s, assembly %.2f s\n", reconstruction,
                assembly);

    // Switching off half-way through the second slice.
    CancellationToken token;
    std::atomic<bool> firstDone{false};
    std::promise<void> ended;
    MARWorker::shared().post(token, [&](const CancellationToken& t) {
        try {
            reconstruct(*volume, engine, t, [&](double) { firstDone = true; });
        } catch (const CancellationError&) {
        }
        ended.set_value();
    });
    while (!firstDone) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::duration<double>(reconstruction / 40));
    const auto off = bench::Clock::now();
    token.cancel();
    ended.get_future().wait();
    std::printf("  switched off mid-slice: the worker is free after %.0f ms\n", bench::secondsSince(off) * 1000);
}

// The study's CT: its metal slices and the reconstruction's time per slice
// (each from the previous slice's progress) and in total.
void studyFigures(const char* name, const std::shared_ptr<MARSliceEngine>& engine, int threads,
                  const std::shared_ptr<const Volume>& ct)
{
    const Int3 size = ct->size();
    const std::int64_t count = size.x * size.y;
    const auto slice = [&](std::int64_t z) {
        return std::vector<float>(ct->voxels().begin() + z * count, ct->voxels().begin() + (z + 1) * count);
    };
    std::vector<std::int64_t> metal;
    const char* source = "the reader's list";
    if (ct->metalSliceIndices()) {
        metal = *ct->metalSliceIndices();
    } else {
        source = "scanned";
        for (std::int64_t z = 0; z < size.z; ++z)
            if (MARWorker::containsMetal(slice(z))) metal.push_back(z);
    }
    std::string list;
    for (const std::int64_t z : metal) list += (list.empty() ? "" : " ") + std::to_string(z);
    std::printf("%s engine, %d threads: %zu metal slices (%s)%s%s\n", name, threads, metal.size(), source,
                metal.empty() ? "" : ": ", list.c_str());
    if (metal.empty()) {
        std::printf("  no metal slices: nothing to reconstruct (\"%s\")\n", qPrintable(MetalReduction::noMetalText()));
        return;
    }
    std::vector<double> perSlice;
    double total = 0;
    onWorker([&](const CancellationToken& token) {
        const auto start = bench::Clock::now();
        auto last = start;
        MARWorker::reconstruct(slice, std::int64_t(ct->voxels().size()), metal,
                               [&](double) {
                                   const auto now = bench::Clock::now();
                                   perSlice.push_back(std::chrono::duration<double>(now - last).count() * 1000);
                                   last = now;
                               },
                               size, ct->spacing(), [&] { return engine; }, token);
        total = bench::secondsSince(start);
    });
    std::vector<double> sorted = perSlice;
    std::sort(sorted.begin(), sorted.end());
    std::printf("  reconstruction %.2f s in total, per slice: median %.0f ms, slowest %.0f ms\n", total,
                sorted.empty() ? 0.0 : sorted[sorted.size() / 2], sorted.empty() ? 0.0 : sorted.back());
}

// The metal slice of the pelvis between two slices without metal, reduced
// by `engine` (on the worker, where a GL engine's context lives): the
// corrected slices and the median time per metal slice.
std::pair<MARSlices, double> reducedPelvis(const Volume& volume, const std::shared_ptr<MARSliceEngine>& engine,
                                           int repeat)
{
    MARSlices slices;
    double time = 0;
    onWorker([&](const CancellationToken& token) {
        time = medianMilliseconds(repeat, [&] { slices = reconstruct(volume, engine, token); });
    });
    return {std::move(slices), time};
}

// Writes a slice at window 400 / 40 as an 8-bit PNG.
void savePicture(const std::string& path, const std::vector<float>& hu, std::int64_t size)
{
    QImage image{int(size), int(size), QImage::Format_Grayscale8};
    for (std::int64_t y = 0; y < size; ++y)
        for (std::int64_t x = 0; x < size; ++x)
            image.scanLine(int(y))[x] = uchar(std::clamp((hu[std::size_t(y * size + x)] + 160.0f) / 400.0f * 255.0f, 0.0f, 255.0f));
    if (!image.save(QString::fromStdString(path))) std::fprintf(stderr, "could not write %s\n", path.c_str());
}

// The streaks of the physics pelvis at 256 × 256 (1.6 mm) and 512 × 512
// (0.8 mm): per strength, the landed arithmetic, the present one (our
// kernels and, when asked, the GL passes) and textbook linear
// interpolation, as ratios to the uncorrected image's figures, the largest
// insert bias and the time per metal slice.
void streakTable(const std::string& engines, int threads, int repeat, const char* pictures)
{
    std::shared_ptr<MARSliceEngine> gl;
    if (engines != "cpu") {
        try {
            MARWorker::installGpu(marGpuServices(GpuEngine::shared()));
            onWorker([&](const CancellationToken&) { gl = MARWorker::engine(true); });
        } catch (const std::exception& error) {
            std::fprintf(stderr, "the GL engine is unavailable: %s\n", error.what());
        }
    }
    std::printf("streaks of the physics pelvis, %d threads: ratios to the uncorrected slice (RMSE in the body / mean "
                "|error| 5-40 mm from metal / streak index there), largest insert bias, time per metal slice\n",
                threads);
    std::printf("%-5s %-7s %-22s %7s %7s %7s %11s %10s %s\n", "size", "level", "arithmetic", "RMSE", "mean", "streak",
                "insert HU", "ms/slice", "plain slices");
    for (const auto& [size, spacing] : {std::pair<std::int64_t, float>{256, 1.6f}, {512, 0.8f}}) {
        const auto pelvis = phantom::pelvisPhantom(size, spacing);
        const auto volume = test::hipVolume(pelvis, 3, {1});
        const std::int64_t count = size * size;
        const auto before = phantom::streakFigures(pelvis, pelvis.streaked);
        std::printf("%-5lld uncorrected: RMSE %.1f HU, mean %.1f HU, streak index %.1f HU, insert bias %.1f HU\n",
                    (long long)size, before.rmse, before.meanError, before.streakIndex, before.insertBias);

        struct Method {
            std::string name;
            MARSlices slices;
            double time = 0;
        };
        std::vector<Method> methods;
        for (const auto& [name, engine] : {std::pair<std::string, std::shared_ptr<MARSliceEngine>>{"landed", bench::landedMarCpuEngine()},
                                           {"present", marCpuEngine()}, {"present, GL", gl}}) {
            if (!engine) continue;
            auto [slices, time] = reducedPelvis(*volume, engine, repeat);
            methods.push_back({name, std::move(slices), time});
        }
        Method baseline{"linear interpolation", {}, 0};
        baseline.time = medianMilliseconds(repeat, [&] {
            baseline.slices.corrected[1] = phantom::linearInterpolationReduction(pelvis.streaked, size, spacing);
        });
        methods.push_back(std::move(baseline));

        for (const MARStrength strength : {MARStrength::low, MARStrength::medium, MARStrength::high}) {
            for (const Method& method : methods) {
                const MARDisplay display = MARWorker::assemble(*volume, method.slices, strength, {}, {});
                const VoxelArray& v = display.volume->voxels();
                const bool plain = std::equal(v.begin(), v.begin() + count, volume->voxels().begin()) &&
                                   std::equal(v.begin() + 2 * count, v.end(), volume->voxels().begin() + 2 * count);
                const std::vector<float> slice(v.begin() + count, v.begin() + 2 * count);
                const auto after = phantom::streakFigures(pelvis, slice);
                std::printf("%-5lld %-7s %-22s %7.2f %7.2f %7.2f %11.1f %10.0f %s\n", (long long)size,
                            RawValues<MARStrength>::values[std::size_t(strength)], method.name.c_str(),
                            after.rmse / before.rmse, after.meanError / before.meanError,
                            after.streakIndex / before.streakIndex, after.insertBias, method.time,
                            plain ? "unchanged" : "CHANGED");
                if (pictures && strength == MARStrength::high && method.name == "present") {
                    const std::string stem = std::string(pictures) + "/pelvis" + std::to_string(size);
                    savePicture(stem + "-acquired.png", pelvis.streaked, size);
                    savePicture(stem + "-corrected.png", slice, size);
                    savePicture(stem + "-truth.png", pelvis.clean, size);
                }
            }
        }
    }
}

int runEngines(const std::string& engines, int threads, int repeat, const char* folder, const char* pictures,
               int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::shared_ptr<Volume> ct;
    if (folder) {
        // Read in each child: the reader's parallel loops size their pool to its cores.
        ct = bench::firstVolume(folder, [](const Volume& v) { return v.modality() == u"CT" && v.unit() == u"HU"; },
                                "CT in HU");
        if (!ct) return 1;
        bench::printVolume(folder, *ct);
    }
    streakTable(engines, threads, repeat, pictures);
    if (engines != "gpu") {
        engineFigures("CPU", marCpuEngine(), threads, repeat);
        if (ct) studyFigures("CPU", marCpuEngine(), threads, ct);
    }
    if (engines != "cpu") {
        try {
            GpuEngine& gpu = GpuEngine::shared();
            std::printf("# GL renderer: %s\n", gpu.deviceName().c_str());
            MARWorker::installGpu(marGpuServices(gpu));
            std::shared_ptr<MARSliceEngine> engine;
            onWorker([&](const CancellationToken&) { engine = MARWorker::engine(true); });
            engineFigures("GL", engine, threads, repeat);
            if (ct) studyFigures("GL", engine, threads, ct);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "the GL engine is unavailable: %s\n", error.what());
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    int repeat = 3;
    std::vector<int> threadCounts;
    std::string engines = "both";
    const char* folder = nullptr;
    const char* pictures = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--threads" && i + 1 < argc) {
            for (std::string list = argv[++i]; !list.empty();) {
                const auto comma = list.find(',');
                threadCounts.push_back(std::max(1, std::atoi(list.substr(0, comma).c_str())));
                list = comma == std::string::npos ? "" : list.substr(comma + 1);
            }
        } else if (a == "--engine" && i + 1 < argc && (std::string(argv[i + 1]) == "cpu" || std::string(argv[i + 1]) == "gpu" ||
                                                       std::string(argv[i + 1]) == "both")) {
            engines = argv[++i];
        } else if (a == "--pictures" && i + 1 < argc) {
            pictures = argv[++i];
        } else if (!folder && !a.empty() && a[0] != '-') {
            folder = argv[i];
        } else {
            std::fprintf(stderr, "usage: mar_bench [--repeat K] [--threads N[,N...]] [--engine cpu|gpu|both] [--pictures DIR] [FOLDER]\n");
            return 2;
        }
    }
    if (threadCounts.empty()) {
        // Counted here, not by the parallel loop, which keeps its first count
        // for the process and so for every child.
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        threadCounts.push_back(sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1);
    }
    int status = 0;
    {
        const pid_t child = fork();
        if (child == 0) {
            if (!confineTo(1)) std::fprintf(stderr, "could not confine the mask stages to one core\n");
            const int code = maskStages(repeat);
            std::fflush(stdout);
            std::_Exit(code);
        }
        int result = 0;
        waitpid(child, &result, 0);
        status |= result;
    }
    for (const int threads : threadCounts) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            if (!confineTo(threads)) std::fprintf(stderr, "could not confine the bench to %d cores\n", threads);
            setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
            const int code = runEngines(engines, threads, repeat, folder, pictures, argc, argv);
            std::fflush(stdout);
            std::_Exit(code);
        }
        int result = 0;
        waitpid(child, &result, 0);
        status |= result;
    }
    return status == 0 ? 0 : 1;
}
