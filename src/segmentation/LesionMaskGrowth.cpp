// The region grower behind every segmentation, and its two entries for a CT
// line and for a PET/SPECT mask grown again with other tolerances.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "segmentation/CTRegionCleanUp.h"
#include "segmentation/CellMap.h"
#include "segmentation/LesionMask.h"
#include "segmentation/SegmentationError.h"
#include "segmentation/VoxelGrid.h"
#include "volume/Volume.h"

namespace cardenor {

namespace {

using voxelgrid::indexOf;
using voxelgrid::nearestVoxel;
using voxelgrid::neighbourSteps;
using voxelgrid::plus;

// The flood tests this after handling all six neighbours of a voxel, so a region of exactly
// 750,000 voxels is accepted and the queue passes the limit by six at most before it throws.
constexpr std::size_t regionLimit = 750'000;
// In radians, about 137.5 degrees: the turn between successive samples of the background ring,
// which keeps them from lining up in columns.
constexpr float goldenAngle = 2.3999631f;

// The search sphere of a flood and the voxels it may take.
class Sphere {
public:
    Sphere(const Volume& volume, Float3 centre, float radius) : volume_(volume), centre_(centre), radius_(radius)
    {
        radius2_ = radius * radius;
        // The farthest a corner of a voxel cube lies from its centre, a little
        // generous; on an uneven stack every corner is tested.
        if (!volume.depths().empty()) {
            // An infinite half diagonal makes the quick acceptance in holdsCorners fail for every
            // voxel, so the eight corners are always tested.
            halfDiagonal_ = INFINITY;
            return;
        }
        const Float3 s = volume.spacing();
        for (int corner = 0; corner < 8; ++corner) {
            const Float3 half{(corner & 1 ? 0.5f : -0.5f) * s.x, (corner & 2 ? 0.5f : -0.5f) * s.y,
                              (corner & 4 ? 0.5f : -0.5f) * s.z};
            halfDiagonal_ = std::max(halfDiagonal_, length(volume.axes() * half));
        }
        // With orthogonal unit axes and a spacing of 1 in each direction, the half diagonal is
        // 0.866 and becomes about 0.875 here. Too large a value only costs extra corner tests; too
        // small a one would accept voxels that stick out.
        halfDiagonal_ *= 1.01f;
    }

    // Whether a voxel's world centre lies in the sphere.
    bool holdsCentre(Int3 v, float* distance = nullptr) const
    {
        const Float3 d = volume_.worldPoint(toFloat3(v)) - centre_;
        const float d2 = dot(d, d);
        // The value handed back is the squared distance, the form holdsCorners expects as d2. It
        // is written even when the voxel lies outside.
        if (distance) *distance = d2;
        return d2 <= radius2_;
    }

    // Whether all 8 corners of the voxel's cube lie in the sphere; `d2` is
    // the squared distance of its centre.
    bool holdsCorners(Int3 v, float d2) const
    {
        // No corner is farther from the sphere's centre than the voxel centre's distance plus the
        // half diagonal, so deep voxels pass without corner tests. For radius 10 and half diagonal
        // 0.875, that covers centre distances up to about 9.125.
        if (std::sqrt(d2) + halfDiagonal_ <= radius_ * 0.99999f) return true;
        const Float3 c = toFloat3(v);
        for (int corner = 0; corner < 8; ++corner) {
            const Float3 p{c.x + (corner & 1 ? 0.5f : -0.5f), c.y + (corner & 2 ? 0.5f : -0.5f),
                           c.z + (corner & 4 ? 0.5f : -0.5f)};
            const Float3 d = volume_.worldPoint(p) - centre_;
            // Written as a negated comparison so that a NaN distance counts as outside.
            if (!(dot(d, d) <= radius2_)) return false;
        }
        return true;
    }

