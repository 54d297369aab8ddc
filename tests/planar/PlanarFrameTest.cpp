// The planar viewer's rules: the colouring of counts up to a ceiling, the
// elliptical ROI and its counts, the drag that draws it, the overlay texts,
// the fitted frame, the cine pause and the wheel's step arithmetic.
#include <gtest/gtest.h>

#include <QWheelEvent>

#include <cmath>
#include <limits>
#include <memory>

#include "PlanarTesting.h"
#include "planar/PlanarFrame.h"
#include "planar/PlanarWheel.h"
#include "planar/ReferenceSeries.h"
#include "support/QtPrinting.h"

namespace cardenor::test {
namespace {

// Entry i of table t: red i, green t, blue 255 − i, and a fourth byte that
// must not show.
QByteArray rampTables()
{
    QByteArray bytes(paletteResourceByteCount, '\0');
    for (int t = 0; t < paletteCount; ++t)
        for (int i = 0; i < 256; ++i) {
            char* entry = bytes.data() + t * paletteTableByteCount + i * 4;
            // Values above 127 wrap where char is signed; the test reads them back as unsigned
            // bytes and gets 0 … 255 again.
            entry[0] = char(i);
            entry[1] = char(t);
            entry[2] = char(255 - i);
            entry[3] = char(7);
        }
    return bytes;
}

TEST(PlanarFrame, ColoursCountsUpToTheCeiling)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> counts{0, 2.5f, 5, 6, 1000, -3, nan, inf, 4.99f, 0.0196f};
    // An entry is count / ceiling × 255 cut down, not rounded: 2.5 of 5 gives 127.5 and so 127,
    // and 4.99 gives 254.49 and so 254. Counts above the ceiling and infinity take the last entry,
    // negative counts and NaN the first.
    const std::vector<int> entries{0, 127, 255, 255, 255, 0, 0, 255, 254, 0};
    const ReferenceCapture frame = countsCapture(int(counts.size()), 1, counts);

    // Level 0.005 of a series peak of 1000: the ceiling is exactly 5.
    const float ceiling = planarCeiling(0.005, 1000);
    EXPECT_EQ(ceiling, 5.0f);
    const QImage image = renderFrame(frame, Palette::iron, ceiling, rampTables());
    // Stops here on a null image, whose scan line could not be read below.
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.format(), QImage::Format_RGBX8888);
    EXPECT_EQ(image.size(), QSize(int(counts.size()), 1));
    const auto* bytes = image.constScanLine(0);
    for (std::size_t x = 0; x < counts.size(); ++x) {
        const int i = entries[x];
        EXPECT_EQ(bytes[x * 4 + 0], i) << "count " << counts[x];
        // Green holds the table number, so this shows that the right table was read.
        EXPECT_EQ(bytes[x * 4 + 1], tableIndex(Palette::iron));
        EXPECT_EQ(bytes[x * 4 + 2], 255 - i);
        EXPECT_EQ(bytes[x * 4 + 3], 255);
    }
    EXPECT_EQ(ceilingText(1000, 0.005, frame.unit), "5 counts");

    // The real tables: the same entries of the named palette.
    const auto& tables = paletteTableData();
    ASSERT_TRUE(tables);
    const QImage real = renderFrame(frame, Palette::geColor, ceiling);
    for (std::size_t x = 0; x < counts.size(); ++x) {
        // 1024 is one table: 256 entries of 4 bytes.
        const char* entry = tables->constData() + tableIndex(Palette::geColor) * 1024 + entries[x] * 4;
        const QRgb pixel = real.pixel(int(x), 0);
        // Without the casts a signed char above 127 would reach QColor as a negative, invalid
        // component.
        EXPECT_EQ(QColor(pixel), QColor(std::uint8_t(entry[0]), std::uint8_t(entry[1]), std::uint8_t(entry[2])));
    }
}

