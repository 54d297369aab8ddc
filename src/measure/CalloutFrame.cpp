/*
 * Searches a finite set of candidate positions for a box near an anchor. Each candidate is first
 * clamped into the pane, then tested against the anchor's clearance and the obstacles. The search
 * goes from the fixed preferred places to a grid of aligned positions, and to the least costly
 * overlap only if the caller allows it.
 */
#include "measure/CalloutFrame.h"

#include <cmath>
#include <limits>
#include <vector>

namespace cardenor {

std::optional<Rect> calloutFrame(Size size, Point anchor, double gap, std::span<const Rect> obstacles, Size paneSize,
                                 double fx, double fy, bool sidesFirst, bool allowOverlap)
{
    const double w = size.width;
    const double h = size.height;
    const Rect inner{4, 4, paneSize.width - 8, paneSize.height - 8};
    if (w > inner.width || h > inner.height) return std::nullopt;
    if (distanceFromPoint(anchor, Rect{0, 0, paneSize.width, paneSize.height}) > gap) return std::nullopt;

    const double clearance = gap + 8;
    // Clamps the corner so the whole box stays inside: in a pane 400 wide, a box 100 wide asked
    // for at x = 350 lands at 396 - 100 = 296.
    const auto box = [&](double x, double y) {
        return Rect{std::max(inner.minX(), std::min(x, inner.maxX() - w)),
                    std::max(inner.minY(), std::min(y, inner.maxY() - h)), w, h};
    };
    const auto clear = [&](const Rect& r) {
        // The small tolerance keeps boxes placed exactly at the clearance from failing by
        // rounding; the negated form also rejects NaN.
        if (!(distanceFromPoint(anchor, r) + 0.0001 >= clearance)) return false;
        for (const Rect& obstacle : obstacles)
            if (r.intersects(obstacle)) return false;
        return true;
    };

    Point preferred = anchor;
    if (sidesFirst) {
        for (const Rect& side : {box(anchor.x + clearance, anchor.y - h / 2), box(anchor.x - clearance - w, anchor.y - h / 2)})
            if (clear(side)) return side;
    } else {
        preferred = {fx * paneSize.width, fy * paneSize.height};
        const Rect centred = box(preferred.x - w / 2, preferred.y - h / 2);
        if (clear(centred)) return centred;
    }

    std::vector<double> xs{preferred.x - w / 2, anchor.x + clearance, anchor.x - clearance - w, anchor.x - w / 2,
                           inner.minX(), inner.maxX() - w};
    std::vector<double> ys{preferred.y - h / 2, anchor.y - h / 2, inner.minY(), inner.maxY() - h};
    // Positions one point beyond each obstacle's edges, where a box just fits beside it.
    for (const Rect& obstacle : obstacles) {
        xs.push_back(obstacle.minX() - w - 1);
        xs.push_back(obstacle.maxX() + 1);
        ys.push_back(obstacle.minY() - h - 1);
        ys.push_back(obstacle.maxY() + 1);
    }

    std::optional<Rect> best;
    double bestScore = std::numeric_limits<double>::infinity();
    const auto consider = [&](double x, double y) {
        const Rect r = box(x, y);
        const double score = distance(r.center(), preferred);
        // The strict comparison keeps the earlier candidate on a tie, and the costlier clear test
        // runs only for a better score.
        if (score < bestScore && clear(r)) {
            best = r;
            bestScore = score;
        }
    };
    for (double x : xs) {
        // Just above and below the anchor at the clearance come first.
        const Rect column = box(x, anchor.y - h / 2);
        // `e` is the horizontal distance from the anchor to the column, `k` the vertical offset
        // that completes the clearance: with clearance 10 and e = 6, k = 8.
        const double e = std::max({column.minX() - anchor.x, anchor.x - column.maxX(), 0.0});
        const double k = std::sqrt(std::max(0.0, clearance * clearance - e * e));
        consider(x, anchor.y - k - h);
        consider(x, anchor.y + k);
        for (double y : ys) consider(x, y);
    }
    if (best || !allowOverlap) return best;

    // Crowded: the place that covers the least.
    double lowest = std::numeric_limits<double>::infinity();
    for (double x : xs)
        for (double y : ys) {
            const Rect r = box(x, y);
            double score = 0;
            for (const Rect& obstacle : obstacles) score += r.intersectionArea(obstacle);
            // Missing clearance is scaled by the shorter side to weigh like an overlap area; the
            // distance term below mostly settles near ties.
            score += std::max(0.0, clearance - distanceFromPoint(anchor, r)) * std::min(w, h);
            score += 0.001 * distance(r.center(), preferred);
            if (score < lowest) {
                lowest = score;
                best = r;
            }
        }
    return best;
}

}  // namespace cardenor
