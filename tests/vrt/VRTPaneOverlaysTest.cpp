#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <cmath>

#include "support/ManualScheduler.h"
#include "support/VRTPhantoms.h"
#include "theme/Theme.h"
#include "vrt/views/VRTPaneOverlays.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceVRT.h"

namespace cardenor {
namespace {

constexpr VRTBounds cube60{{-30, -30, -30}, {30, 30, 30}};

// A parallel camera through the origin looking along `normal`.
Camera lookingAlong(Float3 right, Float3 down, Float3 normal, Size size = {100, 100})
{
    Camera camera = test::frontCamera();
    camera.right = right;
    camera.down = down;
    camera.normal = normal;
    camera.size = size;
    return camera;
}

Camera fromTop(Size size = {100, 100}) { return lookingAlong({1, 0, 0}, {0, -1, 0}, {0, 0, -1}, size); }

QPointF shown(const Camera& camera, Float3 world)
{
    const Point p = camera.viewPoint(world);
    return {p.x, p.y};
}

void expectPoint(QPointF actual, QPointF expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-4);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-4);
}

QString accessibleValue(QWidget& widget)
{
    return QAccessible::queryAccessibleInterface(&widget)->text(QAccessible::Value);
}

// ---- Crop guide ------------------------------------------------------------------

