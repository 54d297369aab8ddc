#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "RayTesting.h"
#include "render/VolumeRayCaster.h"

namespace cardenor {
namespace {

using test::Pixel;
using test::pixel;

// Mean brightness (mean of red, green and blue) of the columns begin … end − 1.
double meanBrightness(const std::vector<std::uint8_t>& image, int width, int height, int begin, int end)
{
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = begin; x < end; ++x) {
            const Pixel p = pixel(image, width, x, y);
            sum += (p.r + p.g + p.b) / 3.0;
        }
    return sum / ((end - begin) * height);
}

TEST(VolumeRayCaster, ProjectionOfTheSpherePhantom)
{
    const auto phantom = test::spherePhantom();
    const RayScene scene = test::projectionPane(phantom, 256, 256, {2000, 300, 0, 1});
    const auto image = VolumeRayCaster::render(scene, 256, 256, RayCancellation());
    ASSERT_EQ(image.size(), 256u * 256u * 4u);
    // 1000 HU in the window (2000, 300): 0.85 of white, 216.75 rounded.
    EXPECT_EQ(pixel(image, 256, 128, 128), (Pixel{217, 217, 217}));
    EXPECT_EQ(pixel(image, 256, 0, 0), (Pixel{0, 0, 0}));
    EXPECT_EQ(pixel(image, 256, 255, 255), (Pixel{0, 0, 0}));
    for (std::size_t k = 3; k < image.size(); k += 4) ASSERT_EQ(image[k], 255);  // opaque

    // The same image on one thread and on several, and inverted.
    EXPECT_EQ(VolumeRayCaster::render(scene, 256, 256, RayCancellation(), 1), image);
    RayScene inverted = scene;
    inverted.inverted = true;
    EXPECT_EQ(pixel(VolumeRayCaster::render(inverted, 256, 256, RayCancellation()), 256, 128, 128),
              (Pixel{38, 38, 38}));
}

TEST(VolumeRayCaster, BoneLookIsLitFromTheUpperLeft)
{
    const auto phantom = test::spherePhantom();
    RayScene scene = test::projectionPane(phantom, 128, 128, {1300, 850, 0, 1}, 2);
    scene.reference = {1300, 850, 0, 0};
    const auto image = VolumeRayCaster::render(scene, 128, 128, RayCancellation());
    // The sphere covers about a sixth of the picture; its left half is lit,
    // its right half only by the fill light.
    const double left = meanBrightness(image, 128, 128, 0, 64);
    const double right = meanBrightness(image, 128, 128, 64, 128);
    EXPECT_GT(left, right * 1.1);
    EXPECT_GT(right, 5);  // the sphere shows on both sides
    EXPECT_EQ(pixel(image, 128, 0, 0), (Pixel{0, 0, 0}));
}

TEST(VolumeRayCaster, RejectsSizesOutsideTheLimitAndHonoursCancellation)
{
    const RayScene empty;
    for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {4097, 10}, {10, 4097}, {-1, -1}}) {
        try {
            VolumeRayCaster::render(empty, w, h, RayCancellation());
            ADD_FAILURE() << w << " × " << h;
        } catch (const RayRenderError& error) {
            EXPECT_EQ(error.code(), RayRenderError::Code::invalidSize);
        }
    }
    EXPECT_EQ(VolumeRayCaster::render(empty, 4096, 1, RayCancellation()).size(), 4096u * 4u);
    EXPECT_EQ(VolumeRayCaster::render(empty, 1, 4096, RayCancellation()).size(), 4096u * 4u);

    const RayScene scene = test::projectionPane(test::spherePhantom(), 64, 64, {2000, 300, 0, 1});
    RayCancellation cancelled;
    cancelled.cancel();
    EXPECT_THROW(VolumeRayCaster::render(scene, 64, 64, cancelled), CancellationError);
}

