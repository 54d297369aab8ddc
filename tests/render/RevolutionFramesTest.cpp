/*
 * Tests a cache that keeps rendered frames by angle, all belonging to one picture, and counts
 * their bytes in a total shared by all such caches. The tests store plain filled images under keys
 * built for an angle and a volume, then look at what is found, dropped and counted. As the total
 * outlives a test, each one must leave it at 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/RevolutionFrames.h"

namespace cardenor {
namespace {

// The ray may differ between frames of one picture, the volume may not: a frame stored under at(5,
// 2) survives retain(at(7, 2)) but not retain(at(7, 3)).
struct Key {
    GPUParameters params;
    int volume = 0;
    friend bool operator==(const Key&, const Key&) = default;
};

Key at(float angle, int volume = 1)
{
    Key key;
    key.params.ray = {std::cos(angle), std::sin(angle), 0, 0};
    key.volume = volume;
    return key;
}

// The widths used, 40 and 12, fill QImage's 4-byte row alignment in grey and in RGB, so byte
// counts are plain products without padding.
QImage filled(QColor colour, QSize size = {40, 30})
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

TEST(RevolutionFrames, KeepsOneFramePerAngleOfOnePicture)
{
    RevolutionFrames<Key> frames;
    frames.store(at(0), 0, filled(QColor(120, 120, 120)));
    frames.store(at(1), 1, filled(QColor(200, 40, 40)));
    frames.store(at(1), 1, filled(Qt::white));  // a second copy is not kept
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames.bytes(), std::size_t(40 * 30 + 40 * 30 * 3));  // 8-bit grey, 24-bit colour
    EXPECT_EQ(revolution::bytesHeld(), frames.bytes());

    const QImage* grey = frames.find(at(0), 0);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->format(), QImage::Format_Grayscale8);
    EXPECT_EQ(grey->pixelColor(3, 3), QColor(120, 120, 120));
    const QImage* red = frames.find(at(1), 1);
    ASSERT_TRUE(red);
    EXPECT_EQ(red->format(), QImage::Format_RGB888);
    EXPECT_EQ(red->pixelColor(3, 3), QColor(200, 40, 40));
    EXPECT_FALSE(frames.find(at(2), 2));
    // NaN equals no stored angle, so this must miss.
    EXPECT_FALSE(frames.find(at(0), std::numeric_limits<float>::quiet_NaN()));

    // Another picture at a kept angle, or another volume at any angle,
    // drops them all.
    EXPECT_FALSE(frames.find(at(0, 2), 0));
    EXPECT_EQ(frames.size(), 0u);
    frames.store(at(0), 0, filled(QColor(120, 120, 120)));
    frames.store(at(5, 2), 5, filled(QColor(120, 120, 120)));
    EXPECT_EQ(frames.size(), 1u);
    frames.retain(at(7, 2));
    EXPECT_EQ(frames.size(), 1u);
    frames.retain(at(7, 3));
    EXPECT_EQ(frames.size(), 0u);
    EXPECT_EQ(revolution::bytesHeld(), 0u);
}

TEST(RevolutionFrames, AllCachesShareOneBound)
{
    ASSERT_EQ(revolution::bytesHeld(), 0u);
    // Leaves room for exactly one grey frame of 12 × 10 pixels.
    ASSERT_TRUE(revolution::reserve(revolution::byteBound - 120));
    RevolutionFrames<Key> frames;
    frames.store(at(0), 0, filled(QColor(120, 120, 120), {12, 10}));   // 120 bytes fit
    frames.store(at(1), 1, filled(QColor(120, 120, 120), {12, 10}));   // no more
    EXPECT_EQ(frames.size(), 1u);
    frames.clear();
    revolution::release(revolution::byteBound - 120);
    EXPECT_EQ(revolution::bytesHeld(), 0u);
}

}  // namespace
}  // namespace cardenor
