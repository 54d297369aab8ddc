// The export preview in a real window: the GPU-drawn panes of a CT phantom
// with the range box over the sagittal and coronal panes, and the "From"
// handle dragged there. Runs only on the xcb platform, under Xvfb (ctest
// "export_preview_xcb"); the picture goes to "screenshots" beside the test
// binary.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <functional>

#include "export/BatchPlan.h"
#include "export/BatchRangeBox.h"
#include "export/views/BatchExportView.h"
#include "export/views/BatchSettings.h"
#include "gpu/GpuTesting.h"
#include "render/views/GpuCanvas.h"
#include "support/GLFrames.h"
#include "support/ScopedSettings.h"
#include "support/StationEnvironment.h"
#include "viewport/views/ViewportInput.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceTabs.h"

namespace cardenor {
namespace {

// Whether a pixel within 3 points of `at` passes `test`.
bool near(const QImage& image, QPoint at, const std::function<bool(QColor)>& test)
{
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            const QPoint p = at + QPoint(dx, dy);
            if (image.rect().contains(p) && test(image.pixelColor(p))) return true;
        }
    return false;
}

bool purple(QColor c) { return c.red() > 120 && c.blue() > 160 && c.green() < 120; }
// The accent line of the shown slice, or the purple edge under it.
bool coloured(QColor c) { return std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60; }

TEST(ExportPreviewScreenshot, TheBoxFollowsTheFromHandle)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";

    const test::ScopedSettings gpu([](StationConfiguration& c) { c.computeEngine = ComputeEngine::gpu; });
    auto w = test::phantomWorkspace(test::phantom());
    w->cine().rotating.set(false);
    w->focus(Pane::axial);
    w->exporting().openExportTab(*w);
    const std::shared_ptr<Workspace> preview = w->tabs().exportTab();
    ASSERT_TRUE(preview);
    preview->cine().rotating.set(false);
    BatchPlan& plan = *preview->exporting().batchPlan;
    plan.target.set(Pane::axial);
    plan.ranges.set({{Pane::axial, {20, 44}}});

    QWidget window;
    window.setWindowTitle(QStringLiteral("Export preview"));
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    auto* view = new BatchExportView(*preview, preview->exporting().batchPlan, *w, nullptr, test::stationEnvironment());
    auto* form = new BatchSettings(*preview, preview->exporting().batchPlan, *w, nullptr);
    row->addWidget(view, 1);
    row->addWidget(form);
    window.resize(1000, 620);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Every GPU pane has its picture and nothing pending (also at the end:
    // the engine's thread outlives the window).
    const auto settled = [&] {
        for (std::size_t i = 0; i < 4; ++i) {
            const auto* canvas = qobject_cast<GpuCanvas*>(view->cells()[i]->viewport()->canvas()->widget());
            if (!canvas && i == 3) continue;
            if (!canvas || canvas->isTriggerRunning() || canvas->isFrameInFlight() || canvas->image().isNull()) return false;
        }
        return true;
    };
    ASSERT_TRUE(test::waitForFrames(settled));
    test::idle(100);
    const auto shot = [&] {
        return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    // The lower edge of the box in a pane, in window points.
    const auto lowerEdge = [&](std::size_t cell) {
        Viewport& v = *view->cells()[cell]->viewport();
        v.refreshNow();
        const auto edge = BatchRangeGeometry(plan, plan.stacks.at(Pane::axial), v.camera()).edgePaths()[0];
        EXPECT_EQ(edge.size(), 2u);
        if (edge.size() != 2) return QPoint();
        return v.mapTo(&window, QPoint(int((edge[0].x + edge[1].x) / 2), int((edge[0].y + edge[1].y) / 2)));
    };
    const QImage before = shot();
    for (std::size_t cell : {1u, 2u}) EXPECT_TRUE(near(before, lowerEdge(cell), purple)) << cell;
    const QPoint old = lowerEdge(1);

    // Drag the "From" handle 30 points up in the sagittal pane.
    Viewport& sagittal = *view->cells()[1]->viewport();
    const QPoint grab = sagittal.mapFrom(&window, lowerEdge(1));
    ViewportInput* input = sagittal.inputView();
    QTest::mousePress(input, Qt::LeftButton, {}, grab);
    for (int dy = 5; dy <= 30; dy += 5) QTest::mouseMove(input, grab - QPoint(0, dy));
    QTest::mouseRelease(input, Qt::LeftButton, {}, grab - QPoint(0, 30));
    const std::int64_t lower = plan.targetRange().lowerBound;
    EXPECT_NE(lower, 20);
    ASSERT_TRUE(test::waitForFrames(settled));
    test::idle(100);
    const QImage after = shot();
    const QString screenshots = QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).dir().filePath(QStringLiteral("screenshots"));
    ASSERT_TRUE(QDir().mkpath(screenshots));
    EXPECT_TRUE(after.save(screenshots + QStringLiteral("/export-preview.png")));
    const QPoint moved = lowerEdge(1);
    EXPECT_LT(std::abs(moved.y() - (sagittal.mapTo(&window, grab).y() - 30)), 4);
    // The shown slice follows the handle and is drawn over the new edge;
    // nothing of the box is left at the old one.
    EXPECT_TRUE(near(after, moved, coloured));
    EXPECT_FALSE(near(after, old, purple));
    EXPECT_EQ(form->fromField()->text(), QString::number(lower));
    EXPECT_TRUE(test::waitForFrames(settled));
}

}  // namespace
}  // namespace cardenor
