// The acquired slice at a world point, its clinical metadata, and the
// slice number a viewing plane shows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "VolumeFixtures.h"

namespace cardenor::test {
namespace {

TEST(SliceLookup, NearestSliceClampedAndRoundedAwayFromZero)
{
    const auto volume = gridVolume("CT", {8, 8, 120}, {1, 1, 2});
    EXPECT_EQ(volume->sliceIndex({0, 0, 239}), 119);  // half a slice beyond the last
    EXPECT_EQ(volume->sliceIndex({0, 0, 500}), 119);
    EXPECT_EQ(volume->sliceIndex({0, 0, -1}), 0);
    EXPECT_EQ(volume->sliceIndex({0, 0, -50}), 0);
    EXPECT_EQ(volume->sliceIndex({0, 0, 7}), 4);  // half way between 3 and 4
    EXPECT_EQ(volume->sliceIndex({3, 5, 6.9f}), 3);
    EXPECT_EQ(volume->sliceIndex({0, 0, std::numeric_limits<float>::quiet_NaN()}), 0);
}

TEST(SliceLookup, UnevenStackFollowsTheDepthTable)
{
    Volume::Parameters p = grid("CT", {2, 2, 4}, {1, 1, 2});
    p.depths = {0, 0.5f, 2, 3};
    const auto uneven = Volume::make(std::move(p));
    // Depth 1.25 lies half way between slices 1 and 2 by the table; by the
    // mean spacing it would be index 1.25.
    EXPECT_EQ(uneven->sliceIndex({0, 0, 2.5f}), 2);
    EXPECT_EQ(gridVolume("CT", {2, 2, 4}, {1, 1, 2})->sliceIndex({0, 0, 2.5f}), 1);
    EXPECT_EQ(uneven->sliceNumber({0, 0, 2.5f}, {0, 0, 1}), (Volume::SliceNumber{3, 4}));
}

TEST(SliceLookup, ClinicalMetadataOfTheSlice)
{
    Volume::Parameters p = grid("CT", {2, 2, 120}, {1, 1, 2});
    for (int k = 0; k < 100; ++k) {
        ClinicalMetadata metadata;
        metadata.series = QStringLiteral("slice %1").arg(k);
        metadata.thickness = 2;
        p.clinicalFrames.push_back(metadata);
    }
    const auto volume = Volume::make(std::move(p));
    EXPECT_EQ(volume->clinicalMetadata({0, 0, 2 * 42}).series, QStringLiteral("slice 42"));
    EXPECT_EQ(volume->clinicalMetadata({0, 0, 2 * 99}).series, QStringLiteral("slice 99"));
    for (const int k : {100, 110, 119}) EXPECT_EQ(volume->clinicalMetadata({0, 0, 2.0f * float(k)}), ClinicalMetadata{});
}

TEST(SliceLookup, SliceNumberOfAxisAlignedPlanes)
{
    const auto axial = gridVolume("CT", {8, 8, 120}, {0.8f, 0.8f, 2}, {-3, -3, -100});
    for (int k = 0; k < 120; ++k)
        ASSERT_EQ(axial->sliceNumber({1, 2, -100 + 2.0f * float(k)}, {0, 0, 1}), (Volume::SliceNumber{k + 1, 120})) << k;
    EXPECT_EQ(axial->sliceNumber({0, 0, 1000}, {0, 0, -1}), (Volume::SliceNumber{120, 120}));

    const auto wide = gridVolume("CT", {512, 4, 4}, {0.5f, 0.5f, 1});
    for (const int k : {0, 1, 255, 511})
        EXPECT_EQ(wide->sliceNumber({0.5f * float(k), 0, 0}, {1, 0, 0}), (Volume::SliceNumber{k + 1, 512}));
    EXPECT_EQ(wide->sliceNumber({0, 1, 0}, {0, 1, 0}), (Volume::SliceNumber{3, 4}));
}

TEST(SliceLookup, TiltedPlanes)
{
    const auto volume = gridVolume("CT", {10, 10, 10});  // isotropic: box [-0.5, 9.5]³
    const auto tilted = [](double degrees) {
        const double radians = degrees * std::numbers::pi / 180;
        return Float3{0, float(std::sin(radians)), float(std::cos(radians))};
    };
    // Half a degree still counts as the slice plane.
    EXPECT_EQ(volume->sliceNumber({4.5f, 4.5f, 6}, tilted(0.5)), (Volume::SliceNumber{7, 10}));

    // One degree is oblique: planes one voxel apart along the normal across
    // the box's extent along it, 10 × (sin 1° + cos 1°) ≈ 10.17.
    const Float3 n = tilted(1);
    EXPECT_EQ(volume->sliceNumber({4.5f, 4.5f, 4.5f}, n), (Volume::SliceNumber{6, 11}));
    EXPECT_EQ(volume->sliceNumber({4.5f, -20, -20}, n), (Volume::SliceNumber{1, 11}));
    EXPECT_EQ(volume->sliceNumber({4.5f, 30, 30}, n), (Volume::SliceNumber{11, 11}));

    // Degenerate normals still give a valid pair.
    EXPECT_EQ(volume->sliceNumber({1, 1, 1}, {0, 0, 0}), (Volume::SliceNumber{1, 1}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(volume->sliceNumber({1, 1, 1}, {nan, 0, 1}), (Volume::SliceNumber{1, 1}));
}

}  // namespace
}  // namespace cardenor::test
