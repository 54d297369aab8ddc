#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "render/RayGridMaxima.h"
#include "render/RayMath.h"
#include "render/RayScene.h"

namespace cardenor {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// A grid whose value at cell (x, y, z) is x + 10 y + 100 z.
RayGrid rampGrid(Int3 size)
{
    VoxelArray values;
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) values.push_back(float(x + 10 * y + 100 * z));
    return RayGrid::make(size, std::move(values));
}

TEST(RayMath, TrilinearSamplingRepeatsTheEdgesAndBlendsBetweenCentres)
{
    const RayGrid grid = rampGrid({4, 3, 2});
    EXPECT_FLOAT_EQ(RayMath::sample(grid, {0.125f, 0.5f, 0.25f}), 0 + 10 + 0);  // a cell centre
    EXPECT_FLOAT_EQ(RayMath::sample(grid, {0.25f, 0.5f, 0.25f}), 0.5f + 10);    // between two centres
    EXPECT_FLOAT_EQ(RayMath::sample(grid, {0.5f, 0.5f, 0.5f}), 1.5f + 10 + 50);
    // Outside 0 … 1 the edge cells repeat; NaN reads the first cell.
    EXPECT_FLOAT_EQ(RayMath::sample(grid, {-3, -3, -3}), 0);
    EXPECT_FLOAT_EQ(RayMath::sample(grid, {5, 5, 5}), 3 + 20 + 100);
    EXPECT_FLOAT_EQ(RayMath::sample(grid, {nan, 0.5f, 0.25f}), 10);
    // A single cell along an axis is that cell everywhere.
    EXPECT_FLOAT_EQ(RayMath::sample(rampGrid({1, 1, 1}), {0.9f, 0.1f, 0.7f}), 0);
}

TEST(RayMath, DepthRemapFollowsTheSliceTable)
{
    const std::vector<float> depths = {0, 0.5f, 2.5f, 3};
    // c = 1.5 lies between slices 1 and 2 at position 1.5; c = 0.5 is slice 1.
    EXPECT_FLOAT_EQ(RayMath::remapDepth({0.2f, 0.3f, 0.5f}, depths.data(), 4).z, 0.5f);
    EXPECT_FLOAT_EQ(RayMath::remapDepth({0.2f, 0.3f, 0.25f}, depths.data(), 4).z, 0.375f);
    // Outside the first and last slice, and without a table, nothing moves.
    EXPECT_FLOAT_EQ(RayMath::remapDepth({0, 0, 0.1f}, depths.data(), 4).z, 0.1f);
    EXPECT_FLOAT_EQ(RayMath::remapDepth({0, 0, 0.9f}, depths.data(), 4).z, 0.9f);
    EXPECT_FLOAT_EQ(RayMath::remapDepth({0, 0, 0.3f}, depths.data(), 1).z, 0.3f);
    EXPECT_FLOAT_EQ(RayMath::remapDepth({0, 0, 0.3f}, depths.data(), 0).z, 0.3f);
}

TEST(RayMath, SlabIntersection)
{
    RayRange range{-inf, inf};
    RayMath::intersect({-1, 0.5f, 0.5f}, {1, 0, 0}, {0, 0, 0}, {1, 1, 1}, range);
    EXPECT_FLOAT_EQ(range.near, 1);
    EXPECT_FLOAT_EQ(range.far, 2);

    // Parallel to a face: outside it empties the range at once; inside the
    // axis imposes nothing.
    range = {-inf, inf};
    RayMath::intersect({0.5f, 2, 0.5f}, {0, 0, 1}, {0, 0, 0}, {1, 1, 1}, range);
    EXPECT_TRUE(range.isEmpty());
    EXPECT_EQ(range.far, -inf);
    range = {0, inf};
    RayMath::intersect({0.5f, 0.5f, 0.5f}, {0, 0, 1}, {0, 0, 0}, {1, 1, 1}, range);
    EXPECT_FLOAT_EQ(range.near, 0);
    EXPECT_FLOAT_EQ(range.far, 0.5f);

    range = {-inf, inf};
    RayMath::intersect({-1, 3, 0.5f}, {1, 0.1f, 0}, {0, 0, 0}, {1, 1, 1}, range);
    EXPECT_TRUE(range.isEmpty());  // passes above the box
}

