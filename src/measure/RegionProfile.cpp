// The statistics of an open polygon: the value profile along its path and
// the hottest voxel the path crosses.
#include <algorithm>
#include <cmath>
#include <limits>

#include "measure/Region.h"
#include "measure/RegionStatistics.h"
#include "volume/Volume.h"

namespace cardenor {

std::vector<Float2> Region::profile(const Volume& volume, const CancellationToken& token) const
{
    struct Segment {
        Float3 start;
        Float3 end;
        float length;
    };
    // Pieces of 0.0001 mm or less, such as repeated vertices, are dropped here because the
    // sampling loop divides by each segment's length.
    std::vector<Segment> segments;
    for (std::size_t i = 1; i < vertices.size(); ++i) {
        const float l = length(vertices[i] - vertices[i - 1]);
        if (l > 1e-4f) segments.push_back({vertices[i - 1], vertices[i], l});
    }
    if (segments.empty()) return {};

    float total = 0;
    for (const Segment& segment : segments) total += segment.length;
    const float step = std::max(volume.minimumSpacing(), 0.001f);
    // Rounding up keeps the samples no further apart than the step, and at least one step means
    // both ends are visited. A 10 mm path with 3 mm voxels gives ceil(3.33) = 4 steps, so 5
    // samples 2.5 mm apart.
    const std::int64_t n = std::max<std::int64_t>(1, std::int64_t(std::ceil(total / step)));
    if (token.isCancelled()) return {};

    std::vector<Float2> samples;
    samples.reserve(std::size_t(n) + 1);
    std::size_t current = 0;  // the distances grow, so the segment index never goes back
    float currentStart = 0;
    for (std::int64_t k = 0; k <= n; ++k) {
        // Worked out afresh from k instead of adding up steps, so rounding errors do not build up
        // along the path.
        const float g = float(k) * total / float(n);
        // With segments of 4 and 6 mm, the distance 5 leaves the first segment and lands 1/6 of
        // the way along the second. The last segment is never left, so a rounded distance slightly
        // past the end cannot run off the list; the fraction is capped at 1 instead.
        while (current + 1 < segments.size() && currentStart + segments[current].length < g) {
            currentStart += segments[current].length;
            ++current;
        }
        const Segment& segment = segments[current];
        float f = (g - currentStart) / segment.length;
        f = f > 0 ? std::min(f, 1.0f) : 0.0f;  // a NaN fraction counts as 0
        const std::optional<float> value = volume.sample(segment.start + (segment.end - segment.start) * f);
        // Outside the volume, or next to a sample that is no number: no value here.
        if (value && std::isfinite(*value)) samples.push_back({g, *value});
        if (token.isCancelled()) return {};
    }
    return samples;
}

std::optional<Float3> Region::hottestPathPoint(const Volume& volume) const
{
    const VoxelArray& voxels = volume.voxels();
    if (voxels.empty()) return std::nullopt;
    const Int3 size = volume.size();
    const std::vector<float>& depths = volume.depths();
    const Float3 last = volume.lastVoxelIndex();

    float bestValue = -std::numeric_limits<float>::infinity();
    std::int64_t bestIndex = std::numeric_limits<std::int64_t>::max();
    std::optional<Float3> bestVoxel;
    std::vector<float> parameters;

    for (std::size_t s = 1; s < vertices.size(); ++s) {
        const Float3 a = vertices[s - 1];
        const Float3 b = vertices[s];
        const Float3 ua = volume.linearVoxelCoordinate(a);
        const Float3 delta = volume.linearVoxelCoordinate(b) - ua;
        // Both index spaces are needed: ya and yb, which follow the depth table, bound the faces
        // the segment can meet, while ua and delta tell where along the segment it meets them.
        const Float3 ya = volume.voxelCoordinate(a);
        const Float3 yb = volume.voxelCoordinate(b);

        // Where the path crosses voxel faces, found in the uniform index
        // space in which it is a straight line.
        parameters.assign({0.0f, 1.0f});
        for (int i = 0; i < 3; ++i) {
            // A segment that hardly moves along this axis crosses none of its faces, and the
            // division by delta below would blow up.
            if (!(std::abs(delta[i]) > 1e-6f)) continue;
            // From 1.2 to 3.4 this gives faces 0 to 3, at 0.5 to 3.5. The range is deliberately a
            // little wide: only 1.5 and 2.5 lie strictly within the segment, and the test on t
            // drops the others.
            const float low = std::floor(std::min(ya[i], yb[i]) - 0.5f);
            const float high = std::min(float(size[i] - 1), std::ceil(std::max(ya[i], yb[i]) - 0.5f));
            if (!(low <= high) || high < -1) continue;  // also a coordinate that is no number
            const auto from = std::int64_t(std::max(low, -1.0f));
            const auto to = std::int64_t(high);
            for (std::int64_t j = from; j <= to; ++j) {
                float face = float(j) + 0.5f;
                // Between unevenly spaced slices the face lies halfway between their depths: for
                // depths 0, 1 and 3 the second face is at 2, not at 1.5.
                if (i == 2 && !depths.empty() && j >= 0 && j + 1 < size.z)
                    face = (depths[std::size_t(j)] + depths[std::size_t(j + 1)]) / 2;
                const float t = (face - ua[i]) / delta[i];
                if (t > 0 && t < 1) parameters.push_back(t);
            }
        }
        // The crossings were gathered axis by axis; only in path order do neighbouring values
        // enclose a stretch without a face in between.
        std::sort(parameters.begin(), parameters.end());

        // Each interval between two crossings lies in one voxel, decided in
        // the true index space.
        for (std::size_t p = 1; p < parameters.size(); ++p) {
            const float t1 = parameters[p - 1];
            const float t2 = parameters[p];
            // A path through a voxel edge or corner crosses several faces at once, which leaves
            // intervals of no length.
            if (!(t1 < t2)) continue;
            // The midpoint is as far from both crossings as it can be, so rounding is least likely
            // to pick the neighbouring voxel.
            const Float3 middle = a + (b - a) * ((t1 + t2) / 2);
            const Float3 v = volume.voxelCoordinate(middle);
            Float3 r;
            bool inside = true;
            for (int i = 0; i < 3; ++i) {
                r[i] = std::floor(v[i] + 0.5f);
                // A coordinate that is NaN fails these comparisons too, so the conversion to
                // integers below sees valid indices only.
                inside = inside && r[i] >= 0 && r[i] <= last[i];
            }
            if (!inside) continue;
            const std::int64_t index =
                (std::int64_t(r.z) * size.y + std::int64_t(r.y)) * size.x + std::int64_t(r.x);
            const float value = voxels[std::size_t(index)];
            if (!std::isfinite(value)) continue;
            // The tie rule makes the answer independent of the direction in which the path was
            // drawn, and a voxel crossed twice changes nothing.
            if (value > bestValue || (value == bestValue && index < bestIndex)) {
                bestValue = value;
                bestIndex = index;
                bestVoxel = r;
            }
        }
    }
    if (!bestVoxel) return std::nullopt;
    return volume.worldPoint(*bestVoxel);
}

std::optional<RegionStatistics> RegionStatistics::make(const std::vector<Float2>& profile)
{
    if (profile.empty()) return std::nullopt;
    std::vector<double> values;
    values.reserve(profile.size());
    for (Float2 sample : profile) values.push_back(double(sample.y));
    // Sorting serves the median and both extremes. It needs values without NaN, which
    // Region::profile ensures by leaving out samples that are not finite.
    std::sort(values.begin(), values.end());

    const std::size_t n = values.size();
    RegionStatistics statistics;
    statistics.count = std::int64_t(n);
    for (double v : values) statistics.sum += v;
    statistics.mean = statistics.sum / double(n);
    double squares = 0;
    for (double v : values) squares += (v - statistics.mean) * (v - statistics.mean);
    statistics.sd = std::sqrt(squares / double(n));
    // For 5 values both indices are 2; for 4 they are 1 and 2, so 1, 2, 3, 10 has the median 2.5.
    statistics.median = (values[(n - 1) / 2] + values[n / 2]) / 2;
    statistics.minimum = values.front();
    statistics.maximum = values.back();
    return statistics;
}

}  // namespace cardenor
