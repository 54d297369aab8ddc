#include <gtest/gtest.h>

#include "GpuTesting.h"
#include "support/CapturedLog.h"
#include "render/VolumeRayCaster.h"
#include "render/VolumeRayFields.h"
#include "render/gpu/VRTFeatureFields.h"
#include "vrt/VRTMask.h"
#include "workspace/Workspace.h"

namespace cardenor {
namespace {

using test::parametersOf;

// A 64³ sphere phantom with a bright marker voxel in the top-left corner
// of the view (low x, high z for a coronal-like projection pane).
std::shared_ptr<const Volume> markedPhantom()
{
    std::shared_ptr<const Volume> sphere = test::spherePhantom(64, 16, 1000);
    VoxelArray voxels = sphere->voxels();
    for (int z = 60; z < 64; ++z)
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 4; ++x) voxels[std::size_t(x + 64 * (y + 64 * z))] = 3000;
    return sphere->withVoxels(std::move(voxels));
}

GpuEngine::PaneResources resourcesOf(GpuEngine& engine, const std::shared_ptr<const Volume>& anatomy,
                                     const std::shared_ptr<const Volume>& emission = nullptr)
{
    return {.anatomy = engine.texture(anatomy), .emission = engine.texture(emission),
            .depths = engine.depthTable(anatomy)};
}

TEST(GpuRender, ProjectionMatchesTheCPUAndKeepsRowsInImageOrder)
{
    GpuEngine& engine = GpuEngine::shared();
    const auto volume = markedPhantom();
    const RayScene scene = test::projectionPane(volume, 128, 128, {2000, 300, 0, 1}, 1);
    const QImage gpu = engine.render(parametersOf(scene, volume, nullptr), resourcesOf(engine, volume), 128, 128);
    ASSERT_EQ(gpu.size(), QSize(128, 128));
    EXPECT_EQ(gpu.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_NEAR(test::pixel(gpu, 64, 64).g, 217, 1);
    EXPECT_EQ(qAlpha(gpu.pixel(0, 0)), 255);

    const std::vector<std::uint8_t> cpu = VolumeRayCaster::render(scene, 128, 128, RayCancellation());
    EXPECT_LE(test::meanDifference(gpu, cpu), 3.0);
    // The marker (3000 HU, white) lies in the top-left of both pictures.
    const test::Pixel marker = test::pixel(cpu, 128, 25, 25);
    EXPECT_EQ(marker.g, 255) << "the CPU picture's corner";
    EXPECT_EQ(test::pixel(gpu, 25, 25).g, 255);
    EXPECT_LT(test::pixel(gpu, 25, 102).g, 100);
}

TEST(GpuRender, SliceShowsThePlaneInTheSameWindow)
{
    GpuEngine& engine = GpuEngine::shared();
    const auto volume = markedPhantom();
    const RayScene scene = test::projectionPane(volume, 128, 128, {2000, 300, 0, 1}, 0);
    const QImage gpu = engine.render(parametersOf(scene, volume, nullptr), resourcesOf(engine, volume), 128, 128);
    EXPECT_NEAR(test::pixel(gpu, 64, 64).g, 217, 1);  // 1000 HU at (2000, 300)
    // Air in the plane: (−1000 − 300) / 2000 + 0.5 < 0.
    EXPECT_EQ(test::pixel(gpu, 64, 20).g, 0);
}

// The shaded looks agree with the CPU ray caster pixel by pixel within a
// small tolerance (sampling and rounding differ between the engines).
TEST(GpuRender, ShadedLooksAgreeWithTheCPU)
{
    GpuEngine& engine = GpuEngine::shared();
    const auto volume = markedPhantom();
    for (const std::int64_t mode : {2, 7}) {
        RayScene scene = test::projectionPane(volume, 96, 96, {2000, 300, 0, 1}, mode);
        scene.strictCutoff = false;
        const QImage gpu = engine.render(parametersOf(scene, volume, nullptr), resourcesOf(engine, volume), 96, 96);
        const std::vector<std::uint8_t> cpu = VolumeRayCaster::render(scene, 96, 96, RayCancellation());
        EXPECT_GE(test::agreeingShare(gpu, cpu, 24), 0.9) << "mode " << mode;
        EXPECT_LE(test::meanDifference(gpu, cpu), 6.0) << "mode " << mode;
        EXPECT_GT(test::pixel(gpu, 48, 48).r, 60) << "mode " << mode;  // the sphere is drawn
    }
}


// The looks with analysis fields: the engines compute their fields apart
// (the CPU on reduced grids, the GPU at full size, the uptake distance
// capped at 40 mm), so the pictures are held to the looks' tolerance.
TEST(GpuRender, LooksWithFieldsAgreeWithTheCPU)
{
    GpuEngine& engine = GpuEngine::shared();
    const auto ct = test::spherePhantom(48, 12, 600);
    Volume::Parameters p;
    p.modality = QStringLiteral("PT");
    p.size = {24, 24, 24};
    p.spacing = {2, 2, 2};
    p.voxels.assign(24 * 24 * 24, 0.2f);
    for (int z = 10; z < 13; ++z)
        for (int y = 10; y < 13; ++y)
            for (int x = 4; x < 7; ++x) p.voxels[std::size_t(x + 24 * (y + 24 * z))] = 8;
    std::shared_ptr<const Volume> pet = Volume::make(std::move(p));

    const auto shell = test::boneShell(48, false);
    for (const std::int64_t mode : {9, 11}) {
        const auto anatomy = mode == 9 ? ct : shell;
        RayScene scene = test::projectionPane(anatomy, 64, 64, {1000, 300, 1, 6}, mode);
        scene.strictCutoff = false;
        scene.hotspotRadius = mode == 9 ? 20 : 0;
        if (mode == 9) {
            scene.emission = RayVolume::of(pet, false);
            scene.fusion = 0.6f;
        }
        GPUParameters params = parametersOf(scene, anatomy, mode == 9 ? pet : nullptr);
        GpuEngine::PaneResources resources = resourcesOf(engine, anatomy, mode == 9 ? pet : nullptr);
        {
            const GpuContext::Current current(*engine.context());
            resources.feature = mode == 9 ? engine.features().field(9, pet, resources.emission, scene.window.z)
                                          : engine.features().field(11, anatomy, resources.anatomy, 0);
        }
        scene.field = mode == 9 ? VolumeRayFields::uptakeField(*scene.emission, scene.window.z, RayCancellation())
                                : VolumeRayFields::marrowField(*scene.anatomy, RayCancellation());
        const QImage gpu = engine.render(params, resources, 64, 64);
        const std::vector<std::uint8_t> cpu = VolumeRayCaster::render(scene, 64, 64, RayCancellation());
        EXPECT_GE(test::agreeingShare(gpu, cpu, 24), 0.9) << "mode " << mode;
    }
}

// Every look of the pane pass against the CPU ray caster on the same
// scene: a CT phantom with bone, soft tissue and air, a perspective
// camera and a crop box, so that the probes, gradients and lights of each
// look take part.
TEST(GpuRender, EveryLookAgreesWithTheCPU)
{
    GpuEngine& engine = GpuEngine::shared();
    const auto volume = test::boneShell(40, true);
    for (std::int64_t mode = 2; mode <= 34; ++mode) {
        RayScene scene = test::projectionPane(volume, 48, 48, {1500, 200, 0, 1}, mode);
        scene.strictCutoff = false;
        scene.reference = {1500, 200, 0, 0};
        scene.eyeDistance = mode % 3 == 0 ? 120 : 0;
        scene.depth = 0.3f;
        scene.opacity = 0.9f;
        scene.hardware = {0.74f, 0.85f, 0.98f};
        scene.boneOpacity = 0.52f;
        GPUParameters params = parametersOf(scene, volume, nullptr);
        if (mode % 4 == 1) {
            const Float3 c = volume->worldCenter();
            scene.clipping = RayClip{c - Float3{30, 30, 8}, c + Float3{30, 30, 30}};
            params.clipLower = {scene.clipping->low.x, scene.clipping->low.y, scene.clipping->low.z, 1};
            params.clipUpper = {scene.clipping->high.x, scene.clipping->high.y, scene.clipping->high.z, 0};
        }
        const QImage gpu = engine.render(params, resourcesOf(engine, volume), 48, 48);
        const std::vector<std::uint8_t> cpu = VolumeRayCaster::render(scene, 48, 48, RayCancellation());
        EXPECT_GE(test::agreeingShare(gpu, cpu, 24), 0.9) << "mode " << mode;
        EXPECT_LE(test::meanDifference(gpu, cpu), 4.0) << "mode " << mode;
    }
}

// Cut masks reach the shaders byte for byte: the left half of the view
// cut away, the previewed last mask highlighting a band.
TEST(GpuRender, CutMasksAgreeWithTheCPU)
{
    GpuEngine& engine = GpuEngine::shared();
    const auto volume = test::spherePhantom(40, 12, 800);
    const Float3 c = volume->worldCenter();
    const auto maskOf = [&](const char* id, int firstColumn, int lastColumn) {
        VRTMask mask;
        mask.setBounds({-100, 100});
        mask.id = QString::fromLatin1(id);
        mask.u = {1, 0, 0, 20 - c.x};   // column: millimetres from the left edge
        mask.v = {0, 0, -1, 20 + c.z};  // row: millimetres from the top
        mask.depthAxis = {0, 1, 0, -c.y};
        mask.projectionAxis = {0, 0, 0, 1};
        mask.width = 41;  // an odd width: rows of pixels are not word-aligned
        mask.height = 40;
        mask.pixels.assign(41 * 40, 0);
        for (int row = 0; row < 40; ++row)
            for (int column = firstColumn; column <= lastColumn; ++column) mask.pixels[std::size_t(row * 41 + column)] = 1;
        return mask;
    };
    const std::vector<VRTMask> masks = {maskOf("A", 0, 19), maskOf("B", 26, 30)};

    RayScene scene = test::projectionPane(volume, 48, 48, {1500, 200, 0, 1}, 2);
    scene.previewCut = true;
    for (const VRTMask& m : masks) scene.masks.push_back(RayMask::of(m));
    GPUParameters params = parametersOf(scene, volume, nullptr);
    params.vrt.y = 2;
    params.vrt.z = 1;
    Workspace w;
    GpuEngine::PaneResources resources = resourcesOf(engine, volume);
    resources.masks = engine.maskBuffers(w, masks);
    ASSERT_TRUE(resources.masks);
    const QImage gpu = engine.render(params, resources, 48, 48);
    const std::vector<std::uint8_t> cpu = VolumeRayCaster::render(scene, 48, 48, RayCancellation());
    EXPECT_GE(test::agreeingShare(gpu, cpu, 24), 0.9);
    EXPECT_LE(test::meanDifference(gpu, cpu), 3.0);
    EXPECT_EQ(test::pixel(gpu, 17, 24).g, 0);  // cut away
    const test::Pixel highlighted = test::pixel(gpu, 30, 24);
    EXPECT_GT(highlighted.r, 2 * highlighted.b);  // the highlight's red

    // A mask without width × height pixels is left out with a warning (the
    // shader would read into the next one); the others draw as before.
    test::CapturedLog log;
    VRTMask broken = maskOf("C", 0, 40);
    broken.pixels.resize(40);
    Workspace other;
    resources.masks = engine.maskBuffers(other, {masks[0], broken, masks[1]});
    ASSERT_TRUE(resources.masks);
    params.vrt.y = 3;
    EXPECT_EQ(engine.render(params, resources, 48, 48), gpu);
    EXPECT_EQ(log.warnings(QStringLiteral("cardenor.render.gpu")).size(), 1u);
}

}  // namespace
}  // namespace cardenor

