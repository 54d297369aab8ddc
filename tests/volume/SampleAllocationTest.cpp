// Sampling and the coordinate mappings allocate nothing: this test binary
// counts every allocation made through operator new on each thread. It
// can also fill what it hands out with NaN, so that a sample a volume keeps
// without writing it shows.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "support/StackTesting.h"
#include "VolumeFixtures.h"
#include "database/StudyImport.h"
#include "volume/StackBuilder.h"

namespace {
thread_local std::size_t allocationCount = 0;
std::atomic<bool> fillWithNaN{false};
}

void* operator new(std::size_t size)
{
    ++allocationCount;
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        // All bits set is a float NaN.
        if (fillWithNaN.load(std::memory_order_relaxed)) std::memset(p, 0xFF, size);
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace cardenor::test {
namespace {

TEST(Volume, SamplingAllocatesNothing)
{
    Volume::Parameters p = grid("CT", {8, 8, 4}, {1, 1, 2});
    p.depths = {0, 0.5f, 2, 3};
    for (std::size_t i = 0; i < p.voxels.size(); ++i) p.voxels[i] = float(i);
    const auto volume = Volume::make(std::move(p));

    // The counter sees allocations at all.
    const std::size_t probe = allocationCount;
    auto counted = std::make_unique<int>(1);
    ASSERT_EQ(allocationCount, probe + 1);

    const std::size_t before = allocationCount;
    float sum = 0;
    for (float x = -1; x < 9; x += 0.37f)
        for (float z = -1; z < 8; z += 0.29f) {
            sum += volume->sample({x, 3.3f, z}).value_or(0);
            sum += volume->voxelCoordinate({x, 3.3f, z}).z + volume->worldPoint({x, 1, z / 2}).z;
            sum += volume->containsWorldPoint({x, 2, z}) ? 1.0f : 0.0f;
        }
    EXPECT_EQ(allocationCount, before);
    EXPECT_GT(sum, 0);
}

// The voxel array of a stack starts unwritten: every sample the volume
// keeps comes from its slice, also when a damaged slice is left out and the
// stack built again without it.
TEST(StackBuilder, KeepsNoSampleItDidNotWrite)
{
    constexpr int side = 16, slices = 12;
    constexpr std::size_t damaged = 5;
    std::vector<ImageFile> files;
    for (int z = 0; z < slices; ++z) {
        std::vector<int> samples(side * side);
        for (int i = 0; i < side * side; ++i) samples[std::size_t(i)] = z * 1000 + i;
        files.push_back(slice("CT", "1.2.3.1." + std::to_string(z), z, samples, side, side));
    }
    files[damaged].erase(0x7FE00010);
    const std::vector<ImageFrame> frames = framesOf(files);

    fillWithNaN = true;
    std::vector<ImageFrame> sound;
    try {
        StudyImport::makeVolume(frames);
        ADD_FAILURE() << "the damaged slice decoded";
    } catch (const StackBuilder::UndecodableFrames& error) {
        ASSERT_EQ(error.frames.size(), 1u);
        for (std::size_t k = 0; k < frames.size(); ++k)
            if (k != error.frames.front().first) sound.push_back(frames[k]);
    }
    const std::shared_ptr<Volume> volume = StudyImport::makeVolume(sound);
    fillWithNaN = false;

    ASSERT_EQ(volume->size(), (Int3{side, side, slices - 1}));
    const VoxelArray& voxels = volume->voxels();
    std::size_t unwritten = 0, wrong = 0;
    for (std::size_t k = 0; k < voxels.size(); ++k) {
        const std::size_t z = k / std::size_t(side * side), i = k % std::size_t(side * side);
        const float expected = float((z < damaged ? z : z + 1) * 1000 + i);
        unwritten += std::isnan(voxels[k]);
        wrong += voxels[k] != expected;
    }
    EXPECT_EQ(unwritten, 0u);
    EXPECT_EQ(wrong, 0u);
}

}  // namespace
}  // namespace cardenor::test