// The maximum as written out: every sample taken, remapped and trilinear.
float referenceMaximum(const RayVolume& volume, Float3 origin, Float3 direction, float near, float far, float step)
{
    const Float3 o = volume.transform.point(origin);
    const Float3 d = volume.transform.direction(direction);
    RayRange range{near, far};
    RayMath::intersect(o, d, {0, 0, 0}, {1, 1, 1}, range);
    if (range.isEmpty()) return -inf;
    const std::int64_t n = RayMath::sampleCount(range.far - range.near, std::max(step, 0.01f), 8192);
    const float dt = (range.far - range.near) / float(n);
    float best = -inf;
    for (std::int64_t i = 0; i < n; ++i) {
        const float t = range.near + (float(i) + 0.5f) * dt;
        best = std::max(best, RayMath::sample(volume.grid, RayMath::remapDepth(o + d * t, volume)));
    }
    return best;
}

TEST(RayMath, MaximumEqualsEverySampleTakenBitForBit)
{
    // Noise with a few bright spots, so that block skipping has work to do.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-20, 20);
    const Int3 size{37, 29, 23};
    VoxelArray values(std::size_t(size.x * size.y * size.z));
    for (float& v : values) v = noise(random);
    for (int k = 0; k < 12; ++k) values[random() % values.size()] = 900 + float(k);
    values[5] = nan;
    RayVolume volume{RayGrid::make(size, values),
                     {{0.03f, 0.004f, 0}, {-0.004f, 0.035f, 0}, {0, 0, 0.04f}, {0.1f, 0.05f, 0}},
                     {},
                     {1, 1, 1}};
    RayVolume uneven = volume;
    for (int z = 0; z < size.z; ++z) uneven.depths.push_back(float(z) + 0.4f * float(z % 3 == 1));
    uneven.depths.front() = 0;

    const RayGridMaxima maxima(volume.grid);
    std::uniform_real_distribution<float> unit(-1, 1);
    for (int ray = 0; ray < 400; ++ray) {
        const Float3 origin{unit(random) * 40, unit(random) * 40, unit(random) * 40};
        const Float3 direction = RayMath::normalise({unit(random), unit(random), unit(random)});
        const float step = ray % 2 ? 0.37f : 0.9f;
        for (const RayVolume* v : {&volume, &uneven}) {
            const float expected = referenceMaximum(*v, origin, direction, -inf, inf, step);
            const RayMath::VolumeSampler sampler(*v);
            EXPECT_EQ(RayMath::maximum(sampler, origin, direction, -inf, inf, step), expected) << ray;
            EXPECT_EQ(RayMath::maximum(sampler, origin, direction, -inf, inf, step, &maxima), expected) << ray;
            // A hint of where the maximum lies, right or wrong, changes nothing;
            // the one given back leads to the same maximum.
            for (float hint : {unit(random) * 80, nan, inf}) {
                EXPECT_EQ(RayMath::maximum(sampler, origin, direction, -inf, inf, step, &maxima, &hint), expected)
                    << ray;
                if (std::isfinite(expected) && v == &volume) {
                    EXPECT_EQ(RayMath::maximum(sampler, origin, direction, -inf, inf, step, &maxima, &hint), expected)
                        << ray;
                }
            }
        }
    }
    EXPECT_EQ(RayMath::maximum(volume, {100, 100, 100}, {1, 0, 0}, -inf, inf, 0.5f), -inf);  // a miss
}

// Noise with a NaN cell: a grid whose samples differ in their last bits
// when blended in another order.
RayGrid noiseGrid(Int3 size, std::mt19937& random)
{
    std::uniform_real_distribution<float> noise(-1000, 1000);
    VoxelArray values(std::size_t(size.x * size.y * size.z));
    for (float& v : values) v = noise(random);
    values[values.size() / 2] = nan;
    return RayGrid::make(size, std::move(values));
}

