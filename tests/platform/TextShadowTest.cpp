// The drop shadow under texts and shapes: a Gaussian whose standard
// deviation is half the radius, in the shadow's colour, moved by its offset.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <numeric>

#include "platform/TextShadow.h"

namespace cardenor {
namespace {

TEST(DropShadow, TheKernelIsANormalisedGaussianOfHalfTheRadius)
{
    EXPECT_EQ(dropShadowKernel(0, 2), std::vector<float>{1.0f});
    for (const double ratio : {1.0, 2.0}) {
        const std::vector<float> k = dropShadowKernel(1.2, ratio);
        const double sigma = 0.6 * ratio;
        ASSERT_EQ(k.size(), std::size_t(2 * std::ceil(3 * sigma) + 1)) << ratio;
        EXPECT_NEAR(std::accumulate(k.begin(), k.end(), 0.0), 1.0, 1e-5);
        const std::size_t c = k.size() / 2;
        // Symmetric, falling off as the Gaussian of that deviation.
        for (std::size_t i = 0; i < c; ++i) EXPECT_FLOAT_EQ(k[i], k[k.size() - 1 - i]);
        EXPECT_NEAR(k[c + 1] / k[c], std::exp(-1 / (2 * sigma * sigma)), 1e-5);
    }
}

// The shadow of a filled square: black, blurred past the square's edge,
// moved one point down.
TEST(DropShadow, TheShadowIsBlurredTintedAndMovedByItsOffset)
{
    const DropShadow shadow{Qt::black, 1.2, {0, 1}};
    QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    const QRectF square(15, 15, 10, 10);
    {
        QPainter painter(&canvas);
        drawWithDropShadow(painter, QRectF(10, 10, 20, 20), shadow,
                           [&](QPainter& p) { p.fillRect(square, Qt::white); });
    }
    const auto grey = [&](int x, int y) { return qGray(canvas.pixel(x, y)); };
    // Inside the square: the white drawn over its shadow.
    EXPECT_EQ(grey(20, 20), 255);
    // Just below the square the shadow is dark, just above it hardly.
    EXPECT_LT(grey(20, 25), 100);
    EXPECT_GT(grey(20, 14), grey(20, 25) + 60);
    // Left and right alike; the blur reaches past the edge and fades.
    EXPECT_EQ(grey(14, 20), grey(25, 20));
    EXPECT_LT(grey(25, 20), grey(26, 20));
    EXPECT_LT(grey(26, 20), grey(28, 20));
    EXPECT_EQ(grey(20, 33), 255);

    // A shadow's own colour and opacity.
    QImage target(10, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter onTarget(&target);
    const QImage red = dropShadowImage(onTarget, QRectF(0, 0, 10, 10), {QColor(255, 0, 0, 128), 0, {}}, 1,
                                       [](QPainter& p) { p.fillRect(QRectF(0, 0, 10, 10), Qt::black); });
    const double reach = dropShadowReach({QColor(255, 0, 0, 128), 0, {}});
    const QRgb middle = red.pixel(int(reach) + 5, int(reach) + 5);
    EXPECT_NEAR(qAlpha(middle), 128, 1);
    EXPECT_NEAR(qRed(middle), 128, 1);  // premultiplied
    EXPECT_EQ(qGreen(middle), 0);
}

}  // namespace
}  // namespace cardenor