namespace cardenor {
namespace {

// The curves over the looks: the eight-value opacity curve and the HU
// colour curve without a window, with its native window and with a basis,
// each in a shaded look, the radiograph and the minimum-intensity look.
TEST(GpuRender, CurvesAgreeWithTheCPU)
{
    GpuEngine& engine = GpuEngine::shared();
    const auto volume = test::boneShell(40, true);
    const HUColorCurve::Layer base{"original", "Base Curve", {{-600, {0.2f, 0.4f, 0.9f, 0}}, {700, {1, 0.8f, 0.6f, 0.9f}}}, true};
    const HUColorCurve::Layer filter{"f", "Filter", {{0, {1, 0, 0, 0.1f}}, {500, {1, 1, 0, 0.7f}}}, false};
    const std::optional<HUColorCurve> curves[3] = {
        HUColorCurve::make({filter}),
        HUColorCurve::make({base, filter}, WidthLevel{1500, 200}),
        HUColorCurve::make({filter}, WidthLevel{1500, 200}, HUColorCurve::Basis::make(2, {base})),
    };
    for (const std::int64_t mode : {2, 32, 34}) {
        for (int curveMode = 1; curveMode <= 4; ++curveMode) {
            RayScene scene = test::projectionPane(volume, 40, 40, {1500, 200, 0, 1}, mode);
            scene.strictCutoff = false;
            GPUParameters params = parametersOf(scene, volume, nullptr);
            params.optics.w = float(curveMode);
            GpuEngine::PaneResources resources = resourcesOf(engine, volume);
            if (curveMode == 1) {
                scene.curve = std::vector<float>{0, 0.05f, 0.1f, 0.2f, 0.5f, 0.8f, 0.9f, 1};
                params.curveLow = {0, 0.05f, 0.1f, 0.2f};
                params.curveHigh = {0.5f, 0.8f, 0.9f, 1};
            } else {
                ASSERT_TRUE(curves[curveMode - 2]) << curveMode;
                scene.colorCurve = curves[curveMode - 2];
                resources.transfer = engine.transferTexture(scene.colorCurve);
            }
            const QImage gpu = engine.render(params, resources, 40, 40);
            const std::vector<std::uint8_t> cpu = VolumeRayCaster::render(scene, 40, 40, RayCancellation());
            EXPECT_GE(test::agreeingShare(gpu, cpu, 24), 0.9) << "mode " << mode << " curve " << curveMode;
            EXPECT_LE(test::meanDifference(gpu, cpu), 3.0) << "mode " << mode << " curve " << curveMode;
        }
    }
}

}  // namespace
}  // namespace cardenor

