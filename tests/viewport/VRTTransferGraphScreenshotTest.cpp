// The transfer graph of the tool panel beside a real VRT pane on the CPU
// engine: dragging a node of the bone layer redraws the pane while the drag
// lasts, and the picture it settles on after the release is the one a fresh
// render of the final look gives. Runs only on the xcb platform, under Xvfb
// (ctest "vrt_transfer_graph_xcb"); the picture goes to "screenshots"
// beside the test binary.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QTest>

#include "scene/VRTFilterCurve.h"
#include "support/VRTPaneWindow.h"
#include "vrt/views/VRTCurveEditor.h"
#include "vrt/views/VRTToolPanel.h"
#include "vrt/views/VRTTransferGraph.h"
#include "workspace/WorkspaceVRT.h"

namespace cardenor {
namespace {

using test::side;

TEST(VRTTransferGraphScreenshot, BoneNodeDragRedrawsTheCPUPane)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";
    // A body of 40 HU round a rod of 700 HU, in air.
    const auto ct = test::fieldVolume(QStringLiteral("CT"), {96, 96, 48}, {2, 2, 2}, [](Float3 p) {
        if (p.x * p.x + p.y * p.y <= 20 * 20) return 700.0f;
        if (p.x * p.x / (80 * 80) + p.y * p.y / (60 * 60) <= 1) return 40.0f;
        return -1000.0f;
    });
    test::VRTPaneWindow f(ComputeEngine::cpu, ct);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    f.w.vrt().tissue.set(Tissue::bone);
    const VRTFilterCurve& boneSoft = VRTFilterCurve::builtIn().front();
    f.w.vrt().applyColorCurve(boneSoft.curve, boneSoft.id);
    VRTToolPanel panel(f.w, f.settings);
    panel.move(f.view->geometry().right() + 20, f.view->geometry().top());
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    ASSERT_TRUE(panel.curveEditor());
    VRTTransferGraph& graph = panel.curveEditor()->graph();
    auto* canvas = qobject_cast<CPUProjectionCanvas*>(f.view->canvas()->widget());
    ASSERT_TRUE(canvas);
    const QImage first = f.next(QImage());

    // Down and to the right: the bone node at 480 HU, 70 %, loses opacity.
    const HUColorCurve::Layer& bone = graph.curve().layers()[0];
    ASSERT_EQ(bone.name, QStringLiteral("Bone"));
    const QPoint start = graph.model().point(bone.stops[1].hu, bone.stops[1].rgba.w).toPoint();
    QTest::mousePress(&graph, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 8; ++step) {
        QTest::mouseMove(&graph, start + QPoint(step * 2, step * 4));
        test::idle(20);
    }
    EXPECT_TRUE(test::waitForFrames([&] {
        const QImage& shown = canvas->frames().image();
        return !shown.isNull() && shown != first;
    }));
    QTest::mouseRelease(&graph, Qt::LeftButton, {}, start + QPoint(16, 32));
    EXPECT_EQ(f.w.vrt().vrtLook().filterID, boneSoft.id);
    ASSERT_TRUE(f.w.vrt().vrtLook().colorCurve);
    EXPECT_LT(f.w.vrt().vrtLook().colorCurve->layers()[0].stops[1].rgba.w, 0.5f);

    // The polished picture is the final look's (the previews of a drag
    // sample more sparsely).
    ASSERT_TRUE(test::waitForFrames([&] {
        const CPUProjectionFrames& frames = canvas->frames();
        const auto& shown = frames.displayed();
        return shown && shown->colorCurve == f.w.vrt().vrtLook().colorCurve && !f.shown().isNull() &&
               !frames.isRunning() && !frames.hasPendingRequest();
    }));
    const QImage settled = f.shown();
    ASSERT_TRUE(canvas->request());
    EXPECT_EQ(canvas->request()->identity.colorCurve, f.w.vrt().vrtLook().colorCurve);
    const QImage fresh =
        renderRequestImage(*canvas->request(), std::max(settled.width(), settled.height()), RayCancellation());
    EXPECT_EQ(settled, fresh);
    EXPECT_NE(settled, first);

    const QString screenshots =
        QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).dir().filePath(QStringLiteral("screenshots"));
    ASSERT_TRUE(QDir().mkpath(screenshots));
    const QPixmap pane = f.view->grab();
    const QPixmap editor = graph.grab();
    QImage both(pane.width() + editor.width(), std::max(pane.height(), editor.height()), QImage::Format_ARGB32);
    both.fill(Qt::white);
    QPainter painter(&both);
    painter.drawPixmap(0, 0, pane);
    painter.drawPixmap(pane.width(), 0, editor);
    painter.end();
    EXPECT_TRUE(both.save(screenshots + QStringLiteral("/transfer-graph.png")));
}

}  // namespace
}  // namespace cardenor
