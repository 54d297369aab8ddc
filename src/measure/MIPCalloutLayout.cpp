/*
 * Lays out callouts in two passes inside an area that keeps clear of the pane's borders. The first
 * pass picks the split into columns that allows the largest scale and stacks everything. The
 * second moves each dragged callout to the nearest free candidate position. It runs in input order
 * and sees the frames already moved, so the order of the input affects the result.
 */
#include "measure/MIPCalloutLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cardenor {

std::vector<Rect> MIPCalloutLayout::frames(const std::vector<Size>& sizes,
                                           const std::vector<std::optional<Point>>& preferredCenters,
                                           std::int64_t headerRows, Size paneSize)
{
    const double W = paneSize.width;
    const double H = paneSize.height;
    if (sizes.empty() || !(W > 0) || !(H > 0)) return {};
    constexpr double gap = 5;

    // The area: a band on the left, the header rows on top, margins right and below.
    const double x0 = std::min(0.19 * W, 64.0);
    // Room for at least two header rows: 2 × 14 + 18 = 46 points, but no more than 45% of the
    // height.
    const double y0 = std::min(double(std::max<std::int64_t>(headerRows, 2)) * 14 + 18, 0.45 * H);
    const Rect area{x0, y0, W - x0 - std::min(0.025 * W, 8.0), H - y0 - std::min(0.25 * H, 34.0)};

    // The split into a right column of the first k and a left column of
    // the rest with the largest common scale; a single column when it fits.
    const std::size_t n = sizes.size();
    double maxWidth = 0;
    for (Size s : sizes) maxWidth = std::max(maxWidth, s.width);
    double scale = -std::numeric_limits<double>::infinity();
    std::size_t split = n;
    for (std::size_t k = 1; k <= n; ++k) {
        double first = 0;
        double second = 0;
        for (std::size_t i = 0; i < n; ++i) (i < k ? first : second) += sizes[i].height;
        first += gap * double(k - 1);
        // The guard also keeps the unsigned n - k - 1 from wrapping when k equals n.
        if (k < n) second += gap * double(n - k - 1);
        const double columns = k < n ? 2 : 1;
        const double vertical = area.height / std::max(first, second);
        const double horizontal = area.width / (columns * maxWidth + (columns - 1) * gap);
        const double candidate = std::min({1.0, vertical, horizontal});
        // Equal scales go to the later k. The single column, k = n, comes last and therefore wins
        // whenever it fits at full size.
        if (candidate >= scale) {
            scale = candidate;
            split = k;
        }
    }

    std::vector<Rect> frames(n);
    double rightY = area.minY();
    double leftY = area.minY();
    for (std::size_t i = 0; i < n; ++i) {
        const double w = sizes[i].width * scale;
        const double h = sizes[i].height * scale;
        // Each column advances its own y, and the gap shrinks with the callouts.
        double& y = i < split ? rightY : leftY;
        frames[i] = {i < split ? area.maxX() - w : x0, y, w, h};
        y += h + gap * scale;
    }

    // Dragged callouts: the free place nearest the wish.
    const double scaledGap = gap * scale;
    for (std::size_t i = 0; i < n; ++i) {
        if (i >= preferredCenters.size() || !preferredCenters[i]) continue;
        const double wi = frames[i].width;
        const double hi = frames[i].height;
        // Converts the wished centre from pane fractions to a top left corner in points.
        const double dx = preferredCenters[i]->x * W - wi / 2;
        const double dy = preferredCenters[i]->y * H - hi / 2;
        // Candidate coordinates are the wish, the present place and the spots one gap beside each
        // other frame. Every x is tried with every y.
        std::vector<double> xs{dx, frames[i].x};
        std::vector<double> ys{dy, frames[i].y};
        for (std::size_t j = 0; j < n; ++j) {
            if (j == i) continue;
            xs.push_back(frames[j].minX() - wi - scaledGap);
            xs.push_back(frames[j].maxX() + scaledGap);
            ys.push_back(frames[j].minY() - hi - scaledGap);
            ys.push_back(frames[j].maxY() + scaledGap);
        }
        std::optional<Rect> best;
        double bestDistance = std::numeric_limits<double>::infinity();
        for (double x : xs)
            for (double y : ys) {
                // Clamped before measuring, so the distance is to the place the callout would
                // really take.
                const double cx = std::min(std::max(x, area.minX()), area.maxX() - wi);
                const double cy = std::min(std::max(y, area.minY()), area.maxY() - hi);
                const double d = std::hypot(cx - dx, cy - dy);
                if (!(d < bestDistance)) continue;
                // The margin is smaller than the gap of 5 × scale, so a candidate one gap away
                // from a neighbour still counts as free.
                const Rect grown = Rect{cx, cy, wi, hi}.outset(scale);
                bool free = true;
                for (std::size_t j = 0; j < n && free; ++j) free = j == i || !grown.intersects(frames[j]);
                if (free) {
                    best = Rect{cx, cy, wi, hi};
                    bestDistance = d;
                }
            }
        // Without a free place the callout keeps its stacked frame.
        if (best) frames[i] = *best;
    }
    return frames;
}

}  // namespace cardenor
