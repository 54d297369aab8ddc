/*
 * Puts a label beyond the end of a segment and shifts it into the view; if it then covers the
 * segment, ten other places are tried and the free one nearest to the wanted spot wins.
 */
#include "measure/SegmentLabelFrame.h"

#include <array>
#include <cmath>
#include <limits>

namespace cardenor {

Rect segmentLabelFrame(Point start, Point end, Size size, Size bounds)
{
    const double w = size.width;
    const double h = size.height;
    const double dx = end.x - start.x;
    const double dy = end.y - start.y;
    const double span = std::hypot(dx, dy);
    // A segment without length has no direction; its label goes to the right.
    const Point u = span > 0 ? Point{dx / span, dy / span} : Point{1, 0};

    const auto clamped = [&](Point origin) {
        // The outer max wins when the label is larger than the view, so its left and top edges
        // stay visible.
        return Rect{std::max(0.0, std::min(bounds.width - w, origin.x)),
                    std::max(0.0, std::min(bounds.height - h, origin.y)), w, h};
    };
    // The label just beyond the end along v, 9 points clear of it.
    const auto along = [&](Point v) {
        double reach = std::numeric_limits<double>::infinity();
        // The distance from the label's centre to its own edge along v, the nearer side deciding.
        // A 40 by 20 label along (0.6, 0.8) gives min(33.3, 12.5) = 12.5; a component near zero
        // never meets its side.
        if (std::abs(v.x) > 1e-5) reach = std::min(reach, w / 2 / std::abs(v.x));
        if (std::abs(v.y) > 1e-5) reach = std::min(reach, h / 2 / std::abs(v.y));
        const Point center{end.x + (reach + 9) * v.x, end.y + (reach + 9) * v.y};
        return Rect{center.x - w / 2, center.y - h / 2, w, h};
    };
    // Whether the label, with 3 points of margin, covers the segment.
    const auto collides = [&](const Rect& rect) {
        const Rect g = rect.outset(3);
        if (!(g.minX() <= std::max(start.x, end.x) && g.maxX() >= std::min(start.x, end.x) &&
              g.minY() <= std::max(start.y, end.y) && g.maxY() >= std::min(start.y, end.y)))
            return false;
        const Point c = g.center();
        // The overlap of bounding boxes above is not enough for a slanted segment, whose box has
        // empty corners. Here the label's centre is compared with the line: it misses when it is
        // further away than the label's half extent across the line.
        return std::abs((c.x - start.x) * u.y - (c.y - start.y) * u.x) <=
               std::abs(u.y) * g.width / 2 + std::abs(u.x) * g.height / 2;
    };

    const Rect ideal = along(u);
    const Rect first = clamped({ideal.x, ideal.y});
    if (!collides(first)) return first;

    const auto placed = [&](Point v) {
        const Rect r = along(v);
        return clamped({r.x, r.y});
    };
    const std::array<Rect, 10> candidates = {
        placed({-u.y, u.x}), placed({u.y, -u.x}), placed({1, 0}), placed({-1, 0}), placed({0, 1}), placed({0, -1}),
        clamped({0, 0}), clamped({bounds.width - w, 0}), clamped({0, bounds.height - h}),
        clamped({bounds.width - w, bounds.height - h}),
    };
    const Point target = ideal.center();
    const Rect* best = nullptr;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const Rect& candidate : candidates) {
        if (collides(candidate)) continue;
        const double d = distance(candidate.center(), target);
        // On equal distances the earlier candidate stays, so the order of the list counts.
        if (!best || d < bestDistance) {
            best = &candidate;
            bestDistance = d;
        }
    }
    return best ? *best : ideal;
}

}  // namespace cardenor
