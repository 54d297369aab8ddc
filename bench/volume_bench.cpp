// volume_bench [--threads N]
//
// 1. Trilinear `Volume::sample` throughput over a 512 × 512 × 400 CT-sized
//    volume, in samples per second, on one core and on all cores (or N):
//    - "reformat": oblique planes across the volume, neighbouring samples
//      close together, as a reformat or a ray cast reads them;
//    - "random": world points scattered uniformly over the box.
// 2. The percentile window of a 512 × 512 × 200 MR volume on one core
//    (selection of the 2nd and 98th percentiles, NaN left out), and the
//    whole MR volume construction that includes it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchSupport.h"
#include "core/Parallel.h"
#include "volume/Volume.h"

using namespace cardenor;
using namespace cardenor::bench;

namespace {

// Samples of value(r, random) per voxel, r the squared distance from the
// slice's centre axis relative to the half width.
template <typename Value>
VoxelArray synthetic(Int3 size, std::uint64_t seed, Value value)
{
    VoxelArray voxels(std::size_t(size.x * size.y * size.z));
    parallelFor(std::size_t(size.z), [&](std::size_t begin, std::size_t end) {
        Random random{seed ^ (begin + 1)};
        for (std::size_t z = begin; z < end; ++z)
            for (std::int64_t y = 0; y < size.y; ++y)
                for (std::int64_t x = 0; x < size.x; ++x) {
                    const float dx = float(x - size.x / 2) / float(size.x / 2);
                    const float dy = float(y - size.y / 2) / float(size.y / 2);
                    voxels[std::size_t(x + size.x * (y + size.y * std::int64_t(z)))] = value(dx * dx + dy * dy, random);
                }
    });
    return voxels;
}

// Body and bone shapes with noise, in HU.
VoxelArray ctSamples(Int3 size)
{
    return synthetic(size, 0x9E3779B97F4A7C15ull, [](float r, Random& random) {
        const float tissue = r < 0.8f ? (r < 0.05f ? 700.0f : 40.0f) : -1000.0f;
        return tissue + 30 * (random.unit() - 0.5f);
    });
}

// MR-like signal: a noisy background, tissue of several intensities, a few
// bright spots; integer values with many ties, as stored samples give.
VoxelArray mrSamples(Int3 size)
{
    return synthetic(size, 0xD1B54A32D192ED03ull, [](float r, Random& random) {
        float signal = r < 0.7f ? 300 + 400 * float(int(r * 10) % 3) : 5;
        if (random.unit() < 0.001f) signal += 1500;
        return std::round(signal * (0.8f + 0.4f * random.unit()));
    });
}

struct SampleRun {
    double seconds;
    double checksum;  // keeps the samples from being optimised away
};

// Runs `work(index)` for count indices in chunks of `grain` and sums the
// per-chunk results afterwards, so no two threads write one slot.
template <typename Work>
SampleRun timed(std::size_t count, std::size_t grain, std::size_t threads, Work work)
{
    std::vector<double> partial((count + grain - 1) / grain, 0.0);
    const auto start = Clock::now();
    parallelFor(
        count,
        [&](std::size_t begin, std::size_t end) {
            double sum = 0;
            for (std::size_t i = begin; i < end; ++i) sum += work(i);
            partial[begin / grain] = sum;
        },
        {.grain = grain, .maxThreads = threads});
    const double seconds = secondsSince(start);
    double checksum = 0;
    for (const double s : partial) checksum += s;
    return {seconds, checksum};
}

// Oblique planes of side × side points through the volume, turned about
// two axes; one index is one row of a plane.
SampleRun reformat(const Volume& volume, std::size_t planes, std::size_t side, std::size_t threads)
{
    const Float3 extent = volume.physicalExtent();
    const Float3 center = volume.worldCenter();
    const float a = 0.35f, b = 0.2f;  // radians
    const Float3 u = normalize({std::cos(a), std::sin(a) * std::cos(b), std::sin(a) * std::sin(b)});
    const Float3 v = normalize(cross({0.1f, 0.2f, 1}, u));
    const Float3 n = cross(u, v);
    const float width = std::max({extent.x, extent.y, extent.z});
    const Float3 step = u * (width / float(side));
    return timed(planes * side, 8, threads, [&](std::size_t line) {
        const std::size_t plane = line / side, row = line % side;
        Float3 p = center + n * ((float(plane) / float(planes) - 0.5f) * extent.z) +
                   v * ((float(row) / float(side) - 0.5f) * width) - u * (0.5f * width);
        float sum = 0;
        for (std::size_t i = 0; i < side; ++i, p += step) sum += volume.sample(p).value_or(0);
        return double(sum);
    });
}

// World points scattered over the box (and a little beyond), made once.
std::vector<Float3> scatteredPoints(const Volume& volume, std::size_t count)
{
    std::vector<Float3> points(count);
    const Float3 last = volume.lastVoxelIndex();
    parallelFor(count, [&](std::size_t begin, std::size_t end) {
        Random random{0x2545F4914F6CDD1Dull ^ (begin + 1)};
        for (std::size_t i = begin; i < end; ++i) {
            const Float3 index{random.unit() * (last.x + 1.2f) - 0.6f, random.unit() * (last.y + 1.2f) - 0.6f,
                               random.unit() * (last.z + 1.2f) - 0.6f};
            points[i] = volume.worldPoint(index);
        }
    });
    return points;
}

SampleRun scattered(const Volume& volume, const std::vector<Float3>& points, std::size_t threads)
{
    return timed(points.size(), 4096, threads,
                 [&](std::size_t i) { return double(volume.sample(points[i]).value_or(0)); });
}

void report(const char* name, std::size_t samples, const SampleRun& one, const SampleRun& all, std::size_t threads)
{
    std::printf("  %-9s %6.1f M samples/s on 1 core, %7.1f M samples/s on %zu threads (%.1fx)   [checksum %.6g / %.6g]\n",
                name, double(samples) / one.seconds / 1e6, double(samples) / all.seconds / 1e6, threads,
                one.seconds / all.seconds, one.checksum, all.checksum);
}

// The best of a few runs: the figure least disturbed by other work on the machine.
template <typename Run>
SampleRun best(int runs, Run run)
{
    SampleRun fastest = run();
    for (int i = 1; i < runs; ++i) {
        const SampleRun next = run();
        if (next.seconds < fastest.seconds) fastest = next;
    }
    return fastest;
}

}  // namespace