// The stencil's eight corners and the ray's eight samples are taken without
// the sampler's per-sample work where they can be: each must still be the
// sampler's value bit for bit, inside the grid, at its faces and beyond.
TEST(RayMath, StencilAndEightSamplesEqualTheSamplerBitForBit)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-0.15f, 1.15f);
    for (const Int3 size : {Int3{23, 17, 13}, Int3{5, 4, 3}, Int3{1, 6, 2}}) {
        const RayGrid grid = noiseGrid(size, random);
        const RayMath::GridSampler sampler(grid);
        const Float3 e = sampler.extent();
        for (int k = 0; k < 3000; ++k) {
            const Float3 c{unit(random), unit(random), unit(random)};
            // The gradient's ±0.75 cell, and wider stencils now and then.
            const float wide = k % 5 == 0 ? 1 + 2 * unit(random) : 1;
            const Float3 d{0.75f * wide / e.x, 0.75f / e.y, 0.75f * wide / e.z};
            float corners[8];
            RayMath::stencilSamples(sampler, k % 97 == 0 ? Float3{nan, c.y, c.z} : c, d, corners);
            for (int j = 0; j < 8; ++j) {
                const Float3 p{j & 1 ? c.x + d.x : c.x - d.x, j & 2 ? c.y + d.y : c.y - d.y,
                               j & 4 ? c.z + d.z : c.z - d.z};
                const float expected = sampler(k % 97 == 0 ? Float3{nan, p.y, p.z} : p);
                EXPECT_TRUE(corners[j] == expected || (std::isnan(corners[j]) && std::isnan(expected)))
                    << k << " corner " << j << ": " << corners[j] << " against " << expected;
            }

            const Float3 o{unit(random), unit(random), unit(random)};
            const Float3 dir = RayMath::normalise({unit(random), unit(random), unit(random)});
            const float near = unit(random), dt = 0.02f + 0.05f * std::fabs(unit(random));
            const std::int64_t n = 1 + k % 29, i = k % 31;
            const float bound = k % 7 == 0 ? nan : k % 7 == 1 ? inf : 1000 * unit(random) - 500;
            float values[8];
            const unsigned above = RayMath::eightSamples(sampler, o, dir, near, dt, n, i, bound, values);
            for (int j = 0; j < 8; ++j) {
                const float expected = sampler(o + dir * (near + (float(i + j) + 0.5f) * dt));
                if (i + j < n) {
                    EXPECT_TRUE(values[j] == expected || (std::isnan(values[j]) && std::isnan(expected)))
                        << k << " sample " << i + j << ": " << values[j] << " against " << expected;
                }
                EXPECT_EQ(bool(above >> j & 1), i + j < n && !(expected <= bound)) << k << " sample " << i + j;
            }
        }
    }
}

TEST(RayEmptySpace, ReachesTheNearestBlockAboveTheBoundAndRaysStayInItsCube)
{
    // Soft tissue with a few bright cells; the looks' blocks of 4, the last ones partial.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-20, 20);
    const Int3 size{90, 75, 61};
    VoxelArray values(std::size_t(size.x * size.y * size.z));
    for (float& v : values) v = noise(random);
    for (int k = 0; k < 5; ++k) values[random() % values.size()] = 700;
    const RayGrid grid = RayGrid::make(size, values);
    const auto maxima = std::make_shared<const RayGridMaxima>(grid, RayEmptySpace::blockShift);
    const RayEmptySpace space(*maxima, 200);

    const Int3 blocks = maxima->blocks();
    const std::int64_t side = std::int64_t(1) << RayEmptySpace::blockShift;
    const auto at = [&](std::int64_t x, std::int64_t y, std::int64_t z) { return Int3{x * side, y * side, z * side}; };
    for (std::int64_t z = 0; z < blocks.z; ++z)
        for (std::int64_t y = 0; y < blocks.y; ++y)
            for (std::int64_t x = 0; x < blocks.x; ++x) {
                std::int64_t nearest = RayEmptySpace::reach;
                for (std::int64_t k = 0; k < blocks.z; ++k)
                    for (std::int64_t j = 0; j < blocks.y; ++j)
                        for (std::int64_t i = 0; i < blocks.x; ++i)
                            if ((*maxima)(i * side, j * side, k * side) > 200)
                                nearest = std::min(nearest, std::max({std::abs(i - x), std::abs(j - y), std::abs(k - z)}));
                const Int3 c = at(x, y, z);
                ASSERT_EQ(space(c.x, c.y, c.z), nearest) << x << " " << y << " " << z;
            }

    // The samples passed over from an empty block stay in the cube of empty blocks.
    const RayMath::GridSampler sampler(grid);
    std::uniform_real_distribution<float> unit(-1, 1);
    for (int ray = 0; ray < 2000; ++ray) {
        const Float3 f{(unit(random) + 1) * 45, (unit(random) + 1) * 37, (unit(random) + 1) * 30};
        const Float3 step = RayMath::normalise({unit(random), unit(random), unit(random)}) * 0.6f;
        const RayMath::GridSampler::Cell cell = sampler.cell(f);
        const int reach = space(cell.x, cell.y, cell.z);
        if (reach == 0) continue;
        // A ray leaving through open sides may pass a billion samples; the
        // caster stops at the volume's end, and so does the check (the grid's
        // diagonal is under 400 steps of 0.6).
        const std::int64_t passed = std::min<std::int64_t>(
            RayMath::samplesInBlocks(sampler, f, cell, step, RayEmptySpace::blockShift, reach), 400);
        for (std::int64_t k = 1; k <= passed; ++k) {
            const RayMath::GridSampler::Cell next = sampler.cell(f + step * float(k));
            EXPECT_GT(space(next.x, next.y, next.z), 0) << ray << " sample " << k;
            EXPECT_LE((*maxima)(next.x, next.y, next.z), 200) << ray << " sample " << k;
        }
    }
}