TEST(PlanarFrame, ASeriesOfZerosTakesTheFirstEntry)
{
    ReferenceSeries series;
    series.frames = {countsCapture(4, 4, std::vector<float>(16, 0)), countsCapture(4, 4, std::vector<float>(16, 0))};
    // A peak of 0 is replaced by 1, also for a series without frames, so the ceiling that counts
    // are divided by stays above zero.
    EXPECT_EQ(seriesPeak(series), 1.0f);
    EXPECT_EQ(seriesPeak(ReferenceSeries{}), 1.0f);
    EXPECT_EQ(planarCeiling(1, seriesPeak(series)), 1.0f);
    // 0.005 × 0.1 = 0.0005 is raised to the floor.
    EXPECT_EQ(planarCeiling(0.005, 0.1f), 0.001f);  // never below 0.001
    const QImage image = renderFrame(series.frames[0], Palette::jet, 1, rampTables());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(qRed(image.pixel(x, y)), 0);
}

TEST(PlanarFrame, NoColouringWithoutCountsOrTables)
{
    // Has an image but no counts, and colouring works from counts alone.
    ReferenceCapture decoded;
    decoded.image = QImage(4, 4, QImage::Format_RGB888);
    EXPECT_TRUE(renderFrame(decoded, Palette::bw, 1, rampTables()).isNull());

    const ReferenceCapture frame = countsCapture(4, 4, std::vector<float>(16, 1));
    EXPECT_TRUE(renderFrame(frame, Palette::bw, 1, std::nullopt).isNull());
    // 28 tables of 1024 bytes take 28672, so these bytes end one short of a whole table.
    EXPECT_TRUE(renderFrame(frame, Palette::bw, 1, rampTables().left(28671)).isNull());
    // Counts that do not fill the image are never read past their end.
    ReferenceCapture shortCounts = frame;
    // 15 counts for 16 pixels.
    shortCounts.counts = std::make_shared<const std::vector<float>>(15, 1.0f);
    EXPECT_TRUE(renderFrame(shortCounts, Palette::bw, 1, rampTables()).isNull());
}

TEST(PlanarFrame, RoiCountsThePixelsWhoseCentresLieInTheEllipse)
{
    const ReferenceCapture ones = countsCapture(128, 128, std::vector<float>(128 * 128, 1));
    // The corner pixels' centres lie √2 from the middle, inside radius 1.5.
    EXPECT_EQ(roiStatisticsText(ones, QRectF(10, 10, 3, 3)), "ROI · Sum 9.0 · Mean 1.00 counts");

    // Counts x + 1000 y show that rows and columns are not swapped.
    std::vector<float> positions(128 * 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) positions[std::size_t(x + y * 128)] = float(x + 1000 * y);
    ReferenceCapture placed = countsCapture(128, 128, positions);
    placed.unit = QStringLiteral("BQML");
    // Columns 10 … 12 and rows 20 … 22 average 11 + 1000 × 21 = 21011, times 9 pixels = 189099.
    // Swapped axes would give a mean of 11021.
    EXPECT_EQ(roiStatisticsText(placed, QRectF(10, 20, 3, 3)), "ROI · Sum 189099.0 · Mean 21011.00 BQML");

    struct Case {
        const char* name;
        QRectF roi;
        std::int64_t pixels;
    };
    // Pixel centres lie at halves. In the 4 × 4 ellipse a corner centre is 1.5 off in x and y,
    // 2.12 from the middle and outside radius 2, which leaves 16 − 4 = 12. The 1 × 1 ellipse
    // around (1, 1) has radius 0.5, but the nearest centres are 0.71 away. The whole-image count
    // lies close to the area π × 64² ≈ 12868. The oversized ellipse has radius 264 and holds every
    // pixel of the image.
    const Case cases[] = {
        {"2 × 2: every centre inside", {0, 0, 2, 2}, 4},
        {"4 × 4: the four corners outside", {0, 0, 4, 4}, 12},
        {"1 × 3: a column", {5.2, 5, 1, 3}, 3},
        {"no centre inside", {0.5, 0.5, 1, 1}, 0},
        {"no width", {4, 4, 0, 3}, 0},
        {"the whole image", {0, 0, 128, 128}, 12892},
        {"beyond every edge: only pixels of the image", {-200, -200, 528, 528}, 128 * 128},
        {"outside the image", {200, 200, 10, 10}, 0},
    };
    for (const Case& c : cases) {
        const auto counts = planarRoiCounts(ones, c.roi);
        // A missing result is taken as 0 pixels. As each pixel counts 1, the sum below must equal
        // the number of pixels.
        EXPECT_EQ(counts ? counts->pixels : 0, c.pixels) << c.name;
        if (counts) EXPECT_EQ(counts->sum, double(c.pixels)) << c.name;
        if (!counts) EXPECT_EQ(roiStatisticsText(ones, c.roi), "") << c.name;
    }

    ReferenceCapture decoded;
    decoded.image = QImage(128, 128, QImage::Format_Grayscale8);
    EXPECT_EQ(roiStatisticsText(decoded, QRectF(10, 10, 3, 3)), "");
}

