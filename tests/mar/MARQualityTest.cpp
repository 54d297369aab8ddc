#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "MARPhantom.h"
#include "mar/MARTesting.h"

namespace cardenor::test {
namespace {

// The hip phantom between two slices without metal, corrected with our
// kernels at high.
TEST(MARQuality, HipPhantomWithTheCpuEngine)
{
    const phantom::MARPhantomSlice p = phantom::hipPhantom(128, 1.5f);
    const std::int64_t count = p.width * p.height;
    const auto ct = hipVolume(p, 3, {1});
    const std::vector<float> acquired = ct->voxels();

    const MARSlices slices = MARWorker::reconstruct(
        [&](std::int64_t z) {
            return std::vector<float>(ct->voxels().begin() + z * count, ct->voxels().begin() + (z + 1) * count);
        },
        std::int64_t(acquired.size()), ct->metalSliceIndices(), {}, ct->size(), ct->spacing(),
        [] { return marCpuEngine(); }, {});
    ASSERT_EQ(slices.corrected.size(), 1u);
    const std::vector<float>& corrected = slices.corrected.at(1);

    const phantom::RegionFigures betweenBefore = phantom::regionFigures(p.streaked, p.waterBetweenMetal);
    const phantom::RegionFigures betweenAfter = phantom::regionFigures(corrected, p.waterBetweenMetal);
    const phantom::RegionFigures farBefore = phantom::regionFigures(p.streaked, p.waterFarFromMetal);
    const phantom::RegionFigures farAfter = phantom::regionFigures(corrected, p.waterFarFromMetal);
    const double twinBefore = phantom::twinDifference(p, p.streaked), twinAfter = phantom::twinDifference(p, corrected);
    std::printf("CPU engine, hips 128 x 128 at 1.5 mm, high:\n"
                "  between the rods: mean %.1f -> %.1f HU, deviation %.1f -> %.1f HU\n"
                "  far water: mean %.1f -> %.1f HU\n"
                "  difference from the twin: %.1f -> %.1f HU\n",
                betweenBefore.mean, betweenAfter.mean, betweenBefore.deviation, betweenAfter.deviation,
                farBefore.mean, farAfter.mean, twinBefore, twinAfter);
    EXPECT_LE(betweenAfter.deviation, 0.5 * betweenBefore.deviation);
    EXPECT_LE(twinAfter, 0.6 * twinBefore);
    // 6 HU, not 5: at this size the low band's reconstruction sits about 5 HU
    // above the acquired mean far from the metal (under 2 HU at 512 × 512).
    EXPECT_LE(std::fabs(farAfter.mean - farBefore.mean), 6);
    EXPECT_LE(std::fabs(betweenAfter.mean), 25);
    EXPECT_LE(std::fabs(farAfter.mean), 25);

    const auto mask = MARBodyMask::make(p.streaked, p.width, p.height, {p.spacing, p.spacing});
    ASSERT_TRUE(mask);
    for (const MARStrength strength : {MARStrength::low, MARStrength::medium, MARStrength::high}) {
        const MARDisplay display = MARWorker::assemble(*ct, slices, strength, {}, {});
        const std::vector<float>& v = display.volume->voxels();
        EXPECT_EQ(std::memcmp(v.data(), acquired.data(), std::size_t(count) * 4), 0);
        EXPECT_EQ(std::memcmp(v.data() + 2 * count, acquired.data() + 2 * count, std::size_t(count) * 4), 0);
        for (std::int64_t i = 0; i < count; ++i) {
            const float a = acquired[std::size_t(count + i)];
            if (!mask->body[std::size_t(i)] || a > mask->metalHU) {
                ASSERT_EQ(std::memcmp(&v[std::size_t(count + i)], &a, 4), 0) << i;
            }
        }
    }
    EXPECT_EQ(std::memcmp(ct->voxels().data(), acquired.data(), acquired.size() * 4), 0);
}

}  // namespace
}  // namespace cardenor::test
