#include <gtest/gtest.h>

#include <cmath>

#include "render/VolumeRayFields.h"

namespace cardenor {
namespace {

using VolumeRayFields::distanceCeiling;

RayVolume volumeOf(Int3 size, const std::vector<float>& values, Float3 spacing = {1, 1, 1})
{
    const Float3 n = toFloat3(size);
    return {RayGrid::make(size, VoxelArray(values.begin(), values.end())),
            {{1 / (n.x * spacing.x), 0, 0}, {0, 1 / (n.y * spacing.y), 0}, {0, 0, 1 / (n.z * spacing.z)}, {}},
            {},
            spacing};
}

float at(const RayGrid& grid, std::int64_t x, std::int64_t y, std::int64_t z) { return grid.at(x, y, z); }

TEST(VolumeRayFields, ReducedSizes)
{
    struct Case {
        Int3 size;
        std::int64_t target;
        Int3 reduced;
    };
    for (const Case& c : {Case{{512, 512, 300}, 160, {160, 160, 94}}, Case{{512, 512, 300}, 152, {152, 152, 89}},
                          Case{{128, 128, 47}, 160, {128, 128, 47}}, Case{{200, 200, 700}, 152, {43, 43, 152}},
                          Case{{1000, 1, 1}, 160, {160, 1, 1}}})
        EXPECT_EQ(VolumeRayFields::reducedSize(c.size, c.target), c.reduced)
            << c.size.x << " × " << c.size.y << " × " << c.size.z;
}

TEST(VolumeRayFields, UptakeFieldHoldsSquaredDistancesToTheNearestUptake)
{
    // 320 × 16 × 8 voxels of 5 × 1 × 3 mm halve to 160 × 8 × 4 cells of
    // 10 × 2 × 6 mm; one voxel above the cutoff seeds cell (20, 3, 1).
    const Int3 size{320, 16, 8};
    std::vector<float> values(std::size_t(size.x * size.y * size.z), 1.0f);
    values[std::size_t(41 + 320 * (7 + 16 * 3))] = 5;
    const RayGrid field = VolumeRayFields::uptakeField(volumeOf(size, values, {5, 1, 3}), 2, RayCancellation());
    ASSERT_EQ(field.size, (Int3{160, 8, 4}));
    EXPECT_FLOAT_EQ(at(field, 20, 3, 1), 0);
    EXPECT_FLOAT_EQ(at(field, 21, 3, 1), 10 * 10);
    EXPECT_FLOAT_EQ(at(field, 20, 4, 1), 2 * 2);
    EXPECT_FLOAT_EQ(at(field, 20, 3, 3), 12 * 12);
    EXPECT_FLOAT_EQ(at(field, 23, 5, 0), 30 * 30 + 4 * 4 + 6 * 6);
    EXPECT_FLOAT_EQ(at(field, 60, 3, 1), 400 * 400);  // 400 mm away: the ceiling
    EXPECT_FLOAT_EQ(at(field, 159, 0, 0), distanceCeiling);

    // Nothing above the cutoff (NaN is not): the ceiling everywhere.
    values.assign(values.size(), std::nanf(""));
    const RayGrid none = VolumeRayFields::uptakeField(volumeOf(size, values), 2, RayCancellation());
    for (float v : *none.values) ASSERT_EQ(v, distanceCeiling);
}

TEST(VolumeRayFields, UptakeFieldOfOneSliceAndOfSmallVolumes)
{
    // A volume within the target keeps its size; a single slice has nothing
    // to transform along z.
    std::vector<float> values(6 * 5, 0.0f);
    values[2 + 6 * 1] = 9;
    const RayGrid field = VolumeRayFields::uptakeField(volumeOf({6, 5, 1}, values, {2, 3, 4}), 1, RayCancellation());
    ASSERT_EQ(field.size, (Int3{6, 5, 1}));
    EXPECT_FLOAT_EQ(at(field, 2, 1, 0), 0);
    EXPECT_FLOAT_EQ(at(field, 5, 4, 0), 6 * 6 + 9 * 9);
}

// A 16³ CT of soft tissue with a bone shell of 12³ voxels (faces at 2 and 13).
std::vector<float> shell()
{
    std::vector<float> values(16 * 16 * 16, 40.0f);
    for (int z = 2; z <= 13; ++z)
        for (int y = 2; y <= 13; ++y)
            for (int x = 2; x <= 13; ++x)
                if (x == 2 || x == 13 || y == 2 || y == 13 || z == 2 || z == 13)
                    values[std::size_t(x + 16 * (y + 16 * z))] = 800;
    return values;
}

TEST(VolumeRayFields, MarrowFieldMarksCavitiesClosedByBone)
{
    std::vector<float> closed = shell();
    const RayGrid field = VolumeRayFields::marrowField(volumeOf({16, 16, 16}, closed), RayCancellation());
    ASSERT_EQ(field.size, (Int3{16, 16, 16}));
    for (int z = 0; z < 16; ++z)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool core = x > 2 && x < 13 && y > 2 && y < 13 && z > 2 && z < 13;
                ASSERT_EQ(at(field, x, y, z), core ? 1.0f : 0.0f) << x << " " << y << " " << z;
            }

