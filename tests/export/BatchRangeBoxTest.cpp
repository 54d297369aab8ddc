// The export volume over the other panes of the preview: edges, regions,
// frame lines, presses and the projection guide.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "export/BatchPlan.h"
#include "export/BatchRangeBox.h"

namespace cardenor {
namespace {

using Range = ClosedRange<std::int64_t>;

// An axial target (1-mm slices from level 0, 0.5 mm per point in a 100-point
// preview, crop x and y within ±12.5 mm) seen from a sagittal pane at 1 mm
// per point: the box of range 11 … 31 lies at x 37.5 … 62.5, y 40 … 60.
struct Fixture {
    std::shared_ptr<BatchPlan> plan = std::make_shared<BatchPlan>();
    ExportStack stack{{0, 0, 1}, 0, 1, 40, {}};
    Camera sagittal{{0, 1, 0}, {0, 0, -1}, {1, 0, 0}, {0, 0, 20}, 1, {100, 100}};

    explicit Fixture(Range range = {11, 31})
    {
        plan->stacks[Pane::axial] = stack;
        plan->bases[Pane::axial] = Camera{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 10}, 0.5f, {100, 100}};
        plan->previewSizes.set({{Pane::axial, {100, 100}}});
        plan->crops.set({{Pane::axial, {0.25, 0.25, 0.5, 0.5}}});
        plan->ranges.set({{Pane::axial, range}});
    }
    BatchRangeGeometry geometry() const { return BatchRangeGeometry(*plan, stack, sagittal); }
    std::optional<std::function<void(Point)>> press(Point at, DrawTool tool = DrawTool::cursor) const
    {
        return BatchRangeGeometry::dragHandler(plan, stack, sagittal, tool, at);
    }
};

void expectSegment(const BatchRangeGeometry::Segment& segment, Point a, Point b)
{
    ASSERT_EQ(segment.size(), 2u);
    const bool forward = std::abs(segment[0].x - a.x) + std::abs(segment[0].y - a.y) < 1e-3;
    const Point s = forward ? a : b, e = forward ? b : a;
    EXPECT_NEAR(segment[0].x, s.x, 1e-3);
    EXPECT_NEAR(segment[0].y, s.y, 1e-3);
    EXPECT_NEAR(segment[1].x, e.x, 1e-3);
    EXPECT_NEAR(segment[1].y, e.y, 1e-3);
}

TEST(BatchRangeBox, EdgesAndRegions)
{
    Fixture f;
    const auto edges = f.geometry().edgePaths();
    expectSegment(edges[0], {37.5, 60}, {62.5, 60});
    expectSegment(edges[1], {37.5, 40}, {62.5, 40});
    // The left and right crop faces are parallel to the sagittal view.
    EXPECT_TRUE(edges[2].empty());
    EXPECT_TRUE(edges[3].empty());
    expectSegment(edges[4], {37.5, 40}, {37.5, 60});
    EXPECT_EQ(f.geometry().viewPolygon({0, 1, 2, 3, 4, 5}).size(), 4u);

    // A sagittal plane outside the crop: no region at all.
    f.sagittal.center = {40, 0, 20};
    EXPECT_TRUE(f.geometry().viewPolygon({0, 1, 2, 3, 4, 5}).empty());
    EXPECT_TRUE(f.geometry().currentSlice().empty());

    // One slice: one line, its halves the lower and the upper handle.
    Fixture one({21, 21});
    const auto halves = one.geometry().edgePaths();
    expectSegment(halves[0], {37.5, 50}, {50, 50});
    expectSegment(halves[1], {50, 50}, {62.5, 50});
    (*one.press({40, 50}))({40, 45});
    EXPECT_EQ(one.plan->targetRange(), (Range{21, 21}));  // the lower end cannot pass the upper
    (*one.press({60, 50}))({60, 45});
    EXPECT_EQ(one.plan->targetRange(), (Range{21, 26}));
}

TEST(BatchRangeBox, FrameLinesAndTheCurrentSlice)
{
    EXPECT_EQ(frameStride(1000, {500, 400}), 2);
    EXPECT_EQ(frameStride(300, {500, 400}), 1);

    Fixture f;
    f.plan->thickness.set(5);
    const auto lines = f.geometry().frameLines();
    ASSERT_EQ(lines.size(), 5u);  // levels 10, 15, … 30
    expectSegment(lines[1], {37.5, 55}, {62.5, 55});

    // A current slice outside the range is still drawn across the crop.
    f.plan->slices.set({{Pane::axial, 36}});
    expectSegment(f.geometry().currentSlice(), {37.5, 35}, {62.5, 35});
}

TEST(BatchRangeBox, PressesGrabEdgesOrTheWholeRange)
{
    Fixture f;
    EXPECT_FALSE(f.press({10, 10}));
    // Outside, 7.5 points from the top crop edge: it follows the drag.
    auto edge = f.press({30, 50});
    ASSERT_TRUE(edge);
    (*edge)({45, 50});
    EXPECT_NEAR(f.plan->crops().at(Pane::axial).y, 0.4, 1e-5);

    // Inside, away from the edges: the pan tool gets nothing, others move the range.
    Fixture g;
    EXPECT_FALSE(g.press({50, 50}, DrawTool::pan));
    auto whole = g.press({50, 50});
    ASSERT_TRUE(whole);
    (*whole)({50, 45});
    EXPECT_EQ(g.plan->targetRange(), (Range{16, 36}));

    // Changing the target mid-drag stops the drag's effect.
    g.plan->target.set(Pane::coronal);
    (*whole)({50, 30});
    g.plan->target.set(Pane::axial);
    EXPECT_EQ(g.plan->targetRange(), (Range{16, 36}));
}

TEST(BatchRangeBox, ThinSlabFacesAreGrabbedWithinAThirdOfTheirDistance)
{
    Fixture f({20, 22});  // levels 19 … 21: y 49 … 51
    auto lower = f.press({50, 50.5});
    ASSERT_TRUE(lower);
    (*lower)({50, 60});
    EXPECT_EQ(f.plan->targetRange(), (Range{11, 22}));

    Fixture g({20, 22});
    auto middle = g.press({50, 50});
    ASSERT_TRUE(middle);
    (*middle)({50, 45});
    EXPECT_EQ(g.plan->targetRange(), (Range{25, 27}));
}

TEST(BatchRangeBox, ProjectionGuideAndDrawing)
{
    Fixture f;
    const BatchProjectionGeometry guide(*f.plan, f.stack, f.sagittal);
    const auto lines = guide.wireframe();
    ASSERT_EQ(lines.size(), 12u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(lines[std::size_t(k)][0].y, 60, 1e-3);      // the rectangle at the lower level
        EXPECT_NEAR(lines[std::size_t(4 + k)][0].y, 40, 1e-3);  // at the upper level
        EXPECT_NEAR(lines[std::size_t(8 + k)][0].y, 60, 1e-3);  // joined corner to corner
        EXPECT_NEAR(lines[std::size_t(8 + k)][1].y, 40, 1e-3);
    }

    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        f.geometry().draw(painter, Qt::yellow);
    }
    EXPECT_EQ(image.pixelColor(50, 20), QColor(Qt::black));
    // The upper edge over the tinted region: purple.
    const QColor edge = image.pixelColor(45, 40);
    EXPECT_GT(edge.red(), 100);
    EXPECT_GT(edge.blue(), 130);
    EXPECT_LT(edge.green(), 90);
}

}  // namespace
}  // namespace cardenor