    // The voxel box that holds every voxel whose centre lies in the sphere,
    // with a margin of one: the image of the sphere's bounding cube (all
    // slices of an uneven stack, whose slice mapping need not be monotonic
    // near its ends).
    CellMap box() const
    {
        const Int3 size = volume_.size();
        Float3 lo{INFINITY, INFINITY, INFINITY};
        Float3 hi{-INFINITY, -INFINITY, -INFINITY};
        for (int corner = 0; corner < 8; ++corner) {
            const Float3 p = centre_ + Float3{corner & 1 ? radius_ : -radius_, corner & 2 ? radius_ : -radius_,
                                              corner & 4 ? radius_ : -radius_};
            const Float3 v = volume_.voxelCoordinate(p);
            lo = minimum(lo, v);
            hi = maximum(hi, v);
        }
        // Clamping comes before the cast because converting an out-of-range float to an integer is
        // undefined. NaN gives -1, and values beyond the axis give -1 or the axis size, both just
        // outside the valid indices.
        const auto clampIndex = [](float x, std::int64_t limit) {
            if (!(x >= -1)) return std::int64_t(-1);
            if (!(x <= float(limit))) return limit;
            return std::int64_t(x);
        };
        Int3 low;
        Int3 high;
        for (int k = 0; k < 3; ++k) {
            // Example: a lowest coordinate of 10.3 gives 9 and a highest of 20.2 gives 22, one
            // voxel beyond the rounded range on each side. The flood relies on this box never
            // being too small.
            low[k] = clampIndex(std::floor(lo[k]) - 1, size[k]);
            high[k] = clampIndex(std::ceil(hi[k]) + 1, size[k]);
            if (!std::isfinite(lo[k]) || !std::isfinite(hi[k]) || (k == 2 && !volume_.depths().empty())) {
                low[k] = 0;
                high[k] = size[k] - 1;
            }
        }
        return CellMap(size, low, high);
    }

private:
    const Volume& volume_;
    Float3 centre_;
    float radius_;
    float radius2_;
    float halfDiagonal_ = 0;
};

// One flood: the 6-connected voxels of the window [T, U] inside the sphere,
// breadth first from the start; the queue is the cell list.
struct Flood {
    // Holds the start first, then each accepted voxel once, in the order reached; grow hands this
    // order on as the cell list.
    std::vector<Int3> queue;
    CellMap cells;  // 1 for a cell (2 for a core cell of the peak test)
    // Set when a voxel inside the window was refused by the sphere, so a region that ends by
    // itself just short of the sphere leaves it false.
    bool reachedBoundary = false;
    float runningMaximum = 0;
};

// The start is taken without any test, so the caller must have checked it against window and
// sphere. Both window ends are inclusive. The peak argument does not limit the flood; it is only
// the value the running maximum starts from.
void flood(Flood& result, const Volume& volume, const Sphere& sphere, Int3 start, float T, float U, float peak,
           bool testCorners, const char* tooExtensive, const CancellationToken& token)
{
    const Int3 size = volume.size();
    const float* voxels = volume.voxels().data();
    // A new map is clear already; a flood again starts from a clear one.
    if (!result.queue.empty()) std::fill(result.cells.data(), result.cells.data() + result.cells.count(), std::uint8_t(0));
    result.queue.assign(1, start);
    result.cells[result.cells.offset(start)] = 1;
    result.reachedBoundary = false;
    result.runningMaximum = peak;
    // The queue grows while it is read, so the loop uses an index and copies the voxel: push_back
    // may move the storage.
    for (std::size_t k = 0; k < result.queue.size(); ++k) {
        if (k % 1024 == 0) token.throwIfCancelled();
        const Int3 v = result.queue[k];
        for (const Int3 step : neighbourSteps) {
            const Int3 n = plus(v, step);
            if (!voxelgrid::inside(n, size)) continue;
            const bool boxed = result.cells.inBox(n);
            if (boxed && result.cells[result.cells.offset(n)]) continue;
            const float value = voxels[std::size_t(indexOf(n, size))];
            // The window is tested before the sphere, so only voxels that would otherwise have
            // joined can report the boundary as reached. NaN fails both comparisons and is never
            // taken.
            if (!(T <= value && value <= U)) continue;
            float d2 = 0;
            // The box holds the whole sphere, so a voxel outside it is outside
            // the sphere too.
            if (!boxed || !sphere.holdsCentre(n, &d2) || (testCorners && !sphere.holdsCorners(n, d2))) {
                result.reachedBoundary = true;
                continue;
            }
            // Marking on entry to the queue, not on leaving it, keeps a voxel with several
            // accepted neighbours from being queued twice.
            result.cells[result.cells.offset(n)] = 1;
            result.queue.push_back(n);
            if (value > result.runningMaximum) result.runningMaximum = value;
        }
        if (result.queue.size() > regionLimit) throw SegmentationError(tooExtensive);
    }
}

// The peak test: no second focus joined through lower uptake, nothing much
// hotter than the peak, and the sphere not reached.
bool separated(Flood& region, const Volume& volume, Int3 start, float T, float P)
{
    if (region.reachedBoundary || region.runningMaximum > 1.05f * P) return false;
    const Int3 size = volume.size();
    const float* voxels = volume.voxels().data();
    const auto value = [&](Int3 v) { return voxels[std::size_t(indexOf(v, size))]; };
    // With T = 4 and P = 10, K1 is 7.3 and K2 is 8.245. The core grows from the start through
    // values of at least K1.
    const float K1 = T + 0.55f * (P - T);
    const float K2 = K1 + 0.35f * (P - K1);
    CellMap& cells = region.cells;
    std::vector<Int3> core{start};
    cells[cells.offset(start)] = 2;
    for (std::size_t k = 0; k < core.size(); ++k)
        for (const Int3 step : neighbourSteps) {
            const Int3 n = plus(core[k], step);
            if (!voxelgrid::inside(n, size) || !cells.inBox(n)) continue;
            std::uint8_t& mark = cells[cells.offset(n)];
            // Only plain region cells (mark 1) can join the core, so it stays inside the flooded
            // region and no voxel is queued twice.
            if (mark != 1 || !(value(n) >= K1)) continue;
            mark = 2;
            core.push_back(n);
        }
    // A hot voxel outside the core is joined to the start only through values below K1. In the
    // example, a 9 reached across a bridge of 5 is a second focus and fails the test, while an 8
    // there is tolerated.
    for (const Int3 v : region.queue)
        if (cells[cells.offset(v)] != 2 && value(v) >= K2) return false;
    return true;
}

}  // namespace

// The settings are taken by value because separating a focus may raise the fraction; the mask then
// stores the fraction that was actually used.
std::shared_ptr<LesionMask> LesionMask::grow(const std::shared_ptr<Volume>& volumePointer, Float3 seed,
                                             SegmentationSettings settings,
                                             const std::optional<CTLineInitialization>& initialization,
                                             std::optional<Float3> drawingNormal, bool allowPartial, bool seedIsPeak,
                                             const std::shared_ptr<SegmentationPeakCache>& peakCache,
                                             const std::shared_ptr<const LesionMask>& previous,
                                             const CancellationToken& token)
{
    const Volume& volume = *volumePointer;
    const bool uptake = settings.mode == SegmentationMode::uptake;
    if (uptake ? !volume.isEmission() : volume.modality() != u"CT")
        throw SegmentationError("Select a compatible series for this mode.");
    // The callers always pass a line for the CT modes.
    if (!uptake && !initialization) throw SegmentationError("Draw a line across the CT target.");

    const Int3 size = volume.size();
    const std::optional<Int3> s = nearestVoxel(volume.voxelCoordinate(seed), size);
    if (!s || size.z < 2) throw SegmentationError("Place the seed inside an acquired 3D volume.");
    const float* voxels = volume.voxels().data();
    const auto value = [&](Int3 v) { return voxels[std::size_t(indexOf(v, size))]; };
    // Without a line the centre is that of the seed's voxel, not the exact point given. The
    // sphere, the background ring and the stored seed of the mask all use it.
    const Float3 C = initialization ? (initialization->line.a + initialization->line.b) / 2 : volume.worldPoint(toFloat3(*s));
    const float seedValue = value(*s);
    if (!std::isfinite(seedValue) || (uptake && !(seedValue > 0)))
        throw SegmentationError("Place the seed in positive lesion uptake.");

    // The start voxel and the window.
    Int3 start = *s;
    float R = 0;
    float T = 0;
    float U = std::numeric_limits<float>::infinity();
    float background = 0;
    if (initialization) {
        R = initialization->radius;
        T = initialization->hu.lowerBound;
        U = initialization->hu.upperBound;
        const Sphere sphere(volume, C, R);
        // Applies the same window, centre and corner tests as the CT flood, which takes its start
        // untested.
        const auto eligible = [&](Int3 v) {
            float d2 = 0;
            const float hu = value(v);
            return sphere.holdsCentre(v, &d2) && sphere.holdsCorners(v, d2) && T <= hu && hu <= U;
        };
        std::optional<Int3> found;
        if (eligible(*s)) {
            found = *s;
        } else {
            const Float3 along = initialization->line.b - initialization->line.a;
            // At least one step, so a line of zero length does not divide by zero below. A line of
            // length 20 with a minimum spacing of 1 gives 20 steps of 0.4 on each side, which
            // covers the middle 80 % of the line.
            const auto n = std::max<std::int64_t>(
                1, std::int64_t(std::ceil(length(along) / volume.minimumSpacing())));
            // Searches outwards from the midpoint, trying the side of the line's first end before
            // the other at each distance, so the eligible voxel found is close to the middle.
            for (std::int64_t i = 0; i <= n && !found; ++i)
                for (const float sign : {-1.0f, 1.0f}) {
                    const Float3 p = C + along * (sign * 0.4f * float(i) / float(n));
                    const std::optional<Int3> v = nearestVoxel(volume.voxelCoordinate(p), size);
                    if (v && eligible(*v)) {
                        found = v;
                        break;
                    }
                }
        }
        if (!found) {
            if (allowPartial) return empty(volumePointer, settings, C, initialization, drawingNormal);
            throw SegmentationError("Redraw across the target with its midpoint inside eligible tissue.");
        }
        start = *found;
    } else {
        R = settings.radius;
        if (settings.adaptive) {
            std::vector<float> ring;
            // Spreads 128 samples over the surface of the search sphere. Equal steps in z, from
            // -0.9921875 to 0.9921875, cut bands of equal area, so no part of the surface weighs
            // more in the median.
            for (int i = 0; i < 128; ++i) {
                const float z = -1 + (float(i) + 0.5f) * 0.015625f;
                const float r = std::sqrt(1 - z * z);
                const float phi = float(i) * goldenAngle;
                const std::optional<float> sample = volume.sample(C + Float3{r * std::cos(phi), r * std::sin(phi), z} * R);
                // Samples without a finite value are dropped and negative ones count as zero; the
                // coverage check below counts what is left.
                if (sample && std::isfinite(*sample)) ring.push_back(std::max(*sample, 0.0f));
            }
            if (ring.size() < 24)
                throw SegmentationError(
                    "Insufficient background coverage. Reduce the search radius or use a fixed threshold.");
            std::sort(ring.begin(), ring.end());
            // The median keeps a few hot structures crossing the ring from raising the background.
            // For an even count it is the upper middle value, the 65th of 128.
            background = ring[ring.size() / 2];
            if (seedValue <= background) throw SegmentationError("The seed must be hotter than the surrounding background.");
        }
        if (!seedIsPeak) {
            // Climb over strictly rising 6-neighbours inside the sphere.
            const Sphere sphere(volume, C, settings.radius);
            // Each move needs a strictly higher value, so the climb cannot circle and stops on a
            // plateau. Among equal neighbours the first in step order wins.
            for (;;) {
                std::optional<Int3> best;
                for (const Int3 step : neighbourSteps) {
                    const Int3 n = plus(start, step);
                    if (!voxelgrid::inside(n, size) || !sphere.holdsCentre(n)) continue;
                    if (!best || value(n) > value(*best)) best = n;
                }
                if (!best || !(value(*best) > value(start))) break;
                start = *best;
            }
        }
    }

    // Flood, check, and flood again with a raised fraction or peak.
    const Sphere sphere(volume, C, R);
    Flood region;
    // The sphere stays the same for all passes, so one map serves each flood, which clears it
    // before reuse.
    region.cells = sphere.box();
    const char* tooExtensive = uptake ? "The region is too extensive. Tighten the threshold or HU tolerance."
                                      : "The region is too extensive. Draw a shorter line across the target.";
    const float P = value(start);
    float span = P;
    // A CT region needs one pass. A clicked focus repeats with a higher fraction until it stands
    // alone, and other uptake repeats with a higher reference maximum until the flood finds
    // nothing hotter.
    for (;;) {
        token.throwIfCancelled();
        // With fraction 0.41, background 2 and span 10, T is 0.41 · 8 + 2 = 5.28. Without the
        // adaptive setting the background is 0 and T is 4.1.
        if (!initialization) T = settings.fixedSUV ? *settings.fixedSUV : settings.fraction * (span - background) + background;
        // A raised span can lift T above the start: with fraction 0.5, no background and P = 10,
        // finding a 30 makes T 15, and the start would no longer belong to its own region.
        if (P < T) throw SegmentationError("Place the seed closer to the lesion maximum.");
        flood(region, volume, sphere, start, T, U, span, initialization.has_value(), tooExtensive, token);
        if (!uptake) break;
        if (seedIsPeak) {
            if (separated(region, volume, start, T, P)) break;
            if (settings.fixedSUV || !(settings.fraction < 0.85f))
                throw SegmentationError("This focus could not be separated from adjacent uptake. Click closer to its center.");
            // A fixed threshold has left the loop by now: raising the fraction would not change
            // its T, and the same flood would repeat for ever.
            settings.fraction = std::min(settings.fraction + 0.04f, 0.9f);
            continue;
        }
        if (!(region.runningMaximum > span)) break;
        // The span grows strictly and only to values present in the volume, so the loop ends. With
        // a fixed threshold the second flood finds the same maximum and stops.
        span = region.runningMaximum;
    }
    if (uptake && region.reachedBoundary && !allowPartial)
        throw SegmentationError(
            "The contour reaches the search limit. Tighten the threshold or increase the search radius.");

    std::vector<Int3> cellList = std::move(region.queue);
    std::unordered_set<std::int64_t> cells;
    cells.reserve(cellList.size());
    for (const Int3 v : cellList) cells.insert(indexOf(v, size));
    // Runs before the comparison with the previous mask, so the cells are compared in the form in
    // which they would be stored.
    if (!uptake) cleanUpCTRegion(volume, cells, cellList, initialization->line, start, token);

    // The source must be the same object, not just an equal grid, and the mode must match, because
    // the figures that are built depend on both.
    if (previous && previous->source == volumePointer && previous->settings.mode == settings.mode &&
        previous->cells == cells) {
        // The cells may be the same although line, window or radius changed, so the inputs of this
        // run replace the copied ones.
        auto mask = previous->reusingGeometry();
        mask->settings = settings;
        mask->seed = C;
        mask->initialization = initialization;
        mask->reachedBoundary = region.reachedBoundary;
        mask->drawingNormal = drawingNormal;
        mask->cells = std::move(cells);
        return mask;
    }
    return make(volumePointer, std::move(cells), std::move(cellList), settings, initialization, region.reachedBoundary,
                C, drawingNormal, peakCache, false, token);
}

std::shared_ptr<LesionMask> LesionMask::segment(const LesionLine& line, const std::shared_ptr<Volume>& volume,
                                                const SegmentationSettings& settings,
                                                const StationConfiguration& station,
                                                std::optional<Float3> drawingNormal,
                                                const std::optional<SegmentationAdjustment>& adjustment,
                                                const std::shared_ptr<const LesionMask>& previous,
                                                const CancellationToken& token)
{
    const CTLineInitialization initialization = CTLineInitialization::make(line, *volume, settings.mode, adjustment, station);
    // An adjustment permits a partial result: if no eligible start is left, the caller gets an
    // empty mask instead of an error.
    return grow(volume, (line.a + line.b) / 2, settings, initialization, drawingNormal, adjustment.has_value(), false,
                std::make_shared<SegmentationPeakCache>(), previous, token);
}

std::shared_ptr<LesionMask> LesionMask::resegment(Float3 seed, const std::shared_ptr<Volume>& volume,
                                                  const SegmentationSettings& settings,
                                                  const std::optional<SegmentationAdjustment>& adjustment,
                                                  const std::shared_ptr<SegmentationPeakCache>& peakCache,
                                                  const CancellationToken& token)
{
    if (settings.mode != SegmentationMode::uptake) throw SegmentationError("Draw a line across the CT target.");
    SegmentationSettings run = settings;
    if (adjustment) {
        // A changed fraction switches a fixed-threshold mask to the relative threshold.
        if (adjustment->fraction != settings.fraction) run.fixedSUV.reset();
        // While a fixed threshold stays in force the fraction is only stored; grow then takes T
        // from the fixed value.
        run.fraction = adjustment->fraction;
        run.radius = adjustment->radius;
    }
    // No previous mask is passed, so an uptake region is rebuilt even when its cells are
    // unchanged. With an adjustment it may also touch the search sphere, which the mask records in
    // reachedBoundary.
    return grow(volume, seed, run, std::nullopt, std::nullopt, adjustment.has_value(), false, peakCache, nullptr, token);
}

}  // namespace cardenor
