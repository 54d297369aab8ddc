/*
 * Drives MARWorker::reconstruct and MARWorker::assemble with a steerable engine in place of the
 * real kernels, so results can be predicted sample by sample. Runner feeds the slices of a small
 * CT to reconstruct and records what it reports; the first test uses it to check which slices are
 * corrected and which input is refused. The second test needs no engine: it builds a corrected
 * slice by hand and checks how assemble mixes it with the acquired voxels.
 */
#include <gtest/gtest.h>

#include "mar/MARTesting.h"

namespace cardenor::test {
namespace {

// Counts and progress add up over the calls made on one Runner, so the blocks that check them
// start with a fresh one.
struct Runner {
    std::shared_ptr<FakeSliceEngine> engine = std::make_shared<FakeSliceEngine>();
    std::vector<double> progress;
    int engineRequests = 0;

    MARSlices operator()(const Volume& volume, const std::optional<std::vector<std::int64_t>>& list)
    {
        const std::int64_t count = volume.size().x * volume.size().y;
        return MARWorker::reconstruct(
            [&](std::int64_t z) {
                const float* first = volume.voxels().data() + z * count;
                return std::vector<float>(first, first + count);
            },
            std::int64_t(volume.voxels().size()), list, [&](double p) { progress.push_back(p); }, volume.size(),
            volume.spacing(),
            [&] {
                ++engineRequests;
                return engine;
            },
            {});
    }
};

TEST(MARReconstruct, MetalSliceListsAndProgress)
{
    const auto ct = metalCT();
    {
        Runner run;  // duplicates and disorder: each slice once, ascending
        const MARSlices slices = run(*ct, std::vector<std::int64_t>{4, 2, 3, 2});
        EXPECT_EQ(run.engine->calls, 3);
        EXPECT_EQ(run.engineRequests, 1);
        ASSERT_EQ(slices.corrected.size(), 3u);
        EXPECT_EQ(slices.corrected.begin()->first, 2);
        ASSERT_EQ(run.progress.size(), 3u);
        // Progress starts at 0.92 / 3 for three slices and ends at 0.92, short of 1. The
        // comparison is exact, so a different order of multiplying and dividing in the worker
        // could fail it.
        EXPECT_EQ(run.progress.front(), 0.92 / 3);
        EXPECT_EQ(run.progress.back(), 3 * 0.92 / 3);
        // Only body pixels at or below the metal threshold change.
        const std::vector<float>& r = slices.corrected.at(2);
        const float* acquired = ct->voxels().data() + 2 * 128 * 128;
        EXPECT_EQ(r[0], acquired[0]);  // air outside the body
        for (std::size_t i = 0; i < r.size(); ++i)
            if (acquired[i] > 2100) {
                // The fake engine darkens every sample by 100 HU, metal included, so equality here
                // shows that the worker put the acquired value back.
                ASSERT_EQ(r[i], acquired[i]);
            }
    }
    {
        Runner run;  // no list: the slices above 2100 HU
        EXPECT_EQ(run(*ct, std::nullopt).corrected.size(), 3u);
    }
    {
        // No list, metal in the first and the last slice alone: the search
        // reaches both ends of the stack.
        Runner run;
        const std::int64_t count = ct->size().x * ct->size().y, last = ct->size().z - 1;
        const MARSlices ends = MARWorker::reconstruct(
            [&](std::int64_t z) {
                // Slice 4 holds the steel core and slice 0 no metal, so the search meets metal at
                // 0 and 5 only.
                const float* first = ct->voxels().data() + (z == 0 || z == last ? 4 : 0) * count;
                return std::vector<float>(first, first + count);
            },
            std::int64_t(ct->voxels().size()), std::nullopt, {}, ct->size(), ct->spacing(), [&] { return run.engine; }, {});
        std::vector<std::int64_t> corrected;
        for (const auto& [z, samples] : ends.corrected) corrected.push_back(z);
        EXPECT_EQ(corrected, (std::vector<std::int64_t>{0, last}));
    }
    {
        Runner run;  // nothing to do: the engine is never asked for
        EXPECT_TRUE(run(*ct, std::vector<std::int64_t>{}).corrected.empty());
        EXPECT_TRUE(run(*ct, std::vector<std::int64_t>{0, 1, 5}).corrected.empty());  // no mask on any
        EXPECT_EQ(run.engineRequests, 0);
    }
    Runner run;
    // The stack has slices 0 to 5; one index outside it fails the whole call, even beside valid
    // ones.
    EXPECT_EQ(marFailure([&] { run(*ct, std::vector<std::int64_t>{2, 3, 9}); }), QStringLiteral("Invalid CT metal slice index."));
    EXPECT_EQ(marFailure([&] { run(*ct, std::vector<std::int64_t>{-1, 2}); }), QStringLiteral("Invalid CT metal slice index."));
    EXPECT_EQ(marFailure([&] {
                  // 10 samples cannot fill 4 × 4 × 1 = 16 voxels.
                  MARWorker::reconstruct([](std::int64_t) { return std::vector<float>(); }, 10, std::nullopt, {},
                                         {4, 4, 1}, {1, 1, 1}, [] { return nullptr; }, {});
              }),
              QStringLiteral("Invalid CT dimensions."));
}

TEST(MARReconstruct, AssemblyBlendsEachStrength)
{
    const auto ct = metalCT();
    const std::int64_t count = 128 * 128;
    const VoxelArray before = ct->voxels();
    MARSlices slices;
    std::vector<float> corrected(ct->voxels().begin() + 3 * count, ct->voxels().begin() + 4 * count);
    for (std::size_t i = 0; i < corrected.size(); i += 3) corrected[i] += 200;
    // Only slice 3 gets an entry, so the slices around it must come out as acquired.
    slices.corrected[3] = corrected;
    for (const MARStrength strength : {MARStrength::low, MARStrength::medium, MARStrength::high}) {
        const MARDisplay display = MARWorker::assemble(*ct, slices, strength, {}, {});
        EXPECT_EQ(display.strength, strength);
        EXPECT_EQ(display.texture, nullptr);
        const VoxelArray& v = display.volume->voxels();
        EXPECT_TRUE(std::equal(v.begin(), v.begin() + 3 * count, before.begin()));
        EXPECT_TRUE(std::equal(v.begin() + 4 * count, v.end(), before.begin() + 4 * count));
        const float u = blendWeight(strength);
        for (std::size_t i = 0; i < corrected.size(); ++i) {
            const float a = before[std::size_t(3 * count) + i];
            // The comparison is exact, so this repeats the blend's order of operations. An
            // acquired 40 corrected to 240 gives 200 * u + 40; high takes the corrected sample
            // itself, which avoids rounding in the blend.
            const float expected = strength == MARStrength::high ? corrected[i] : corrected[i] != a ? (corrected[i] - a) * u + a : a;
            ASSERT_EQ(v[std::size_t(3 * count) + i], expected) << i;
        }
    }
    EXPECT_EQ(ct->voxels(), before);
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(MARWorker::assemble(*ct, slices, MARStrength::high, {}, cancelled), CancellationError);
}

}  // namespace
}  // namespace cardenor::test