TEST(VolumeRayCaster, VolumesWithoutTheirVoxelsAreLeftOut)
{
    // A grid whose values fall short of its size is not read.
    RayScene scene = test::projectionPane(test::spherePhantom(16, 4), 8, 8, {2000, 300, 0, 1});
    scene.anatomy->grid = RayGrid::make({16, 16, 16}, VoxelArray(100, 1000.0f));
    scene.emission = scene.anatomy;
    scene.fusion = 1;
    EXPECT_EQ(pixel(VolumeRayCaster::render(scene, 8, 8, RayCancellation()), 8, 4, 4), (Pixel{0, 0, 0}));
    scene.mode = 2;
    EXPECT_EQ(pixel(VolumeRayCaster::render(scene, 8, 8, RayCancellation()), 8, 4, 4), (Pixel{0, 0, 0}));
}

TEST(VolumeRayCaster, BackgroundWithoutVolumes)
{
    RayScene scene;
    scene.direction = {0, 1, 0};
    scene.right = {10, 0, 0};
    scene.down = {0, 0, -10};
    for (int k = 0; k < 256; ++k) scene.palette[std::size_t(k)] = {std::uint8_t(255 - k), 20, 30};
    EXPECT_EQ(pixel(VolumeRayCaster::render(scene, 3, 2, RayCancellation()), 3, 2, 1), (Pixel{0, 0, 0}));
    scene.inverseBackground = true;
    EXPECT_EQ(pixel(VolumeRayCaster::render(scene, 3, 2, RayCancellation()), 3, 2, 1), (Pixel{30, 20, 255}));
}

// An emission volume of one value over the phantom's box, blended on a
// projection of the phantom.
RayScene fusedScene(float uptake, std::int64_t mode, float fusion)
{
    const auto phantom = test::spherePhantom(16, 4);
    RayScene scene = test::projectionPane(phantom, 8, 8, {2000, 300, 2, 6}, mode);
    scene.reference = {2000, 300, 0, 0};
    RayVolume emission = *scene.anatomy;
    emission.grid = RayGrid::make({2, 2, 2}, VoxelArray(8, uptake));
    emission.depths.clear();
    scene.emission = emission;
    scene.fusion = fusion;
    for (int k = 0; k < 256; ++k) scene.palette[std::size_t(k)] = {255, std::uint8_t(k), 0};  // red to yellow
    return scene;
}

TEST(VolumeRayCaster, EmissionOverlayFollowsTheCutoff)
{
    const auto centre = [](const RayScene& scene) {
        return pixel(VolumeRayCaster::render(scene, 8, 8, RayCancellation()), 8, 4, 4);
    };
    // Projection: at the cutoff the emission shows at full weight (palette entry 0).
    EXPECT_EQ(centre(fusedScene(2, 1, 1)), (Pixel{0, 0, 255}));
    EXPECT_EQ(centre(fusedScene(1.9f, 1, 1)), centre(fusedScene(1.9f, 1, 0)));  // below it: anatomy only
    // A fusion weight above 1 acts as 1.
    EXPECT_EQ(centre(fusedScene(4, 1, 2)), centre(fusedScene(4, 1, 1)));
    // Looks: strictly above the cutoff, or any positive value without the strict cutoff.
    RayScene strict = fusedScene(2, 5, 1);
    strict.strictCutoff = true;
    RayScene anatomyOnly = strict;
    anatomyOnly.fusion = 0;
    EXPECT_EQ(centre(strict), centre(anatomyOnly));
    RayScene loose = fusedScene(1.95f, 5, 1);  // a faint trace just below the cutoff
    loose.strictCutoff = false;
    EXPECT_NE(centre(loose), centre(anatomyOnly));
}

