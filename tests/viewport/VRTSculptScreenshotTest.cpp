// Sculpting a real VRT pane: a synthetic CT with a couch in a Viewport on
// each engine (the GPU engine on Mesa's llvmpipe, and the CPU caster).
// Table suppression hides the plate, a lasso cut removes the region it
// outlines, and undoing it brings the picture back. Runs only on the xcb
// platform, under Xvfb (ctest "vrt_sculpt_xcb"); the pictures go to
// "screenshots" beside the test binary.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTest>

#include "support/VRTPaneWindow.h"
#include "vrt/VRTCutSelection.h"
#include "vrt/views/VRTPaneOverlays.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceVRT.h"

namespace cardenor {
namespace {

using test::side;

double difference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) return 255;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qGreen(a.pixel(x, y)) - qGreen(b.pixel(x, y)));
    return sum / (a.width() * a.height());
}

TEST(VRTSculptScreenshot, TableSuppressionCutAndUndoOnEachEngine)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";
    for (const ComputeEngine engine : {ComputeEngine::gpu, ComputeEngine::cpu}) {
        SCOPED_TRACE(int(engine));
        test::VRTPaneWindow f(engine);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
        const QImage first = f.next(QImage());
        const Float3 plate{200, 115, 0}, body{0, 0, 0};
        const QRgb background = first.pixel(1, 1);
        ASSERT_NE(f.at(first, plate), background);  // the plate shows beside the body

        // "Suppress table": the search's mask hides the plate.
        f.w.vrt().sculpt().startCouchDetection(f.ct);
        ASSERT_TRUE(test::waitForFrames([&] { return f.w.vrt().sculpt().tableSearchFinished(); }));
        ASSERT_TRUE(f.w.vrt().sculpt().tableMask());
        f.w.vrt().sculpt().suppressTable.set(true);
        const QImage hidden = f.next(first);
        EXPECT_EQ(f.at(hidden, plate), background);
        ASSERT_NE(f.at(hidden, body), background);

        // A lasso round the centre, previewed highlighted, the whole depth.
        f.w.vrt().sculpt().setSculpting(true);
        test::idle(150);  // the pane's refresh shows the canvas with its camera
        auto* canvas = f.view->findChild<VRTSculptCanvas*>();
        ASSERT_TRUE(canvas && canvas->isVisible());
        const int a = side / 2 - 30, b = side / 2 + 30;
        QTest::mousePress(canvas, Qt::LeftButton, {}, {a, a});
        for (const QPoint p : {QPoint(b, a), QPoint(b, b), QPoint(a, b)}) QTest::mouseMove(canvas, p);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, {a, b});
        ASSERT_TRUE(f.w.vrt().sculpt().pendingCut());
        f.w.vrt().sculpt().pendingCut.modify([&](std::optional<VRTCutSelection>& cut) {
            cut->setDepth(0, false);
            cut->setDepth(cut->extent, true);
        });
        const QImage highlighted = f.next(hidden);
        EXPECT_NE(f.at(highlighted, body), f.at(hidden, body));

        // Delete applies it: the region is gone.
        f.w.vrt().sculpt().applyPendingCut();
        const QImage cut = f.next(highlighted);
        EXPECT_EQ(f.at(cut, body), background);
        const QString screenshots =
            QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).dir().filePath(QStringLiteral("screenshots"));
        ASSERT_TRUE(QDir().mkpath(screenshots));
        const QString suffix = engine == ComputeEngine::gpu ? QString() : QStringLiteral("-cpu");
        EXPECT_TRUE(cut.save(screenshots + QStringLiteral("/vrt-sculpt") + suffix + QStringLiteral(".png")));
        EXPECT_TRUE(first.save(screenshots + QStringLiteral("/vrt-sculpt-before") + suffix + QStringLiteral(".png")));

        // "Undo Cut": the picture of before.
        f.w.vrt().sculpt().undoCut();
        const QImage undone = f.next(cut);
        EXPECT_LE(difference(undone, hidden), 1.0);
    }
}

}  // namespace
}  // namespace cardenor
