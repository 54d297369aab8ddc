/*
 * Checks lesion masks built on small synthetic volumes, whose sizes, means, diameters and outlines
 * can be worked out by hand. Regions are picked voxel by voxel from a phantom and passed through
 * one build helper, and the resulting mask is then queried, duplicated, saved and restored, or
 * edited with outlines. Phantom voxel centres lie at (index − size / 2) × spacing, so indices and
 * millimetres convert directly in the expected values. The last test exercises the caliper search
 * and the inside test for segments directly, without a mask.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Failure.h"
#include "preferences/StationConfiguration.h"
#include "segmentation/CaliperGeometry.h"
#include "segmentation/LesionMask.h"
#include "segmentation/SegmentationError.h"
#include "support/LesionPhantoms.h"
#include "support/MarkTesting.h"
#include "support/QtPrinting.h"

namespace cardenor {
namespace {

using test::Phantom;

// The voxels of a phantom that pass a test, as the builder takes them: the
// set and the list in z, y, x order.
struct Region {
    // Holds the same voxels as the list, as linear indices; a test that fills a Region by hand has
    // to keep the two in step.
    std::unordered_set<std::int64_t> cells;
    // The order matters to tests that compare faces exactly, since it is the order in which the
    // builder receives the voxels.
    std::vector<Int3> list;
};

// With x innermost and z outermost the list comes out in ascending linear index, which the restore
// test relies on when it compares faces one for one.
Region regionOf(const Phantom& phantom, const std::function<bool(Int3)>& test)
{
    Region region;
    for (std::int64_t z = 0; z < phantom.size.z; ++z)
        for (std::int64_t y = 0; y < phantom.size.y; ++y)
            for (std::int64_t x = 0; x < phantom.size.x; ++x)
                if (test({x, y, z})) {
                    region.list.push_back({x, y, z});
                    region.cells.insert(phantom.index({x, y, z}));
                }
    return region;
}

// Each call gets its own peak cache, so no peak computed for one mask can reach another built from
// the same volume.
std::shared_ptr<LesionMask> build(const std::shared_ptr<Volume>& volume, const Region& region, SegmentationMode mode,
                                  Float3 seed, std::optional<Float3> normal = std::nullopt)
{
    SegmentationSettings settings;
    settings.mode = mode;
    return LesionMask::make(volume, region.cells, region.list, settings, std::nullopt, false, seed, normal,
                            std::make_shared<SegmentationPeakCache>(), false);
}

// A 6 × 6 × 6 cube of 40 HU (voxels 7 … 12) in a 20³ CT at 1 mm.
const Phantom cubePhantom = Phantom::ct({20, 20, 20}, 1, [](Float3 p) {
    // Both ends are included: in a 20-voxel grid at 1 mm, index 7 has its centre at 7 − 10 = −3
    // and index 12 at 2, giving six voxels per axis.
    const auto in = [](float c) { return c >= -3 && c <= 2; };
    return in(p.x) && in(p.y) && in(p.z) ? 40.0f : -100.0f;
});

// The same cube as the phantom's 40 HU block, stated in indices. The two have to agree, or the
// mask would take in −100 HU background and the expected mean would fail.
bool inCube(Int3 v) { return v.x >= 7 && v.x <= 12 && v.y >= 7 && v.y <= 12 && v.z >= 7 && v.z <= 12; }

// Builds an axial outline directly, without tracing a stroke. The side of the old interior is left
// unset, which makes the outline a closed one that replaces the slice rather than an adjustment.
FreehandSlice closedOutline(Float3 origin, const std::vector<Float2>& polygon)
{
    FreehandSlice slice;
    slice.normal = {0, 0, 1};
    slice.right = {1, 0, 0};
    slice.down = {0, 1, 0};
    slice.origin = origin;
    slice.polygon = polygon;
    // World points run parallel to the polygon, one for one. Adding p.x and p.y straight to the
    // origin is right only because right and down are the world x and y axes here.
    for (Float2 p : polygon) slice.world.push_back(origin + Float3{p.x, p.y, 0});
    return slice;
}

TEST(LesionMaskBuilder, CubeFiguresAndRows)
{
    const auto volume = cubePhantom.make();
    const Region cube = regionOf(cubePhantom, inCube);
    const Float3 middle{-0.5f, -0.5f, -0.5f};
    const auto mask = build(volume, cube, SegmentationMode::lesion, middle);
    // 6 × 6 × 6 voxels, and by coincidence as many outer faces: six sides of 36.
    EXPECT_EQ(mask->cells.size(), 216u);
    EXPECT_EQ(mask->faces.size(), 216u);
    // 216 voxels of 1 mm³ are 216 mm³, or 0.216 ml.
    EXPECT_NEAR(mask->volumeML, 0.216, 1e-12);
    EXPECT_EQ(mask->center, middle);
    EXPECT_EQ(mask->mean, 40);
    // Median, standard deviation and sum: with every voxel at 40 HU there is no spread, and the
    // sum is 40 × 216 = 8640.
    EXPECT_EQ(mask->huDistribution, (LesionMask::HUDistribution{40, 0, 40.0 * 216}));
    EXPECT_FALSE(mask->maximumPoint);
    EXPECT_FALSE(mask->peak);
    ASSERT_EQ(mask->axes.size(), 2u);
    // Calipers run between the outer corners of the voxels, not their centres: the section is 6 mm
    // wide, so its diagonal is 8.49 mm, where centres would give only 5√2.
    EXPECT_FLOAT_EQ(mask->axes[0].length(), 6 * std::sqrt(2.0f));
    EXPECT_NEAR(mask->axes[1].length(), 6 * std::sqrt(2.0f), 1e-3);  // probed 1e-4 beside the corner
    // The 3D diameter is the cube's space diagonal, 6√3 = 10.39 mm, again from outer corners.
    const std::vector<LesionMask::Row> rows{{"L × S", "8.5 × 8.5 mm"},  {"Volume", "0.22 cm³"},
                                            {"Mean", "40.00 HU"},        {"Min", "40.00 HU"},
                                            {"Max", "40.00 HU"},         {"3D diameter", "10.39 mm"}};
    EXPECT_EQ(mask->statisticsRows(StationConfiguration()), rows);
    {
        StationConfiguration centimetres;
        centimetres.lengthUnit = QStringLiteral("cm");
        const auto inCentimetres = mask->statisticsRows(centimetres);
        // 8.485 mm is 0.8485 cm, which rounds to 0.8. Rounding the millimetre text first would
        // give 0.85 and could end up as 0.9.
        EXPECT_EQ(inCentimetres.front(), (LesionMask::Row{"L × S", "0.8 × 0.8 cm"}));
        EXPECT_EQ(inCentimetres.back(), (LesionMask::Row{"3D diameter", "1.04 cm"}));
    }

    // The stored calipers answer for their own plane; another slice is
    // computed once and cached.
    const Float3 axisPoint = mask->axes[0].a;
    // A point on the first caliper identifies the plane in which the stored calipers were
    // measured.
    EXPECT_EQ(mask->axesInPlane({0, 0, 1}, axisPoint), mask->axes);
    const auto other = mask->axesInPlane({0, 0, 1}, {0, 0, 1.7f});
    // The cube reaches from −3.5 to 2.5 mm along z, so 1.7 still cuts it, in the same 6 × 6
    // square, while 5 misses it and gives no calipers.
    ASSERT_EQ(other.size(), 2u);
    EXPECT_FLOAT_EQ(other[0].a.z, 1.7f);
    EXPECT_FLOAT_EQ(other[0].length(), 6 * std::sqrt(2.0f));
    EXPECT_TRUE(mask->axesInPlane({0, 0, 1}, {0, 0, 5}).empty());

    // Bounds on screen: the section's corners in an axial view at 1 mm a point.
    Camera camera = test::axialView();
    camera.center = {0, 0, 0.2f};
    // The section starts at −3.5 mm and the camera looks at 0, so with the view's middle at 200
    // points its edge falls at 200 − 3.5 = 196.5.
    EXPECT_EQ(mask->screenBounds(camera), (Rect{196.5, 196.5, 6, 6}));
    camera.center = {0, 0, 4};
    // The plane z = 4 lies beyond the cube's end at 2.5, and a missed section gives no rectangle
    // rather than an empty one.
    EXPECT_FALSE(mask->screenBounds(camera));

    EXPECT_EQ(mask->adjustment(), (SegmentationAdjustment{std::nullopt, 0.41f, 40}));
}

TEST(LesionMaskBuilder, SliceRowsOfALungNodule)
{
    const auto volume = cubePhantom.make();
    const auto mask = build(volume, regionOf(cubePhantom, inCube), SegmentationMode::lung, {-0.5f, -0.5f, -0.5f});
    Camera camera = test::axialView();
    camera.center = {0, 0, 0.2f};
    std::vector<QString> labels;
    // Only the labels are compared here, in order; the values that matter are picked out by
    // position below.
    for (const auto& row : mask->sliceStatisticsRows(camera, StationConfiguration())) labels.push_back(row.first);
    const std::vector<QString> expected{"Slice L", "Slice S", "Volume", "Volume", "Mean",
                                        "Min",     "Max",     "Median", "SD",     "Sum"};
    EXPECT_EQ(labels, expected);
    // Two rows share the label Volume, so a lookup by name would be ambiguous; position 2 is the
    // one in cubic millimetres.
    EXPECT_EQ(mask->sliceStatisticsRows(camera, StationConfiguration())[2], (LesionMask::Row{"Volume", "216.00 mm³"}));
    EXPECT_EQ(mask->sliceStatisticsRows(camera, StationConfiguration())[9], (LesionMask::Row{"Sum", "8640.00 HU"}));
    // The whole-lesion table for lung mode has one row fewer than the six that lesion mode gives
    // for the same cube.
    EXPECT_EQ(mask->statisticsRows(StationConfiguration()).size(), 5u);
}

TEST(LesionMaskBuilder, OneVoxelAndTheEmptyMask)
{
    Phantom even;
    even.size = {4, 4, 4};
    even.value = [](Float3) { return 3.0f; };
    const Region one = regionOf(even, [](Int3 v) { return v == Int3{1, 2, 1}; });
    const auto mask = build(even.make(), one, SegmentationMode::uptake, {0, 0, 0});
    EXPECT_EQ(mask->faces.size(), 6u);
    EXPECT_EQ(mask->center, even.centre({1, 2, 1}));
    // The phantom's voxels are 2 mm wide, so one voxel is 8 mm³, or 0.008 ml.
    EXPECT_NEAR(mask->volumeML, 0.008, 1e-12);
    EXPECT_TRUE(mask->axes.empty());
    // A volume below 0.01 cm³ keeps its digits; other figures two decimals.
    EXPECT_EQ(statisticText(mask->volumeML, QStringLiteral("cm³"), QStringLiteral("mm")), QStringLiteral("0.008 cm³"));
    // The extra digits belong to the volume unit: 0.004 in an uptake unit still rounds to 0.00.
    EXPECT_EQ(statisticText(0.004, QStringLiteral("SUVbw"), QStringLiteral("mm")), QStringLiteral("0.00 SUVbw"));

    // On an uneven stack the voxel's own slab: halfway to each neighbour,
    // here 0.5 + 1 slice steps of 2 mm.
    Phantom uneven = even;
    // Voxel 1 has neighbours one step below and two steps above, so its slab is 1.5 steps × 2 mm =
    // 3 mm thick and its volume 2 × 2 × 3 = 12 mm³.
    uneven.depths = {0, 1, 3, 4};
    const auto thick = build(uneven.make(), one, SegmentationMode::uptake, {0, 0, 0});
    EXPECT_NEAR(thick->volumeML, 2 * 2 * 3 / 1000.0, 1e-12);

    // No cells: the empty mask at its seed in every mode, also for a copy.
    for (const SegmentationMode mode : {SegmentationMode::uptake, SegmentationMode::lesion}) {
        // With no voxel to average, the centre can only come from the seed, and the mean has to be
        // 0 rather than the result of dividing by zero.
        const auto empty = build(even.make(), Region{}, mode, {1, 2, 3});
        EXPECT_TRUE(empty->isEmpty());
        EXPECT_EQ(empty->center, (Float3{1, 2, 3}));
        EXPECT_EQ(empty->volumeML, 0);
        EXPECT_EQ(empty->mean, 0);
        EXPECT_TRUE(empty->faces.empty());
        const auto copy = empty->duplicate({2, 0, 0});
        EXPECT_TRUE(copy->isEmpty());
        // The copy's centre still follows the offset, 1 + 2 = 3, although there are no cells to
        // move.
        EXPECT_EQ(copy->center, (Float3{3, 2, 3}));
        const std::vector<LesionMask::Row> rows{{"Volume", "0.00 cm³"}, {"Eligible voxels", "0"}};
        EXPECT_EQ(copy->statisticsRows(StationConfiguration()), rows);
    }

    // Equal maxima: the smaller linear index, whatever the list's order.
    Phantom twin = even;
    // Exact float comparison works here because both phantoms share size and spacing, so the
    // centres are computed identically.
    twin.value = [&](Float3 p) { return p == even.centre({0, 1, 1}) || p == even.centre({3, 0, 2}) ? 5.0f : 1.0f; };
    Region pair;
    // Listed with the larger index first: (3, 0, 2) is on slice 2 and (0, 1, 1) on slice 1. Taking
    // the first maximum met in the list would therefore pick the wrong voxel.
    pair.list = {{3, 0, 2}, {0, 1, 1}};
    for (Int3 v : pair.list) pair.cells.insert(twin.index(v));
    EXPECT_EQ(build(twin.make(), pair, SegmentationMode::uptake, {0, 0, 0})->maximumPoint, twin.centre({0, 1, 1}));
}

TEST(LesionMaskBuilder, DuplicatesMoveByWholeVoxels)
{
    const auto volume = cubePhantom.make();
    const auto mask = build(volume, regionOf(cubePhantom, inCube), SegmentationMode::lesion, {-0.5f, -0.5f, -0.5f});

    // 0.4 mm rounds to zero voxels, yet the result is still a separate mask with its own peak
    // cache, so later changes to one do not reach the other.
    const auto inPlace = mask->duplicate({0.4f, 0, 0});
    EXPECT_NE(inPlace, mask);
    EXPECT_EQ(inPlace->cells, mask->cells);
    EXPECT_EQ(inPlace->seed, mask->seed);
    EXPECT_NE(inPlace->peakCache, mask->peakCache);

    // At 1 mm spacing, 2.2 rounds to two voxels and −1 stays one voxel back.
    const auto moved = mask->duplicate({2.2f, 0, -1});
    // The predicate undoes the move: a voxel belongs to the copy when the one two back in x and
    // one on in z was in the cube, giving x = 9 … 14 and z = 6 … 11.
    EXPECT_EQ(moved->cells, regionOf(cubePhantom, [](Int3 v) { return inCube({v.x - 2, v.y, v.z + 1}); }).cells);
    // The seed moves by the rounded offset, −0.5 + 2 = 1.5, not to 1.7, and so keeps its place
    // relative to the cells.
    EXPECT_EQ(moved->seed, (Float3{1.5f, -0.5f, -1.5f}));
    EXPECT_EQ(moved->volumeML, mask->volumeML);

    // The cube's last slice is 12, and 12 + 8 = 20 is one past the last slice, 19. The move is
    // refused as a whole; cells are not clipped at the border.
    EXPECT_EQ(test::failureMessage([&] { mask->duplicate({0, 0, 8}); }), "The duplicate would extend outside the image.");
    EXPECT_EQ(mask->cells.size(), 216u);
}

TEST(LesionMaskBuilder, RestoreRebuildsFromTheCells)
{
    // A blurred blob, so that every cell's value differs.
    Phantom blob = Phantom::ct({20, 20, 20}, 1, [](Float3 p) { return float(100 * std::exp(-lengthSquared(p) / 18)); });
    const auto volume = blob.make();
    const Region region = regionOf(blob, [&](Int3 v) { return lengthSquared(blob.centre(v)) <= 16; });
    const auto mask = build(volume, region, SegmentationMode::lesion, {0, 0, 0}, Float3{0, 0, 1});
    const LesionMask::Saved saved = LesionMask::Saved::from(*mask);

    // The same figures however the file listed the cells.
    LesionMask::Saved reordered = saved;
    // A large bucket count and descending insertion make the set iterate in another order while
    // holding the same cells.
    reordered.cells = {};
    reordered.cells.reserve(100000);
    std::vector<std::int64_t> descending(saved.cells.begin(), saved.cells.end());
    std::sort(descending.rbegin(), descending.rend());
    for (std::int64_t cell : descending) reordered.cells.insert(cell);
    // Guards the test itself: if both sets happened to iterate alike, the comparisons below would
    // prove nothing.
    ASSERT_NE(std::vector<std::int64_t>(reordered.cells.begin(), reordered.cells.end()),
              std::vector<std::int64_t>(saved.cells.begin(), saved.cells.end()));
    const auto first = LesionMask::restored(saved, volume);
    const auto second = LesionMask::restored(reordered, volume);
    // Equality is exact on purpose. Floating-point sums depend on the order of addition, so
    // restoring has to visit the cells in a fixed order and not in that of the set.
    EXPECT_EQ(first->mean, second->mean);
    EXPECT_EQ(first->volumeML, second->volumeML);
    EXPECT_EQ(first->center, second->center);
    EXPECT_EQ(first->huDistribution, second->huDistribution);
    EXPECT_EQ(first->axes, second->axes);
    EXPECT_EQ(first->drawingAxes, second->drawingAxes);
    EXPECT_EQ(first->spatialDiameter, second->spatialDiameter);
    EXPECT_EQ(first->faces, mask->faces);  // the builder's list was ascending too
    EXPECT_EQ(first->drawingNormal, mask->drawingNormal);
    EXPECT_EQ(first->drawingAxes.size(), 2u);

    // One slice fewer is enough to refuse the restore, because linear indices only have meaning on
    // the grid they were saved from.
    Phantom shorter = blob;
    shorter.size.z = 19;
    EXPECT_EQ(test::failureMessage([&] { LesionMask::restored(saved, shorter.make()); }),
              "Saved segmentation does not match the source voxel grid.");
    LesionMask::Saved none = saved;
    none.cells.clear();
    const auto empty = LesionMask::restored(none, volume);
    EXPECT_TRUE(empty->isEmpty());
    // An emptied record restores to an empty mask at the saved seed instead of failing.
    EXPECT_EQ(empty->center, saved.seed);
}

TEST(LesionMaskBuilder, OutlineCacheKeepsSixPlanes)
{
    const auto volume = cubePhantom.make();
    const auto mask = build(volume, regionOf(cubePhantom, inCube), SegmentationMode::lesion, {-0.5f, -0.5f, -0.5f});
    const Float3 up{0, 0, 1};
    const auto first = mask->outline(up, {0, 0, -2.2f});
    // One line per voxel edge: the 6 × 6 section has a perimeter of 24 edges of 1 mm.
    ASSERT_EQ(first.size(), 24u);
    // 1e-5 away: the cached lines, cut at −2.2.
    EXPECT_EQ(mask->outline(up, {0, 0, -2.2f + 1e-5f}), first);
    // Six further planes from −1.6 to 1.4, all inside the cube and far enough apart that none can
    // be answered from another's cached lines.
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(mask->outline(up, {0, 0, -2.2f + 0.6f * float(k)}).size(), 24u);
    // The seventh plane evicted the first: cut again, at the new offset.
    const auto again = mask->outline(up, {0, 0, -2.2f + 1e-5f});
    ASSERT_EQ(again.size(), 24u);
    EXPECT_NE(again, first);
    // The float comparison allows about 1e-6 at this size, so it does tell −2.2 from −2.2 + 1e-5
    // and shows that the lines were really cut again.
    EXPECT_FLOAT_EQ(again.front().a.z, -2.2f + 1e-5f);
}

// Whether a segment of a slice stays within the closed squares of the
// cells, by dense sampling: the test's own reading of "inside".
bool sampledInside(Float3 a, Float3 b, const Phantom& phantom, const std::unordered_set<std::int64_t>& cells, std::int64_t z)
{
    // Both ends are sampled too. For the U below, at most 12.8 mm across, the samples are about
    // 0.013 mm apart.
    for (int i = 0; i <= 1000; ++i) {
        const Float3 p = a + (b - a) * (float(i) / 1000);
        // Converts millimetres to fractional voxel indices, in which a voxel covers its index ±
        // 0.5.
        const float u = p.x / phantom.spacing + float(phantom.size.x / 2);
        const float v = p.y / phantom.spacing + float(phantom.size.y / 2);
        bool inside = false;
        // The range is slightly wider than needed, so a point on a shared edge is tried against
        // the voxels on both sides; the distance tests decide.
        for (auto y = std::int64_t(std::floor(v - 0.51f)); y <= std::int64_t(std::ceil(v + 0.51f)) && !inside; ++y)
            for (auto x = std::int64_t(std::floor(u - 0.51f)); x <= std::int64_t(std::ceil(u + 0.51f)) && !inside; ++x)
                inside = x >= 0 && y >= 0 && x < phantom.size.x && y < phantom.size.y &&
                         cells.contains(phantom.index({x, y, z})) && std::abs(u - float(x)) <= 0.501f &&
                         std::abs(v - float(y)) <= 0.501f;
        if (!inside) return false;
    }
    return true;
}

TEST(LesionMaskBuilder, UShapedSectionTakesTheLongestInsidePair)
{
    // A U of one slice: a bar two voxels high and two arms of two voxels.
    const Phantom slice = Phantom::ct({14, 14, 3}, 1, [](Float3) { return 40.0f; });
    const auto volume = slice.make();
    // The arms stand four voxels apart, so a line from one tip to the opposite corner of the bar
    // leaves the shape, although both ends lie on its outline.
    const Region u = regionOf(slice, [](Int3 v) {
        if (v.z != 1) return false;
        const bool bar = v.x >= 2 && v.x <= 9 && v.y >= 2 && v.y <= 3;
        const bool arm = (v.x <= 3 || v.x >= 8) && v.x >= 2 && v.x <= 9 && v.y >= 4 && v.y <= 11;
        return bar || arm;
    });
    const auto mask = build(volume, u, SegmentationMode::uptake, {0, 0, 0});
    const Float3 normal{0, 0, 1};
    const Float3 plane = slice.centre({0, 0, 1});
    // Asked for directly, since the mask is in uptake mode; the plane is given as its distance
    // along the normal, not as a point.
    const auto axes = mask->sectionAxes(normal, dot(normal, plane));
    ASSERT_EQ(axes.size(), 2u);

    std::vector<Float3> corners;
    for (const LesionLine& line : mask->outline(normal, plane)) corners.insert(corners.end(), {line.a, line.b});
    float longest = 0;
    float longestInside = 0;
    for (std::size_t i = 0; i < corners.size(); ++i)
        for (std::size_t j = i + 1; j < corners.size(); ++j) {
            const Float3 p = corners[i];
            const Float3 q = corners[j];
            const float d = length(q - p);
            longest = std::max(longest, d);
            // The length is checked first, so the costly sampling runs only for pairs that could
            // beat the best so far.
            if (d > longestInside && sampledInside(p, q, slice, u.cells, 1)) longestInside = d;
        }
    // Shows that the shape really forces a choice: corner to corner the U measures √(8² + 10²) =
    // 12.8 mm, but the longest line inside runs along one arm, √(2² + 10²) = 10.2 mm.
    EXPECT_GT(longest, longestInside + 1);
    EXPECT_NEAR(axes[0].length(), longestInside, 1e-4);
    // The short axis has to stay inside as well and stand at right angles to the long one.
    EXPECT_TRUE(sampledInside(axes[1].a, axes[1].b, slice, u.cells, 1));
    EXPECT_NEAR(dot(axes[0].b - axes[0].a, axes[1].b - axes[1].a), 0, 1e-3);
}

TEST(LesionMaskBuilder, OutlineEdits)
{
    Phantom pet;
    pet.size = {20, 20, 20};
    pet.spacing = 1;
    pet.value = [](Float3 p) { return lengthSquared(p) <= 16.5f ? 6.0f : 1.0f; };
    const auto volume = pet.make();
    const Region ball = regionOf(pet, [&](Int3 v) { return lengthSquared(pet.centre(v)) <= 16.5f; });
    const auto mask = build(volume, ball, SegmentationMode::uptake, {0, 0, 0});
    ASSERT_TRUE(mask->axes.empty());

    // Without new edits the very same mask comes back, not an equal copy.
    EXPECT_EQ(mask->applyingEdits({}, {}), mask);

    // A closed outline on the middle slice around a 3 × 3 square replaces
    // the lesion there; an edited PET mask gets calipers.
    const FreehandSlice square = closedOutline({0, 0, 0}, {{-1.5f, -1.5f}, {1.5f, -1.5f}, {1.5f, 1.5f}, {-1.5f, 1.5f}});
    // Earlier edits are only put on record ahead of the new ones. This large triangle would alter
    // slice 12 if it were applied again, and the cell count below would no longer fit.
    const std::vector<FreehandSlice> earlier{closedOutline({0, 0, 2}, {{-9, -9}, {9, -9}, {9, 9}})};
    const auto edited = mask->applyingEdits({square}, earlier);
    EXPECT_NE(edited, mask);
    std::size_t inSlice = 0;
    // A slice has 20 × 20 = 400 voxels, so dividing by 400 gives the slice; slice 10 has its
    // centre at z = 0.
    for (std::int64_t index : edited->cells) inSlice += index / 400 == 10;
    EXPECT_EQ(inSlice, 9u);
    // The ball's middle slice has 49 voxels, those with x² + y² ≤ 16. They give way to the nine
    // centres at −1, 0 and 1 within ±1.5; the other slices keep theirs.
    EXPECT_EQ(edited->cells.size(), mask->cells.size() - 49 + 9);
    EXPECT_EQ(edited->edits, (std::vector<FreehandSlice>{earlier[0], square}));
    EXPECT_EQ(edited->drawingNormal, square.normal);
    // An edit shares the peak cache of the mask it came from, unlike a duplicate, which gets a new
    // one.
    EXPECT_EQ(edited->peakCache, mask->peakCache);
    EXPECT_EQ(edited->axes.size(), 2u);
    EXPECT_TRUE(edited->edits.size() == 2 && mask->edits.empty());

    // A copy moves its edits with it.
    const auto copy = edited->duplicate({3, 0, 0});
    ASSERT_EQ(copy->edits.size(), 2u);
    EXPECT_NEAR(copy->edits[1].origin.x, 3, 1e-5);
    EXPECT_NEAR(copy->edits[1].origin.y, 0, 1e-5);
    // The polygon is relative to the origin, so moving the origin carries the outline along and
    // the polygon stays as it was.
    EXPECT_EQ(copy->edits[1].polygon, square.polygon);

    // An outline enclosing no voxel centre on a one-slice lesion leaves nothing.
    const Region flat = regionOf(pet, [](Int3 v) { return v.z == 10 && v.x >= 8 && v.x <= 12 && v.y >= 8 && v.y <= 12; });
    const auto thin = build(volume, flat, SegmentationMode::uptake, {0, 0, 0});
    // The sliver lies between the centres at 0 and 1 on both axes. It would empty the only slice
    // this lesion has, so the edit is refused and the mask keeps its cells.
    const FreehandSlice sliver = closedOutline({0, 0, 0}, {{0.1f, 0.1f}, {0.4f, 0.1f}, {0.4f, 0.4f}});
    EXPECT_EQ(test::failureMessage([&] { thin->applyingEdits({sliver}, {}); }), "The outline contains no source voxels.");
    EXPECT_EQ(thin->cells, flat.cells);
}

TEST(CaliperGeometry, FarthestPairsAndSegments)
{
    // Ties keep the first pair in z, y, x order; one distinct point has none.
    const std::vector<Float3> square{{1, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // Both diagonals measure √2. The one from (0, 0, 0) wins because that point sorts first, even
    // though it is second in the input.
    const auto pair = farthestPair(square);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->first, (Float3{0, 0, 0}));
    EXPECT_EQ(pair->second, (Float3{1, 1, 0}));
    EXPECT_FALSE(farthestPair(std::vector<Float3>{{2, 2, 2}, {2, 2, 2}}));
    const auto constrained =
        farthestPair(square, [](Float3 p, Float3 q) { return p.y == q.y; });
    ASSERT_TRUE(constrained);
    EXPECT_EQ(std::abs(constrained->first.x - constrained->second.x), 1);

    // Against brute force over many points in blocks.
    std::vector<Float3> cloud;
    // The factors scatter the points repeatably over seven layers. No two coincide, as x and y
    // together would repeat only after 101 × 89 steps.
    for (int i = 0; i < 300; ++i)
        cloud.push_back({float((i * 37) % 101) * 0.3f, float((i * 53) % 89) * 0.2f, float((i * 11) % 7)});
    float brute = 0;
    for (Float3 p : cloud)
        for (Float3 q : cloud) brute = std::max(brute, lengthSquared(p - q));
    const auto far = farthestPair(cloud);
    ASSERT_TRUE(far);
    // Compared exactly, which is possible because both sides square the same coordinate
    // differences and the order within a pair does not affect the result.
    EXPECT_EQ(lengthSquared(far->first - far->second), brute);
    // The same pair as the search that starts from nothing.
    const auto plain = farthestPair(cloud, [](Float3, Float3) { return true; });
    ASSERT_TRUE(plain);
    EXPECT_EQ(far->first, plain->first);
    EXPECT_EQ(far->second, plain->second);

    // A segment along the boundary between a cell and a non-cell is inside.
    const Phantom grid = Phantom::ct({6, 6, 3}, 1, [](Float3) { return 0.0f; });
    const auto volume = grid.make();
    const std::unordered_set<std::int64_t> row{grid.index({1, 2, 1}), grid.index({2, 2, 1}), grid.index({3, 2, 1})};
    const CellMembership cells(row, grid.size);
    const Float3 c1 = grid.centre({1, 2, 1});
    const Float3 c3 = grid.centre({3, 2, 1});
    EXPECT_TRUE(segmentStaysInside(c1, c3, *volume, cells));
    // Runs along the upper edge of the row, from its outer left corner to its outer right one.
    EXPECT_TRUE(segmentStaysInside(c1 + Float3{-0.5f, 0.5f, 0}, c3 + Float3{0.5f, 0.5f, 0}, *volume, cells));
    // Ends at the centre of (3, 3, 1), one voxel above the row, so the segment leaves the cells
    // although it starts in one.
    EXPECT_FALSE(segmentStaysInside(c1, c3 + Float3{0, 1, 0}, *volume, cells));
}

}  // namespace
}  // namespace cardenor
