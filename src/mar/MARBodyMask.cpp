/*
 * Finds the body and the metal implant in one image slice and uses them to restrain a metal
 * artefact correction. MARBodyMask::make segments the body, sorts metal components into elongated
 * shafts, compact cores and small fragments, and derives distance maps and protection weights from
 * them. maskedSamples and inpaintedPrior turn the acquired samples into reconstruction inputs,
 * while the post-corrections edit a corrected image in place by comparing it with the acquired
 * one. Pixels are addressed as row * width + column throughout, so later calls must pass the same
 * width and height as make. adoptShaftEnds rewrites the protection weights, so it has to run
 * before the post-corrections that read them.
 */
#include "mar/MARBodyMask.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace cardenor {

namespace {

using Index = std::int64_t;
using Mask = std::vector<std::uint8_t>;

// A candidate region of the body.
struct BodyPart {
    std::vector<Index> points;  // the first is the region's seed
    // Pixel count, reduced with the distance of the centroid (x, y) from the image centre.
    float score = 0;
    float x = 0;
    float y = 0;
    // Rows spanned, in pixels and not millimetres.
    Index height = 0;
};

// Smooth step from 0 to 1 with a flat slope at both ends: 0.25 gives 0.15625 and 0.5 gives 0.5.
// Callers keep u within 0 … 1, outside of which the curve turns back.
float smooth(float u) { return (3 - 2 * u) * u * u; }

// The region of value-1 pixels of `mask` connected to `seed`, breadth first,
// neighbours row by row and column by column; visited pixels are cleared in
// `mask`. Eight-connected when `diagonal`, else four-connected.
std::vector<Index> growRegion(Mask& mask, Index seed, Index width, Index height, bool diagonal)
{
    // `points` is result and queue in one. A pixel is cleared when it is pushed, not when it is
    // visited, so that it cannot enter the list twice.
    std::vector<Index> points{seed};
    mask[std::size_t(seed)] = 0;
    for (std::size_t n = 0; n < points.size(); ++n) {
        const Index p = points[n];
        const Index row = p / width;
        const Index column = p % width;
        for (Index dy = -1; dy <= 1; ++dy) {
            const Index r = row + dy;
            if (r < 0 || r >= height) continue;
            for (Index dx = -1; dx <= 1; ++dx) {
                if (dx == 0 && dy == 0) continue;
                if (!diagonal && dx != 0 && dy != 0) continue;
                const Index c = column + dx;
                if (c < 0 || c >= width) continue;
                const Index q = r * width + c;
                if (mask[std::size_t(q)] == 0) continue;
                mask[std::size_t(q)] = 0;
                points.push_back(q);
            }
        }
    }
    return points;
}

// The window of radius k around (row, column), clipped at the image edge.
struct Window {
    // For example row 1 with k = 3 in an image of 10 rows gives rows 0 … 4.
    Index row0, row1, column0, column1;  // inclusive
    Window(Index row, Index column, Index k, Index width, Index height)
        : row0(std::max<Index>(0, row - k)),
          row1(std::min(row + k, height - 1)),
          column0(std::max<Index>(0, column - k)),
          column1(std::min(column + k, width - 1))
    {
    }
};

// The acquired values of the radius-3 window around p in the body, whose
// distance to the implant lies in lowest … 25 and that are finite metal-free
// tissue, sorted ascending.
void gatherTissue(const MARBodyMask& mask, std::span<const float> samples, Index p, int lowest, Index width,
                  Index height, std::vector<float>& values)
{
    // The map is capped at radius 5 and holds 26 for anything farther, so the test d <= 25 also
    // drops pixels of unknown distance. Non-finite samples must stay out, since NaN would break
    // the ordering std::sort relies on.
    values.clear();
    const Window w(p / width, p % width, 3, width, height);
    for (Index r = w.row0; r <= w.row1; ++r) {
        for (Index c = w.column0; c <= w.column1; ++c) {
            const auto q = std::size_t(r * width + c);
            const int d = mask.distanceSquared[q];
            const float v = samples[q];
            if (mask.body[q] && d >= lowest && d <= 25 && std::isfinite(v) && !(v > mask.metalHU))
                values.push_back(v);
        }
    }
    std::sort(values.begin(), values.end());
}

// Needs a non-empty list. With four values it takes the third, index 2.
float upperMedian(const std::vector<float>& sorted) { return sorted[sorted.size() / 2]; }

}  // namespace

// MARK: Shaft sections

