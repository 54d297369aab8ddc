// The CPU stages of metal-artifact reduction per 512 × 512 slice at 0.8 mm,
// on the hip phantom and on the screw variant: the mask builder, the
// adoption of neighbouring shaft ends, the masked samples with the
// in-painted prior, and the three post-corrections (applied to the
// artifact-free twin, which stands in for a corrected slice). One core,
// as on the reduction's one worker thread; the median of the repeats.
//
//   usage: mar_bench [--repeat K]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ConfineThreads.h"
#include "MARPhantom.h"
#include "mar/MARBodyMask.h"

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

}  // namespace

int main(int argc, char** argv)
{
    int repeat = 9;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: mar_bench [--repeat K]\n");
            return 2;
        }
    }
    if (!confineTo(1)) std::fprintf(stderr, "could not confine the bench to one core\n");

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

    std::printf("mar_bench: %lld x %lld slice at 0.8 mm, one core, median of %d, ms\n", (long long)size,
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
