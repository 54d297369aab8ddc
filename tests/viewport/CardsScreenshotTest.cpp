// A region's statistics card in a real window: the fused PET pane of a
// PET/CT phantom drawn by the GPU engine, a circle ROI and its card beside
// it. Runs only on the xcb platform, under Xvfb (ctest
// "viewport_cards_xcb"); the picture goes to "screenshots" beside the test
// binary.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "display/CTWindowLibrary.h"
#include "gpu/GpuTesting.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "render/views/GpuCanvas.h"
#include "support/GLFrames.h"
#include "viewport/views/StatisticsCardLayer.h"
#include "viewport/views/Viewport.h"

namespace cardenor {
namespace {

TEST(ViewportCardsScreenshot, ARegionCardIsPaintedBesideItsMark)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.plist"))};
    StationPreferences settings{defaults};
    StationConfiguration record = settings.configuration();
    record.computeEngine = ComputeEngine::gpu;
    settings.update(record);
    CTWindowLibrary library{defaults, settings};
    auto w = test::phantomWorkspace(test::phantom(), test::uniformVolume("PT", {32, 32, 32}, 2, 4));
    w->rotating.set(false);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Statistics card"));
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* v = new Viewport(*w, Pane::fused, {std::nullopt, &library, &settings, PaneCanvasMaker::standard(), &defaults}, {},
                           &window);
    column->addWidget(v);
    window.resize(480, 360);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    v->refreshNow();

    // A circle ROI left of the pane's centre, 20 points across.
    const Camera camera = v->camera();
    const Point at{camera.size.width * 0.35, camera.size.height * 0.5};
    ImageMeasurement mark;
    mark.tool = DrawTool::roi;
    mark.number = 1;
    mark.seriesNumber = 1;
    mark.normal = camera.normal;
    mark.a = camera.worldPoint(at);
    mark.b = camera.worldPoint({at.x + 20, at.y});
    w->commitMeasurement(mark);
    v->refreshNow();

    const auto settled = [&] {
        const auto* canvas = v->canvas() ? qobject_cast<GpuCanvas*>(v->canvas()->widget()) : nullptr;
        return canvas && !canvas->isTriggerRunning() && !canvas->isFrameInFlight() && !canvas->image().isNull();
    };
    StatisticsCardLayer* layer = v->cardLayer();
    ASSERT_EQ(layer->cards().size(), 1u);
    const QString id = layer->cards()[0].mark.id;
    ASSERT_NE(layer->callout(id), nullptr);
    // The picture, then the card's values (the mark's statistics task).
    ASSERT_TRUE(test::waitForFrames(settled));
    QElapsedTimer clock;
    clock.start();
    const auto valued = [&] { return layer->callout(id) && layer->callout(id)->displayedStatistics(); };
    while (!valued() && clock.elapsed() < 10000) test::idle(20);
    EXPECT_TRUE(valued());
    test::idle(100);

    const auto shot = [&] {
        return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage withCard = shot();
    const QString screenshots = QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).dir().filePath(QStringLiteral("screenshots"));
    ASSERT_TRUE(QDir().mkpath(screenshots));
    EXPECT_TRUE(withCard.save(screenshots + QStringLiteral("/statistics-card.png")));

    // The card sits beside its mark: off the mark's centre, near its edge.
    const Rect frame = layer->cards()[0].frame();
    const QRect drawn = QRect(layer->mapTo(&window, QPoint(int(frame.x), int(frame.y))),
                              QSize(int(std::ceil(frame.width)), int(std::ceil(frame.height))));
    const QPoint mark0 = layer->mapTo(&window, QPoint(int(at.x), int(at.y)));
    EXPECT_FALSE(drawn.contains(mark0));
    const double gapX = std::max({0, drawn.left() - mark0.x(), mark0.x() - drawn.right()});
    const double gapY = std::max({0, drawn.top() - mark0.y(), mark0.y() - drawn.bottom()});
    EXPECT_LT(std::hypot(gapX, gapY), 20 + 40);

    // What the card layer painted, against the same window without it: the
    // face's texts and edge inside the card's frame, nothing elsewhere.
    layer->hide();
    test::idle(100);
    const QImage without = shot();
    ASSERT_EQ(without.size(), withCard.size());
    int inside = 0, outside = 0;
    const QRect slack = drawn.adjusted(-2, -2, 2, 2);
    for (int y = 0; y < withCard.height(); ++y)
        for (int x = 0; x < withCard.width(); ++x) {
            const QRgb a = withCard.pixel(x, y), b = without.pixel(x, y);
            const int d = std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            if (d < 24) continue;
            if (slack.contains(x, y))
                ++inside;
            else
                ++outside;
        }
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace cardenor
