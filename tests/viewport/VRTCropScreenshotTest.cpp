// The crop guide and the orientation cube on a real VRT pane, on each
// engine: dragging the superior handle down by half the box's height on
// screen crops away the upper half of the picture, and a face button turns
// the view. Runs only on the xcb platform, under Xvfb (ctest
// "vrt_crop_xcb"); the pictures go to "screenshots" beside the test binary.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTest>

#include <cmath>

#include "support/VRTPaneWindow.h"
#include "vrt/views/VRTPaneOverlays.h"
#include "workspace/WorkspaceVRT.h"

namespace cardenor {
namespace {

using test::side;

TEST(VRTCropScreenshot, HandleDragCropsAndFaceButtonTurnsOnEachEngine)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";
    for (const ComputeEngine engine : {ComputeEngine::gpu, ComputeEngine::cpu}) {
        SCOPED_TRACE(int(engine));
        test::VRTPaneWindow f(engine);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
        f.w.vrt().vrtCrop.modify([](VRTCrop& crop) { crop.enabled = true; });
        const QImage first = f.next(QImage());
        const QRgb background = first.pixel(1, 1);
        const Float3 upper{0, 0, 40}, lower{0, 0, -40};  // inside the body, above and below its middle
        ASSERT_NE(f.at(first, upper), background);
        ASSERT_NE(f.at(first, lower), background);

        test::idle(150);  // the pane's refresh shows the guide with its camera
        auto* guide = f.view->findChild<VRTCropGuide*>();
        ASSERT_TRUE(guide && guide->isVisible());
        const VRTBounds bounds = *f.w.vrt().vrtBounds();
        const Camera camera = f.w.camera(Pane::anatomy, {double(side), double(side)});
        const double height = camera.viewPoint(bounds.center(VRTFace::inferior)).y -
                              camera.viewPoint(bounds.center(VRTFace::superior)).y;
        ASSERT_GT(height, 12);
        QWidget* handle = guide->handle(VRTFace::superior);
        const QPoint grip = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QTest::mouseMove(handle, grip + QPoint(0, qRound(height / 2)));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(0, qRound(height / 2)));
        EXPECT_NEAR(f.w.vrt().vrtCrop().upper.z, 0.5, 0.02);
        const QImage cropped = f.next(first);
        EXPECT_EQ(f.at(cropped, upper), background);
        EXPECT_NE(f.at(cropped, lower), background);
        const QString screenshots =
            QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).dir().filePath(QStringLiteral("screenshots"));
        ASSERT_TRUE(QDir().mkpath(screenshots));
        const QString suffix = engine == ComputeEngine::gpu ? QString() : QStringLiteral("-cpu");
        EXPECT_TRUE(f.view->grab().save(screenshots + QStringLiteral("/vrt-crop") + suffix + QStringLiteral(".png")));

        // The posterior face, offered under the cube: the view turns round.
        auto* cube = f.view->findChild<VRTOrientationCube*>();
        ASSERT_TRUE(cube && cube->isVisible());
        QAbstractButton* posterior = cube->faceButton(VRTFace::posterior);
        ASSERT_TRUE(posterior->isVisible());
        QTest::mouseClick(posterior, Qt::LeftButton);
        const Quaternion wanted = orientation(VRTFace::posterior);
        EXPECT_TRUE(test::waitForFrames([&] {
            if (f.w.vrt().vrtSnap || !f.w.vrt().vrtOrientation()) return false;
            const Quaternion q = *f.w.vrt().vrtOrientation();
            return std::abs(q.x * wanted.x + q.y * wanted.y + q.z * wanted.z + q.w * wanted.w) > 1 - 1e-5;
        }));
        f.next(cropped);
    }
}

}  // namespace
}  // namespace cardenor
