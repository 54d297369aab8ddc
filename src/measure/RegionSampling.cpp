/*
 * Computes the figures of a region on a volume. Open polygons are sampled along their path and
 * summarised by RegionStatistics::make; the other tools go through one pass over a box of voxels,
 * in which each voxel centre is tested against the region. A visitor sees the voxels taken during
 * that pass, which is how peak candidates and threshold totals are gathered without a second one.
 * Cancellation is polled between slices and rows, and gives nothing instead of partial figures.
 */
#include "measure/RegionSampling.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/Parallel.h"
#include "measure/ImageMeasurement.h"
#include "measure/PlanarContour.h"
#include "preferences/SettingsTables.h"
#include "volume/Volume.h"

namespace cardenor {

namespace {

// Row i of the inverse axes: the gradient of voxel index i in world space.
Float3 inverseRow(const Volume& volume, int i)
{
    const Float3x3& inverse = volume.inverseAxes();
    return {inverse(i, 0), inverse(i, 1), inverse(i, 2)};
}

// The ordered pass over the region's bounding box. `visit` is a concrete
// callable so that the statistics entry's tally is inlined in the loop.
template <class Visit>
std::optional<RegionStatistics> sampleVoxels(const Region& region, const Volume& volume, const CancellationToken& token,
                                             Visit&& visit)
{
    const VoxelArray& voxels = volume.voxels();
    if (voxels.empty() || token.isCancelled()) return std::nullopt;

    const bool sphere = region.tool == DrawTool::voi;
    std::optional<PlanarContour> contour;
    if (enclosesArea(region.tool)) contour.emplace(region.vertices, region.normal);

    const Float3x3& axes = volume.axes();
    const Float3 s = volume.spacing();
    const Int3 size = volume.size();
    const std::vector<float>& depths = volume.depths();
    const Float3 c = region.center;
    const Float3 n = region.normal;
    const float r = region.radius;

    // The index axis most parallel to the normal, and the step along the
    // normal of one voxel along it.
    int k = std::abs(dot(axes.columns[1], n)) > std::abs(dot(axes.columns[0], n)) ? 1 : 0;
    // On a tie the lower axis stays. The choice matters because the slab is measured in steps
    // along this axis.
    if (std::abs(dot(axes.columns[2], n)) > std::abs(dot(axes.columns[k], n))) k = 2;
    const float sigma = dot(axes.columns[k], n) * s[k];
    const bool unevenSlab = k == 2 && !sphere && depths.size() >= 2;

    float halfThickness = 0;
    if (!sphere) {
        float gap = 1;
        // The widest gap of the stack, not the local one, sizes the box, so it cannot cut off a
        // slice. With sigma 3 mm and gaps of 1 and 2 the half thickness is 3 * 2 * 0.5 = 3 mm.
        if (unevenSlab)
            for (std::size_t i = 1; i < depths.size(); ++i) gap = std::max(gap, depths[i] - depths[i - 1]);
        halfThickness = std::abs(sigma) * gap * 0.5f;
    }

    // The bounding box in voxel indices, z through the depth table.
    const float rho = r + halfThickness;
    const Float3 p = volume.linearVoxelCoordinate(c);
    Float3 lower;
    Float3 upper;
    for (int i = 0; i < 3; ++i) {
        // How far a ball of radius rho reaches along index i. With perpendicular axes and 2 mm
        // voxels, 10 mm reach 5 voxels to each side; skewed axes lengthen the row and so widen the
        // box.
        const float e = rho * length(inverseRow(volume, i)) / s[i];
        lower[i] = p[i] - e;
        upper[i] = p[i] + e;
    }
    lower.z = volume.sliceIndexForDepth(lower.z);
    upper.z = volume.sliceIndexForDepth(upper.z);
    Int3 first;
    Int3 last;
    for (int i = 0; i < 3; ++i) {
        // NaN must be caught before the cast below, since converting it to an integer is
        // undefined.
        if (std::isnan(lower[i]) || std::isnan(upper[i])) return std::nullopt;
        const float top = float(size[i] - 1);
        // A region wholly outside the volume still leaves a layer of edge voxels here; the
        // position tests in the loop then reject them.
        first[i] = std::int64_t(std::clamp(std::floor(lower[i]), 0.0f, top));
        last[i] = std::int64_t(std::clamp(std::ceil(upper[i]), 0.0f, top));
    }

    const float r2 = r * r;
    const Float3 rowStep = axes.columns[0] * s.x;
    std::vector<float> values;  // for the median
    // The box holds at least as many voxels as will be taken, so the list never has to grow inside
    // the loop.
    values.reserve(std::size_t((last.x - first.x + 1) * (last.y - first.y + 1) * (last.z - first.z + 1)));
    std::int64_t count = 0;
    double sum = 0;
    double mean = 0;
    double m2 = 0;
    float minimum = std::numeric_limits<float>::infinity();
    float maximum = -std::numeric_limits<float>::infinity();
    std::optional<Float3> maximumPoint;

    for (std::int64_t z = first.z; z <= last.z; ++z) {
        if (token.isCancelled()) return std::nullopt;
        // The slab of the drawn slice, in steps of sigma: half a slice to
        // each side, the neighbouring gaps on an uneven stack.
        float below = 1;
        float above = 1;
        // For depths 0, 1 and 3 the middle slice reaches from -0.5 to +1 around itself, ending at
        // 2, exactly where the last slice's slab begins. The first and last slices have one
        // neighbour and use its gap on both sides.
        if (unevenSlab) {
            const auto i = std::size_t(z);
            below = z > 0 ? depths[i] - depths[i - 1] : depths[1] - depths[0];
            above = i + 1 < depths.size() ? depths[i + 1] - depths[i] : below;
        }
        const float slabLow = -0.5f * below;
        const float slabHigh = 0.5f * above;
        for (std::int64_t y = first.y; y <= last.y; ++y) {
            // Each row starts from an exact position and then adds rowStep, so rounding errors
            // last for one row at most.
            Float3 world = volume.worldPoint({float(first.x), float(y), float(z)});
            const float* row = voxels.data() + size.x * (y + size.y * z);
            for (std::int64_t x = first.x; x <= last.x; ++x, world += rowStep) {
                Float3 d = world - c;
                if (!sphere) {
                    const float along = dot(d, n);
                    const float slab = -along / sigma;
                    // The slab includes its lower bound but not its upper one, so a centre midway
                    // between two slices takes just one. With sigma 3 mm, the voxels 1.5 mm to
                    // either side give -0.5, which is taken, and +0.5, which is not.
                    if (!(slab >= slabLow && slab < slabHigh)) continue;
                    // Projects the voxel centre onto the region's plane, where both the circle and
                    // the outline are tested; a sphere keeps the full offset.
                    d = d - n * along;
                }
                // Polygons pass this test too, so region.radius must reach their outermost vertex
                // or the area would be clipped.
                if (!(lengthSquared(d) <= r2)) continue;
                if (contour && !contour->contains(c + d)) continue;
                const float v = row[x];
                // A value that is no number (a gap or a corrupt sample) says
                // nothing about the region: it is left out of every figure.
                if (!std::isfinite(v)) continue;
                // Strictly greater, so among equal maxima the first in z, y, x order supplies the
                // point.
                if (v > maximum) {
                    maximum = v;
                    maximumPoint = volume.worldPoint({float(x), float(y), float(z)});
                }
                minimum = std::min(minimum, v);
                visit(Int3{x, y, z}, v);
                values.push_back(v);
                ++count;
                sum += v;
                const double delta = double(v) - mean;
                mean += delta / double(count);
                // Running mean and squared deviations, which avoid subtracting two large sums. For
                // 2 then 4: delta is 2, the mean becomes 3 and m2 becomes (4 - 3) * 2 = 2, so the
                // deviation is sqrt(2 / 2) = 1.
                m2 += (double(v) - mean) * delta;
            }
            if (token.isCancelled()) return std::nullopt;
        }
    }
    if (count < 1) return std::nullopt;

    RegionStatistics statistics;
    statistics.count = count;
    statistics.mean = mean;
    statistics.sum = sum;
    statistics.sd = std::sqrt(std::max(0.0, m2 / double(count)));
    statistics.minimum = minimum;
    statistics.maximum = maximum;
    // The lower and upper middle values of the sorted samples.
    const auto lowerMiddle = values.begin() + (count - 1) / 2;
    // A partial sort is enough: everything after the lower middle is no smaller, so the upper
    // middle is the minimum of that rest. For 4, 1, 3, 2 these are 2 and 3, median 2.5.
    std::nth_element(values.begin(), lowerMiddle, values.end());
    const float upperMiddle = count % 2 == 0 ? *std::min_element(lowerMiddle + 1, values.end()) : *lowerMiddle;
    statistics.median = (double(*lowerMiddle) + double(upperMiddle)) / 2;
    statistics.maximumPoint = maximumPoint;
    return statistics;
}

// The tally of the statistics entry: the voxels taken (SUVpeak candidates)
// and the count and sum of those at or above the MTV threshold.
struct VisitRegionVoxel {
    bool collect = false;
    float threshold = 0;
    std::vector<Int3> indices;
    std::int64_t counter = 0;
    double sum = 0;

