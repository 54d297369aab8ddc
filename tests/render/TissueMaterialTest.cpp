#include <gtest/gtest.h>

#include "render/TissueMaterial.h"

namespace cardenor {
namespace {

// One sample of a look in a scene with the window (width, level) and no
// native window, on a grid of one cell.
struct Look {
    RayScene scene;
    RayVolume volume;

    explicit Look(std::int64_t mode, Float4 window = {1000, 500, 0, 1})
    {
        scene.mode = mode;
        scene.window = window;
        scene.hardware = {0.2f, 0.4f, 0.9f};
        volume.grid = RayGrid::make({1, 1, 1}, {0.0f});
        volume.transform = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {}};
    }

    TissueMaterial at(float value, Float3 texture = {0.5f, 0.5f, 0.5f}, bool preview = false) const
    {
        return TissueClassifier(scene, volume)(texture, {}, value, false, preview);
    }
};

void expectColor(Float3 actual, Float3 expected)
{
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
    EXPECT_FLOAT_EQ(actual.z, expected.z);
}

TEST(TissueMaterial, BoneDensityRisesOverTheLowerHalfOfTheWindow)
{
    const Look bone(2);
    // v = (h − 500) / 1000 + 0.5.
    EXPECT_EQ(bone.at(0).density, 0);
    expectColor(bone.at(0).color, {0.74f, 0.59f, 0.42f});
    EXPECT_FLOAT_EQ(bone.at(560).density, 0.58f);
    EXPECT_FLOAT_EQ(bone.at(3000).density, 0.58f);
    EXPECT_NEAR(bone.at(280).density, 0.29f, 1e-5f);
    EXPECT_FLOAT_EQ(bone.at(280).specular, 0.32f);
}

TEST(TissueMaterial, GlowLooksHaveNoDensity)
{
    for (std::int64_t mode : {8, 14, 16, 17, 18, 19, 20, 24, 25, 26, 27}) {
        const Look look(mode);
        bool glows = false;
        for (float h = -1000; h <= 3000; h += 25) {
            const TissueMaterial m = look.at(h);
            ASSERT_EQ(m.density, 0) << "mode " << mode << " at " << h;
            glows = glows || m.glow > 0;
        }
        EXPECT_TRUE(glows) << "mode " << mode;
    }
}

TEST(TissueMaterial, ProsthesisShowsHardwareAboveTheGhostBone)
{
    Look look(8, {2900, 1650, 0, 1});           // a = 2900 v + 200 = h
    EXPECT_FLOAT_EQ(look.at(800).glow, 0.18f);  // ghost bone
    EXPECT_EQ(look.at(1800).glow, 0);           // transparent between 1400 and 2200
    EXPECT_EQ(look.at(2300).glow, 1);
    expectColor(look.at(2300).color, {0.2f, 0.4f, 0.9f});
    EXPECT_FLOAT_EQ(look.at(2300).specular, 0.85f);
}

TEST(TissueMaterial, NativeWindowReExpressesValues)
{
    // Dental works on h': with reference.x = 0 the raw value, otherwise the
    // value carried into the native window.
    Look dental(14, {1000, 500, 0, 1});
    const float raw = dental.at(400).glow;
    EXPECT_FLOAT_EQ(raw,
                    RayMath::smooth((400.0f - 185) / 155) * (0.44f + 0.56f * RayMath::smooth((400.0f - 750) / 850)));
    dental.scene.reference = {2000, 1000, 0, 0};  // v = 0.4 → h' = 800
    EXPECT_FLOAT_EQ(dental.at(400).glow,
                    RayMath::smooth((800.0f - 185) / 155) * (0.44f + 0.56f * RayMath::smooth((800.0f - 750) / 850)));
}

TEST(TissueMaterial, LesionNeedsItsContourOrTheGalleryExample)
{
    Look lesion(31);
    lesion.volume.grid = RayGrid::make({4, 4, 4}, VoxelArray(64, 0.0f));
    EXPECT_EQ(lesion.at(600).density, 0);
    EXPECT_FLOAT_EQ(lesion.at(600, {}, true).density, 1.12f);  // preview

    lesion.scene.example = true;
    EXPECT_FLOAT_EQ(lesion.at(600, {0.62f, 0.43f, 0.56f}).density, 1.2f);
    EXPECT_EQ(lesion.at(600, {0.1f, 0.1f, 0.1f}).density, 0);
    expectColor(lesion.at(600, {0.62f, 0.43f, 0.56f}).color, {1.0f, 0.55f, 0.16f});

    lesion.scene.contour = RayContour({1 + 4 * (1 + 4 * 1)});
    EXPECT_FLOAT_EQ(lesion.at(600, {0.375f, 0.375f, 0.375f}).density, 1.12f);  // the cell's centre
    EXPECT_EQ(lesion.at(600, {0.875f, 0.875f, 0.875f}).density, 0);
}

TEST(TissueMaterial, UptakeWindowGlowsWithoutItsField)
{
    Look uptake(9);
    EXPECT_EQ(uptake.at(0).glow, 0);   // v = 0
    EXPECT_EQ(uptake.at(10).glow, 1);  // v > 0, no field
    // With a field and an emission volume: 0.15 at an uptake, rising to 1
    // at the hot-spot radius.
    uptake.scene.hotspotRadius = 10;
    uptake.scene.emission = uptake.volume;
    uptake.scene.field = RayGrid::make({2, 1, 1}, {0.0f, 100.0f});
    EXPECT_FLOAT_EQ(uptake.at(10).glow, 1 - 0.85f);  // world origin: the uptake's cell
    const float atRadius = TissueClassifier(uptake.scene, uptake.volume)({}, {1, 0, 0}, 10, false, false).glow;
    EXPECT_FLOAT_EQ(atRadius, 1);
}

TEST(TissueMaterial, MarrowMapNeedsItsField)
{
    // v = (h − 580) / 1240 + 0.5, so a = 1240 v − 40 = h.
    Look marrow(11, {1240, 580, 0, 1});
    EXPECT_EQ(marrow.at(100).density, 0);  // no field
    EXPECT_FLOAT_EQ(marrow.at(100, {}, true).density, 0.24f);
    marrow.scene.field = RayGrid::make({1, 1, 1}, {0.5f});
    EXPECT_FLOAT_EQ(marrow.at(100).density, 0.12f);
    EXPECT_FLOAT_EQ(marrow.at(400).glow, 0.18f);
}

}  // namespace
}  // namespace cardenor
