#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "scene/Camera.h"
#include "segmentation/FreehandSlice.h"
#include "segmentation/LesionMask.h"
#include "segmentation/SegmentationError.h"
#include "segmentation/VoxelFace.h"
#include "support/MarkTesting.h"
#include "volume/Volume.h"

namespace cardenor {
namespace {

constexpr Int3 gridSize{20, 20, 6};
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

std::int64_t cellOf(std::int64_t x, std::int64_t y, std::int64_t z) { return (z * gridSize.y + y) * gridSize.x + x; }

// A 20 × 20 × 6 volume at 1 mm with its first voxel at the origin; the
// listed voxels are NaN.
std::shared_ptr<Volume> grid(const std::vector<Int3>& notANumber = {})
{
    Volume::Parameters p;
    p.modality = QStringLiteral("PT");
    p.unit = QStringLiteral("SUVbw");
    p.size = gridSize;
    p.spacing = {1, 1, 1};
    p.voxels.assign(std::size_t(gridSize.x * gridSize.y * gridSize.z), 1.0f);
    for (const Int3 v : notANumber) p.voxels[std::size_t(cellOf(v.x, v.y, v.z))] = nan;
    return Volume::make(std::move(p));
}

// The 10 × 10 square x, y = 5 … 14 on slices 2 … 4.
std::unordered_set<std::int64_t> squareCells()
{
    std::unordered_set<std::int64_t> cells;
    for (int z = 2; z <= 4; ++z)
        for (int y = 5; y <= 14; ++y)
            for (int x = 5; x <= 14; ++x) cells.insert(cellOf(x, y, z));
    return cells;
}

// A mask of the cells with the faces between them and the rest.
std::shared_ptr<LesionMask> maskOf(const std::shared_ptr<Volume>& volume, std::unordered_set<std::int64_t> cells)
{
    auto mask = std::make_shared<LesionMask>();
    mask->source = volume;
    mask->cells = std::move(cells);
    static constexpr Int3 steps[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const std::int64_t cell : mask->cells) {
        const Int3 v{cell % gridSize.x, cell / gridSize.x % gridSize.y, cell / (gridSize.x * gridSize.y)};
        for (int direction = 0; direction < 6; ++direction) {
            const Int3 n{v.x + steps[direction].x, v.y + steps[direction].y, v.z + steps[direction].z};
            const bool inside = n.x >= 0 && n.y >= 0 && n.z >= 0 && n.x < gridSize.x && n.y < gridSize.y &&
                                n.z < gridSize.z;
            if (!inside || !mask->cells.contains(cellOf(n.x, n.y, n.z)))
                mask->faces.push_back(VoxelFace::make(*volume, v, direction));
        }
    }
    return mask;
}

// An axial view of slice 3 at 1 mm per point in which view points equal
// world x and y.
Camera axialSlice3()
{
    Camera camera = test::axialView();
    camera.center = {10, 10, 3};
    camera.size = {20, 20};
    return camera;
}

// A stroke through the corners with a point every `step` points between them.
std::vector<Point> stroke(std::initializer_list<Point> corners, double step = 0.5)
{
    std::vector<Point> points{*corners.begin()};
    for (auto it = corners.begin() + 1; it != corners.end(); ++it) {
        const Point a = *(it - 1);
        const Point b = *it;
        const int n = std::max(1, int(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / step)));
        for (int i = 1; i <= n; ++i) points.push_back({a.x + (b.x - a.x) * i / n, a.y + (b.y - a.y) * i / n});
    }
    return points;
}

// The (x, y) of the cells on one slice.
std::set<std::pair<int, int>> sliceOf(const std::unordered_set<std::int64_t>& cells, int z)
{
    std::set<std::pair<int, int>> result;
    for (const std::int64_t cell : cells)
        if (cell / (gridSize.x * gridSize.y) == z) result.insert({int(cell % gridSize.x), int(cell / gridSize.x % gridSize.y)});
    return result;
}

std::set<std::pair<int, int>> block(int x0, int x1, int y0, int y1)
{
    std::set<std::pair<int, int>> result;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) result.insert({x, y});
    return result;
}

std::set<std::pair<int, int>> operator|(std::set<std::pair<int, int>> a, const std::set<std::pair<int, int>>& b)
{
    a.insert(b.begin(), b.end());
    return a;
}

std::set<std::pair<int, int>> operator-(std::set<std::pair<int, int>> a, const std::set<std::pair<int, int>>& b)
{
    for (const auto& cell : b) a.erase(cell);
    return a;
}

std::string traceFailure(const std::vector<Point>& points, const LesionMask& mask, const Camera& camera = axialSlice3())
{
    try {
        FreehandSlice::make(points, camera, mask);
    } catch (const SegmentationError& error) {
        return error.message();
    }
    return "traced";
}

class FreehandEdit : public ::testing::Test {
protected:
    // Traces on slice 3 and applies the edit to the square's cells.
    std::unordered_set<std::int64_t> edited(const std::vector<Point>& points)
    {
        const FreehandSlice slice = FreehandSlice::make(points, axialSlice3(), *mask);
        std::unordered_set<std::int64_t> cells = mask->cells;
        slice.apply(cells, *volume);
        return cells;
    }

