/*
 * Checks that a CT kept in compact texels draws exactly as it does from float texels, that volumes
 * whose values do not fit fall back to floats, and that the CPU slice drawing follows the GPU
 * slice pass. The helpers build small phantoms that the tests turn into textures through the
 * shared engine. Each picture comparison holds the scene parameters and depth table fixed and
 * changes only the texture or the renderer, so a difference points at that one change.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <limits>

#include "GpuTesting.h"
#include "render/CPUSliceDraw.h"
#include "scene/Palette.h"
#include "vrt/Tissue.h"

namespace cardenor {
namespace {

using test::parametersOf;

// A CT of whole HU values with an uneven stack, a bone shell and a few
// extreme voxels (−32767 and 32767, which 16-bit texels just carry).
std::shared_ptr<const Volume> wholeValueCT()
{
    const auto shell = test::boneShell(32, true);
    Volume::Parameters p;
    p.modality = QStringLiteral("CT");
    p.size = shell->size();
    p.spacing = {1, 1, 1.5};
    p.voxels = shell->voxels();
    p.voxels[100] = -32767;
    p.voxels[5000] = 32767;
    p.voxels[20000] = 1234;
    // Slices 0 to 10 lie at their index and later ones 2 further on, so the step from slice 10 to
    // 11 is 3 (10 to 13) where the others are 1.
    for (int k = 0; k < 32; ++k) p.depths.push_back(float(k) + (k > 10 ? 2.0f : 0.0f));
    return Volume::make(std::move(p));
}

std::shared_ptr<const Volume> withVoxel(const std::shared_ptr<const Volume>& volume, float value)
{
    VoxelArray voxels = volume->voxels();
    // One voxel differs from the source volume, so whatever the engine then decides differently is
    // due to this value alone.
    voxels[777] = value;
    return volume->withVoxels(std::move(voxels));
}

std::shared_ptr<const Volume> petSphere()
{
    const auto sphere = test::spherePhantom(24, 8, 7.25f);
    VoxelArray voxels = sphere->voxels();
    // Adds 0.5 to 1.25 in steps of 0.125, repeating every seven voxels, so the values are
    // fractional and neighbours differ even where the sphere is uniform.
    for (std::size_t i = 0; i < voxels.size(); ++i) voxels[i] += 0.5f + float(i % 7) * 0.125f;
    Volume::Parameters p;
    p.modality = QStringLiteral("PT");
    p.size = sphere->size();
    p.spacing = {1.4f, 1.4f, 1.4f};
    p.voxels = std::move(voxels);
    return Volume::make(std::move(p));
}

// Alpha is not compared. The loops take their bounds from `a` and read `b` at the same places, so
// the sizes must match beforehand; an empty `a` gives 0.
int largestChannelDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

TEST(GpuCompactTexture, WholeValueCTDrawsTheSamePixelsAsItsFloatTexture)
{
    GpuEngine& engine = GpuEngine::shared();
    const auto ct = wholeValueCT();
    const GpuTexturePtr compact = engine.anatomyTexture(ct, nullptr);
    const GpuTexturePtr floats = engine.texture(ct);
    ASSERT_TRUE(compact && floats);
    // A `valueUnit` of 0 marks float texels. Checking both textures first keeps the comparisons
    // below from passing on two textures of the same kind.
    EXPECT_EQ(compact->valueUnit, GpuEngine::compactUnit);
    EXPECT_EQ(floats->valueUnit, 0);

    // Slice (with a slab), projection and a shaded look, through the depth
    // table; the window is narrow so that one HU shows.
    struct Case {
        std::int64_t mode;
        float slab;
    };
    for (const Case c : {Case{0, 0}, Case{0, 6}, Case{1, 0}, Case{int(renderCode(Tissue::bone)), 0}}) {
        // With width 3 around 1234, one HU is a third of the grey range: 1233, 1234 and 1235 fall
        // at about 0.17, 0.5 and 0.83.
        const RayScene scene = test::projectionPane(ct, 72, 72, {3, 1234, 0, 1}, c.mode);
        GPUParameters params = parametersOf(scene, ct, nullptr);
        params.slab.x = c.slab;
        const GpuBufferPtr depths = engine.depthTable(ct);
        const QImage fromFloats = engine.render(params, {.anatomy = floats, .depths = depths}, 72, 72);
        const QImage fromCompact = engine.render(params, {.anatomy = compact, .depths = depths}, 72, 72);
        // The pictures must be identical, with no tolerance, because both come from the same pass
        // and whole values lose nothing in compact texels.
        EXPECT_EQ(fromFloats, fromCompact) << "mode " << c.mode << ", slab " << c.slab;
    }
    // The windows that show the extremes tell them apart from their neighbours.
    const RayScene scene = test::projectionPane(ct, 72, 72, {2, 32766.5f, 0, 1}, 1);
    // Width 2 around 32766.5 puts 32767 at 0.75 and 32766 at 0.25, so a top value off by one would
    // show.
    const QImage top = engine.render(parametersOf(scene, ct, nullptr), {.anatomy = compact, .depths = engine.depthTable(ct)}, 72, 72);
    const QImage topFloat = engine.render(parametersOf(scene, ct, nullptr), {.anatomy = floats, .depths = engine.depthTable(ct)}, 72, 72);
    EXPECT_EQ(top, topFloat);
}

TEST(GpuCompactTexture, ValuesSixteenBitTexelsCannotCarryKeepFloatTexels)
{
    GpuEngine& engine = GpuEngine::shared();
    const auto ct = wholeValueCT();
    // Fractions, values out of range and non-finite values each force floats. −32768 does too,
    // although a signed 16-bit integer could hold it: the compact range ends at −32767.
    for (const float value : {0.5f, -1024.25f, 32768.0f, -32768.0f, 1e6f, std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity()}) {
        const GpuTexturePtr texture = engine.anatomyTexture(withVoxel(ct, value), nullptr);
        ASSERT_TRUE(texture) << value;
        EXPECT_EQ(texture->valueUnit, 0) << value;
    }
    // Emission volumes are float whatever their values.
    EXPECT_EQ(engine.texture(ct)->valueUnit, 0);
}

// The CPU slice stand-in of a live pane draws what the GPU slice pass draws.
TEST(GpuCompactTexture, CPUSliceStandInMatchesTheGPUSlicePass)
{
    GpuEngine& engine = GpuEngine::shared();
    const auto ct = wholeValueCT();
    const auto pet = petSphere();
    struct Case {
        const char* what;
        float slab, slabMode, inverse, fusion, table, adc;
    };
    const Case cases[] = {
        {"CT alone", 0, 0, 0, 0, 0, 0},
        {"fused PET, hot iron", 0, 0, 0, 0.6f, float(tableIndex(Palette::iron)), 0},
        {"maximum slab, inverse background", 7, 0, 1, 1, float(tableIndex(Palette::inverse)), 0},
        {"average slab, ADC colours", 5, 2, 0, 0.3f, float(tableIndex(Palette::rainbow)), 1},
    };
    for (const Case& c : cases) {
        const RayScene scene = test::projectionPane(ct, 80, 64, {1500, 200, 1.5f, 9}, 0);
        // The PET is passed only when fusion is above 0, and the same condition is repeated for
        // the emission texture and the CPU call; all three must agree or the two renderers draw
        // different inputs.
        GPUParameters params = parametersOf(scene, ct, c.fusion > 0 ? pet : nullptr, c.table);
        params.slab.x = c.slab;
        params.slab.w = c.slabMode;
        params.slab.z = c.inverse;
        params.blend.x = c.fusion;
        params.rendering.x = c.adc;
        const GpuEngine::PaneResources resources{.anatomy = engine.anatomyTexture(ct, nullptr),
                                                 .emission = engine.texture(c.fusion > 0 ? pet : nullptr),
                                                 .depths = engine.depthTable(ct)};
        const QImage gpu = engine.render(params, resources, 80, 64);
        // Takes the same `params` as the GPU pass, so the slab, inverse, fusion and ADC settings
        // made above reach both.
        const QImage cpu = drawSliceOnCPU(params, ct, c.fusion > 0 ? pet : nullptr, ct, {80, 64});
        ASSERT_EQ(cpu.size(), gpu.size()) << c.what;
        // One level of 255 is allowed for rounding between the two renderers.
        EXPECT_LE(largestChannelDifference(cpu, gpu), 1) << c.what;
    }
}

}  // namespace
}  // namespace cardenor
