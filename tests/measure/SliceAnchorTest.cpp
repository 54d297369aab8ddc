/*
 * Checks how a slice anchor is made from a plane and a volume, and how it is coded. The first test
 * uses uneven spacing and a shifted origin, so a mix-up of axis, spacing or origin changes the
 * expected numbers. The second builds an anchor by hand and takes it through encoding, decoding
 * and its own check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "measure/NativeSliceAnchor.h"
#include "platform/ValueCoding.h"
#include "support/MarkTesting.h"
#include "support/ValueTesting.h"

namespace cardenor {
namespace {

TEST(NativeSliceAnchor, AxialSliceOfAnAxialVolume)
{
    test::VolumeRecipe recipe;
    recipe.size = {4, 4, 5};
    recipe.spacing = {1, 1, 2};
    recipe.origin = {10, 20, 30};
    const auto volume = test::makeVolume(recipe);

    // (34.4 − 30) / 2 = 2.2 rounds to slice 2, centred 4 mm from the origin.
    const auto anchor = NativeSliceAnchor::make({11, 21, 34.4f}, {0, 0, 1}, volume.get());
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->origin, (Float3{10, 20, 30}));
    EXPECT_EQ(anchor->axis, (Float3{0, 0, 1}));
    // Slice 2 of 2 mm slices covers 3 … 5 mm from the origin.
    EXPECT_EQ(anchor->bounds.lowerBound, 3.0f);
    EXPECT_EQ(anchor->bounds.upperBound, 5.0f);
    // The bounds are half-open: 33 lies 3 mm along the axis and is in, 35 lies 5 mm and is out. x
    // and y play no part.
    EXPECT_TRUE(anchor->contains({0, 0, 33}));
    EXPECT_FALSE(anchor->contains({0, 0, 35}));

    // A flipped normal still names the axial family.
    EXPECT_TRUE(NativeSliceAnchor::make({11, 21, 34}, {0, 0, -1}, volume.get()));
    // Oblique planes, no volume, and points outside the slices get none.
    EXPECT_FALSE(NativeSliceAnchor::make({11, 21, 34}, normalize(Float3{0, 0.1f, 1}), volume.get()));
    EXPECT_FALSE(NativeSliceAnchor::make({11, 21, 34}, {0, 0, 1}, nullptr));
    EXPECT_FALSE(NativeSliceAnchor::make({11, 21, 29}, {0, 0, 1}, volume.get()));  // index −0.5 rounds to −1
    // Index −0.4 rounds to 0, the first slice.
    EXPECT_TRUE(NativeSliceAnchor::make({11, 21, 29.2f}, {0, 0, 1}, volume.get()));
    EXPECT_FALSE(NativeSliceAnchor::make({11, 21, 40}, {0, 0, 1}, volume.get()));  // index 5 = size

    // A sagittal plane takes the x family.
    const auto sagittal = NativeSliceAnchor::make({12.2f, 21, 34}, {1, 0, 0}, volume.get());
    ASSERT_TRUE(sagittal);
    EXPECT_EQ(sagittal->axis, (Float3{1, 0, 0}));
    // (12.2 − 10) / 1 rounds to 2, less half a spacing.
    EXPECT_EQ(sagittal->bounds.lowerBound, 1.5f);
}

TEST(NativeSliceAnchor, Coding)
{
    const NativeSliceAnchor anchor{{1, 2, 3}, {0, 1, 0}, {-0.5f, 0.5f}};
    const PlistDict dict = anchor.encode().dictValue();
    EXPECT_EQ(dict.size(), 3u);
    EXPECT_EQ(dict.at("bounds"), encodeFloats({-0.5f, 0.5f}));
    EXPECT_EQ(NativeSliceAnchor::decode(anchor.encode()), anchor);
    for (const char* key : {"origin", "axis", "bounds"}) {
        // A fresh copy each time, so one key alone is missing.
        PlistDict missing = dict;
        missing.erase(key);
        EXPECT_THROW(NativeSliceAnchor::decode(PlistValue(missing)), CodingError) << key;
    }
    EXPECT_NO_THROW(anchor.check());
    NativeSliceAnchor bad = anchor;
    bad.axis = {0, 2, 0};
    EXPECT_THROW(bad.check(), CodingError);
    // Restores the unit axis, so only the infinite bound can fail.
    bad = anchor;
    bad.bounds.upperBound = std::numeric_limits<float>::infinity();
    EXPECT_THROW(bad.check(), CodingError);
}

}  // namespace
}  // namespace cardenor
