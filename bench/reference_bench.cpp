// The automatic placement of the Deauville reference spheres and a freehand
// edit on a CT of clinical size: the chest phantom of the tests as a CT of
// 512 × 512 × 300 voxels (0.75 × 0.5 × 1 mm) with its PET of 96 × 64 × 60
// (4 × 4 × 5 mm).
//
//   usage: reference_bench [--repeat K]
//
// Prints the chest scan (lung landmarks) with its number of CT samples,
// the liver and blood-pool searches, and the application of a closed
// freehand outline of 200 mm across to a mask of 10^6 cells.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>

#include "BenchSupport.h"
#include "measure/ReferenceLocator.h"
#include "segmentation/FreehandSlice.h"
#include "support/ChestPhantom.h"

using namespace cardenor;

namespace {

template <typename Work>
double best(int repeat, Work&& work)
{
    double fastest = 0;
    for (int run = 0; run < repeat; ++run) {
        const auto start = bench::Clock::now();
        work();
        const double seconds = bench::secondsSince(start);
        fastest = run == 0 ? seconds : std::min(fastest, seconds);
    }
    return fastest;
}

}  // namespace

int main(int argc, char** argv)
{
    int repeat = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: reference_bench [--repeat K]\n");
            return 2;
        }
    }

    const auto build = bench::Clock::now();
    const test::ChestPhantom chest = test::chestPhantom(
        {.size = {512, 512, 300}, .spacing = {0.75f, 0.5f, 1}, .petSize = Int3{96, 64, 60}, .petSpacing = Float3{4, 4, 5}});
    std::printf("phantom: CT 512 x 512 x 300 at 0.75 x 0.5 x 1 mm, PET 96 x 64 x 60 at 4 x 4 x 5 mm (%.1f s to build)\n",
                bench::secondsSince(build));

    // The scan samples a 6 mm grid on slices 10 mm apart.
    const auto [low, high] = chest.ct->worldBounds();
    const auto count = [](float from, float to, float step) { return std::floor((to - from - 12) / step) + 1; };
    const double samples = count(low.x, high.x, 6) * count(low.y, high.y, 6) * count(low.z, high.z, 10);

    std::vector<ReferenceLocator::Chest> landmarks;
    const double scan = best(repeat, [&] { landmarks = ReferenceLocator::chestLandmarks(*chest.ct); });
    std::printf("chest scan: %.1f ms for %.0f samples, %zu landmark slices (best of %d)\n", scan * 1000, samples,
                landmarks.size(), repeat);

    for (const ReferenceOrgan organ : {ReferenceOrgan::liver, ReferenceOrgan::blood}) {
        std::optional<Float3> centre;
        const double seconds =
            best(repeat, [&] { centre = ReferenceLocator::locate(organ, landmarks, *chest.ct, *chest.pet); });
        if (centre)
            std::printf("%s: %.1f ms, centre (%.1f, %.1f, %.1f)\n", organ == ReferenceOrgan::liver ? "liver" : "blood pool",
                        seconds * 1000, centre->x, centre->y, centre->z);
        else
            std::printf("%s: %.1f ms, no centre\n", organ == ReferenceOrgan::liver ? "liver" : "blood pool",
                        seconds * 1000);
    }

    // A closed outline of 100 mm radius on the middle axial slice of a mask
    // of 10^6 cells (all of the 40 slices below it); the slice's cells in
    // the mask go, the disc comes in.
    FreehandSlice slice;
    slice.normal = {0, 0, 1};
    slice.right = {1, 0, 0};
    slice.down = {0, 1, 0};
    const Float3 middle = chest.ct->worldPoint({255.5f, 255.5f, 150});
    slice.origin = middle;
    for (int k = 0; k < 720; ++k) {
        const float angle = float(k) * std::numbers::pi_v<float> / 360;
        const Float2 p{100 * std::cos(angle), 100 * std::sin(angle)};
        slice.polygon.push_back(p);
        slice.world.push_back(middle + Float3{p.x, p.y, 0});
    }
    std::unordered_set<std::int64_t> mask;
    for (std::int64_t z = 111; z <= 150 && mask.size() < 1000000; ++z)
        for (std::int64_t i = 0; i < 512 * 512 && mask.size() < 1000000; ++i) mask.insert(z * 512 * 512 + i);
    std::size_t after = 0;
    double edit = 0;
    for (int run = 0; run < repeat; ++run) {
        std::unordered_set<std::int64_t> cells = mask;
        const auto start = bench::Clock::now();
        slice.apply(cells, *chest.ct);
        const double seconds = bench::secondsSince(start);
        edit = run == 0 ? seconds : std::min(edit, seconds);
        after = cells.size();
    }
    std::printf("freehand outline: %.1f ms on a mask of %zu cells, %zu after (best of %d)\n", edit * 1000,
                mask.size(), after, repeat);
    return landmarks.empty() ? 1 : 0;
}