TEST(PlanarFrame, DragDrawsTheRoiInsideTheImage)
{
    // Pane points are divided by the scale and then held to the image: −20 / 2 = −10 becomes 0,
    // and 500 / 2 = 250 becomes 128.
    EXPECT_EQ(roiFromDrag({-20, -20}, {500, 500}, 2, {128, 128}), QRectF(0, 0, 128, 128));
    // Dragging up and to the left gives the same kind of rectangle, with its corners put in order:
    // (20, 20) and (10, 5) make 10 wide and 15 high.
    EXPECT_EQ(roiFromDrag({40, 40}, {20, 10}, 2, {128, 128}), QRectF(10, 5, 10, 15));
    EXPECT_EQ(roiFromDrag({20, 20}, {26, 26}, 2, {128, 128}), QRectF(10, 10, 3, 3));
    // fitImage gives scale 0 for an empty pane or image; the drag then yields an empty rectangle,
    // as there is nothing to divide by.
    EXPECT_EQ(roiFromDrag({20, 20}, {26, 26}, 0, {128, 128}), QRectF());
}

TEST(PlanarFrame, OverlayTexts)
{
    ReferenceCapture timed = countsCapture(2, 2, std::vector<float>(4, 1));
    timed.elapsedSeconds = 10;
    // The index counts from 0, the text from 1.
    EXPECT_EQ(frameText(timed, 10, 60), "Frame 11/60 · 10.00 s");
    timed.elapsedSeconds = 0.5f;
    EXPECT_EQ(frameText(timed, 0, 2), "Frame 1/2 · 0.50 s");
    // A frame without a time drops that part of the text, separator included.
    timed.elapsedSeconds.reset();
    EXPECT_EQ(frameText(timed, 0, 1), "Frame 1/1");
    EXPECT_EQ(ceilingText(2, 1, QStringLiteral("counts")), "2 counts");
    // Shown without decimals, rounded to the nearest whole number.
    EXPECT_EQ(ceilingText(1234.6f, 1, QStringLiteral("BQML")), "1235 BQML");
}

TEST(PlanarFrame, FitsTheFrameIntoThePane)
{
    // The smaller ratio wins, 300 / 128 against 400 / 128, so the whole frame shows. The 100 units
    // left over in width are split, which puts the left edge at 50.
    const FittedImage square = fitImage({400, 300}, {128, 128});
    EXPECT_DOUBLE_EQ(square.scale, 300.0 / 128);
    EXPECT_EQ(square.rect, QRectF(50, 0, 300, 300));
    // Height limits here: 512 / 1024 = 0.5, so the width is 128 and the left edge (512 − 128) / 2
    // = 192.
    const FittedImage wholeBody = fitImage({512, 512}, {256, 1024});
    EXPECT_DOUBLE_EQ(wholeBody.scale, 0.5);
    EXPECT_EQ(wholeBody.rect, QRectF(192, 0, 128, 512));
    EXPECT_EQ(fitImage({0, 300}, {128, 128}).scale, 0);
    EXPECT_EQ(fitImage({400, 300}, {}).scale, 0);
}