TEST(RayMath, GradientsMeasureValueChangePerMillimetre)
{
    // 2 mm cells along x: the value x + 10 y + 100 z per cell is 0.5 per mm along x.
    RayVolume volume{
        rampGrid({8, 8, 8}), {{1 / 16.0f, 0, 0}, {0, 1 / 8.0f, 0}, {0, 0, 1 / 8.0f}, {0, 0, 0}}, {}, {2, 1, 1}};
    const RayMath::VolumeSampler sampler(volume);
    const Float3 central = RayMath::gradient(sampler, {0.5f, 0.5f, 0.5f}, 1.5f);
    EXPECT_NEAR(central.x, 0.5f, 1e-3f);
    EXPECT_NEAR(central.y, 10, 1e-3f);
    EXPECT_NEAR(central.z, 100, 1e-3f);
    const Float3 stencil = RayMath::stencilGradient(sampler, {0.5f, 0.5f, 0.5f});
    EXPECT_NEAR(stencil.x, 0.5f, 1e-3f);
    EXPECT_NEAR(stencil.y, 10, 1e-3f);
    EXPECT_NEAR(stencil.z, 100, 1e-2f);

    // The quick previews' gradient of the blend: exact on a ramp, also beyond
    // the outer cell centres, and 0 along an axis of a single cell.
    for (const Float3 p : {Float3{0.5f, 0.5f, 0.5f}, Float3{0.01f, 0.99f, 0.5f}, Float3{-0.2f, 1.3f, 0.93f}}) {
        const Float3 blend = RayMath::blendGradient(sampler, p);
        EXPECT_FLOAT_EQ(blend.x, 0.5f) << p.x << ' ' << p.y << ' ' << p.z;
        EXPECT_FLOAT_EQ(blend.y, 10) << p.x << ' ' << p.y << ' ' << p.z;
        EXPECT_FLOAT_EQ(blend.z, 100) << p.x << ' ' << p.y << ' ' << p.z;
    }
    RayVolume flat{rampGrid({8, 8, 1}), {{1 / 8.0f, 0, 0}, {0, 1 / 8.0f, 0}, {0, 0, 1}, {0, 0, 0}}, {}, {1, 1, 1}};
    const Float3 level = RayMath::blendGradient(RayMath::VolumeSampler(flat), {0.3f, 0.6f, 0.5f});
    EXPECT_EQ(level, (Float3{1, 10, 0}));
}

TEST(RayMath, OccupancyWeighsTheContourCellsOfTheFootprint)
{
    const Int3 size{4, 4, 4};
    const RayContour contour({1 + 4 * (1 + 4 * 1), 2 + 4 * (1 + 4 * 1)});  // (1, 1, 1) and (2, 1, 1)
    const auto centre = [](float x, float y, float z) {
        return Float3{(x + 0.5f) / 4, (y + 0.5f) / 4, (z + 0.5f) / 4};
    };
    EXPECT_FLOAT_EQ(RayMath::occupancy(contour, size, centre(1, 1, 1)), 1);
    EXPECT_FLOAT_EQ(RayMath::occupancy(contour, size, centre(1.5f, 1, 1)), 1);
    EXPECT_FLOAT_EQ(RayMath::occupancy(contour, size, centre(1.5f, 1.5f, 1)), 0.5f);
    EXPECT_FLOAT_EQ(RayMath::occupancy(contour, size, centre(3, 3, 3)), 0);
    // Cells outside the grid count as empty, not as the edge cell.
    const RayContour corner({0});
    EXPECT_FLOAT_EQ(RayMath::occupancy(corner, size, centre(-0.5f, 0, 0)), 0.5f);
    EXPECT_FLOAT_EQ(RayMath::occupancy(corner, size, centre(-5, 0, 0)), 0);
    EXPECT_FLOAT_EQ(RayMath::occupancy(RayContour(), size, centre(0, 0, 0)), 0);
}