MARBodyMask::ShaftSection::ShaftSection(std::span<const std::int64_t> list, std::int64_t width, Float2 axis_,
                                        Float2 spacing)
    : axis(axis_),
      points(list.begin(), list.end()),
      longitudinal{spacing.x * spacing.x * axis_.x, spacing.y * spacing.y * axis_.y}
{
    // Start and length are the extent of the projections on the axis; terminalPixels and
    // adoptShaftEnds use them to turn a position into a fraction of the shaft.
    float lowest = std::numeric_limits<float>::infinity();
    float highest = -std::numeric_limits<float>::infinity();
    for (const Index p : list) {
        const float v = position(p, width);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    start = lowest;
    length = highest - lowest;
}

float MARBodyMask::ShaftSection::position(std::int64_t pixel, std::int64_t width) const
{
    // The axis is a step in pixels, so one factor of spacing turns it back into a physical
    // direction and the other turns the pixel into a physical position. The result is a projection
    // in millimetres times a constant of the axis, which cancels once it is divided by `length`.
    return float(pixel % width) * longitudinal.x + float(pixel / width) * longitudinal.y;
}

std::vector<std::int64_t> MARBodyMask::ShaftSection::terminalPixels(std::int64_t width) const
{
    // Collects the first and last quarter of the shaft. With start 10 and length 40 these are the
    // positions up to 20 and from 40 on.
    std::vector<Index> ends;
    for (const Index p : points) {
        const float t = (position(p, width) - start) / length;
        if (t <= 0.25f || t >= 0.75f) ends.push_back(p);  // a NaN t (zero length) is neither
    }
    return ends;
}

// MARK: Morphology and distances

std::int64_t MARBodyMask::pixelRadius(float millimetres, float spacing, std::int64_t extent)
{
    // Rounds up, so 4 mm at a spacing of 0.7 gives 6 pixels. The cap is applied while the value is
    // still a float, because a tiny spacing could give a quotient too large to convert to an
    // integer.
    const float r = std::min(std::ceil(millimetres / spacing), float(extent));
    return std::max<Index>(Index(r), 1);
}

namespace {

// Box morphology into `out`, with `sums` as the integral image's storage:
// the builder reuses both, so that its passes allocate nothing.
void boxMorphologyInto(std::span<const std::uint8_t> mask, Index radiusX, Index radiusY, bool erode, Index width,
                       Index height, std::vector<Index>& sums, Mask& out)
{
    // The integral image has one extra row and column of zeros, so that boxes touching the top or
    // left edge need no special case. Entry (r, c) is the sum of the mask above row r and left of
    // column c.
    const Index stride = width + 1;
    sums.resize(std::size_t(stride * (height + 1)));
    // `sums` is reused between passes and may hold old values, so the zero row has to be written
    // again.
    std::fill(sums.begin(), sums.begin() + stride, 0);
    for (Index r = 0; r < height; ++r) {
        Index rowSum = 0;
        sums[std::size_t((r + 1) * stride)] = 0;
        for (Index c = 0; c < width; ++c) {
            rowSum += mask[std::size_t(r * width + c)];
            sums[std::size_t((r + 1) * stride + c + 1)] = sums[std::size_t(r * stride + c + 1)] + rowSum;
        }
    }
    // Counting only works for masks of 0 and 1. Erosion wants the whole box set, 9 pixels for
    // radii of 1, and a box clipped by the image edge cannot reach that: pixels closer to the edge
    // than the radius always erode. Dilation needs a single set pixel.
    const Index threshold = erode ? (2 * radiusX + 1) * (2 * radiusY + 1) : 1;
    out.resize(std::size_t(width * height));
    for (Index r = 0; r < height; ++r) {
        const Index r0 = std::max<Index>(0, r - radiusY);
        const Index r1 = std::min(r + radiusY + 1, height);
        const Index* top = &sums[std::size_t(r0 * stride)];
        const Index* bottom = &sums[std::size_t(r1 * stride)];
        std::uint8_t* row = &out[std::size_t(r * width)];
        for (Index c = 0; c < width; ++c) {
            const Index c0 = std::max<Index>(0, c - radiusX);
            const Index c1 = std::min(c + radiusX + 1, width);
            // Sum over rows r0 … r1 - 1 and columns c0 … c1 - 1 from four corners, at a cost
            // independent of the radius.
            const Index sum = bottom[c1] - top[c1] - bottom[c0] + top[c0];
            row[c] = sum >= threshold ? 1 : 0;
        }
    }
}

}  // namespace

std::vector<std::uint8_t> MARBodyMask::boxMorphology(std::span<const std::uint8_t> mask, std::int64_t radiusX,
                                                     std::int64_t radiusY, bool erode, std::int64_t width,
                                                     std::int64_t height)
{
    std::vector<Index> sums;
    Mask out;
    boxMorphologyInto(mask, radiusX, radiusY, erode, width, height, sums, out);
    return out;
}

std::vector<std::uint8_t> MARBodyMask::cappedDistanceSquared(std::span<const std::uint8_t> mask,
                                                             std::int64_t width, std::int64_t height,
                                                             std::int64_t radius)
{
    // Distances are squared and in pixels. The value cap + 1 means "farther than the radius" and
    // must fit a byte: 26 for radius 5, 101 for radius 10, and radius 15 is the largest that fits.
    const Index cap = radius * radius;
    Mask out(std::size_t(width * height), std::uint8_t(cap + 1));
    for (Index r = 0; r < height; ++r) {
        for (Index c = 0; c < width; ++c) {
            const Index p = r * width + c;
            if (!mask[std::size_t(p)]) continue;
            out[std::size_t(p)] = 0;
            // Only the boundary spreads: an interior pixel's window is
            // covered by the boundary around it.
            if (c >= 1 && c <= width - 2 && r >= 1 && r <= height - 2 && mask[std::size_t(p - 1)] &&
                mask[std::size_t(p + 1)] && mask[std::size_t(p - width)] && mask[std::size_t(p + width)])
                continue;
            // A set pixel on the image edge gets here even when its neighbours are set, since it
            // fails the range test above.
            const Window w(r, c, radius, width, height);
            for (Index qr = w.row0; qr <= w.row1; ++qr) {
                for (Index qc = w.column0; qc <= w.column1; ++qc) {
                    const Index d = (qr - r) * (qr - r) + (qc - c) * (qc - c);
                    auto& cell = out[std::size_t(qr * width + qc)];
                    if (d <= cap && d < cell) cell = std::uint8_t(d);
                }
            }
        }
    }
    return out;
}

// MARK: Cores and shafts

std::optional<Float2> MARBodyMask::principalAxis(std::span<const std::int64_t> points, std::int64_t width,
                                                 Float2 spacing)
{
    if (points.empty()) return std::nullopt;
    // Mean and covariance are taken in millimetres, so that unequal spacing does not tilt the
    // axis.
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (const Index p : points) {
        const double x = double(p % width) * double(spacing.x);
        const double y = double(p / width) * double(spacing.y);
        sx += x;
        sy += y;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
    }
    const double n = double(points.size());
    const double mx = sx / n, my = sy / n;
    const double varX = sxx / n - mx * mx;
    const double varY = syy / n - my * my;
    const double cov = sxy / n - mx * my;
    // f is the difference of the two eigenvalues of the covariance matrix; lambda1 is the variance
    // along the main axis and lambda2 the one across it.
    const double f = std::hypot(varX - varY, 2 * cov);
    const double lambda1 = (f + varX + varY) * 0.5;
    const double lambda2 = (varX + varY - f) * 0.5;
    // A shaft needs a standard deviation of at least 2 mm along the axis and at least 2.1 times
    // the one across it. With lambda1 = 9, lambda2 = 2 passes (8.82) and 2.1 does not (9.26).
    // Rounding can make lambda2 slightly negative for a perfectly straight line, which counts as
    // elongated.
    if (lambda1 < 4 || (lambda2 >= 0 && lambda1 < 4.41 * lambda2)) return std::nullopt;
    const double theta = std::atan2(2 * cov, varX - varY) * 0.5;
    // Dividing by the spacing turns the physical direction into pixel steps. The scaling then
    // makes the larger component 1 in magnitude, so medianAlongShaft advances one pixel per step
    // along the dominant direction: 30 degrees at equal spacing gives about (1, 0.58).
    const Float2 v{float(std::cos(theta)) / spacing.x, float(std::sin(theta)) / spacing.y};
    const float scale = std::max(std::fabs(v.x), std::fabs(v.y));
    return Float2{v.x / scale, v.y / scale};
}

std::pair<std::vector<float>, std::vector<std::uint8_t>> MARBodyMask::screwProtection(
    std::span<const std::uint8_t> implant, const std::unordered_map<std::int64_t, Float2>& shaftAxes,
    const std::unordered_map<std::int64_t, Float2>& threadFragmentAxes, std::int64_t width, std::int64_t height,
    Float2 spacing)
{
    // Two empty vectors mean "no protection"; readers test for empty before they index.
    if (shaftAxes.empty()) return {};
    // Protection is full up to the pixel diagonal plus 8 mm and fades to nothing over the next 3
    // mm. At a spacing of 0.5 by 0.5 that is about 8.7 and 11.7 mm, a kernel radius of 24 pixels.
    const float inner = std::hypot(spacing.x, spacing.y) + 8;
    const float outer = inner + 3;
    // Offsets beyond the image size could never land on a pixel, so the kernel stops there.
    const Index rx = Index(std::min(std::ceil(outer / spacing.x), float(width - 1)));
    const Index ry = Index(std::min(std::ceil(outer / spacing.y), float(height - 1)));
    struct Entry {
        Index dx, dy;
        float w;
    };
    std::vector<Entry> kernel;
    for (Index dy = -ry; dy <= ry; ++dy) {
        for (Index dx = -rx; dx <= rx; ++dx) {
            const float u = std::hypot(float(dx) * spacing.x, float(dy) * spacing.y);
            if (!(u < outer)) continue;
            const float t = std::clamp((u - inner) / (outer - inner), 0.0f, 1.0f);
            kernel.push_back({dx, dy, 1 - (3 - 2 * t) * t * t});
        }
    }
    std::vector<float> protection(std::size_t(width * height), 0);
    Mask neighbourhood(std::size_t(width * height), 0);
    // Only edge pixels are stamped, which saves work inside the metal. Thread fragments are not
    // part of `implant`, so their pixels count as edges.
    const auto isEdge = [&](Index p) {
        const Index r = p / width, c = p % width;
        return !(c >= 1 && c <= width - 2 && r >= 1 && r <= height - 2 && implant[std::size_t(p)] &&
                 implant[std::size_t(p - 1)] && implant[std::size_t(p + 1)] && implant[std::size_t(p - width)] &&
                 implant[std::size_t(p + width)]);
    };
    const auto stamp = [&](Index p, auto&& apply) {
        const Index r = p / width, c = p % width;
        for (const Entry& e : kernel) {
            const Index tr = r + e.dy, tc = c + e.dx;
            if (tr < 0 || tr >= height || tc < 0 || tc >= width) continue;
            apply(std::size_t(tr * width + tc), e.w);
        }
    };
    // Taking the maximum makes the result independent of the unspecified iteration order of the
    // maps.
    const auto raise = [&](std::size_t q, float w) { protection[q] = std::max(protection[q], w); };
    for (const auto& [p, axis] : shaftAxes)
        if (isEdge(p)) stamp(p, raise);
    for (const auto& [p, axis] : threadFragmentAxes)
        if (isEdge(p)) stamp(p, raise);
    // Metal that is no shaft takes protection away again, down to 0 where its own weight is 1.
    // This has to follow the raising passes, or they would undo it. The second mask records every
    // pixel this metal reaches, however small the weight.
    for (Index p = 0; p < width * height; ++p) {
        if (!implant[std::size_t(p)] || shaftAxes.contains(p) || !isEdge(p)) continue;
        stamp(p, [&](std::size_t q, float w) {
            protection[q] = std::min(protection[q], 1 - w);
            neighbourhood[q] = 1;
        });
    }
    return {std::move(protection), std::move(neighbourhood)};
}

// MARK: The builder

std::optional<MARBodyMask> MARBodyMask::make(std::span<const float> samples, std::int64_t width,
                                             std::int64_t height, Float2 spacing)
{
    // Beyond these checks the code may index the neighbours of inner pixels and divide by the
    // spacing. The negated comparisons are there for clarity next to isfinite, which has already
    // rejected NaN.
    if (width < 3 || height < 3) return std::nullopt;
    if (Index(samples.size()) != width * height) return std::nullopt;
    if (!std::isfinite(spacing.x) || !std::isfinite(spacing.y) || !(spacing.x > 0) || !(spacing.y > 0))
        return std::nullopt;
    const Index count = width * height;
    const auto at = [&](Index p) { return samples[std::size_t(p)]; };

    Mask threshold(static_cast<std::size_t>(count));
    // NaN compares false and so becomes background.
    for (Index i = 0; i < count; ++i) threshold[std::size_t(i)] = at(i) >= -600.0f ? 1 : 0;

    std::vector<Index> sums;
    // The passes share one integral image, but each returns a mask of its own.
    const auto morphology = [&](std::span<const std::uint8_t> in, Index rx, Index ry, bool erode) {
        Mask out;
        boxMorphologyInto(in, rx, ry, erode, width, height, sums, out);
        return out;
    };
    const Index r4x = pixelRadius(4, spacing.x, width), r4y = pixelRadius(4, spacing.y, height);
    // Erosion cuts thin bridges, so that objects touching the body become regions of their own;
    // the dilation further down gives the kept parts their size back.
    Mask eroded = morphology(threshold, r4x, r4y, true);

    // Candidate body parts, in the raster order of their seeds.
    std::vector<BodyPart> parts;
    for (Index seed = 0; seed < count; ++seed) {
        if (!eroded[std::size_t(seed)]) continue;
        std::vector<Index> points = growRegion(eroded, seed, width, height, false);
        const Index n = Index(points.size());
        // growRegion has already cleared the region from `eroded`, so a skipped one is not met
        // again.
        if (n < 12) continue;
        Index soft = 0, sumColumns = 0, sumRows = 0;
        Index firstColumn = width, lastColumn = -1, firstRow = height, lastRow = -1;
        for (const Index p : points) {
            const Index r = p / width, c = p % width;
            if (at(p) < 250.0f) ++soft;
            sumColumns += c;
            sumRows += r;
            firstColumn = std::min(firstColumn, c);
            lastColumn = std::max(lastColumn, c);
            firstRow = std::min(firstRow, r);
            lastRow = std::max(lastRow, r);
        }
        const float widthMm = float(lastColumn - firstColumn + 1) * spacing.x;
        const float heightMm = float(lastRow - firstRow + 1) * spacing.y;
        const float shorter = std::min(widthMm, heightMm), longer = std::max(widthMm, heightMm);
        // A part needs at least 12 pixels and about a tenth of its area below 250, and must not be
        // a thin strip: the shorter side reaches 22 mm or the longer is less than six times it. A
        // strip of 10 by 50 mm passes (60 > 50), one of 10 by 70 mm fails.
        if (!(soft >= 12 && soft >= n / 10 && (shorter >= 22.0f || 6 * shorter > longer))) continue;
        BodyPart part;
        part.x = float(sumColumns) / float(n);
        part.y = float(sumRows) / float(n);
        // The offset is a fraction of the image size. 1000 pixels score 1000 at the centre and 800
        // a quarter of the width away from it.
        part.score = float(n) / (1 + std::hypot(part.x / float(width) - 0.5f, part.y / float(height) - 0.5f));
        part.height = lastRow - firstRow + 1;
        part.points = std::move(points);
        parts.push_back(std::move(part));
    }
    if (parts.empty()) return std::nullopt;

    std::size_t bestIndex = 0;
    // The strict comparison lets the earlier part win a tie.
    for (std::size_t k = 1; k < parts.size(); ++k)
        if (parts[k].score > parts[bestIndex].score) bestIndex = k;
    const BodyPart& best = parts[bestIndex];
    const Index bestCount = Index(best.points.size());

    MARBodyMask mask;
    // The metal threshold is 2100 unless some sample exceeds 2500, in which case it is 2500 for
    // the whole slice.
    mask.metalHU = 2100;
    for (const float v : samples)
        if (v > 2500.0f) {
            mask.metalHU = 2500;
            break;
        }

    Mask seeds(std::size_t(count), 0);
    const float middle = float(width) / 2;
    for (const BodyPart& part : parts) {
        const Index n = Index(part.points.size());
        // Regions are disjoint, so equal seeds identify the best part itself.
        bool keep = part.points.front() == best.points.front();
        // A second part is kept when it has a quarter of the best one's pixels, lies on the other
        // side of the vertical midline and is level with it. With heights of 100 and 80 rows the
        // centres may differ by less than 32 rows.
        if (!keep)
            keep = n >= bestCount / 4 && (part.x - middle) * (best.x - middle) < 0 &&
                   0.4f * float(std::min(part.height, best.height)) > std::fabs(part.y - best.y);
        // A smaller part, from an eighth of the best one's size, is still kept when it is 22 mm
        // tall and holds 12 metal pixels. Counting stops at the twelfth.
        if (!keep && n >= bestCount / 8 && float(part.height) * spacing.y >= 22.0f) {
            int metal = 0;
            for (const Index p : part.points)
                if (at(p) > mask.metalHU && ++metal == 12) break;
            keep = metal >= 12;
        }
        if (keep)
            for (const Index p : part.points) seeds[std::size_t(p)] = 1;
    }

    Mask opened = morphology(seeds, r4x, r4y, false);
    // The dilated box can reach past the original outline; the threshold takes that background out
    // again.
    for (Index i = 0; i < count; ++i) opened[std::size_t(i)] &= threshold[std::size_t(i)];

    // Everything the border reaches through background is outside; the rest,
    // holes included, is body.
    Mask outside(std::size_t(count), 0);
    std::vector<Index> queue;
    // Marks on push, so a pixel is queued once. The flood moves in four directions and cannot slip
    // through a diagonal gap in the outline.
    const auto seedOutside = [&](Index p) {
        if (opened[std::size_t(p)] || outside[std::size_t(p)]) return;
        outside[std::size_t(p)] = 1;
        queue.push_back(p);
    };
    for (Index c = 0; c < width; ++c) {
        seedOutside(c);
        seedOutside((height - 1) * width + c);
    }
    for (Index r = 1; r <= height - 2; ++r) {
        seedOutside(r * width);
        seedOutside(r * width + width - 1);
    }
    for (std::size_t n = 0; n < queue.size(); ++n) {
        const Index p = queue[n];
        const Index r = p / width, c = p % width;
        if (r > 0) seedOutside(p - width);
        if (c > 0) seedOutside(p - 1);
        if (c < width - 1) seedOutside(p + 1);
        if (r < height - 1) seedOutside(p + width);
    }
    // A reference and not a copy: metal added to `filled` below is added to the body of the
    // result.
    Mask& filled = mask.body;
    filled.resize(std::size_t(count));
    for (Index i = 0; i < count; ++i) filled[std::size_t(i)] = outside[std::size_t(i)] ? 0 : 1;

    const Index r16x = pixelRadius(16, spacing.x, width), r16y = pixelRadius(16, spacing.y, height);
    // Closing bridges notches in the outline that the 16 mm box spans, which lets metal lying in
    // such a notch still count as inside.
    Mask closed = morphology(morphology(filled, r16x, r16y, false), r16x, r16y, true);
    // The erosion clears a band along the image edge; this restores the body pixels lost there.
    for (Index i = 0; i < count; ++i) closed[std::size_t(i)] |= filled[std::size_t(i)];
    const Index r2x = pixelRadius(2, spacing.x, width), r2y = pixelRadius(2, spacing.y, height);
    // At least one pixel is eroded and clipped boxes fail, so metal touching the image edge is
    // never interior.
    const Mask interior = morphology(closed, r2x, r2y, true);

    // Metal components, in the raster order of their seeds.
    Mask metal(static_cast<std::size_t>(count));
    for (Index i = 0; i < count; ++i) metal[std::size_t(i)] = at(i) > mask.metalHU ? 1 : 0;
    // growRegion clears what it visits, and `metal` is needed whole for the taper distances at the
    // end.
    Mask unvisited = metal;
    mask.implant.assign(std::size_t(count), 0);
    std::vector<std::vector<Index>> fragments;
    bool anyCore = false;
    for (Index seed = 0; seed < count; ++seed) {
        if (!unvisited[std::size_t(seed)]) continue;
        std::vector<Index> points = growRegion(unvisited, seed, width, height, true);
        const Index n = Index(points.size());
        const bool inside = std::all_of(points.begin(), points.end(),
                                        [&](Index p) { return interior[std::size_t(p)] != 0; });
        // Small components are not implant. They are kept as possible thread fragments only if
        // they lie entirely inside, and are matched to shafts once the shafts are known.
        if (n < 12) {
            if (inside && std::all_of(points.begin(), points.end(),
                                      [&](Index p) { return filled[std::size_t(p)] != 0; }))
                fragments.push_back(std::move(points));
            continue;
        }
        const Index inBody = std::count_if(points.begin(), points.end(),
                                           [&](Index p) { return filled[std::size_t(p)] != 0; });
        // At least nine tenths of a core must lie in the body, 45 of 50 pixels for example. The
        // test is in integers to avoid rounding.
        if (!inside || 10 * inBody < 9 * n) continue;
        anyCore = true;
        // The rest of an accepted core joins the body, so that implant pixels are body pixels
        // without exception.
        for (const Index p : points) {
            mask.implant[std::size_t(p)] = 1;
            filled[std::size_t(p)] = 1;
        }
        // An axis makes the component a shaft; otherwise it is a compact core, which
        // adoptShaftEnds may later recognise as the end of a shaft.
        if (const auto axis = principalAxis(points, width, spacing)) {
            for (const Index p : points) mask.shaftAxes[p] = *axis;
            ShaftSection section(points, width, *axis, spacing);
            for (const Index p : section.terminalPixels(width)) mask.terminalPixels.insert(p);
            mask.nativeShafts.push_back(std::move(section));
        } else {
            mask.compactCores.push_back(std::move(points));
        }
    }
    // A returned mask therefore has at least one core of 12 or more pixels.
    if (!anyCore) return std::nullopt;

    // A thread fragment follows the shaft whose pixels lie nearest to it,
    // when that nearest set is of one axis.
    if (!mask.shaftAxes.empty()) {
        for (const std::vector<Index>& fragment : fragments) {
            // Ten is one more than the largest squared distance accepted, that is 3 pixels.
            Index nearest = 10;
            std::vector<Index> members;
            for (const Index p : fragment) {
                const Window w(p / width, p % width, 3, width, height);
                for (Index r = w.row0; r <= w.row1; ++r) {
                    for (Index c = w.column0; c <= w.column1; ++c) {
                        const Index q = r * width + c;
                        if (!mask.implant[std::size_t(q)]) continue;
                        const Index d = (r - p / width) * (r - p / width) + (c - p % width) * (c - p % width);
                        if (d >= 10 || d > nearest) continue;
                        // A closer pixel discards those gathered so far and an equally close one
                        // joins them. With shafts at squared distances 4 and 9 only the first
                        // counts; two at 4 with different axes leave the fragment without an axis.
                        if (d < nearest) {
                            nearest = d;
                            members.clear();
                        }
                        members.push_back(q);
                    }
                }
            }
            if (members.empty()) continue;
            const auto first = mask.shaftAxes.find(members.front());
            // The nearest metal belongs to a compact core, so there is no axis to follow.
            if (first == mask.shaftAxes.end()) continue;
            const bool oneAxis = std::all_of(members.begin(), members.end(), [&](Index q) {
                const auto found = mask.shaftAxes.find(q);
                return found != mask.shaftAxes.end() && found->second == first->second;
            });
            if (!oneAxis) continue;
            for (const Index p : fragment) mask.threadFragmentAxes[p] = first->second;
        }
    }

    // Needs the fragment axes from the loop above, so it has to come after it.
    std::tie(mask.screwDisplayProtection, mask.rodNeighborhood) =
        screwProtection(mask.implant, mask.shaftAxes, mask.threadFragmentAxes, width, height, spacing);
    // The first map measures to the implant alone, up to 5 pixels. The second measures to any
    // metal pixel, fragments and rejected components included, up to 10. taperNearMetal compares
    // the two to learn whether the nearest metal is implant.
    mask.distanceSquared = cappedDistanceSquared(mask.implant, width, height, 5);
    mask.taperDistanceSquared = cappedDistanceSquared(metal, width, height, 10);
    return mask;
}

// MARK: Reconstruction inputs

std::vector<float> MARBodyMask::maskedSamples(std::span<const float> samples) const
{
    // `samples` must match the size of `body`, which is indexed alongside it. Pixels outside the
    // body become a flat -1000.
    std::vector<float> out(samples.begin(), samples.end());
    for (std::size_t i = 0; i < out.size(); ++i)
        if (!body[i]) out[i] = -1000;
    return out;
}

std::vector<float> MARBodyMask::inpaintedPrior(std::span<const float> samples, std::int64_t width,
                                               std::int64_t height) const
{
    std::vector<float> prior = maskedSamples(samples);
    // Tracks the implant pixels that have no value from tissue yet.
    Mask unfilled = implant;
    std::vector<Index> filledList;
    std::vector<float> values;
    values.reserve(49);
    for (Index e = 0; e < width * height; ++e) {
        if (!implant[std::size_t(e)]) continue;
        // A lower bound of 4 leaves out tissue less than 2 pixels from the implant.
        gatherTissue(*this, samples, e, 4, width, height, values);
        if (values.empty()) {
            // A fallback that is overwritten when the flood below reaches the pixel; it stays if
            // no pixel of the connected implant found tissue.
            prior[std::size_t(e)] = 40;
            continue;
        }
        prior[std::size_t(e)] = upperMedian(values);
        unfilled[std::size_t(e)] = 0;
        filledList.push_back(e);
    }
    // Implant pixels walled in by implant take a filled neighbour's value.
    for (std::size_t n = 0; n < filledList.size(); ++n) {
        // The list grows while it is read, so values spread inwards ring by ring from the pixels
        // that had tissue in reach.
        const Index e = filledList[n];
        const Window w(e / width, e % width, 1, width, height);
        for (Index r = w.row0; r <= w.row1; ++r) {
            for (Index c = w.column0; c <= w.column1; ++c) {
                const Index t = r * width + c;
                if (!unfilled[std::size_t(t)]) continue;
                prior[std::size_t(t)] = prior[std::size_t(e)];
                unfilled[std::size_t(t)] = 0;
                filledList.push_back(t);
            }
        }
    }
    return prior;
}

void MARBodyMask::adoptShaftEnds(std::span<const ShaftSection> neighbours, std::int64_t width,
                                 std::int64_t height, Float2 spacing)
{
    // Works on a copy: shaftAxes itself keeps only the shafts found in this slice, while
    // terminalPixels and the protection take in the adopted cores.
    auto axes = shaftAxes;
    for (const std::vector<Index>& core : compactCores) {
        const Index n = Index(core.size());
        for (const ShaftSection& section : neighbours) {
            // The section must have at least twice the core's pixels, and a positive length
            // because it is divided by below.
            if (!(Index(section.points.size()) >= 2 * n && section.length > 0)) continue;
            const Index overlap =
                std::count_if(core.begin(), core.end(), [&](Index p) { return section.points.contains(p); });
            // Two thirds of the core must lie on the section, 20 of 30 pixels for example. The
            // indices are compared directly, so both slices must share one pixel grid.
            if (!(3 * overlap >= 2 * n)) continue;
            float sum = 0;
            for (const Index p : core) sum += section.position(p, width);
            // Mean position of the core as a fraction of the section; only a core in the first or
            // last quarter is taken for an end.
            const float t = (sum / float(n) - section.start) / section.length;
            if (!(t <= 0.25f || t >= 0.75f)) continue;
            for (const Index p : core) {
                axes[p] = section.axis;
                terminalPixels.insert(p);
            }
            // The first matching section wins.
            break;
        }
    }
    // Compact cores are not in shaftAxes, so the copy is larger exactly when a core was adopted.
    // Recomputing then makes these cores raise the protection where they had lowered it.
    if (axes.size() > shaftAxes.size())
        std::tie(screwDisplayProtection, rodNeighborhood) =
            screwProtection(implant, axes, threadFragmentAxes, width, height, spacing);
}

// MARK: Post-corrections

void MARBodyMask::limitRimDarkening(std::span<const float> acquired, std::span<float> corrected,
                                    std::int64_t width, std::int64_t height) const
{
    std::vector<float> values, deviations;
    values.reserve(49);
    deviations.reserve(49);
    for (Index p = 0; p < width * height; ++p) {
        const auto i = std::size_t(p);
        const int d = distanceSquared[i];
        const float q = acquired[i], r = corrected[i];
        // Only body pixels within 5 pixels of the implant that the correction made darker are
        // handled.
        if (d < 1 || d > 25 || !body[i] || !(q > r)) continue;
        gatherTissue(*this, acquired, p, 4, width, height, values);
        // Too little tissue to judge by, so the acquired value comes back.
        if (values.size() < 3) {
            corrected[i] = q;
            continue;
        }
        const float median = upperMedian(values);
        deviations.clear();
        for (const float v : values) deviations.push_back(std::fabs(v - median));
        std::sort(deviations.begin(), deviations.end());
        // At least 50, so that uniform tissue does not give a needlessly tight limit. With median
        // 40 and median deviation 10 the spread is 50, and the floor is the smallest value from
        // -10 up.
        const float spread = std::max(4.4477997f * upperMedian(deviations), 50.0f);
        const auto floor = std::find_if(values.begin(), values.end(), [&](float v) { return v >= median - spread; });
        const float c = floor == values.end() ? median : *floor;
        // 0 next to the implant, 0.5 at 3 pixels and 1 at 5 pixels.
        const float k = smooth(std::clamp((std::sqrt(float(d)) - 1) * 0.25f, 0.0f, 1.0f));
        // `a` moves from the acquired value towards the tissue median with distance, and `b` is
        // the corrected value raised to the tissue floor; neither exceeds q. The result runs from
        // q at the implant to `b` at 5 pixels. With q = 50, r = -100, median 40, floor -10 and k =
        // 0.5, a is 45, b is -10 and the result 17.5.
        const float a = q + (std::min(median, q) - q) * k;
        const float b = std::max(r, std::min(c, q));
        corrected[i] = std::max(b, a + (b - a) * k);
    }
}

namespace {

// The lower median of the acquired values met walking from p along ±axis,
// up to 6 steps; none with fewer than 3 values.
std::optional<float> medianAlongShaft(const MARBodyMask& mask, std::span<const float> acquired, Index p,
                                      Float2 step, float s, Index width, Index height)
{
    // Sized for the 6 steps of the loop.
    float values[6];
    int n = 0;
    const Index row = p / width, column = p % width;
    for (int j = 1; j <= 6; ++j) {
        const Index c = column + Index(std::round(step.x * float(j)));
        const Index r = row + Index(std::round(step.y * float(j)));
        if (r < 0 || r >= height || c < 0 || c >= width) break;
        const auto q = std::size_t(r * width + c);
        const int t = mask.taperDistanceSquared[q];
        // The walk ends at the first unsuitable pixel instead of skipping it, so the values form
        // one unbroken run. Its distance to metal has to stay within 2 pixels of the start's,
        // which keeps the walk beside the shaft.
        if (!mask.body[q] || t < 2 || t > 25 || std::fabs(std::sqrt(float(t)) - s) > 2 || !std::isfinite(acquired[q]))
            break;
        values[n++] = acquired[q];
    }
    if (n < 3) return std::nullopt;
    std::sort(values, values + n);
    // Four values give index 1, the second smallest.
    return values[(n - 1) / 2];
}

}  // namespace

void MARBodyMask::taperNearMetal(std::span<const float> acquired, std::span<float> corrected, std::int64_t width,
                                 std::int64_t height) const
{
    std::vector<float> values;
    values.reserve(49);
    for (Index p = 0; p < width * height; ++p) {
        const auto i = std::size_t(p);
        const float q = acquired[i];
        const int t = taperDistanceSquared[i];
        // Outside the body, on metal and directly beside it the acquired value stands. Within 10
        // pixels darkening is undone as well, so the next branch only meets pixels that were
        // brightened or left alone.
        if (!body[i] || t < 2) {
            corrected[i] = q;
        } else if (t <= 100 && corrected[i] < q) {
            corrected[i] = q;
        } else if (t <= 24) {
            const float s = std::sqrt(float(t));
            // Share of the brightening that is kept: about 0.16 at 2 pixels, 0.5 at 3 and nearly 1
            // at the end of the range. Farther out it is kept whole.
            const float k = smooth((s - 1) * 0.25f);
            const float diff = corrected[i] - q;
            float h = k * diff;
            // Dark pixels get part of the removed brightening back, provided that their nearest
            // metal is the implant. The tissue they are compared with lies no nearer to the
            // implant than they do.
            if (q < -100 && diff > 0 && t == distanceSquared[i]) {
                gatherTissue(*this, acquired, p, std::max(t, 4), width, height, values);
                if (values.size() >= 5) {
                    // `lift` is the gap up to the tissue median, `w` ramps in between 1 and 2
                    // pixels from the metal and `f` between -100 and -180. For t = 4, q = -180,
                    // diff = 200 and lift = 150, h grows from 31.25 to about 157.8. This step
                    // cannot take h past diff.
                    const float lift = std::max(0.0f, upperMedian(values) - q);
                    const float w = std::min(s - 1, 1.0f);
                    const float f = std::min((-100 - q) / 80, 1.0f);
                    h = h + (1 - k) * smooth(w) * f * std::min(lift, diff);
                    // Along a screw shaft: lift air between the shaft and
                    // tissue towards the tissue level when both sides agree.
                    std::optional<Float2> axis;
                    bool oneShaft = !shaftAxes.empty();
                    // Offsets with a squared length of exactly t are the places where the nearest
                    // metal can be; t = 8 gives only (±2, ±2). Metal there without a shaft axis,
                    // or with a different one, ends the search.
                    const Index ring = Index(std::floor(s));
                    const Index row = p / width, column = p % width;
                    for (Index dy = -ring; dy <= ring && oneShaft; ++dy) {
                        for (Index dx = -ring; dx <= ring && oneShaft; ++dx) {
                            if (dx * dx + dy * dy != t) continue;
                            const Index r = row + dy, c = column + dx;
                            if (r < 0 || r >= height || c < 0 || c >= width) continue;
                            const Index target = r * width + c;
                            if (taperDistanceSquared[std::size_t(target)] != 0) continue;
                            const auto found = shaftAxes.find(target);
                            if (found == shaftAxes.end() || (axis && !(*axis == found->second)))
                                oneShaft = false;
                            else
                                axis = found->second;
                        }
                    }
                    if (oneShaft && axis) {
                        const auto a1 = medianAlongShaft(*this, acquired, p, -*axis, s, width, height);
                        // The second walk is skipped when the first found too few values.
                        const auto a2 =
                            a1 ? medianAlongShaft(*this, acquired, p, *axis, s, width, height) : std::nullopt;
                        if (a1 && a2 && std::fabs(*a1 - *a2) < 180) {
                            // The target is the darker of the two sides, and no more than the
                            // tissue lift.
                            const float wall = std::min(std::min(*a1, *a2) - q, lift);
                            // `x` ramps in for walls 60 to 180 above the pixel and `y` fades out
                            // between 4 and 5 pixels from the metal. `z` is what h still lacks to
                            // reach the wall, so h cannot overshoot it. With sides of 40 and 20, q
                            // = -160 and enough lift, wall is 180 and x is 1.
                            const float x = std::clamp((wall - 60) / 120, 0.0f, 1.0f);
                            const float y = std::clamp(5 - s, 0.0f, 1.0f);
                            const float z = std::min(std::max(wall - h, 0.0f), diff);
                            h = h + f * smooth(w) * smooth(y) * x * z;
                        }
                    }
                }
            }
            corrected[i] = q + h;
        }
        // Nearer darkening is already gone, so this acts on pixels more than 10 pixels from metal
        // that the millimetre-based protection still reaches. With q = 50, a corrected value of
        // -50 and e = 0.25 the result is -25.
        if (!screwDisplayProtection.empty() && corrected[i] < q) {
            const float e = screwDisplayProtection[i];
            if (e >= 1)
                corrected[i] = q;
            else if (e > 0)
                corrected[i] = corrected[i] + (q - corrected[i]) * e;
        }
    }
}

void MARBodyMask::limitShaftEndBrightening(std::span<const float> acquired, std::span<float> corrected,
                                           std::int64_t width, std::int64_t height) const
{
    if (terminalPixels.empty()) return;
    // Candidates are marked first because the discs around neighbouring end pixels overlap; each
    // pixel must be limited once.
    Mask candidate(std::size_t(width * height), 0);
    for (const Index end : terminalPixels) {
        const Index row = end / width, column = end % width;
        const Window w(row, column, 5, width, height);
        for (Index r = w.row0; r <= w.row1; ++r) {
            for (Index c = w.column0; c <= w.column1; ++c) {
                if ((r - row) * (r - row) + (c - column) * (c - column) > 25) continue;
                const auto q = std::size_t(r * width + c);
                const float h = acquired[q];
                // Takes brightened pixels between -120 and 200 that neither are metal nor touch
                // it. Those near metal that is no shaft are left out.
                if (body[q] && (rodNeighborhood.empty() || !rodNeighborhood[q]) && taperDistanceSquared[q] > 1 &&
                    h > -120 && h < 200 && h < corrected[q])
                    candidate[q] = 1;
            }
        }
    }
    // Dark neighbours are never candidates, so the order does not matter.
    for (Index p = 0; p < width * height; ++p) {
        const auto i = std::size_t(p);
        if (!candidate[i]) continue;
        const float h = acquired[i];
        const float diff = corrected[i] - h;
        // Starts at the pixel's own brightening and drops to the smallest one among clearly darker
        // neighbours, or to 0 if such a neighbour was darkened. Without dark neighbours it stays
        // at diff and the pixel keeps its value.
        float limit = diff;
        const Window w(p / width, p % width, 1, width, height);
        for (Index r = w.row0; r <= w.row1; ++r) {
            for (Index c = w.column0; c <= w.column1; ++c) {
                const auto k = std::size_t(r * width + c);
                if (!body[k] || !(acquired[k] < -120) || !(h - acquired[k] >= 80)) continue;
                const float delta = corrected[k] - acquired[k];
                if (delta >= 0)
                    limit = std::min(limit, delta);
                else if (limit > 0)
                    limit = 0;
            }
        }
        // Full between -60 and 140, fading to 0 at -120 and 200 so that the limit does not start
        // abruptly; at 170 it is 0.5.
        const float weight = std::min({(200 - h) / 60, (h + 120) / 60, 1.0f});
        // With h = 20, diff = 100, limit = 30 and full weight the result is 50, the acquired value
        // plus the limit.
        corrected[i] = h + diff - (diff - limit) * weight;
    }
}

}  // namespace cardenor
