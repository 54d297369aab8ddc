/*
 * Works out where a statistics card lies and the line that ties it to its mark. The expanded frame
 * sets the zoom, the collapsed frame is derived from that zoom, and the connector starts from
 * whichever of the two is current. Distances are compared in view points, so world positions go
 * through the camera first.
 */
#include "measure/StatisticsCard.h"

#include <cmath>
#include <limits>

#include "scene/Camera.h"
#include "segmentation/LesionMask.h"

namespace cardenor {

namespace {

// The point of `frame` nearest to p.
Point clampInto(Point p, const Rect& frame)
{
    return {std::clamp(p.x, frame.minX(), frame.maxX()), std::clamp(p.y, frame.minY(), frame.maxY())};
}

// The point of the segment s0–s1 nearest to p.
Point nearestOnSegment(Point p, Point s0, Point s1)
{
    const double dx = s1.x - s0.x;
    const double dy = s1.y - s0.y;
    double t = ((p.x - s0.x) * dx + (p.y - s0.y) * dy) / (dx * dx + dy * dy);
    // Beyond either end the nearest point is that end. A segment without length gives 0 / 0, and
    // NaN fails the comparison, so s0 is returned.
    t = t > 0 ? std::min(t, 1.0) : 0.0;
    return {s0.x + t * dx, s0.y + t * dy};
}

}  // namespace

double StatisticsCard::scale() const
{
    // A 300 point frame around 200 points of content is a zoom of 1.5; content without a width
    // counts as unscaled.
    return expandedContentSize.width > 0 ? expandedFrame.width / expandedContentSize.width : 1.0;
}

Rect StatisticsCard::frame() const
{
    if (!isCollapsed()) return expandedFrame;
    const double s = scale();
    const double w = collapsedContentSize.width * s;
    const double h = collapsedContentSize.height * s;
    // Collapsing keeps the centre of the expanded card and its zoom: at 1.5, collapsed content of
    // 80 by 20 takes 120 by 30 points.
    const Point c = expandedFrame.center();
    return {c.x - w / 2, c.y - h / 2, w, h};
}

std::optional<std::pair<Point, Point>> StatisticsCard::connector(const Camera& camera, Pane viewPane,
                                                                 float thickness) const
{
    const std::optional<float> visible = mark.visibleSize(camera, viewPane, thickness);
    if (!visible) return std::nullopt;
    const Rect card = frame();

    if (mark.segmentation) {
        const Point middle = card.center();
        std::optional<Point> best;
        double bestDistance = 0;
        // The outline piece whose midpoint is closest to the card's centre is the target; without
        // an outline on this plane there is no line.
        for (const LesionLine& line : mark.segmentation->outline(camera.normal, camera.center)) {
            const Point p = camera.viewPoint((line.a + line.b) / 2);
            const double d = distance(p, middle);
            if (!best || d < bestDistance) {
                best = p;
                bestDistance = d;
            }
        }
        if (!best) return std::nullopt;
        return std::pair{clampInto(*best, card), *best};
    }

    switch (mark.tool) {
    case DrawTool::roi:
    case DrawTool::voi: {
        const Point c = camera.viewPoint(mark.a);
        const Point q = clampInto(c, card);
        const double d = distance(q, c);
        const double radius = *visible / camera.scale;
        // This also keeps d above zero for the division below. With the mark's centre at (0, 0),
        // the card's nearest point at (10, 0) and radius 4, the line ends on the rim at (4, 0).
        if (!(radius < d)) return std::nullopt;  // the card covers the rim
        return std::pair{q, Point{c.x + (q.x - c.x) * radius / d, c.y + (q.y - c.y) * radius / d}};
    }
    case DrawTool::openPolygon:
    case DrawTool::closedPolygon:
    case DrawTool::square:
    case DrawTool::freehand: {
        std::vector<Point> outline;
        for (Float3 p : mark.outlinePoints()) outline.push_back(camera.viewPoint(p));
        // Repeating the first point adds the closing edge, which an open polygon does not have.
        if (mark.tool != DrawTool::openPolygon && !outline.empty()) outline.push_back(outline.front());
        std::pair<Point, Point> best;
        double bestLength = std::numeric_limits<double>::infinity();
        const auto consider = [&](Point from, Point to) {
            const double l = distance(from, to);
            if (l < bestLength) {
                best = {from, to};
                bestLength = l;
            }
        };
        // The shortest link between a card and an outline that do not cross starts or ends at a
        // corner of one of them, so outline points against the card and card corners against the
        // edges cover every case.
        for (Point p : outline) consider(clampInto(p, card), p);
        const Point corners[4] = {{card.minX(), card.minY()}, {card.maxX(), card.minY()},
                                  {card.maxX(), card.maxY()}, {card.minX(), card.maxY()}};
        for (std::size_t i = 1; i < outline.size(); ++i) {
            if (!(distance(outline[i - 1], outline[i]) > 0)) continue;
            for (Point corner : corners) consider(corner, nearestOnSegment(corner, outline[i - 1], outline[i]));
        }
        // The length is still infinite when the outline has no points, and zero when an outline
        // point lies inside the card.
        if (!(bestLength > 0) || !std::isfinite(bestLength)) return std::nullopt;  // the card touches the mark
        return best;
    }
    default: return std::nullopt;
    }
}

}  // namespace cardenor
