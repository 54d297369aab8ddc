// PET/SPECT seed segmentation: from a click to a verified uptake peak, a
// threshold and a search radius, then the region grower.
#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

#include "preferences/SettingsTables.h"
#include "preferences/StationConfiguration.h"
#include "segmentation/LesionMask.h"
#include "segmentation/SegmentationError.h"
#include "volume/Volume.h"

namespace cardenor {

namespace {

constexpr float ringRadius = 24;         // mm from the click
// Ring points without a sample or with a non-finite one are dropped, so a click near the border
// may keep far fewer than 64.
constexpr std::size_t fewestRingSamples = 12;
constexpr float rayLength = 80;          // mm
constexpr std::size_t fewestEdges = 32;  // of 64 rays

// 64 unit vectors on a golden-angle spiral.
std::array<Float3, 64> spiralDirections()
{
    std::array<Float3, 64> directions;
    for (std::size_t i = 0; i < directions.size(); ++i) {
        // The 64 heights are the middles of equal bands of 2/64, from -0.984375 to 0.984375. Bands
        // of equal height cover equal areas of a sphere, which spreads the directions evenly, and
        // r never becomes zero.
        const float z = -1 + (float(i) + 0.5f) * 0.03125f;
        const float r = std::sqrt(1 - z * z);
        const float phi = float(i) * 2.3999631f;
        directions[i] = {r * std::cos(phi), r * std::sin(phi), z};
    }
    return directions;
}

}  // namespace

// Each stage feeds the next: the ring around the click gives the hot level, the hot level a
// starting voxel, the climb from there the peak, the peak the threshold, and the rays from the
// peak the search radius. A stage that finds too little throws a SegmentationError, so the grower
// never starts from a guess.
std::shared_ptr<LesionMask> LesionMask::segment(Float3 seed, const std::shared_ptr<Volume>& volumePointer,
                                                const StationConfiguration& station, const CancellationToken& token)
{
    const Volume& volume = *volumePointer;
    const Int3 size = volume.size();
    const Float3 v = volume.voxelCoordinate(seed);
    const Float3 last = volume.lastVoxelIndex();
    // The bounds are tested as a negated conjunction so that a NaN coordinate, for which every
    // comparison is false, is refused too. A single slice is refused as well.
    if (!volume.isEmission() || size.z < 2 || !(v.x >= 0 && v.y >= 0 && v.z >= 0 && v.x <= last.x && v.y <= last.y && v.z <= last.z))
        throw SegmentationError("Click inside an acquired PET or SPECT volume.");
    const std::array<Float3, 64> directions = spiralDirections();

    // The local background: 64 samples 24 mm around the click.
    std::vector<float> ring;
    for (const Float3 d : directions) {
        const std::optional<float> sample = volume.sample(seed + d * ringRadius);
        // Non-finite samples must stay out, because a NaN would break the ordering that std::sort
        // relies on.
        if (sample && std::isfinite(*sample)) ring.push_back(*sample);
    }
    if (ring.size() < fewestRingSamples)
        throw SegmentationError("Too little surrounding uptake to estimate a local background.");
    std::sort(ring.begin(), ring.end());
    const float median = ring[ring.size() / 2];
    const float lowerQuartile = ring[ring.size() / 4];

    const Float3 spacing = volume.spacing();
    const float largest = std::max({spacing.x, spacing.y, spacing.z});
    // Two and a half of the largest voxel edge, held between 6 and 12 mm: 2 mm voxels give 6, 4 mm
    // give 10 and 5 mm give 12.
    const float focusRadius = std::min(std::max(2.5f * largest, 6.0f), 12.0f);
    const float rayStep = std::max(0.5f * volume.minimumSpacing(), 0.8f);

    // The hot test: above the background by its noise.
    const float background = median >= 0 ? median : 0;
    // The larger of 8 % of the background and half its distance to the lower quartile. A
    // background of 1.0 with a quartile of 0.7 gives max(0.08, 0.15), so a voxel must exceed 1.15
    // to be hot.
    float noise = std::max(0.08f * background, (background - lowerQuartile) * 0.5f);
    // Where the surroundings are all zero, both estimates are zero; this floor keeps the hot level
    // above zero, so empty voxels do not pass.
    noise = std::max(noise, 1.1920929e-7f);
    const float hot = background + noise;

    // The hot voxel nearest the click within the focus sphere.
    const float* voxels = volume.voxels().data();
    const auto index = [&](Int3 p) { return std::size_t((p.z * size.y + p.y) * size.x + p.x); };
    const auto valueAt = [&](Int3 p) { return voxels[index(p)]; };
    Int3 lo;
    Int3 hi;
    // A box of voxels around the focus sphere, one voxel wider for the rounding of the centre and
    // cut to the volume. A radius of 10 mm at 4 mm spacing reaches 3 + 1 voxels to each side.
    for (int k = 0; k < 3; ++k) {
        const auto c = std::int64_t(std::round(v[k]));
        const auto r = std::int64_t(std::ceil(focusRadius / spacing[k]));
        lo[k] = std::max<std::int64_t>(c - r - 1, 0);
        hi[k] = std::min<std::int64_t>(c + r + 1, size[k] - 1);
    }
    std::optional<Int3> focus;
    float nearest = 0;
    for (std::int64_t z = lo.z; z <= hi.z; ++z)
        for (std::int64_t y = lo.y; y <= hi.y; ++y)
            for (std::int64_t x = lo.x; x <= hi.x; ++x) {
                const Int3 p{x, y, z};
                const Float3 d = volume.worldPoint(toFloat3(p)) - seed;
                const float d2 = dot(d, d);
                // The sphere is measured in world millimetres, so uneven spacing does not distort
                // it. The negated tests also skip NaN voxels.
                if (!(d2 <= focusRadius * focusRadius) || !(valueAt(p) > hot)) continue;
                // The strict comparison lets the first voxel in z, y, x order win a tie, which
                // keeps the result repeatable.
                if (!focus || d2 < nearest) {
                    focus = p;
                    nearest = d2;
                }
            }
    if (!focus) throw SegmentationError("No distinct focus near this click. Click closer to the uptake maximum.");
    token.throwIfCancelled();

    // Climb to the peak, across plateaus, within the climb radius.
    const float climbRadius = std::max(2 * focusRadius, 18.0f);
    const auto withinClimb = [&](Int3 p) {
        const Float3 d = volume.worldPoint(toFloat3(p)) - seed;
        return dot(d, d) <= climbRadius * climbRadius;
    };
    Int3 current = *focus;
    std::vector<Int3> queue;
    std::unordered_set<std::size_t> visited;
    // Each round floods the voxels equal to the current level until a higher one turns up, then
    // moves there. The level rises with every move, so the loop must end.
    for (;;) {
        const float level = valueAt(current);
        queue.assign(1, current);
        visited.clear();
        visited.insert(index(current));
        Int3 best = current;
        // The test on best ends the flood only after all neighbours of one voxel are seen, so the
        // move goes to the highest of them. The visited set keeps a plateau voxel from being
        // queued twice.
        for (std::size_t head = 0; head < queue.size() && valueAt(best) == level; ++head) {
            const Int3 p = queue[head];
            for (std::int64_t dz = -1; dz <= 1; ++dz)
                for (std::int64_t dy = -1; dy <= 1; ++dy)
                    for (std::int64_t dx = -1; dx <= 1; ++dx) {
                        const Int3 n{p.x + dx, p.y + dy, p.z + dz};
                        if (n.x < 0 || n.y < 0 || n.z < 0 || n.x >= size.x || n.y >= size.y || n.z >= size.z) continue;
                        if (!withinClimb(n)) continue;
                        const float value = valueAt(n);
                        if (value > valueAt(best)) {
                            best = n;
                        } else if (value == level && visited.insert(index(n)).second) {
                            queue.push_back(n);
                        }
                    }
            if ((head + 1) % 256 == 0) token.throwIfCancelled();
        }
        // Nothing higher borders the reachable plateau, so the current voxel is the peak.
        if (best == current) break;
        token.throwIfCancelled();
        current = best;
    }
    const float P = valueAt(current);
    const Float3 peakPoint = volume.worldPoint(toFloat3(current));

    // The threshold.
    const bool fixedThreshold = station.fixedThreshold;
    const float k = volume.suvDisplay(station.normalization).factor;
    float T = 0;
    if (fixedThreshold) {
        // The factor turns stored values into SUV, so dividing by it brings 2.5 into the unit of
        // the voxels: a factor of 0.5 gives 5. A factor of zero gives infinity, which the next
        // test refuses.
        const float fixedSUV = 2.5f / k;
        if (!isSUVUnit(volume.unit()) || !(fixedSUV < P))
            throw SegmentationError("Fixed SUV segmentation requires a calibrated peak above 2.5.");
        // The grower keeps values of at least T: exactly those above SUV 2.5.
        T = std::nextafter(fixedSUV, INFINITY);
    } else {
        T = 0.41f * P;
    }

    // The boundary along 64 rays from the peak: two samples in a row at or
    // below the threshold.
    std::vector<float> edges;
    for (const Float3 d : directions) {
        // With voxels so coarse that one step passes the ray's end, no edge can be found, and the
        // count below reports it.
        if (rayStep > rayLength) break;
        for (float t = rayStep; t <= rayLength;) {
            const std::optional<float> sample = volume.sample(peakPoint + d * t);
            if (!sample) break;
            if (*sample <= T) {
                // A single low sample may be noise or a small gap, so the ray goes on unless the
                // next one is low too. The edge is placed at the first of the two. A ray that
                // leaves the volume or reaches its full length adds no edge.
                const std::optional<float> confirming = volume.sample(peakPoint + d * (t + rayStep));
                if (confirming && *confirming <= T) {
                    edges.push_back(t);
                    break;
                }
            }
            t += rayStep;
        }
    }
    if (edges.size() < fewestEdges)
        throw SegmentationError("A distinct uptake boundary could not be found near this click.");
    std::sort(edges.begin(), edges.end());
    // The 90th percentile, so a few rays that run on into neighbouring uptake do not set the
    // radius: of 64 edges it takes index 56, of 32 index 27.
    const float p90 = edges[((edges.size() - 1) * 9) / 10];
    // A margin beyond the edge, with a floor of two large voxels and a cap of 90 mm. With p90 =
    // 20, a step of 2 and 4 mm voxels the radius is 29 + 4 = 33 mm.
    const float radius = std::min(90.0f, std::max(2 * largest, 1.45f * p90 + 2 * rayStep));

    SegmentationSettings settings;
    settings.mode = SegmentationMode::uptake;
    if (fixedThreshold) settings.fixedSUV = T;
    // Set in both modes, so a fixed threshold is also known as a share of the peak: 5 under a peak
    // of 20 gives 0.25.
    settings.fraction = T / P;
    settings.adaptive = false;
    settings.radius = radius;
    // Growing starts at the peak found, not at the click, since threshold and radius were both
    // measured from there.
    return grow(volumePointer, peakPoint, settings, std::nullopt, std::nullopt, false, true,
                std::make_shared<SegmentationPeakCache>(), nullptr, token);
}

}  // namespace cardenor