    // A hole through one face lets the outside in.
    std::vector<float> open = closed;
    open[std::size_t(7 + 16 * (7 + 16 * 2))] = 40;
    const RayGrid opened = VolumeRayFields::marrowField(volumeOf({16, 16, 16}, open), RayCancellation());
    for (float v : *opened.values) ASSERT_EQ(v, 0);

    // A hole in an edge of the shell touches the core only along an edge: no way in.
    std::vector<float> diagonal = closed;
    diagonal[std::size_t(2 + 16 * (2 + 16 * 7))] = 40;
    EXPECT_EQ(at(VolumeRayFields::marrowField(volumeOf({16, 16, 16}, diagonal), RayCancellation()), 7, 7, 7), 1);

    // Bone right up to the faces of the grid encloses what is inside.
    std::vector<float> inner(12 * 12 * 12);
    for (int z = 0; z < 12; ++z)
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x)
                inner[std::size_t(x + 12 * (y + 12 * z))] =
                    closed[std::size_t((x + 2) + 16 * ((y + 2) + 16 * (z + 2)))];
    const RayGrid enclosed = VolumeRayFields::marrowField(volumeOf({12, 12, 12}, inner), RayCancellation());
    EXPECT_EQ(at(enclosed, 5, 5, 5), 1);
    EXPECT_EQ(at(enclosed, 0, 5, 5), 0);

    // Soft tissue only: everything is reached from the faces.
    const RayGrid soft =
        VolumeRayFields::marrowField(volumeOf({16, 16, 16}, std::vector<float>(4096, 40)), RayCancellation());
    for (float v : *soft.values) ASSERT_EQ(v, 0);
}

TEST(VolumeRayFields, GridsWithoutTheirValuesGiveEmptyFields)
{
    const RayVolume damaged = volumeOf({16, 16, 16}, std::vector<float>(10, 900.0f));
    const RayGrid uptake = VolumeRayFields::uptakeField(damaged, 0, RayCancellation());
    for (float v : *uptake.values) ASSERT_EQ(v, distanceCeiling);
    const RayGrid marrow = VolumeRayFields::marrowField(damaged, RayCancellation());
    EXPECT_EQ(marrow.values->size(), 16u * 16u * 16u);
    for (float v : *marrow.values) ASSERT_EQ(v, 0);
}

TEST(VolumeRayFields, CancelledTokensStopBothFields)
{
    RayCancellation cancelled;
    cancelled.cancel();
    const RayVolume volume = volumeOf({16, 16, 16}, shell());
    EXPECT_THROW(VolumeRayFields::uptakeField(volume, 0, cancelled), CancellationError);
    EXPECT_THROW(VolumeRayFields::marrowField(volume, cancelled), CancellationError);
}

}  // namespace
}  // namespace cardenor
