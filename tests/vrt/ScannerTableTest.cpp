#include <gtest/gtest.h>

#include <cmath>

#include "support/VRTPhantoms.h"
#include "vrt/VRTMask.h"

namespace cardenor {
namespace {

// Whether any cell of a grid column holds a mark.
bool columnMarked(const VRTMask& mask, std::int64_t column)
{
    for (std::int64_t r = 0; r < mask.height; ++r)
        if (mask.pixels[std::size_t(r * mask.width + column)]) return true;
    return false;
}

TEST(ScannerTable, HidesThePlateAtEveryHeightAndNoneOfTheBody)
{
    const auto volume = test::couchPhantom();
    const auto mask = VRTMask::detectScannerTable(*volume);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->width, 410);
    EXPECT_EQ(mask->height, 213);
    EXPECT_EQ(mask->projectionAxis, (Float4{0, 0, 0, 1}));
    EXPECT_EQ(mask->bounds(), (Float2{0, 0}));
    // Beyond the sampled heights too: the mask knows no z.
    for (const float z : {-80.0f, -3.0f, 41.0f, 80.0f}) {
        for (float x = -220; x <= 220; x += 5)
            for (float y = 110; y <= 120; y += 2.5f)
                ASSERT_TRUE(mask->covers({x, y, z})) << x << ", " << y << ", " << z;
        for (float x = -160; x <= 160; x += 8)
            for (float y = -120; y <= 85; y += 5)
                if (test::inCouchBody({x, y, z})) ASSERT_FALSE(mask->covers({x, y, z})) << x << ", " << y;
    }
}

TEST(ScannerTable, FindsNothingWithoutRoomForACouch)
{
    EXPECT_FALSE(VRTMask::detectScannerTable(*test::fieldVolume(QStringLiteral("MR"), {64, 64, 20}, {8, 8, 8}, [](Float3 p) {
        return test::onCouchPlate(p * 1.0f) ? 100.0f : -1000.0f;
    })));
    EXPECT_FALSE(VRTMask::detectScannerTable(*test::couchPhantom(1, 10)));   // one slice
    EXPECT_FALSE(VRTMask::detectScannerTable(*test::couchPhantom(2, 1.8f)));  // under 2 mm long
    // 38 mm wide: 31 columns of 1.25 mm; 26 mm deep: 11 rows.
    const auto solid = [](Float3) { return 100.0f; };
    EXPECT_FALSE(VRTMask::detectScannerTable(*test::fieldVolume(QStringLiteral("CT"), {38, 100, 4}, {1, 1, 4}, solid)));
    EXPECT_FALSE(VRTMask::detectScannerTable(*test::fieldVolume(QStringLiteral("CT"), {100, 26, 4}, {1, 1, 4}, solid)));
}

TEST(ScannerTable, ShortVolumesMarkOnlyTheColumnRuns)
{
    // The plate's first run is column 28; the components grow one cell
    // further, into column 27, on volumes of 16 slices and 70 mm or more.
    const auto full = VRTMask::detectScannerTable(*test::couchPhantom(40, 160));
    const auto short_ = VRTMask::detectScannerTable(*test::couchPhantom(15, 160));
    ASSERT_TRUE(full && short_);
    EXPECT_TRUE(columnMarked(*full, 28) && columnMarked(*short_, 28));
    EXPECT_TRUE(columnMarked(*full, 27));
    EXPECT_FALSE(columnMarked(*short_, 27));
}

TEST(ScannerTable, CountsSamplesThatAreNoNumberAsAir)
{
    // A NaN slice at a sampled height: the plate is still found the same.
    const auto clean = VRTMask::detectScannerTable(*test::couchPhantom());
    const auto volume = test::fieldVolume(QStringLiteral("CT"), {256, 256, 40}, {2, 2, 4}, [](Float3 p) {
        if (p.z > 41 && p.z < 43) return std::nanf("");
        if (test::onCouchPlate(p)) return 100.0f;
        return test::inCouchBody(p) ? 40.0f : -1000.0f;
    });
    const auto found = VRTMask::detectScannerTable(*volume);
    ASSERT_TRUE(clean && found);
    EXPECT_EQ(found->pixels, clean->pixels);
}

}  // namespace
}  // namespace cardenor