int main(int argc, char** argv)
{
    std::size_t threads = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            threads = std::size_t(std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: volume_bench [--threads N]\n");
            return 2;
        }
    }
    const std::size_t allThreads = threads == 0 ? parallelThreadCount() : threads;

    {
        const Int3 size{512, 512, 400};
        Volume::Parameters p;
        p.name = "Bench CT";
        p.modality = "CT";
        p.unit = "HU";
        p.size = size;
        p.spacing = {0.78f, 0.78f, 1.25f};
        p.origin = {-200, -200, -250};
        p.voxels = ctSamples(size);
        const auto ct = Volume::make(std::move(p));
        std::printf("Trilinear sample, %lld x %lld x %lld CT volume:\n", (long long)size.x, (long long)size.y,
                    (long long)size.z);

        const std::size_t planes = 64, side = 512;
        const SampleRun reformatOne = best(3, [&] { return reformat(*ct, planes, side, 1); });
        const SampleRun reformatAll = best(3, [&] { return reformat(*ct, planes, side, threads); });
        report("reformat", planes * side * side, reformatOne, reformatAll, allThreads);

        const std::vector<Float3> points = scatteredPoints(*ct, std::size_t(1) << 24);
        const SampleRun scatteredOne = best(3, [&] { return scattered(*ct, points, 1); });
        const SampleRun scatteredAll = best(3, [&] { return scattered(*ct, points, threads); });
        report("random", points.size(), scatteredOne, scatteredAll, allThreads);
    }

    {
        const Int3 size{512, 512, 200};
        VoxelArray samples = mrSamples(size);
        std::printf("Percentile window, %lld x %lld x %lld MR volume, 1 core:\n", (long long)size.x,
                    (long long)size.y, (long long)size.z);
        const auto timeWindow = [](const VoxelArray& values, std::optional<WidthLevel>& window) {
            double fastest = 1e9;
            for (int run = 0; run < 5; ++run) {
                const auto start = Clock::now();
                window = Volume::percentileWindowOf(values);
                fastest = std::min(fastest, secondsSince(start));
            }
            return fastest;
        };
        std::optional<WidthLevel> window;
        const double integral = timeWindow(samples, window);
        std::printf("  integer-valued samples:    %.3f s (best of 5), window %g / %g\n", integral,
                    window ? window->width : 0.0f, window ? window->level : 0.0f);

        // The same signal with continuous values, where bins hold many
        // distinct values and the selection runs on their copies.
        VoxelArray continuous = samples;
        parallelFor(continuous.size(), [&](std::size_t begin, std::size_t end) {
            Random random{0xA0761D6478BD642Full ^ (begin + 1)};
            for (std::size_t i = begin; i < end; ++i) continuous[i] += random.unit() - 0.5f;
        });
        std::optional<WidthLevel> continuousWindow;
        const double continuousTime = timeWindow(continuous, continuousWindow);
        std::printf("  continuous-valued samples: %.3f s (best of 5), window %g / %g\n", continuousTime,
                    continuousWindow ? continuousWindow->width : 0.0f, continuousWindow ? continuousWindow->level : 0.0f);

        // For comparison: a full copy with both ranks selected in it.
        {
            double fastest = 1e9;
            for (int run = 0; run < 3; ++run) {
                const auto start = Clock::now();
                std::vector<float> copy(continuous.begin(), continuous.end());
                const std::size_t n = copy.size();
                const auto low = std::size_t(std::round(0.02 * double(n - 1)));
                const auto high = std::size_t(std::round(0.98 * double(n - 1)));
                std::nth_element(copy.begin(), copy.begin() + std::ptrdiff_t(high), copy.end());
                std::nth_element(copy.begin(), copy.begin() + std::ptrdiff_t(low), copy.begin() + std::ptrdiff_t(high));
                const WidthLevel plain{copy[high] - copy[low], (copy[low] + copy[high]) / 2};
                fastest = std::min(fastest, secondsSince(start));
                if (continuousWindow != plain) std::printf("  MISMATCH with the full-copy selection\n");
            }
            std::printf("  (full copy + two nth_element over it: %.3f s)\n", fastest);
        }

        Volume::Parameters p;
        p.name = "Bench MR";
        p.modality = "MR";
        p.unit = "a.u.";
        p.size = size;
        p.spacing = {0.5f, 0.5f, 1};
        p.voxels = std::move(samples);
        const auto start = Clock::now();
        const auto mr = Volume::make(std::move(p));
        std::printf("  whole MR volume construction %.3f s (percentile window, default window scan)\n",
                    secondsSince(start));
        if (mr->percentileWindow() != window) std::printf("  MISMATCH between the volume's window and the selection\n");
    }
    return 0;
}
