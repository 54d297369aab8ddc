// Sampling and the coordinate mappings allocate nothing: this test binary
// counts every allocation made through operator new on each thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "VolumeFixtures.h"

namespace {
thread_local std::size_t allocationCount = 0;
}

void* operator new(std::size_t size)
{
    ++allocationCount;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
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

}  // namespace
}  // namespace cardenor::test
