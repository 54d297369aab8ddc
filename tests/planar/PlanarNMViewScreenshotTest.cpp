// The planar viewer as the reader sees it: a whole-body frame coloured
// through a table, an ROI drawn over a hot spot, the corner text and the
// control row. Runs offscreen with the other tests, and under Xvfb on the
// xcb platform (ctest "planar_view_xcb"), where the real window is
// captured; the picture goes to "screenshots" beside the test.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include <cmath>

#include "PlanarTesting.h"
#include "planar/views/PlanarNMView.h"
#include "preferences/SettingsSource.h"
#include "preferences/StationPreferences.h"
#include "support/ScopedSettings.h"

namespace cardenor::test {
namespace {

// A body outline of low counts with a bright bladder and a spine.
ReferenceCapture wholeBodyFrame()
{
    const int width = 128, height = 512;
    std::vector<float> counts(std::size_t(width * height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double bx = (x - 64) / 40.0, by = (y - 256) / 240.0;
            float c = bx * bx + by * by <= 1 ? 40 : 0;
            if (std::abs(x - 64) < 4 && y > 80 && y < 300) c += 120;
            const double hx = (x - 64) / 10.0, hy = (y - 330) / 10.0;
            if (hx * hx + hy * hy <= 1) c = 900;
            counts[std::size_t(x + y * width)] = c;
        }
    ReferenceCapture frame = countsCapture(width, height, counts);
    frame.clinical.series = QStringLiteral("WB Bone Anterior");
    frame.elapsedSeconds = 0;
    return frame;
}

TEST(PlanarNMViewScreenshot, WholeBodyWithRoi)
{
    ScopedSettings settings([](StationConfiguration& c) { c.lut = QStringLiteral("HotIron"); });
    int index = 0;
    ReferenceSeries series = planarSeries(wholeBodyFrame(), 2);
    PlanarNMView view(series, {[&] { return index; }, [&](const int& value) { index = value; }}, true, std::nullopt, {},
                      SettingsSource(StationPreferences::shared()));
    view.setWindowTitle(QStringLiteral("Planar NM"));
    view.resize(480, 560);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setLevel(0.2);

    // An ROI around the hot spot: image (50, 316) to (78, 344).
    const FittedImage fit = view.fittedImage();
    const QPointF from = fit.rect.topLeft() + QPointF(50, 316) * fit.scale;
    const QPointF to = fit.rect.topLeft() + QPointF(78, 344) * fit.scale;
    QTest::mousePress(&view, Qt::LeftButton, {}, from.toPoint());
    QTest::mouseMove(&view, ((from + to) / 2).toPoint());
    QTest::mouseMove(&view, to.toPoint());
    QTest::mouseRelease(&view, Qt::LeftButton, {}, to.toPoint());
    ASSERT_TRUE(view.roi());
    EXPECT_TRUE(view.roiLine()->text().startsWith(QStringLiteral("ROI · Sum ")));
    QCoreApplication::processEvents();

    const bool realWindow = QGuiApplication::platformName() == u"xcb";
    const QImage picture =
        realWindow && view.screen() ? view.screen()->grabWindow(view.winId()).toImage() : view.grab().toImage();
    ASSERT_FALSE(picture.isNull());

    // The ROI's outline is orange on its left edge; the body is coloured
    // through the table, not grey, and the spot above the ceiling takes the
    // table's last entry (white in HotIron); the margins beside the frame
    // are black.
    const QImage logical = view.grab().toImage();
    int orange = 0;
    const int left = int(std::lround(from.x()));
    const int middle = int(std::lround((from.y() + to.y()) / 2));
    for (int y = middle - 3; y <= middle + 3; ++y)
        for (int x = left - 2; x <= left + 2; ++x) {
            const QColor c = logical.pixelColor(x, y);
            orange += c.red() > 200 && c.green() > 90 && c.green() < 200 && c.blue() < 80;
        }
    EXPECT_GT(orange, 0);
    const QColor body = logical.pixelColor((fit.rect.topLeft() + QPointF(40.5, 200.5) * fit.scale).toPoint());
    EXPECT_GT(body.red(), body.blue() + 60) << body.name().toStdString();
    EXPECT_EQ(logical.pixelColor(((from + to) / 2).toPoint()), QColor(Qt::white));
    EXPECT_EQ(logical.pixelColor(5, 280), QColor(Qt::black));

    const QString folder = QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).dir().filePath(QStringLiteral("screenshots"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/planar-view-") + QGuiApplication::platformName() + QStringLiteral(".png");
    EXPECT_TRUE(picture.save(file));
}

}  // namespace
}  // namespace cardenor::test