    std::shared_ptr<Volume> volume = grid();
    std::shared_ptr<LesionMask> mask = maskOf(volume, squareCells());
    const std::set<std::pair<int, int>> square = block(5, 14, 5, 14);
};

const std::string tooShort = "Trace the new boundary on this slice.";
const std::string noBoundary = "Start and finish the adjustment on the same contour boundary.";

TEST_F(FreehandEdit, ClosedOrAdjustmentByTheGapOfTheEnds)
{
    EXPECT_EQ(traceFailure({{1, 1}, {8, 8}}, *mask), tooShort);

    // Out from the left edge and back, ends `gap` apart, `length` long:
    // closed when the gap is within a tenth of the length, at most 9.
    struct Case {
        double length;
        double gap;
        bool closed;
    };
    for (const Case c : {Case{200, 8, true}, Case{200, 12, false}, Case{50, 5, true}, Case{50, 6, false}}) {
        const double reach = (c.length - c.gap) / 2;
        const std::vector<Point> points{{4.5, 6}, {4.5 - reach, 6}, {4.5 - reach, 6 + c.gap}, {4.5, 6 + c.gap}};
        const FreehandSlice slice = FreehandSlice::make(points, axialSlice3(), *mask);
        EXPECT_EQ(!slice.oldInteriorOnLeft, c.closed) << c.length << " " << c.gap;
        EXPECT_EQ(slice.normal, (Float3{0, 0, 1}));
        EXPECT_EQ(slice.origin, (Float3{10, 10, 3}));
        ASSERT_EQ(slice.world.size(), slice.polygon.size());
        EXPECT_EQ(slice.world.front(), (Float3{4.5f, 6, 3}));
        EXPECT_EQ(slice.polygon.front(), (Float2{-5.5f, -4}));
    }
}

TEST_F(FreehandEdit, AdjustmentsAttachWithinTenPoints)
{
    // The left edge runs along x = 4.5.
    EXPECT_EQ(traceFailure({{-6.5, 8}, {-3, 20}, {4.5, 12}}, *mask), noBoundary);
    EXPECT_EQ(traceFailure({{-5.5, 8}, {-3, 20}, {4.5, 12}}, *mask), "traced");

    // Two ends 12 points apart beside the corner (4.5, 4.5) both attach to it.
    const Point start{-4.5, 4};
    const Point end{4, -4.5};
    const double half = std::hypot(end.x - start.x, end.y - start.y) / 2;
    const double away = std::sqrt(25 * 25 - half * half) / std::sqrt(2.0);  // makes the stroke 50 long
    const Point middle{(start.x + end.x) / 2 - away, (start.y + end.y) / 2 - away};
    EXPECT_EQ(traceFailure({start, middle, end}, *mask), noBoundary);

    // No outline on a slice without cells.
    Camera slice0 = axialSlice3();
    slice0.center.z = 0;
    EXPECT_EQ(traceFailure({{-3, 8}, {-3, 12}, {4.5, 12}}, *mask, slice0), noBoundary);
}

TEST_F(FreehandEdit, AClosedOutlineReplacesTheSlice)
{
    std::unordered_set<std::int64_t> cells0 = squareCells();
    cells0.insert({cellOf(18, 18, 2), cellOf(18, 18, 3)});
    mask = maskOf(volume, cells0);
    const auto cells = edited(stroke({{1.5, 1.5}, {8.5, 1.5}, {8.5, 8.5}, {1.5, 8.5}, {1.5, 1.5}}));
    EXPECT_EQ(sliceOf(cells, 3), block(2, 8, 2, 8));  // the far cell too is gone
    EXPECT_EQ(sliceOf(cells, 2), square | block(18, 18, 18, 18));
    EXPECT_EQ(sliceOf(cells, 4), square);

    EXPECT_EQ(traceFailure({{2, 2}, {8, 2}, {2, 2}}, *mask), "Trace a boundary with visible area.");
}

TEST_F(FreehandEdit, AdjustmentsAddAndRemoveTheBand)
{
    const auto out = edited(stroke({{6.5, 4.5}, {6.5, 1.5}, {12.5, 1.5}, {12.5, 4.5}}));
    EXPECT_EQ(sliceOf(out, 3), square | block(7, 12, 2, 4));
    EXPECT_EQ(sliceOf(out, 2), square);

    const auto in = edited(stroke({{6.5, 4.5}, {6.5, 7.5}, {12.5, 7.5}, {12.5, 4.5}}));
    EXPECT_EQ(sliceOf(in, 3), square - block(7, 12, 5, 7));
    EXPECT_EQ(sliceOf(in, 4), square);

    // From the right edge, drawn the other way round.
    const auto right = edited(stroke({{14.5, 12.5}, {17.5, 12.5}, {17.5, 6.5}, {14.5, 6.5}}));
    EXPECT_EQ(sliceOf(right, 3), square | block(15, 17, 7, 12));
}

