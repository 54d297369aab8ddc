#include <gtest/gtest.h>

#include "platform/PropertyList.h"
#include "scene/Camera.h"
#include "support/ValueTesting.h"

namespace cardenor {
namespace {

// An axial view: patient left to the right, posterior down, looking up
// the body (feet to head).
Camera axialCamera(float perspective = 0)
{
    return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, -20, 30}, 0.5f, {400, 300}, 2, perspective};
}

TEST(Camera, ViewCentreIsTheCameraCentre)
{
    for (float perspective : {0.0f, 300.0f}) {
        const Camera camera = axialCamera(perspective);
        EXPECT_EQ(camera.worldPoint({200, 150}), camera.center);
        EXPECT_EQ(camera.viewPoint(camera.center), (Point{200, 150}));
    }
    const Camera camera = axialCamera();
    EXPECT_EQ(camera.worldPoint({210, 140}), (Float3{15, -25, 30}));
    EXPECT_EQ(camera.viewPoint({15, -25, 30}), (Point{210, 140}));
}

TEST(Camera, PerspectiveScalesPointsBehindTheCentrePlane)
{
    const Camera camera = axialCamera(300);
    // 40 mm right, 20 mm up and 100 mm behind the centre plane: k = 300 / 400.
    const Float3 behind = camera.center + Float3{40, -20, 100};
    const Point view = camera.viewPoint(behind);
    EXPECT_DOUBLE_EQ(view.x, 200 + 40 * 0.75 / 0.5);
    EXPECT_DOUBLE_EQ(view.y, 150 - 20 * 0.75 / 0.5);
    // Back to the plane through the centre, where the point appears.
    expectNear(camera.worldPoint(view), camera.center + Float3{30, -15, 0});
    // In the centre plane the two mappings invert each other.
    const Float3 inPlane = camera.center + Float3{-12.5f, 7, 0};
    expectNear(camera.worldPoint(camera.viewPoint(inPlane)), inPlane);
    // Within 1 mm of the eye (and beyond it) k is the perspective itself.
    const Point near = camera.viewPoint(camera.center + Float3{1, 0, -299.5f});
    EXPECT_DOUBLE_EQ(near.x, 200 + 300 / 0.5);
    // An orthographic camera ignores depth.
    EXPECT_DOUBLE_EQ(axialCamera().viewPoint(axialCamera().center + Float3{40, 0, 100}).x, 200 + 40 / 0.5);
}

TEST(Camera, FlippedCameraKeepsItsViewingDirection)
{
    Camera flipped = axialCamera();
    flipped.right = -flipped.right;
    EXPECT_LT(flipped.viewPoint(flipped.center + Float3{10, 0, 0}).x, 200);
    EXPECT_EQ(flipped.normal, (Float3{0, 0, 1}));
}

TEST(Camera, RotatedTurnsAboutTheUnpannedCentre)
{
    // The view is panned 20 mm to the right; it turns about the point 20 mm
    // to the left of its centre.
    const Camera camera = axialCamera();
    const Camera turned = camera.rotated(90, false, {20, 0});
    expectNear(turned.right, {0, 1, 0});
    expectNear(turned.down, {-1, 0, 0});
    expectNear(turned.normal, {0, 0, 1});
    expectNear(turned.center, {-10, 0, 30});
    EXPECT_EQ(turned.scale, camera.scale);
    EXPECT_EQ(turned.size, camera.size);
    EXPECT_EQ(turned.perspective, camera.perspective);

    // Vertically: about the camera's own right axis.
    const Camera tilted = camera.rotated(90, true, {0, 0});
    expectNear(tilted.right, {1, 0, 0});
    expectNear(tilted.down, {0, 0, 1});
    expectNear(tilted.normal, {0, -1, 0});
    expectNear(tilted.center, camera.center);
}

TEST(Camera, LoupeMagnifiesAroundWhereAPointAppears)
{
    const Camera camera = axialCamera(300);
    const Camera loupe = camera.loupe(camera.center + Float3{40, -20, 100}, 120);
    expectNear(loupe.center, camera.center + Float3{30, -15, 0});
    EXPECT_FLOAT_EQ(loupe.scale, 0.5f / 3);
    EXPECT_EQ(loupe.size, (Size{120, 120}));
    EXPECT_EQ(loupe.sliceThickness, 0.0f);
    EXPECT_EQ(loupe.perspective, 300.0f);
    EXPECT_EQ(loupe.right, camera.right);
    EXPECT_EQ(loupe.normal, camera.normal);
}

TEST(Camera, CodedFormHasAllEightKeys)
{
    const Camera camera = axialCamera(512.25f);
    const PlistValue coded = PropertyList::read(PropertyList::writeBinary(camera.encode()));
    EXPECT_EQ(coded.dictValue().size(), 8u);
    EXPECT_EQ(coded.dictValue().at("size"), PlistValue(PlistArray{PlistValue(400.0), PlistValue(300.0)}));
    EXPECT_EQ(coded.dictValue().at("center").arrayValue().size(), 3u);
    EXPECT_EQ(Camera::decode(coded), camera);
    for (const char* key : {"right", "down", "normal", "center", "scale", "size", "sliceThickness", "perspective"}) {
        PlistDict dict = coded.dictValue();
        dict.erase(key);
        EXPECT_THROW(Camera::decode(PlistValue(dict)), CodingError) << key;
    }
    PlistDict shortVector = coded.dictValue();
    shortVector["right"] = PlistValue(PlistArray{PlistValue(1), PlistValue(0)});
    EXPECT_THROW(Camera::decode(PlistValue(shortVector)), CodingError);
}

}  // namespace
}  // namespace cardenor