TEST(VolumeRayCaster, MinimumIntensityKeepsToTheTissue)
{
    // A body of 40 HU with a −300 HU core, in air.
    const auto body = test::spherePhantom(32, 12, 40);
    VoxelArray voxels = body->voxels();
    for (std::int64_t z = 0; z < 32; ++z)
        for (std::int64_t y = 0; y < 32; ++y)
            for (std::int64_t x = 0; x < 32; ++x) {
                const float dx = float(x) - 15.5f, dy = float(y) - 15.5f, dz = float(z) - 15.5f;
                if (dx * dx + dy * dy + dz * dz < 16) voxels[std::size_t(x + 32 * (y + 32 * z))] = -300;
            }
    Volume::Parameters p;
    p.modality = QStringLiteral("CT");
    p.size = {32, 32, 32};
    p.spacing = {1, 1, 1};
    p.voxels = voxels;
    const auto volume = Volume::make(std::move(p));
    RayScene scene = test::projectionPane(volume, 32, 32, {1000, -100, 0, 1}, 34);
    const auto image = VolumeRayCaster::render(scene, 32, 32, RayCancellation());
    // Through the core: its −300 HU (or a sample of the body's edge between
    // it and the threshold, −425 HU), not the air around the body, which
    // would give white: grey 1 − ((h + 100) / 1000 + 0.5) for h in −425 … −300.
    const Pixel core = pixel(image, 32, 16, 16);
    EXPECT_GE(core.r, 178);
    EXPECT_LE(core.r, 211);
    EXPECT_EQ(core.g, core.r);
    // Air only: background.
    EXPECT_EQ(pixel(image, 32, 0, 0), (Pixel{0, 0, 0}));
}

TEST(VolumeRayCaster, CutsRemoveTissueOrHighlightThePreviewedCut)
{
    const auto phantom = test::spherePhantom(32, 10);
    RayScene scene = test::projectionPane(phantom, 16, 16, {1300, 850, 0, 1}, 2);
    scene.reference = {1300, 850, 0, 0};
    RayMask everything;
    everything.u = {0, 0, 0, 0.5f};
    everything.v = {0, 0, 0, 0.5f};
    everything.projectionAxis = {0, 0, 0, 1};
    everything.low = -1e6f;
    everything.high = 1e6f;
    everything.width = everything.height = 1;
    everything.pixels = {1};
    const Pixel uncut = pixel(VolumeRayCaster::render(scene, 16, 16, RayCancellation()), 16, 8, 8);
    EXPECT_GT(uncut.r, 100);

    RayScene cut = scene;
    cut.masks = {everything};
    EXPECT_EQ(pixel(VolumeRayCaster::render(cut, 16, 16, RayCancellation()), 16, 8, 8), (Pixel{0, 0, 0}));

    cut.previewCut = true;  // the same mask, shown as the cut being drawn
    const Pixel highlighted = pixel(VolumeRayCaster::render(cut, 16, 16, RayCancellation()), 16, 8, 8);
    EXPECT_GT(highlighted.r, 2 * highlighted.g);
    EXPECT_GT(highlighted.r, 4 * highlighted.b);

    RayScene radiograph = cut;  // the radiograph removes even the previewed cut
    radiograph.mode = 32;
    EXPECT_EQ(pixel(VolumeRayCaster::render(radiograph, 16, 16, RayCancellation()), 16, 8, 8), (Pixel{0, 0, 0}));
}

// Renders each look with the skipping of empty blocks on and off: the two
// images must be the same. So must they under a colour curve that replaces
// the materials and one over the look's native window, each transparent up
// to 300 HU and nearly opaque from 301, below the ball's 1000 but above the
// look's empty values.
void expectSkippingChangesNothing(const std::shared_ptr<const Volume>& volume, std::vector<std::int64_t> modes)
{
    const std::vector<HUColorCurve::Stop> stops{
        {-1024, {0, 0, 0, 0}}, {300, {1, 1, 1, 0}}, {301, {1, 0.6f, 0.3f, 0.9f}}, {3071, {1, 1, 1, 1}}};
    const std::optional<HUColorCurve> replacing = HUColorCurve::baseCurve(stops);
    const std::optional<HUColorCurve> native = HUColorCurve::make(replacing->layers(), WidthLevel{1300, 850});
    ASSERT_TRUE(replacing && native);
    for (const auto& curve : {std::optional<HUColorCurve>(), replacing, native})
        for (std::int64_t mode : modes) {
            RayScene scene = test::projectionPane(volume, 32, 32, {1300, 850, 0, 1}, mode);
            scene.reference = {1300, 850, 0, 0};
            scene.hardware = {0.7f, 0.8f, 0.9f};
            scene.colorCurve = curve;
            RayScene unskipped = scene;
            unskipped.skipEmptySpace = false;
            EXPECT_EQ(VolumeRayCaster::render(scene, 32, 32, RayCancellation()),
                      VolumeRayCaster::render(unskipped, 32, 32, RayCancellation()))
                << "mode " << mode << (curve ? curve->nativeWindow() ? ", native curve" : ", curve" : "");
        }
}