namespace cardenor {
namespace {

// An unevenly spaced stack: the depth table carries each sample to its
// true slice on both engines.
TEST(GpuRender, UnevenStackAgreesWithTheCPU)
{
    GpuEngine& engine = GpuEngine::shared();
    const auto even = test::boneShell(32, false);
    Volume::Parameters p;
    p.modality = QStringLiteral("CT");
    p.size = even->size();
    p.spacing = {1, 1, 1};
    p.voxels = even->voxels();
    for (int k = 0; k < 32; ++k) p.depths.push_back(float(k) + (k > 12 ? 6.0f : 0.0f) + (k > 20 ? 3.0f : 0.0f));
    std::shared_ptr<const Volume> uneven = Volume::make(std::move(p));
    ASSERT_EQ(uneven->depths().size(), 32u);
    for (const std::int64_t mode : {1, 2}) {
        const RayScene scene = test::projectionPane(uneven, 48, 48, {1500, 200, 0, 1}, mode);
        const GpuEngine::PaneResources resources = resourcesOf(engine, uneven);
        EXPECT_NE(resources.depths, engine.noDepths());
        const QImage gpu = engine.render(parametersOf(scene, uneven, nullptr), resources, 48, 48);
        const std::vector<std::uint8_t> cpu = VolumeRayCaster::render(scene, 48, 48, RayCancellation());
        EXPECT_LE(test::meanDifference(gpu, cpu), 3.0) << "mode " << mode;
        EXPECT_GE(test::agreeingShare(gpu, cpu, 24), 0.9) << "mode " << mode;
    }
}

}  // namespace
}  // namespace cardenor
