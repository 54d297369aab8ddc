#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "MARPelvisPhantom.h"
#include "MARPhantom.h"
#include "mar/MARTesting.h"

namespace cardenor::test {
namespace {

// The metal slices of `ct` corrected with our kernels at high.
MARSlices correctedOnTheCpu(const Volume& ct)
{
    const std::int64_t count = ct.size().x * ct.size().y;
    return MARWorker::reconstruct(
        [&](std::int64_t z) {
            return std::vector<float>(ct.voxels().begin() + z * count, ct.voxels().begin() + (z + 1) * count);
        },
        std::int64_t(ct.voxels().size()), ct.metalSliceIndices(), {}, ct.size(), ct.spacing(),
        [] { return marCpuEngine(); }, {});
}

// The hip phantom between two slices without metal, corrected with our
// kernels at high.
TEST(MARQuality, HipPhantomWithTheCpuEngine)
{
    const phantom::MARPhantomSlice p = phantom::hipPhantom(128, 1.5f);
    const std::int64_t count = p.width * p.height;
    const auto ct = hipVolume(p, 3, {1});
    const VoxelArray acquired = ct->voxels();

    const MARSlices slices = correctedOnTheCpu(*ct);
    ASSERT_EQ(slices.corrected.size(), 1u);
    const std::vector<float>& corrected = slices.corrected.at(1);

    const phantom::RegionFigures betweenBefore = phantom::regionFigures(p.streaked, p.waterBetweenMetal);
    const phantom::RegionFigures betweenAfter = phantom::regionFigures(corrected, p.waterBetweenMetal);
    const phantom::RegionFigures farBefore = phantom::regionFigures(p.streaked, p.waterFarFromMetal);
    const phantom::RegionFigures farAfter = phantom::regionFigures(corrected, p.waterFarFromMetal);
    const double twinBefore = phantom::twinDifference(p, p.streaked), twinAfter = phantom::twinDifference(p, corrected);
    const double lowBefore = phantom::lowBandTwinDifference(p, p.streaked, 2),
                 lowAfter = phantom::lowBandTwinDifference(p, corrected, 2);
    std::printf("CPU engine, hips 128 x 128 at 1.5 mm, high:\n"
                "  between the rods: mean %.1f -> %.1f HU, deviation %.1f -> %.1f HU\n"
                "  far water: mean %.1f -> %.1f HU\n"
                "  difference from the twin: %.1f -> %.1f HU, in its low band %.1f -> %.1f HU\n",
                betweenBefore.mean, betweenAfter.mean, betweenBefore.deviation, betweenAfter.deviation,
                farBefore.mean, farAfter.mean, twinBefore, twinAfter, lowBefore, lowAfter);
    EXPECT_LE(betweenAfter.deviation, 0.5 * betweenBefore.deviation);
    // This noise-free twin carries its own view aliasing, a fine pattern of
    // 78 HU standard deviation in the far water square. The reduction drops
    // an acquired high band that its reconstruction does not confirm, this
    // pattern with the streaks, so the twin is compared in the low band (the
    // whole difference stays no larger than before), with the margin the
    // whole band's bound had: 0.64 of the uncorrected slice's. The physics
    // pelvis below, whose twin has no such pattern, judges the whole band.
    EXPECT_LE(lowAfter, 0.7 * lowBefore);
    EXPECT_LE(twinAfter, twinBefore);
    // 8 HU, not 5: at this size the low band's reconstruction sits about 5 HU
    // above the acquired mean far from the metal (under 2 HU at 512 × 512),
    // and the twin's aliasing in the 6 mm square, dropped, moves its mean.
    EXPECT_LE(std::fabs(farAfter.mean - farBefore.mean), 8);
    EXPECT_LE(std::fabs(betweenAfter.mean), 25);
    EXPECT_LE(std::fabs(farAfter.mean), 25);

    const auto mask = MARBodyMask::make(p.streaked, p.width, p.height, {p.spacing, p.spacing});
    ASSERT_TRUE(mask);
    for (const MARStrength strength : {MARStrength::low, MARStrength::medium, MARStrength::high}) {
        const MARDisplay display = MARWorker::assemble(*ct, slices, strength, {}, {});
        const VoxelArray& v = display.volume->voxels();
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

// The screw slice: far from the shaft the acquired water is right, and the
// correction leaves it there (a fat class in the tissue prior once moved it
// 38 HU, the repair's level error alone 27 HU).
TEST(MARQuality, ScrewLeavesWaterFarFromTheMetal)
{
    const phantom::MARPhantomSlice p = phantom::screwPhantom(128, 1.5f);
    const auto ct = hipVolume(p, 3, {1});
    const MARSlices slices = correctedOnTheCpu(*ct);
    ASSERT_EQ(slices.corrected.size(), 1u);
    const auto before = phantom::regionFigures(p.streaked, p.waterFarFromMetal);
    const auto after = phantom::regionFigures(slices.corrected.at(1), p.waterFarFromMetal);
    std::printf("screw 128 x 128 at 1.5 mm, high: far water %.1f -> %.1f HU\n", before.mean, after.mean);
    EXPECT_LE(std::fabs(after.mean - before.mean), 6);
    EXPECT_LE(after.deviation, before.deviation + 2);
}

// The physics pelvis (a steel and a titanium femoral head, starved rays)
// corrected with our kernels at high against textbook linear
// interpolation of the metal trace: fewer streaks across the slice, and
// soft tissue beside the metal kept at its value.
TEST(MARQuality, PelvisStreaksBelowLinearInterpolation)
{
    const phantom::MARPelvisSlice p = phantom::pelvisPhantom(256, 1.6f);
    // The water linearisation holds where no metal reaches: the bladder reads water.
    EXPECT_LE(std::fabs(phantom::regionFigures(p.clean, p.waterFarFromMetal).mean), 10);
    const auto ct = hipVolume(p, 3, {1});
    const MARSlices slices = correctedOnTheCpu(*ct);
    ASSERT_EQ(slices.corrected.size(), 1u);

    const auto before = phantom::streakFigures(p, p.streaked);
    const auto ours = phantom::streakFigures(p, slices.corrected.at(1));
    const auto textbook = phantom::streakFigures(p, phantom::linearInterpolationReduction(p.streaked, p.width, p.spacing));
    std::printf("pelvis 256 x 256 at 1.6 mm, high: ratios to the uncorrected slice (RMSE / mean error / streak index), "
                "insert bias\n  ours %.3f / %.3f / %.3f, %.1f HU\n  linear interpolation %.3f / %.3f / %.3f, %.1f HU\n",
                ours.rmse / before.rmse, ours.meanError / before.meanError, ours.streakIndex / before.streakIndex,
                ours.insertBias, textbook.rmse / before.rmse, textbook.meanError / before.meanError,
                textbook.streakIndex / before.streakIndex, textbook.insertBias);
    EXPECT_LT(ours.rmse, textbook.rmse);
    EXPECT_LT(ours.meanError, textbook.meanError);
    EXPECT_LT(ours.streakIndex, textbook.streakIndex);
    // The arithmetic before this one left 51 HU on the worst insert.
    EXPECT_LE(ours.insertBias, 50);
    EXPECT_LE(ours.streakIndex, 0.55 * before.streakIndex);
}

}  // namespace
}  // namespace cardenor::test