// A quick preview's wider steps: opacity follows the step, so the picture
// keeps its brightness while its samples change.
TEST(VolumeRayCaster, WiderStepsKeepTheLooksBrightness)
{
    const auto phantom = test::spherePhantom();
    RayScene scene = test::projectionPane(phantom, 128, 128, {1300, 850, 0, 1}, 2);
    scene.reference = {1300, 850, 0, 0};
    const auto full = VolumeRayCaster::render(scene, 128, 128, RayCancellation());
    scene.stepScale = 4;
    const auto sparse = VolumeRayCaster::render(scene, 128, 128, RayCancellation());
    EXPECT_NE(sparse, full);
    const double before = meanBrightness(full, 128, 128, 0, 128);
    EXPECT_NEAR(meanBrightness(sparse, 128, 128, 0, 128), before, 0.03 * before);
    scene.stepScale = 0.25f;  // never finer than the look's own step
    EXPECT_EQ(VolumeRayCaster::render(scene, 128, 128, RayCancellation()), full);
}

// A drag's quick preview: wider steps, each sample lit by its own blend's
// gradient and, under a colour curve that replaces the materials, the
// curve's densities from a table. On a ball whose edge blurs over two
// voxels, as a CT's does, the picture keeps its brightness, with and
// without the curve: within 5 %, as the blend's normals are smoothed less
// than the stencil's.
TEST(VolumeRayCaster, QuickPreviewsKeepTheLooksBrightness)
{
    const auto volume =
        test::radialPhantom(64, [](float r) { return 1000 - 2000 * std::clamp((r - 15) / 2, 0.0f, 1.0f); });
    const std::optional<HUColorCurve> curve = HUColorCurve::baseCurve(
        {{-1024, {0, 0, 0, 0}}, {300, {1, 1, 1, 0}}, {301, {1, 0.6f, 0.3f, 0.4f}}, {3071, {1, 1, 1, 0.6f}}});
    ASSERT_TRUE(curve);
    for (const auto& colorCurve : {std::optional<HUColorCurve>(), curve}) {
        RayScene scene = test::projectionPane(volume, 128, 128, {1300, 850, 0, 1}, 2);
        scene.reference = {1300, 850, 0, 0};
        scene.colorCurve = colorCurve;
        const auto full = VolumeRayCaster::render(scene, 128, 128, RayCancellation());
        scene.stepScale = 4;
        scene.quickPreview = true;
        const auto quick = VolumeRayCaster::render(scene, 128, 128, RayCancellation());
        EXPECT_NE(quick, full);
        const double before = meanBrightness(full, 128, 128, 0, 128);
        EXPECT_NEAR(meanBrightness(quick, 128, 128, 0, 128), before, 0.05 * before) << colorCurve.has_value();
    }
}

