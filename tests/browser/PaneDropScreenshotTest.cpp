// A drop target over a real pane: the Viewport with its GPU canvas
// (Mesa's llvmpipe without a GPU) under Xvfb (ctest "pane_drop_xcb"). The
// border of a fusion entry must show over the GL image, and leave it as it
// was. The picture goes to "screenshots" beside the test binary.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QTest>

#include "browser/views/PaneDropTarget.h"
#include "gpu/GpuTesting.h"
#include "render/views/GpuCanvas.h"
#include "support/GLFrames.h"
#include "support/ScopedSettings.h"
#include "support/ScopedTheme.h"
#include "support/SharedShaderCache.h"
#include "support/StationEnvironment.h"
#include "theme/WorkstationTheme.h"
#include "viewport/views/Viewport.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceCine.h"

namespace cardenor {
namespace {

QImage windowShot(QWidget& window)
{
    test::idle(60);  // the repaint reaches the X server
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(PaneDropScreenshot, TheFusionBorderShowsOverTheGLImageUntilTheDragLeaves)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";
    // The window's settings, which the pane reads, and the application's theme.
    const auto pinkAccent = [](StationConfiguration& c) { c.accent = WorkstationAccent::pink; };
    const test::ScopedSettings settings([&](StationConfiguration& c) {
        pinkAccent(c);
        c.computeEngine = ComputeEngine::gpu;
    });
    const test::ScopedTheme pink(pinkAccent);

    const auto w = test::phantomWorkspace(test::phantom());
    w->layout().applyArrangement(GridLayout::mpr);
    w->cine().rotating.set(false);
    w->focus(Pane::sagittal);  // the axial pane draws no selection border of its own
    auto* pane = new Viewport(*w, Pane::axial, test::stationEnvironment());
    PaneDropBindings fusion{.dropMode = [](const BrowserSeries&) { return SeriesDropMode::fusion; }};
    PaneDropTarget target(pane, fusion);
    target.setWindowTitle(QStringLiteral("Pane drop target"));
    target.resize(240, 180);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    ASSERT_TRUE(test::waitForFrames([&] {
        const auto* canvas = pane->canvas() ? qobject_cast<GpuCanvas*>(pane->canvas()->widget()) : nullptr;
        return canvas && !canvas->isTriggerRunning() && !canvas->isFrameInFlight() && !canvas->image().isNull();
    }));
    test::idle(100);
    const QImage before = windowShot(target);

    QMimeData data;
    data.setData(BrowserSeries::dragType,
                 BrowserSeries{w->study().browserSession, BrowserSeries::Kind::volume, w->anatomy()->id(), true}.json());
    ASSERT_EQ(target.enterDrag(true, &data), Qt::CopyAction);
    const QImage bordered = windowShot(target);
    const QColor accent = workstationAccentColor(WorkstationAccent::pink, {});
    const int right = bordered.width() - 1, bottom = bordered.height() - 1;
    for (const QPoint& edge : {QPoint(0, 90), QPoint(1, 90), QPoint(right, 90), QPoint(right - 1, 90), QPoint(120, 0),
                               QPoint(120, 1), QPoint(120, bottom), QPoint(120, bottom - 1)})
        EXPECT_EQ(bordered.pixelColor(edge), accent) << edge.x() << ", " << edge.y();
    EXPECT_EQ(bordered.pixelColor(120, 90), before.pixelColor(120, 90));  // the image inside stays
    EXPECT_NE(before.pixelColor(0, 90), accent);

    const QString screenshots = QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).dir().filePath(QStringLiteral("screenshots"));
    ASSERT_TRUE(QDir().mkpath(screenshots));
    EXPECT_TRUE(bordered.save(screenshots + QStringLiteral("/pane-drop-fusion-xcb.png")));

    target.leaveDrag();
    const QImage after = windowShot(target);
    for (const QPoint& edge : {QPoint(0, 90), QPoint(1, 90), QPoint(right, 90), QPoint(120, 0), QPoint(120, bottom)})
        EXPECT_EQ(after.pixelColor(edge), before.pixelColor(edge)) << edge.x() << ", " << edge.y();
}

}  // namespace
}  // namespace cardenor
