// The series thumbnail: its size, slice, sampling and greys, and the
// thumbnail view that shows it.
#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <limits>

#include "browser/ThumbnailPixels.h"
#include "browser/views/VolumeThumbnail.h"
#include "platform/views/Accessible.h"
#include "volume/Volume.h"

#include <QAccessible>

namespace cardenor {
namespace {

// A volume whose voxel (x, y, z) is `value(x, y, z)`, in the window
// (255, 127.5) unless another is given, under which a voxel v shows as grey v.
std::shared_ptr<Volume> volume(Int3 size, Float3 spacing, const std::function<float(int, int, int)>& value,
                               WidthLevel window = {255, 127.5f}, bool inverted = false)
{
    Volume::Parameters p;
    p.modality = QStringLiteral("CT");
    p.size = size;
    p.spacing = spacing;
    p.window = window;
    p.inverted = inverted;
    p.voxels.resize(std::size_t(size.x) * std::size_t(size.y) * std::size_t(size.z));
    std::size_t i = 0;
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x) p.voxels[i++] = value(x, y, z);
    return Volume::make(std::move(p));
}

std::uint8_t pixel(const ThumbnailPixels& t, int q, int r) { return t.grey[std::size_t(r * t.width + q)]; }

TEST(Thumbnail, SizeFollowsThePhysicalExtentAndPicturesTheMiddleSlice)
{
    const auto ct = volume({512, 512, 3}, {0.98f, 0.98f, 2}, [](int, int, int z) { return z == 1 ? 200.f : 0.f; });
    const ThumbnailPixels square = ThumbnailPixels::of(*ct);
    EXPECT_EQ(square.width, 72);
    EXPECT_EQ(square.height, 72);
    EXPECT_EQ(square.grey, std::vector<std::uint8_t>(72 * 72, 200));

    const ThumbnailPixels wide = ThumbnailPixels::of(*volume({512, 256, 1}, {1, 1, 1}, [](int, int, int) { return 0.f; }));
    EXPECT_EQ(wide.width, 72);
    EXPECT_EQ(wide.height, 36);

    // One slice is slice 0; a line 200 times longer than wide keeps a row.
    const ThumbnailPixels line = ThumbnailPixels::of(*volume({200, 1, 1}, {1, 1, 1}, [](int, int, int) { return 9.f; }));
    EXPECT_EQ(line.width, 72);
    EXPECT_EQ(line.height, 1);
    EXPECT_EQ(line.grey, std::vector<std::uint8_t>(72, 9));
}

TEST(Thumbnail, EachPixelTakesTheVoxelAtItsCentre)
{
    // 4 columns over 72 pixels: 18 pixels each; 12 rows of 3 mm against
    // 4 columns of 9 mm: 72 × 72, 6 pixels a row.
    const auto v = volume({4, 12, 1}, {9, 3, 1}, [](int x, int y, int) { return float(10 * y + x); });
    const ThumbnailPixels t = ThumbnailPixels::of(*v);
    ASSERT_EQ(t.width, 72);
    ASSERT_EQ(t.height, 72);
    for (const auto& [q, r, expected] : {std::tuple{0, 0, 0}, {17, 0, 0}, {18, 0, 1}, {71, 0, 3}, {0, 5, 0},
                                         {0, 6, 10}, {35, 40, 61}, {71, 71, 113}})
        EXPECT_EQ(pixel(t, q, r), expected) << q << ", " << r;
}

TEST(Thumbnail, GreysOfTheDefaultWindow)
{
    // Width 0 counts as 1 around the level 10.
    const auto narrow = volume({3, 1, 1}, {1, 1, 1}, [](int x, int, int) { return std::array{9.5f, 10.f, 10.5f}[x]; },
                               {0, 10});
    const ThumbnailPixels t = ThumbnailPixels::of(*narrow);
    ASSERT_EQ(t.width, 72);
    EXPECT_EQ(pixel(t, 0, 0), 0);
    EXPECT_EQ(pixel(t, 36, 0), 128);
    EXPECT_EQ(pixel(t, 71, 0), 255);

    // An inverted volume reverses the greys: 25 in (100, 50) is 64, inverted 191.
    const auto flat = [](int, int, int) { return 25.f; };
    EXPECT_EQ(ThumbnailPixels::of(*volume({2, 2, 1}, {1, 1, 1}, flat, {100, 50})).grey.front(), 64);
    EXPECT_EQ(ThumbnailPixels::of(*volume({2, 2, 1}, {1, 1, 1}, flat, {100, 50}, true)).grey.front(), 191);
}

TEST(Thumbnail, NaNVoxelsAndWindowsGiveBlack)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto holes = [nan](int x, int, int) { return x == 0 ? nan : 300.f; };
    for (bool inverted : {false, true}) {
        const ThumbnailPixels t = ThumbnailPixels::of(*volume({2, 2, 1}, {1, 1, 1}, holes, {100, 50}, inverted));
        EXPECT_EQ(pixel(t, 0, 0), 0) << inverted;
        EXPECT_EQ(pixel(t, 71, 0), inverted ? 0 : 255);
        const ThumbnailPixels window =
            ThumbnailPixels::of(*volume({2, 2, 1}, {1, 1, 1}, [](int, int, int) { return 1.f; }, {nan, nan}, inverted));
        EXPECT_EQ(window.grey, std::vector<std::uint8_t>(72 * 72, 0)) << inverted;
    }
}

TEST(Thumbnail, TheImageIsAGreyCopyOfTheBytes)
{
    // 30 pixels a row: QImage rows would be padded to 32 bytes.
    const auto v = volume({5, 12, 1}, {1, 1, 1}, [](int x, int y, int) { return float(20 * y + x); });
    const ThumbnailPixels t = ThumbnailPixels::of(*v);
    ASSERT_EQ(t.width, 30);
    ASSERT_EQ(t.height, 72);
    const QImage image = t.image();
    EXPECT_EQ(image.format(), QImage::Format_Grayscale8);
    ASSERT_EQ(image.size(), QSize(30, 72));
    for (int r = 0; r < t.height; ++r)
        for (int q = 0; q < t.width; ++q) ASSERT_EQ(image.constScanLine(r)[q], pixel(t, q, r)) << q << ", " << r;
}

TEST(VolumeThumbnail, ShownItPicturesItsVolumeAndAgainForAnotherOne)
{
    const auto dark = volume({8, 8, 1}, {1, 1, 1}, [](int, int, int) { return 0.f; });
    const auto bright = volume({8, 4, 1}, {1, 1, 1}, [](int, int, int) { return 255.f; });
    VolumeThumbnail view(dark);
    EXPECT_EQ(view.size(), QSize(36, 36));
    EXPECT_TRUE(view.image().isNull());  // not shown yet
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Made on the pool: it arrives through the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.image().size() == QSize(72, 72); }, 5000));
    view.setVolume(bright);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.image().size() == QSize(72, 36); }, 5000));

    // The picture fits the square, centred, on black; the corners are cut.
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(18, 18), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(18, 2), QColor(Qt::black));
    EXPECT_NE(shot.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&view)->state().invisible);

    // A volume without samples leaves the square black.
    Volume::Parameters empty;
    empty.size = {4, 4, 4};
    empty.spacing = {1, 1, 1};
    view.setVolume(Volume::make(std::move(empty)));
    EXPECT_TRUE(view.image().isNull());
}

}  // namespace
}  // namespace cardenor