TEST(RayMask, CutsInsideThePictureAndTheDepthInterval)
{
    RayMask mask;
    mask.u = {1, 0, 0, 0};
    mask.v = {0, 1, 0, 0};
    mask.depthAxis = {0, 0, 1, 0};
    mask.projectionAxis = {0, 0, 0, 1};
    mask.low = -5;
    mask.high = 5;
    mask.width = 4;
    mask.height = 2;
    mask.pixels = {0, 1, 0, 0, 0, 0, 0, 1};
    EXPECT_TRUE(mask.cuts({1.5f, 0.2f, 0}));
    EXPECT_FALSE(mask.cuts({0.5f, 0.2f, 0}));
    EXPECT_TRUE(mask.cuts({3.9f, 1.9f, 0}));
    EXPECT_TRUE(mask.cuts({1.5f, 0.2f, 5}));  // the ends of the depth interval cut
    EXPECT_TRUE(mask.cuts({1.5f, 0.2f, -5}));
    EXPECT_FALSE(mask.cuts({1.5f, 0.2f, 5.01f}));
    EXPECT_FALSE(mask.cuts({4.0f, 1.5f, 0}));  // beyond the picture
    EXPECT_FALSE(mask.cuts({-0.1f, 0.5f, 0}));

    RayMask vanishing = mask;
    vanishing.projectionAxis = {0, 0, 0, 0};  // q = 0: on the vanishing plane
    EXPECT_FALSE(vanishing.cuts({1.5f, 0.2f, 0}));

    RayMask damaged = mask;  // fewer pixels than width × height
    damaged.pixels.resize(3);
    EXPECT_FALSE(damaged.cuts({3.9f, 1.9f, 0}));
    EXPECT_TRUE(damaged.cuts({1.5f, 0.2f, 0}));
}

TEST(RayScene, PaletteAndCurveLookups)
{
    RayScene scene;
    for (int k = 0; k < 256; ++k) scene.palette[std::size_t(k)] = {std::uint8_t(k), 0, std::uint8_t(255 - k)};
    EXPECT_FLOAT_EQ(scene.paletteColor(0.5f).x, 128 / 255.0f);  // 127.5 rounds away from zero
    EXPECT_FLOAT_EQ(scene.paletteColor(2).x, 1);
    EXPECT_FLOAT_EQ(scene.paletteColor(nan).x, 0);
    EXPECT_FLOAT_EQ(scene.paletteColor(-1).z, 1);

    scene.curve = std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    EXPECT_FLOAT_EQ(scene.curveOpacity(-2000), 0.1f);
    EXPECT_FLOAT_EQ(scene.curveOpacity(5000), 0.8f);
    EXPECT_FLOAT_EQ(scene.curveOpacity(nan), 0.8f);
    EXPECT_FLOAT_EQ(scene.curveOpacity(75), 0.45f);  // halfway from 0 to 150 HU
    EXPECT_FLOAT_EQ(scene.curveOpacity(-700), 0.2f);
}

TEST(RayMath, ShapeFunctions)
{
    EXPECT_FLOAT_EQ(RayMath::smooth(-1), 0);
    EXPECT_FLOAT_EQ(RayMath::smooth(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(RayMath::smooth(2), 1);
    EXPECT_FLOAT_EQ(RayMath::smooth(nan), 0);
    EXPECT_FLOAT_EQ(RayMath::band(5, 0, 10, 20, 30), 0.5f);
    EXPECT_FLOAT_EQ(RayMath::band(15, 0, 10, 20, 30), 1);
    EXPECT_FLOAT_EQ(RayMath::band(25, 0, 10, 20, 30), 0.5f);
}

}  // namespace
}  // namespace cardenor
