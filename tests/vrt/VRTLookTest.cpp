/*
 * Checks the value types behind a VRT view: the look, the crop box, the bounds and the six faces.
 * Looks and crops are encoded to a property list, written as binary, read back and compared for
 * equality, so a field lost on the way shows up. The crop works in fractions from 0 to 1 along
 * each axis, while the bounds turn such fractions into world coordinates. Both rely on the faces'
 * axis and side, which the last test pins down in a table.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/PropertyList.h"
#include "scene/ComputeEngine.h"
#include "support/ValueTesting.h"
#include "vrt/VRTBounds.h"
#include "vrt/VRTCrop.h"
#include "vrt/VRTFace.h"
#include "vrt/VRTLook.h"

namespace cardenor {
namespace {

TEST(VRTLook, EnginesAndProjectionsByRawValue)
{
    EXPECT_EQ(plistCast<ComputeEngine>(PlistValue("GPU")), ComputeEngine::gpu);
    EXPECT_EQ(plistCast<ComputeEngine>(PlistValue("CPU")), ComputeEngine::cpu);
    // Raw values are matched with their case, and an unknown one throws instead of falling back to
    // a default.
    EXPECT_THROW(plistCast<ComputeEngine>(PlistValue("gpu")), CodingError);
    EXPECT_EQ(toPlist(ComputeEngine::cpu), PlistValue("CPU"));
    // encode stores these strings, so changing one changes the stored form of a look.
    EXPECT_EQ(rawValue(VRTProjection::orthographic), "Ortho");
    EXPECT_EQ(rawValue(VRTProjection::perspective), "Persp");
}

TEST(VRTLook, OptionalFieldsAreWrittenOnlyWhenPresent)
{
    const VRTLook plain;
    EXPECT_EQ(plain.projection, VRTProjection::orthographic);
    EXPECT_EQ(plain.tissueOpacity, 1.0f);
    EXPECT_EQ(plain.depthShading, 0.0f);
    const PlistValue coded = plain.encode();
    // The three fields that are not optional; the filter id and the two curves are left out while
    // unset.
    EXPECT_EQ(coded.dictValue().size(), 3u);
    EXPECT_EQ(VRTLook::decode(coded), plain);

    PlistDict withoutShading = coded.dictValue();
    // A missing required field is an error, although a new look has a default of 0 for it.
    withoutShading.erase("depthShading");
    EXPECT_THROW(VRTLook::decode(PlistValue(withoutShading)), CodingError);
    PlistDict wrongKind = coded.dictValue();
    // An optional field may be absent, but one that is present with the wrong kind still throws.
    wrongKind["filterID"] = PlistValue(3);
    EXPECT_THROW(VRTLook::decode(PlistValue(wrongKind)), CodingError);

    VRTLook full;
    full.projection = VRTProjection::perspective;
    full.tissueOpacity = 1.75f;
    full.depthShading = 0.3f;
    full.colorCurve = HUColorCurve::baseCurve({{-1024, {0, 0, 0, 0}}, {3071, {1, 1, 1, 1}}});
    full.filterID = QString("linear");
    full.curve = std::vector<float>{0, 0, 0.1f, 0.1f, 0.2304f, 0.4478f, 0.78f, 0.78f};
    const PlistValue stored = PropertyList::read(PropertyList::writeBinary(full.encode()));
    EXPECT_EQ(stored.dictValue().size(), 6u);
    EXPECT_EQ(stored.dictValue().at("projection"), PlistValue("Persp"));
    EXPECT_EQ(VRTLook::decode(stored), full);
    VRTLook other = full;
    // The copy differs in the last of eight values alone, so equality has to look inside the
    // curve.
    other.curve->back() = 0.77f;
    EXPECT_NE(other, full);
}

TEST(VRTLook, CropFacesStayInsideTheBox)
{
    VRTCrop crop;
    EXPECT_FALSE(crop.isModified());
    crop.enabled = true;
    // Switching the crop on does not count as a modification; the box alone decides.
    EXPECT_FALSE(crop.isModified());

    // Left moves the upper x side and right the lower one. Both values lie outside 0 to 1 and are
    // clamped to the ends, which leaves the full box.
    crop.setFace(VRTFace::left, 2.0f);
    EXPECT_EQ(crop.upper.x, 1.0f);
    crop.setFace(VRTFace::right, -0.5f);
    EXPECT_EQ(crop.lower.x, 0.0f);
    EXPECT_FALSE(crop.isModified());

    crop.upper.x = 0.5f;
    // A side stops 0.0125 short of the opposite one, so the box keeps some thickness: 0.5 - 0.0125
    // = 0.4875. For superior below, the same gap gives 0.3 + 0.0125 = 0.3125.
    crop.setFace(VRTFace::right, 0.99f);
    EXPECT_FLOAT_EQ(crop.lower.x, 0.4875f);
    EXPECT_TRUE(crop.isModified());

    crop.lower.z = 0.3f;
    crop.setFace(VRTFace::superior, 0.1f);
    EXPECT_FLOAT_EQ(crop.upper.z, 0.3125f);
    crop.setFace(VRTFace::anterior, 0.25f);
    EXPECT_EQ(crop.lower.y, 0.25f);
    // NaN is ignored and the side keeps its value.
    crop.setFace(VRTFace::posterior, std::nanf(""));
    EXPECT_EQ(crop.upper.y, 1.0f);
    // Each face reads back the side it moves.
    for (VRTFace face : {VRTFace::anterior, VRTFace::posterior, VRTFace::left, VRTFace::right, VRTFace::superior,
                         VRTFace::inferior}) {
        const float side = isUpper(face) ? crop.upper[axis(face)] : crop.lower[axis(face)];
        EXPECT_EQ(crop.fraction(face), side) << int(face);
    }
    EXPECT_EQ(crop.fraction(VRTFace::anterior), 0.25f);
    EXPECT_FLOAT_EQ(crop.fraction(VRTFace::right), 0.4875f);

    const VRTCrop stored = VRTCrop::decode(PropertyList::read(PropertyList::writeBinary(crop.encode())));
    EXPECT_EQ(stored, crop);
    // Reset restores the box and leaves the crop switched on.
    crop.reset();
    EXPECT_FALSE(crop.isModified());
    EXPECT_TRUE(crop.enabled);
    EXPECT_THROW(VRTCrop::decode(PlistValue(PlistDict{{"enabled", PlistValue(true)}})), CodingError);
}

TEST(VRTLook, BoundsAndFaces)
{
    const VRTBounds bounds{{-10, -20, -30}, {10, 20, 30}};
    EXPECT_EQ(bounds.corner(0), bounds.min);
    EXPECT_EQ(bounds.corner(7), bounds.max);
    // Bits 0, 1 and 2 of the index pick the maximum of x, y and z. Index 5 is binary 101: x and z
    // at their maximum, y at its minimum.
    EXPECT_EQ(bounds.corner(5), (Float3{10, -20, 30}));
    EXPECT_EQ(bounds.size(), (Float3{20, 40, 60}));
    // Each fraction runs from min to max: x = -10 + 0.5 * 20 = 0, y = -20 + 0.25 * 40 = -10, z =
    // -30 + 1 * 60 = 30.
    EXPECT_EQ(bounds.point({0.5f, 0.25f, 1}), (Float3{0, -10, 30}));
    EXPECT_EQ(bounds.coordinate(VRTFace::anterior), -20.0f);
    EXPECT_EQ(bounds.coordinate(VRTFace::left), 10.0f);
    EXPECT_EQ(bounds.center(VRTFace::superior), (Float3{0, 0, 30}));
    EXPECT_EQ(bounds.center(VRTFace::right), (Float3{-10, 0, 0}));
    const VRTBounds sub = bounds.subBox({0.25f, 0, 0.5f}, {0.75f, 1, 1});
    EXPECT_EQ(sub.min, (Float3{-5, -20, 0}));
    EXPECT_EQ(sub.max, (Float3{5, 20, 30}));

    // Sine and cosine of 45°, the half angle of a quarter turn: {0, 0, h, h} turns 90° about z,
    // with w last.
    const float h = std::sqrt(0.5f);
    // The normal points out of the box, so its sign is positive exactly where the face is an upper
    // one.
    const struct {
        VRTFace face;
        const char* letter;
        int axis;
        bool upper;
        Float3 normal;
        Quaternion orientation;
    } faces[] = {
        {VRTFace::anterior, "A", 1, false, {0, -1, 0}, {0, 0, 0, 1}},
        {VRTFace::posterior, "P", 1, true, {0, 1, 0}, {0, 0, 1, 0}},
        {VRTFace::left, "L", 0, true, {1, 0, 0}, {0, 0, h, h}},
        {VRTFace::right, "R", 0, false, {-1, 0, 0}, {0, 0, -h, h}},
        {VRTFace::superior, "S", 2, true, {0, 0, 1}, {0, h, -h, 0}},
        {VRTFace::inferior, "I", 2, false, {0, 0, -1}, {h, 0, 0, h}},
    };
    for (const auto& f : faces) {
        SCOPED_TRACE(f.letter);
        EXPECT_EQ(rawValue(f.face), f.letter);
        EXPECT_EQ(axis(f.face), f.axis);
        EXPECT_EQ(isUpper(f.face), f.upper);
        EXPECT_EQ(normal(f.face), f.normal);
        const Quaternion q = orientation(f.face);
        expectNear(q, f.orientation);
        EXPECT_FALSE(title(f.face).isEmpty());
    }
    EXPECT_EQ(title(VRTFace::posterior), "Posterior");
    EXPECT_EQ(title(VRTFace::inferior), "Inferior");
}

}  // namespace
}  // namespace cardenor