TEST(VolumeRayCaster, SkippingEmptyBlocksLeavesTheImageUnchanged)
{
    expectSkippingChangesNothing(test::spherePhantom(48, 14), {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 28, 29, 30, 33});
    // A ball of 301 HU, just above what the curves keep transparent.
    expectSkippingChangesNothing(test::spherePhantom(48, 14, 301), {2, 7});
    // A small ball in a large grid: rays cross whole empty 16-cell blocks.
    expectSkippingChangesNothing(test::spherePhantom(112, 8), {2, 7});
    // A ball in a shell with air between, both of a value that glows in the
    // prosthesis look: the gaps, a few samples long, let the glow rise anew.
    expectSkippingChangesNothing(
        test::radialPhantom(40, [](float r) { return r < 6 || (r >= 8 && r < 10) ? 500.0f : -1000.0f; }), {8, 2});

    // Fused with uptake where the ball is: every pixel blends its own, in
    // rows of a width that neighbouring rays taken together do not divide.
    RayScene fused = test::projectionPane(test::spherePhantom(48, 14), 30, 32, {1300, 850, 500, 1000}, 2);
    fused.reference = {1300, 850, 0, 0};
    fused.emission = fused.anatomy;
    fused.fusion = 1;
    for (int k = 0; k < 256; ++k) fused.palette[std::size_t(k)] = {255, std::uint8_t(k), 0};
    RayScene unskipped = fused;
    unskipped.skipEmptySpace = false;
    EXPECT_EQ(VolumeRayCaster::render(fused, 30, 32, RayCancellation()),
              VolumeRayCaster::render(unskipped, 30, 32, RayCancellation()));

    // An uneven stack: its samples are remapped before their block is known.
    Volume::Parameters p;
    p.modality = QStringLiteral("CT");
    p.size = {40, 40, 40};
    p.spacing = {1, 1, 1};
    p.voxels = test::spherePhantom(40, 12)->voxels();
    for (int z = 0; z < 40; ++z) p.depths.push_back(float(z) + 0.3f * float(z % 2));
    expectSkippingChangesNothing(Volume::make(std::move(p)), {2, 7});
}

// A previewed cut highlights what it would remove down to −990 HU, far below
// the bone look's empty values: skipping stays on around it, and must still
// leave every pixel as sampling everything gives it, whether the cut was
// drawn in this view or another, in parallel or in perspective.
TEST(VolumeRayCaster, SkippingAroundAPreviewedCutLeavesTheImageUnchanged)
{
    // Air around a soft-tissue ball (radius 20) around a bone ball (radius 10).
    constexpr std::int64_t n = 48;
    Volume::Parameters p;
    p.modality = QStringLiteral("CT");
    p.size = {n, n, n};
    p.spacing = {1, 1, 1};
    for (std::int64_t z = 0; z < n; ++z)
        for (std::int64_t y = 0; y < n; ++y)
            for (std::int64_t x = 0; x < n; ++x) {
                const float r = std::hypot(float(x) - 23.5f, float(y) - 23.5f, float(z) - 23.5f);
                p.voxels.push_back(r < 10 ? 1000.0f : r < 20 ? 40.0f : -1000.0f);
            }
    const auto volume = Volume::make(std::move(p));
    const Float3 c = volume->worldCenter();

    // An 8 × 8 lasso picture over x and z, 4 mm a pixel, of which an L of
    // pixels cuts (rays inside its box need not cross it); depth along y, from 8 mm before the centre to 4 behind.
    // `grow` makes it a perspective picture, pixels widening with depth.
    const auto lasso = [&](float grow) {
        RayMask mask;
        mask.projectionAxis = {0, grow, 0, 1 - grow * c.y};
        mask.u = {0.25f, 4 * grow, 0, -0.25f * c.x + 4 * mask.projectionAxis.w};
        mask.v = {0, 4 * grow, -0.25f, 0.25f * c.z + 4 * mask.projectionAxis.w};
        mask.depthAxis = {0, 1, 0, -c.y};
        mask.low = -8;
        mask.high = 4;
        mask.width = mask.height = 8;
        mask.pixels.assign(64, 0);
        for (int k = 2; k <= 5; ++k) {
            mask.pixels[std::size_t(k * 8 + 2)] = 1;  // an L: down column 2, along row 5
            mask.pixels[std::size_t(5 * 8 + k)] = 1;
        }
        return mask;
    };
    const auto unit = [](Float3 v) { return v / length(v); };
    const Float3 oblique = unit({0.5f, 1, 0.3f});

    struct Case {
        const char* name;
        float grow;        // the lasso's perspective
        Float3 direction;  // the view's
        float eyeDistance;
    };
    for (const Case& k : {Case{"parallel", 0, {0, 1, 0}, 0}, Case{"perspective view", 0, {0, 1, 0}, 90},
                          Case{"perspective lasso", 0.01f, {0, 1, 0}, 0}, Case{"other view", 0.01f, oblique, 0}})
        for (std::int64_t mode : {2, 7}) {
            RayScene scene = test::projectionPane(volume, 32, 32, {1300, 850, 0, 1}, mode);
            scene.reference = {1300, 850, 0, 0};
            scene.direction = k.direction;
            scene.right = unit(cross(k.direction, Float3{0, 0, 1})) * length(scene.right);
            scene.down = unit(cross(k.direction, scene.right)) * length(scene.down);
            scene.eyeDistance = k.eyeDistance;
            const auto uncut = VolumeRayCaster::render(scene, 32, 32, RayCancellation());
            scene.masks = {lasso(k.grow)};
            scene.previewCut = true;
            const auto previewed = VolumeRayCaster::render(scene, 32, 32, RayCancellation());
            EXPECT_NE(previewed, uncut) << k.name << ", mode " << mode;
            scene.skipEmptySpace = false;
            EXPECT_EQ(previewed, VolumeRayCaster::render(scene, 32, 32, RayCancellation())) << k.name << ", mode " << mode;
        }
}