    void operator()(Int3 voxel, float value)
    {
        if (collect) indices.push_back(voxel);
        if (value >= threshold) {
            ++counter;
            sum += value;
        }
    }
};

// One matching row is enough, in upper or lower case and anywhere in the text; without rows the
// answer is no, and then no TLG is given.
bool countsAsFDG(const Volume& volume)
{
    for (const QString& row : volume.tracerRows()) {
        const QString lower = row.toLower();
        if (lower.contains(u"fdg") || lower.contains(u"fludeoxyglucose") || lower.contains(u"fluorodeoxyglucose"))
            return true;
    }
    return false;
}

}  // namespace

std::optional<RegionStatistics> sampleRegion(const Region& region, const Volume& volume,
                                             const CancellationToken& token)
{
    if (region.tool == DrawTool::openPolygon) return RegionStatistics::make(region.profile(volume, token));
    return sampleVoxels(region, volume, token, [](Int3, float) {});
}

std::optional<RegionStatistics> sampleRegion(const Region& region, const Volume& volume, const VoxelVisitor& visit,
                                             const CancellationToken& token)
{
    if (region.tool == DrawTool::openPolygon) return RegionStatistics::make(region.profile(volume, token));
    // An unset visitor is replaced by one that does nothing, so the loop need not test for it at
    // each voxel.
    if (!visit) return sampleVoxels(region, volume, token, [](Int3, float) {});
    return sampleVoxels(region, volume, token, visit);
}

Measurements ImageMeasurement::computeMeasurements(const Volume& volume, const Region& region, bool wantsPeak,
                                                   float threshold, const CancellationToken& token)
{
    Measurements result;
    if (region.tool == DrawTool::openPolygon) {
        result.profile = region.profile(volume, token);
        result.distribution = RegionStatistics::make(result.profile);
        // The profile holds interpolated values and has no maximum point, so it is looked up among
        // the voxels crossed. That voxel's own value can differ from the profile's maximum.
        if (volume.isEmission() && result.distribution)
            result.distribution->maximumPoint = region.hottestPathPoint(volume);
    } else if (!isSUVUnit(volume.unit())) {
        result.distribution = sampleVoxels(region, volume, token, [](Int3, float) {});
    } else {
        VisitRegionVoxel tally{wantsPeak, threshold, {}, 0, 0};
        // The tally goes in as an lvalue, so Visit becomes a reference and the totals end up in
        // this object; a copy would leave them at zero.
        result.distribution = sampleVoxels(region, volume, token, tally);
        if (!result.distribution) return {};
        if (region.tool == DrawTool::voi) {
            const Float3 s = volume.spacing();
            // The determinant corrects for axes that are not perpendicular, and 1000 turns mm³
            // into mL: a 4 mm cube is 0.064 mL.
            const float voxelML = std::abs(volume.axes().determinant()) * s.x * s.y * s.z / 1000;
            result.mtv = float(tally.counter) * voxelML;
            // Volume times mean uptake above the threshold, with the count cancelled out: 100
            // voxels of 0.064 mL whose values sum to 500 give 32.
            if (volume.unit() == u"SUVbw" && countsAsFDG(volume)) result.tlg = double(voxelML) * tally.sum;
        }
        if (wantsPeak) result.peak = suvPeak(volume, tally.indices, {}, token);
    }
    // A cancelled call gives nothing rather than part of the figures.
    if (token.isCancelled()) return {};
    return result;
}

Measurements ImageMeasurement::measurements(const Volume& volume, bool wantsPeak, float threshold,
                                            const CancellationToken& token) const
{
    const std::optional<Region> sampled = region();
    if (!sampled) return {};
    return computeMeasurements(volume, *sampled, wantsPeak, threshold, token);
}

}  // namespace cardenor
