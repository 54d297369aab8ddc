#include <gtest/gtest.h>

#include "measure/CalloutFrame.h"
#include "measure/MIPCalloutLayout.h"
#include "measure/StatisticsCard.h"
#include "scene/Camera.h"
#include "support/MarkTesting.h"
#include "support/ValueTesting.h"

namespace cardenor {
namespace {

using test::axialView;

StatisticsCard card(DrawTool tool, Rect frame, Size content = StatisticsCard::fullSize)
{
    StatisticsCard c;
    c.mark.tool = tool;
    c.mark.normal = {0, 0, 1};
    c.expandedFrame = frame;
    c.pane = Pane::axial;
    c.expandedContentSize = content;
    return c;
}

TEST(StatisticsCard, CollapsesAroundItsCentre)
{
    StatisticsCard c = card(DrawTool::roi, {100, 100, 184, 148});
    EXPECT_FALSE(c.isCollapsed());
    EXPECT_EQ(c.frame(), (Rect{100, 100, 184, 148}));
    c.mark.collapsedStatisticsPanes = {Pane::axial};
    EXPECT_TRUE(c.isCollapsed());
    EXPECT_EQ(c.contentSize(), StatisticsCard::collapsedContentSize);
    EXPECT_EQ(c.frame(), (Rect{137, 163, 110, 22}));
    c.expandedContentSize = {92, 74};  // drawn at twice its content
    EXPECT_EQ(c.scale(), 2);
    EXPECT_EQ(c.frame(), (Rect{82, 152, 220, 44}));
    c.expandedContentSize = {0, 0};
    EXPECT_EQ(c.scale(), 1);
    c.docked = true;
    EXPECT_FALSE(c.isCollapsed());
    EXPECT_EQ(c.frame(), (Rect{100, 100, 184, 148}));
}

TEST(StatisticsCard, ConnectorsReachTheNearestPartOfTheMark)
{
    // A circle of 50 points about the pane's centre, a card to its right.
    StatisticsCard c = card(DrawTool::roi, {300, 180, 80, 40});
    c.mark.a = {0, 0, 0};
    c.mark.b = {50, 0, 0};
    const auto circle = c.connector(axialView(), Pane::axial, 0);
    ASSERT_TRUE(circle);
    EXPECT_EQ(circle->first, (Point{300, 200}));
    EXPECT_EQ(circle->second, (Point{250, 200}));
    // Over the rim: none; not in the view: none.
    c.expandedFrame = {240, 180, 80, 40};
    EXPECT_FALSE(c.connector(axialView(), Pane::axial, 0));
    c.expandedFrame = {300, 180, 80, 40};
    EXPECT_FALSE(c.connector(axialView(), Pane::mip, 0));

    // A polygon: from the card's nearest corner to the nearest outline point.
    StatisticsCard polygon = card(DrawTool::closedPolygon, {300, 300, 50, 50});
    polygon.mark.a = {-50, -50, 0};
    polygon.mark.vertices = {{50, -50, 0}, {50, 50, 0}};
    polygon.mark.b = {-50, 50, 0};
    const auto toPolygon = polygon.connector(axialView(), Pane::axial, 0);
    ASSERT_TRUE(toPolygon);
    EXPECT_EQ(toPolygon->first, (Point{300, 300}));
    EXPECT_EQ(toPolygon->second, (Point{250, 250}));
    // Its edge runs under the card: none.
    polygon.expandedFrame = {240, 200, 50, 50};
    EXPECT_FALSE(polygon.connector(axialView(), Pane::axial, 0));
    // A text annotation has no card connector.
    EXPECT_FALSE(card(DrawTool::measure, {0, 0, 10, 10}).connector(axialView(), Pane::axial, 0));
}

TEST(CalloutFrame, FindsAFreePlaceBesideTheAnchor)
{
    const Size pane{400, 300};
    // 190 points in a 196-point pane (188 inside): no frame.
    EXPECT_FALSE(calloutFrame({190, 50}, {98, 150}, 10, {}, {196, 300}, 0.5, 0.5, true, true));
    // An anchor 30 points outside the pane: too far for gap 20, near enough for 40.
    EXPECT_FALSE(calloutFrame({50, 30}, {-30, 150}, 20, {}, pane, 0.5, 0.5, true, true));
    EXPECT_TRUE(calloutFrame({50, 30}, {-30, 150}, 40, {}, pane, 0.5, 0.5, true, true));

    // Sides first: right of the anchor, gap + 8 away, centred on it.
    EXPECT_EQ(calloutFrame({80, 40}, {200, 150}, 10, {}, pane, 0.5, 0.5, true, false), (Rect{218, 130, 80, 40}));
    // The right side blocked: the left side.
    const Rect block{215, 100, 100, 100};
    EXPECT_EQ(calloutFrame({80, 40}, {200, 150}, 10, std::span(&block, 1), pane, 0.5, 0.5, true, false),
              (Rect{102, 130, 80, 40}));

    // The preferred place when it is clear, else the nearest clear place.
    EXPECT_EQ(calloutFrame({80, 40}, {200, 150}, 10, {}, pane, 0.25, 0.8, false, false), (Rect{60, 220, 80, 40}));
    const Rect over{40, 200, 120, 80};
    const auto moved = calloutFrame({80, 40}, {200, 150}, 10, std::span(&over, 1), pane, 0.25, 0.8, false, false);
    ASSERT_TRUE(moved);
    EXPECT_FALSE(moved->intersects(over));
    EXPECT_GE(distanceFromPoint({200, 150}, *moved) + 0.0001, 18);

    // A crowded pane: a frame only when overlap is allowed.
    const std::vector<Rect> crowd{{0, 0, 400, 140}, {0, 160, 400, 140}, {0, 140, 190, 20}, {210, 140, 190, 20}};
    EXPECT_FALSE(calloutFrame({80, 40}, {200, 150}, 10, crowd, pane, 0.5, 0.5, true, false));
    EXPECT_TRUE(calloutFrame({80, 40}, {200, 150}, 10, crowd, pane, 0.5, 0.5, true, true));

    EXPECT_DOUBLE_EQ(distanceFromPoint({0, 0}, Rect{3, 4, 10, 10}), 5);
    EXPECT_DOUBLE_EQ(distanceFromPoint({5, 5}, Rect{3, 4, 10, 10}), 0);
}

TEST(MIPCalloutLayout, ColumnsScaleAndDraggedCallouts)
{
    const std::vector<Size> three(3, Size{118, 98});
    EXPECT_EQ(MIPCalloutLayout::frames(three, {}, 2, {400, 800}),
              (std::vector<Rect>{{274, 46, 118, 98}, {274, 149, 118, 98}, {274, 252, 118, 98}}));
    EXPECT_TRUE(MIPCalloutLayout::frames(three, {}, 2, {0, 800}).empty());
    EXPECT_TRUE(MIPCalloutLayout::frames({}, {}, 2, {400, 800}).empty());

    // Ten in a 400 × 500 pane (area 328 × 420 from y 46): two columns of
    // five, the right one first, both from the top, shrunk to fit.
    const std::vector<Size> ten(10, Size{118, 98});
    const auto columns = MIPCalloutLayout::frames(ten, {}, 2, {400, 500});
    const double s = 420.0 / (5 * 98 + 4 * 5);
    ASSERT_EQ(columns.size(), 10u);
    EXPECT_NEAR(columns[0].width, 118 * s, 1e-9);
    EXPECT_NEAR(columns[0].x, 392 - 118 * s, 1e-9);
    EXPECT_EQ(columns[5].x, 64);
    EXPECT_EQ(columns[0].y, 46);
    EXPECT_EQ(columns[5].y, 46);
    EXPECT_NEAR(columns[4].y, 46 + 4 * (98 + 5) * s, 1e-9);

    // Dragged to the middle: centred there. Dragged onto another: flush beside it.
    const auto middle = MIPCalloutLayout::frames(three, {std::nullopt, Point{0.5, 0.5}}, 2, {400, 800});
    EXPECT_EQ(middle[1], (Rect{141, 351, 118, 98}));
    const auto same = MIPCalloutLayout::frames(three, {Point{0.5, 0.5}, Point{0.5, 0.5}}, 2, {400, 800});
    EXPECT_EQ(same[0], (Rect{141, 351, 118, 98}));
    EXPECT_EQ(same[1], (Rect{141, 248, 118, 98}));  // 5 points above the first
    EXPECT_EQ(same[2], (Rect{274, 252, 118, 98}));
}

}  // namespace
}  // namespace cardenor