TEST_F(FreehandEdit, WindingOfClosedOutlines)
{
    // A figure eight: both lobes, wound opposite ways (of unequal size, or
    // their signed areas would cancel).
    const auto eight = edited(stroke({{5.5, 5.5}, {5.5, 1.5}, {1.5, 1.5}, {1.5, 5.5}, {5.5, 5.5}, {10.5, 5.5},
                                      {10.5, 10.5}, {5.5, 10.5}, {5.5, 5.5}}));
    EXPECT_EQ(sliceOf(eight, 3), block(2, 5, 2, 5) | block(6, 10, 6, 10));

    // Twice round: the inside is not filled, and the slice's cells are replaced.
    const auto twice = edited(stroke({{1.5, 1.5}, {4.5, 1.5}, {4.5, 4.5}, {1.5, 4.5}, {1.5, 1.5}, {4.5, 1.5},
                                      {4.5, 4.5}, {1.5, 4.5}, {1.5, 1.5}}));
    EXPECT_TRUE(sliceOf(twice, 3).empty());
    EXPECT_EQ(sliceOf(twice, 2), square);
}

TEST_F(FreehandEdit, VoxelsThatAreNoNumberNeverChange)
{
    volume = grid({{3, 3, 3}, {6, 6, 3}, {12, 12, 3}, {9, 3, 3}, {9, 6, 3}});
    mask = maskOf(volume, squareCells());
    const auto closed = edited(stroke({{1.5, 1.5}, {8.5, 1.5}, {8.5, 8.5}, {1.5, 8.5}, {1.5, 1.5}}));
    // (3, 3) is not added; (12, 12) and (9, 6) of the mask stay, outside the outline.
    EXPECT_EQ(sliceOf(closed, 3),
              (block(2, 8, 2, 8) - block(3, 3, 3, 3)) | block(12, 12, 12, 12) | block(9, 9, 6, 6));

    const auto out = edited(stroke({{6.5, 4.5}, {6.5, 1.5}, {12.5, 1.5}, {12.5, 4.5}}));
    EXPECT_EQ(sliceOf(out, 3), square | (block(7, 12, 2, 4) - block(9, 9, 3, 3)));
    const auto in = edited(stroke({{6.5, 4.5}, {6.5, 7.5}, {12.5, 7.5}, {12.5, 4.5}}));
    EXPECT_EQ(sliceOf(in, 3), square - (block(7, 12, 5, 7) - block(9, 9, 6, 6)));
}

TEST_F(FreehandEdit, StoredSlices)
{
    const FreehandSlice closed =
        FreehandSlice::make(stroke({{1.5, 1.5}, {8.5, 1.5}, {8.5, 8.5}, {1.5, 8.5}, {1.5, 1.5}}), axialSlice3(), *mask);
    const FreehandSlice moved = closed.translated({10, 0, 0});
    EXPECT_EQ(moved.origin, (Float3{20, 10, 3}));
    ASSERT_EQ(moved.world.size(), closed.world.size());
    for (std::size_t i = 0; i < moved.world.size(); ++i) EXPECT_EQ(moved.world[i], (closed.world[i] + Float3{10, 0, 0}));
    EXPECT_EQ(moved.polygon, closed.polygon);
    EXPECT_EQ(moved.normal, closed.normal);
    EXPECT_EQ(moved.right, closed.right);
    EXPECT_EQ(moved.down, closed.down);
    EXPECT_EQ(moved.oldInteriorOnLeft, closed.oldInteriorOnLeft);

    // Moved off the volume it has nowhere to apply, however far.
    std::unordered_set<std::int64_t> cells = mask->cells;
    for (const Float3 offset : {Float3{100, 0, 0}, Float3{0, -1e30f, 0}}) {
        try {
            closed.translated(offset).apply(cells, *volume);
            ADD_FAILURE() << "applied outside the volume";
        } catch (const SegmentationError& error) {
            EXPECT_EQ(error.message(), "The outline lies outside the source volume.");
        }
    }
    EXPECT_EQ(cells, mask->cells);
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(closed.apply(cells, *volume, cancelled), CancellationError);

    // An adjustment read back without its side is a closed outline.
    const FreehandSlice bulge =
        FreehandSlice::make(stroke({{6.5, 4.5}, {6.5, 1.5}, {12.5, 1.5}, {12.5, 4.5}}), axialSlice3(), *mask);
    ASSERT_TRUE(bulge.oldInteriorOnLeft);
    PlistValue coded = bulge.encode();
    EXPECT_EQ(FreehandSlice::decode(coded), bulge);
    coded.dictValue().erase(QStringLiteral("oldInteriorOnLeft"));
    const FreehandSlice decoded = FreehandSlice::decode(coded);
    EXPECT_FALSE(decoded.oldInteriorOnLeft);
    cells = mask->cells;
    decoded.apply(cells, *volume);
    EXPECT_EQ(sliceOf(cells, 3), block(7, 12, 2, 4));
}

}  // namespace
}  // namespace cardenor
