// The pane grid on the real GL path: a 2 × 3 grid of a synthetic PET/CT in
// a real window under Xvfb (ctest "pane_grid_xcb"). The picture goes to
// "screenshots" beside the test binary.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <set>

#include "commands/views/WorkstationGrid.h"
#include "gpu/GpuTesting.h"
#include "render/views/GpuCanvas.h"
#include "support/GLFrames.h"
#include "support/SharedShaderCache.h"
#include "support/StationEnvironment.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceCine.h"

namespace cardenor {
namespace {

bool drawn(Viewport* v)
{
    auto* canvas = v->canvas() ? qobject_cast<GpuCanvas*>(v->canvas()->widget()) : nullptr;
    // A viewport without a GPU canvas counts as drawn, since there is no frame to wait for.
    // Otherwise no redraw may be pending, no frame under way, and an image must have arrived.
    return !canvas || (!canvas->isTriggerRunning() && !canvas->isFrameInFlight() && !canvas->image().isNull());
}

TEST(WorkstationGridScreenshot, SixPanesOneGroundPixelApart)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";
    const auto w = test::phantomWorkspace(test::phantom(), test::uniformVolume("PT", {32, 32, 32}, 2, 4));
    // Turned off so that no pane keeps moving while the test waits for the canvases to come to
    // rest.
    w->cine().rotating.set(false);
    w->layout().applyGridPreset({2, 3, false});
    WorkstationGrid grid(*w, *w, test::stationEnvironment());
    grid.setWindowTitle(QStringLiteral("Pane grid"));
    // Three columns of 200 with two gaps make 602, and two rows of 150 with one gap make 301, so
    // the cells need no rounding and the pixel positions below are exact.
    grid.resize(3 * 200 + 2, 2 * 150 + 1);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.refreshNow();
    ASSERT_EQ(grid.cells().size(), 6u);
    ASSERT_TRUE(test::waitForFrames([&] {
        const auto& panes = grid.panes();
        // The count comes first because all_of is true for an empty list, which would end the wait
        // before any pane exists.
        return panes.size() == 6 && std::all_of(panes.begin(), panes.end(), drawn);
    }));
    test::idle(200);

    const QImage shot = grid.screen()->grabWindow(grid.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QString screenshots = QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).dir().filePath(QStringLiteral("screenshots"));
    ASSERT_TRUE(QDir().mkpath(screenshots));
    EXPECT_TRUE(shot.save(screenshots + QStringLiteral("/pane-grid-2x3.png")));

    // Each cell is 200 × 150 with one ground pixel between neighbours; every
    // cell shows an image (not one flat colour).
    const QRgb ground = QColor::fromRgbF(0.22f, 0.22f, 0.22f).rgb();
    ASSERT_GE(shot.width(), 602);
    // Columns cover 0–199, 201–400 and 402–601, which leaves 200 and 401 as ground. Row 150 is the
    // gap between the rows.
    for (int y : {10, 75, 140, 160, 290}) {
        EXPECT_EQ(shot.pixel(200, y), ground) << y;
        EXPECT_EQ(shot.pixel(401, y), ground) << y;
    }
    for (int x : {10, 300, 590}) EXPECT_EQ(shot.pixel(x, 150), ground) << x;
    for (int i = 0; i < 6; ++i) {
        // Cells repeat every 201 and 151 pixels, size plus gap: cell 5 starts at (402, 151).
        const QRect cell((i % 3) * 201, (i / 3) * 151, 200, 150);
        std::set<QRgb> colours;
        // Samples only the inner part, 30 pixels from the edges, so that borders and corner marks
        // count less towards the colours.
        for (int y = cell.top() + 30; y < cell.bottom() - 30; y += 4)
            for (int x = cell.left() + 30; x < cell.right() - 30; x += 4) colours.insert(shot.pixel(x, y));
        EXPECT_GT(colours.size(), 3u) << "cell " << i;
    }
}

}  // namespace
}  // namespace cardenor