TEST(PlanarFrame, CinePauseFollowsTheFrameRate)
{
    using std::chrono::milliseconds;
    // Rates of zero or below fall back to one frame a second, which also avoids a division by
    // zero.
    EXPECT_EQ(planarCineInterval(0), milliseconds(1000));
    EXPECT_EQ(planarCineInterval(-4), milliseconds(1000));
    EXPECT_EQ(planarCineInterval(1), milliseconds(1000));
    // 1000 / 15 = 66.7 rounds to 67.
    EXPECT_EQ(planarCineInterval(15), milliseconds(67));
    // A quarter millisecond is raised to 1, so the pause does not vanish.
    EXPECT_EQ(planarCineInterval(4000), milliseconds(1));
}

// Builds an event the way Qt reports it: angle in eighths of a degree, 120 for a usual notch, and
// pixels left empty unless the device is precise.
QWheelEvent wheel(QPoint angle, QPoint pixels = {}, bool inverted = false)
{
    return QWheelEvent(QPointF(5, 5), QPointF(5, 5), pixels, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                       inverted);
}

TEST(PlanarWheel, StepsWholeFramesAndKeepsTheRest)
{
    PlanarWheel notches;
    EXPECT_EQ(notches.scroll(wheel({0, 120}), false), 1);
    EXPECT_EQ(notches.scroll(wheel({0, -360}), false), -3);
    EXPECT_EQ(notches.scroll(wheel({120, 0}), false), 0);  // sideways
    EXPECT_EQ(notches.remainder(), 0);

    // Precise deltas of 2: a quarter frame each.
    PlanarWheel trackpad;
    std::vector<int> steps;
    // Pixel deltas take precedence: the angle of 240 alone would give two steps an event. Each
    // event adds 2 / 8 = 0.25, so the fourth and the eighth complete a frame.
    for (int i = 0; i < 8; ++i) steps.push_back(trackpad.scroll(wheel({0, 240}, {0, 2}), false));
    EXPECT_EQ(steps, (std::vector<int>{0, 0, 0, 1, 0, 0, 0, 1}));

    // Line deltas of 0.6, then −0.2.
    PlanarWheel fractions;
    // 72 / 120 = 0.6 is short of a frame and is kept; the next event takes it back to 0.4.
    EXPECT_EQ(fractions.scroll(wheel({0, 72}), false), 0);
    EXPECT_EQ(fractions.scroll(wheel({0, -24}), false), 0);
    EXPECT_NEAR(fractions.remainder(), 0.4, 1e-12);
    // This overload takes the delta in lines: the kept 0.4 plus 0.6 completes one frame and leaves
    // nothing.
    EXPECT_EQ(fractions.scroll(0.6, false, false, false), 1);
    // Steps are cut towards zero, so −2.5 gives −2 and keeps −0.5. Rounding down would give −3 and
    // keep 0.5.
    EXPECT_EQ(fractions.scroll(-2.5, false, false, false), -2);
    EXPECT_NEAR(fractions.remainder(), -0.5, 1e-12);
}

TEST(PlanarWheel, TurnsAnInvertedDeviceRoundUnlessNatural)
{
    // One wheel for each setting, fed whole notches, so no remainder blurs the signs. The second
    // argument is the natural setting: without it an inverted event changes sign, with it the
    // delta stands.
    PlanarWheel off, on;
    EXPECT_EQ(off.scroll(wheel({0, 120}, {}, true), false), -1);
    EXPECT_EQ(on.scroll(wheel({0, 120}, {}, true), true), 1);
    EXPECT_EQ(off.scroll(wheel({0, 120}, {}, false), false), 1);
    EXPECT_EQ(on.scroll(wheel({0, 120}, {}, false), true), 1);
    // An infinite delta is dropped before it reaches the remainder, where it would spoil every
    // later sum.
    EXPECT_EQ(off.scroll(std::numeric_limits<double>::infinity(), false, false, false), 0);
    EXPECT_EQ(off.remainder(), 0);
}

}  // namespace
}  // namespace cardenor::test