TEST(VolumeRayCaster, CropPerspectiveAndFlyThrough)
{
    const auto phantom = test::spherePhantom();
    RayScene scene = test::projectionPane(phantom, 64, 64, {2000, 300, 0, 1});
    // A crop box ending left of the sphere's centre (x = 31.5 mm): the centre
    // ray sees nothing, a ray through x = 23.3 mm the sphere.
    scene.clipping = RayClip{{-100, -100, -100}, {28, 100, 100}};
    const auto cropped = VolumeRayCaster::render(scene, 64, 64, RayCancellation());
    EXPECT_EQ(pixel(cropped, 64, 32, 32), (Pixel{0, 0, 0}));
    EXPECT_EQ(pixel(cropped, 64, 26, 32), (Pixel{217, 217, 217}));

    // Perspective from 150 mm in front of the centre: the centre ray still
    // passes through the sphere, which looks larger than in parallel.
    scene.clipping.reset();
    const auto parallel = VolumeRayCaster::render(scene, 64, 64, RayCancellation());
    scene.eyeDistance = 150;
    const auto perspective = VolumeRayCaster::render(scene, 64, 64, RayCancellation());
    EXPECT_EQ(pixel(perspective, 64, 32, 32), (Pixel{217, 217, 217}));
    int parallelCount = 0, perspectiveCount = 0;
    for (int x = 0; x < 64; ++x) {
        parallelCount += pixel(parallel, 64, x, 32).r > 200;
        perspectiveCount += pixel(perspective, 64, x, 32).r > 200;
    }
    EXPECT_GT(perspectiveCount, parallelCount);

    // Fly-through: from inside an air cavity in soft tissue the airway look
    // shows the cavity's wall glowing all around.
    Volume::Parameters p;
    p.modality = QStringLiteral("CT");
    p.size = {48, 48, 48};
    p.spacing = {1, 1, 1};
    p.voxels = test::spherePhantom(48, 10, 0)->voxels();
    for (float& v : p.voxels) v = v == 0 ? -1000.0f : 40.0f;  // the sphere becomes air, the rest tissue
    const auto tissue = Volume::make(std::move(p));
    RayScene airway = test::projectionPane(tissue, 16, 16, {1150, -425, 0, 1}, 21);
    airway.reference = {1150, -425, 0, 0};
    airway.lumen = {tissue->worldCenter().x, tissue->worldCenter().y, tissue->worldCenter().z, 1.35f};
    const auto inside = VolumeRayCaster::render(airway, 16, 16, RayCancellation());
    for (auto [x, y] : {std::pair{8, 8}, {1, 1}, {14, 3}}) EXPECT_GT(pixel(inside, 16, x, y).r, 30) << x << ", " << y;
}