TEST(VRTCropGuideGeometry, HandlesSeenHeadOnMoveAsideAndStayInsideThePane)
{
    const Camera front = test::frontCamera();  // along +y
    expectPoint(cropHandleCenter(VRTFace::posterior, front, cube60), shown(front, {0, 30, 0}) + QPointF(14, 13));
    expectPoint(cropHandleCenter(VRTFace::anterior, front, cube60), shown(front, {0, -30, 0}) - QPointF(14, 13));
    expectPoint(cropHandleCenter(VRTFace::left, front, cube60), shown(front, {30, 0, 0}));  // seen edge-on: stays

    const Camera top = fromTop();
    expectPoint(cropHandleCenter(VRTFace::superior, top, cube60), shown(top, {0, 0, 30}) + QPointF(14, 0));
    expectPoint(cropHandleCenter(VRTFace::inferior, top, cube60), shown(top, {0, 0, -30}) - QPointF(14, 0));

    const Camera low = lookingAlong({1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {100, 20});
    for (VRTFace face : {VRTFace::anterior, VRTFace::posterior, VRTFace::left, VRTFace::right, VRTFace::superior,
                         VRTFace::inferior})
        EXPECT_EQ(cropHandleCenter(face, low, cube60).y(), 13) << rawValue(face).toStdString();
    // Far outside the pane: 13 points inside its edges.
    const VRTBounds huge{{-500, -500, -500}, {500, 500, 500}};
    expectPoint(cropHandleCenter(VRTFace::left, front, huge), {87, 50});
    expectPoint(cropHandleCenter(VRTFace::inferior, front, huge), {50, 87});
}

TEST(VRTCropGuideGeometry, DragFollowsTheFaceOnScreenOrFallsBackToVerticalDrags)
{
    // Edge-on, the drag is projected onto the face's direction: the left face
    // moves to the right on screen, 60 points for the whole box.
    const Camera front = test::frontCamera();
    EXPECT_NEAR(cropDragDelta(VRTFace::left, front, cube60, {30, 0}), 0.5f, 1e-6);
    EXPECT_NEAR(cropDragDelta(VRTFace::right, front, cube60, {-60, 25}), -1.0f, 1e-6);
    EXPECT_NEAR(cropDragDelta(VRTFace::superior, front, cube60, {0, 30}), -0.5f, 1e-6);  // z is up on screen

    struct Case {
        const char* name;
        Camera camera;
        VRTFace face;
        QPointF translation;
        float delta;
    };
    const std::vector<Case> cases{
        // The y axis points at the viewer: 0.65 × 200 points up is the whole box.
        {"tall pane", lookingAlong({1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {200, 200}), VRTFace::anterior, {0, -130}, 1},
        {"sideways drags ignored", lookingAlong({1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {200, 200}), VRTFace::posterior,
         {50, -65}, 0.5f},
        // Under 124 points the divisor is 80.
        {"short pane", lookingAlong({1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {200, 100}), VRTFace::anterior, {0, -80}, 1},
        // The axis pointing away from the viewer turns the sign.
        {"axis away", lookingAlong({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {200, 200}), VRTFace::anterior, {0, -130}, -1},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(cropDragDelta(c.face, c.camera, cube60, c.translation), c.delta, 1e-6) << c.name;

    // A box under 12 points on screen uses the vertical drag too.
    Camera far = test::frontCamera();
    far.scale = 10;  // 6 points for the box
    EXPECT_NEAR(cropDragDelta(VRTFace::left, far, cube60, {0, -65}), 0.8125f, 1e-6);
}

TEST(VRTCropGuide, HandleDragsAndKeysMoveTheFaceWithinTheBox)
{
    Workspace w;
    VRTCropGuide guide(w);
    guide.resize(200, 200);
    guide.configure(lookingAlong({1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {200, 200}), cube60);
    guide.show();
    QWidget& anterior = *guide.handle(VRTFace::anterior);
    EXPECT_EQ(anterior.size(), QSize(22, 20));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&anterior)->text(QAccessible::Name), "Crop Anterior");
    EXPECT_EQ(accessibleValue(anterior), "0%");

    // Up by 0.65 × the pane height: across the whole box, 1.25 % short of
    // the posterior face.
    const QPoint at = anterior.rect().center();
    QTest::mousePress(&anterior, Qt::LeftButton, {}, at);
    EXPECT_EQ(guide.dragged(), VRTFace::anterior);
    QTest::mouseMove(&anterior, at + QPoint(0, -65));
    EXPECT_FLOAT_EQ(w.vrt().vrtCrop().lower.y, 0.5f);
    QTest::mouseMove(&anterior, at + QPoint(0, -200));
    EXPECT_FLOAT_EQ(w.vrt().vrtCrop().lower.y, 1 - VRTCrop::minimumGap);

    // The dragged handle: black text on the accent; the others accent on near black.
    const QColor accent = workstationAccent();
    EXPECT_EQ(anterior.grab().toImage().pixelColor(3, 10).rgb(), accent.rgb());
    EXPECT_EQ(guide.handle(VRTFace::posterior)->grab().toImage().pixelColor(3, 10).rgb(), qRgb(23, 23, 23));

    // Taken from the start of the drag, not accumulated; beyond the volume: 0.
    QTest::mouseMove(&anterior, at + QPoint(0, 300));
    QTest::mouseRelease(&anterior, Qt::LeftButton, {}, at + QPoint(0, 300));
    EXPECT_EQ(w.vrt().vrtCrop().lower.y, 0);
    EXPECT_FALSE(guide.dragged());
    EXPECT_EQ(anterior.grab().toImage().pixelColor(3, 10).rgb(), qRgb(23, 23, 23));

    // The keys: ±0.025, capped at exactly 1 on an upper face.
    w.vrt().vrtCrop.modify([](VRTCrop& crop) { crop.setFace(VRTFace::left, 0.99f); });
    QTest::keyClick(guide.handle(VRTFace::left), Qt::Key_Up);
    EXPECT_EQ(w.vrt().vrtCrop().upper.x, 1);
    QTest::keyClick(guide.handle(VRTFace::left), Qt::Key_Left);
    EXPECT_FLOAT_EQ(w.vrt().vrtCrop().upper.x, 0.975f);
    EXPECT_EQ(accessibleValue(*guide.handle(VRTFace::left)), "98%");
    EXPECT_FALSE(w.vrt().vrtCrop().enabled);  // the guide never switches the crop
}

// ---- Orientation cube --------------------------------------------------------------

TEST(VRTOrientationCubeGeometry, AxisViewsDrawThreeFacesAndOfferTheOthers)
{
    const Camera front = test::frontCamera();
    const std::vector<VRTFace> visible = cubeVisibleFaces(front);
    ASSERT_EQ(visible.size(), 3u);
    EXPECT_EQ(visible.front(), VRTFace::anterior);
    for (VRTFace face : visible)
        if (face != VRTFace::anterior) EXPECT_LT(cubeFacing(face, front), cubeFacing(VRTFace::anterior, front));
    EXPECT_EQ(cubeHiddenFaces(front).front(), VRTFace::posterior);

    const std::vector<Camera> axisViews{
        front,
        lookingAlong({-1, 0, 0}, {0, 0, -1}, {0, -1, 0}),
        lookingAlong({0, 1, 0}, {0, 0, -1}, {-1, 0, 0}),
        lookingAlong({0, -1, 0}, {0, 0, -1}, {1, 0, 0}),
        fromTop(),
        lookingAlong({1, 0, 0}, {0, 1, 0}, {0, 0, 1}),
    };
    for (const Camera& camera : axisViews) {
        const std::vector<VRTFace> shown = cubeVisibleFaces(camera), hidden = cubeHiddenFaces(camera);
        ASSERT_EQ(shown.size(), 3u);
        ASSERT_EQ(hidden.size(), 3u);
        std::vector<int> axes;
        for (VRTFace face : shown) axes.push_back(axis(face));
        std::sort(axes.begin(), axes.end());
        EXPECT_EQ(axes, (std::vector<int>{0, 1, 2}));  // one face of each axis
        for (VRTFace face : hidden) EXPECT_EQ(std::count(shown.begin(), shown.end(), face), 0);
        EXPECT_TRUE(std::is_sorted(hidden.begin(), hidden.end()));
    }
    // Seen head-on, a face is 34 points across around the drawing's centre,
    // give or take the tilt.
    const QPointF centre = cubeDrawingPoint({0, -1, 0}, front);
    EXPECT_NEAR(centre.x(), 32.5, 6);
    EXPECT_NEAR(centre.y(), 30, 6);
}

TEST(VRTOrientationCube, FaceButtonsSnapTheViewFromTheirSide)
{
    test::ScopedManualScheduler clock;
    Workspace w;
    w.anatomy.set(test::depthPhantom());
    w.isVRT.set(true);
    VRTOrientationCube cube(w, Pane::fused);
    cube.resize(cube.sizeHint());
    cube.setCamera(test::frontCamera());
    cube.show();

    QAbstractButton& anterior = *cube.faceButton(VRTFace::anterior);
    QAbstractButton& posterior = *cube.faceButton(VRTFace::posterior);
    EXPECT_EQ(anterior.size(), QSize(22, 22));
    EXPECT_EQ(posterior.size(), QSize(15, 15));
    EXPECT_EQ(posterior.text(), "P");
    EXPECT_GE(posterior.y(), 60 + 4);
    EXPECT_EQ(posterior.toolTip(), "View from Posterior");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&posterior)->text(QAccessible::Name), "View from Posterior");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&cube)->text(QAccessible::Name), "3D Orientation Cube");
    // The row keeps the order A, P, L, R, S, I.
    const std::vector<VRTFace> hidden = cubeHiddenFaces(test::frontCamera());
    for (std::size_t k = 1; k < hidden.size(); ++k)
        EXPECT_LT(cube.faceButton(hidden[k - 1])->x(), cube.faceButton(hidden[k])->x());

    QTest::mouseClick(&posterior, Qt::LeftButton);
    clock->advance(std::chrono::milliseconds(16 * 16));
    ASSERT_TRUE(w.vrt().vrtOrientation());
    const Quaternion turned = *w.vrt().vrtOrientation(), wanted = orientation(VRTFace::posterior);
    EXPECT_NEAR(std::abs(turned.x * wanted.x + turned.y * wanted.y + turned.z * wanted.z + turned.w * wanted.w), 1,
                1e-5);

    // The anterior face seen head-on is the brightest drawn.
    const QImage picture = cube.grab().toImage();
    const QPointF middle = QPointF(4, 4) + cubeDrawingPoint({0, -1, 0}, test::frontCamera());
    EXPECT_GT(qGray(picture.pixel(middle.toPoint() + QPoint(6, 6))), 70);
}

}  // namespace
}  // namespace cardenor