// The rings and bands in a picture's error against one sampled ten times
// as finely: the error averaged over each ring of pixels one pixel wide
// around the picture's centre (where noise cancels and rings do not), as
// the root mean square of those ring means about their mean, in grey levels.
double ringError(const std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& reference, int side)
{
    std::vector<double> sum(std::size_t(side), 0);
    std::vector<int> count(std::size_t(side), 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const Pixel a = pixel(image, side, x, y), b = pixel(reference, side, x, y);
            if (b.r + b.g + b.b <= 30) continue;
            const auto ring = std::size_t(std::hypot(x + 0.5 - side / 2.0, y + 0.5 - side / 2.0));
            sum[ring] += ((a.r + a.g + a.b) - (b.r + b.g + b.b)) / 3.0;
            ++count[ring];
        }
    std::vector<double> means;
    for (std::size_t k = 0; k < sum.size(); ++k)
        if (count[k] >= 24) means.push_back(sum[k] / count[k]);
    double mean = 0, spread = 0;
    for (const double m : means) mean += m / double(means.size());
    for (const double m : means) spread += (m - mean) * (m - mean) / double(means.size());
    return std::sqrt(spread);
}

// A flat wall seen in perspective: rays that enter the volume on one plane
// and step through it in step met the wall at a depth that moves smoothly
// across the picture, which drew rings (34 grey levels in the minimum
// intensity look). Each pixel now takes its first sample at its own fixed
// point of the first step: what is left is fine noise, and the picture is
// the same at every rendering.
TEST(VolumeRayCaster, PerspectiveLooksShowNoSamplingRings)
{
    // Air in front of a flat wall of soft tissue facing the viewer, its
    // surface across one voxel: seen in perspective, each ray meets it at
    // another depth.
    Volume::Parameters wall;
    wall.modality = QStringLiteral("CT");
    wall.size = {64, 64, 64};
    wall.spacing = {1, 1, 1};
    for (std::int64_t z = 0; z < 64; ++z)
        for (std::int64_t y = 0; y < 64; ++y)
            for (std::int64_t x = 0; x < 64; ++x) wall.voxels.push_back(y < 24 ? -1000.0f : 40.0f);
    const auto body = Volume::make(std::move(wall));
    struct Case {
        std::int64_t mode;
        Float4 window;
        float eye;
        double rings;
    };
    for (const Case c : {Case{26, {450, -245, 0, 1}, 90, 1.5}, Case{34, {1000, -100, 0, 1}, 120, 8}}) {
        RayScene scene = test::projectionPane(body, 128, 128, c.window, c.mode);
        scene.reference = {c.window.x, c.window.y, 0, 0};
        scene.eyeDistance = c.eye;
        const auto image = VolumeRayCaster::render(scene, 128, 128, RayCancellation());
        EXPECT_EQ(VolumeRayCaster::render(scene, 128, 128, RayCancellation(), 1), image) << "mode " << c.mode;
        RayScene fine = scene;
        fine.highPrecision = true;
        fine.step = 0.05f;
        const auto reference = VolumeRayCaster::render(fine, 128, 128, RayCancellation());
        EXPECT_LT(ringError(image, reference, 128), c.rings) << "mode " << c.mode;
    }
}

TEST(VolumeRayCaster, OnePixelLooksThroughTheCentre)
{
    const RayScene scene = test::projectionPane(test::spherePhantom(), 1, 1, {2000, 300, 0, 1});
    EXPECT_EQ(pixel(VolumeRayCaster::render(scene, 1, 1, RayCancellation()), 1, 0, 0), (Pixel{217, 217, 217}));
}

TEST(VolumeRayCaster, EveryLookRendersTheSphere)
{
    const auto phantom = test::spherePhantom(24, 7, 600);
    for (std::int64_t mode = 2; mode <= 34; ++mode) {
        RayScene scene = test::projectionPane(phantom, 12, 12, {1300, 350, 0, 1}, mode);
        scene.reference = {1300, 350, 0, 0};
        scene.example = true;
        const auto image = VolumeRayCaster::render(scene, 12, 12, RayCancellation());
        EXPECT_EQ(pixel(image, 12, 0, 0), (Pixel{0, 0, 0})) << "mode " << mode;
    }
}

}  // namespace
}  // namespace cardenor
