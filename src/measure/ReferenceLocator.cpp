/*
 * Finds where to place a liver or blood pool sphere by searching a CT for anatomy and checking
 * each spot on CT and PET together. `registeredCTs` ranks the CTs that can serve a PET;
 * `chestLandmarks` turns one of them into a run of lung pairs in ascending z, and `locate` starts
 * its search from that run. Both searches pass their candidates to `scoreCandidate`, which rejects
 * unsuitable tissue and keeps the cheapest candidate in `best`. Positions are in millimetres, and
 * an empty result means that nothing suitable was found.
 */
#include "measure/ReferenceLocator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include "measure/DeauvilleScore.h"
#include "volume/Volume.h"

namespace cardenor::ReferenceLocator {

namespace {

// CT values below this are air (lung or outside the body), HU.
constexpr float airLimit = -515;
// The chest scan: a grid of 6 mm on axial slices 10 mm apart.
constexpr float gridStep = 6;
constexpr float sliceStep = 10;
// Landmarks farther apart than this start a new run, mm.
constexpr float runGap = 22;

// One enclosed air region of a slice.
struct AirComponent {
    std::int64_t cells = 0;
    Float3 centroid;
    float posteriorEdge = 0;
};

// start, start + step, … up to `end`, included only when hit exactly.
std::vector<float> positions(float start, float end, float step)
{
    std::vector<float> result;
    for (int k = 0;; ++k) {
        const float v = start + float(k) * step;
        // Negated so that a NaN bound ends the loop instead of running forever.
        if (!(v <= end)) break;
        result.push_back(v);
    }
    return result;
}

// The lungs of one slice, when it shows two of them.
std::optional<Chest> sliceLungs(const Volume& ct, const std::vector<float>& xs, const std::vector<float>& ys, float z)
{
    const std::size_t nx = xs.size();
    const std::size_t ny = ys.size();
    std::vector<std::uint8_t> air(nx * ny);
    for (std::size_t j = 0; j < ny; ++j)
        for (std::size_t i = 0; i < nx; ++i) {
            const std::optional<float> value = ct.sample({xs[i], ys[j], z});
            // A point without a CT value counts as air, so gaps at the border join the air around
            // the body.
            air[j * nx + i] = !value || *value < airLimit;
        }

    // 4-connected air regions by breadth-first fill; those reaching the
    // grid's edge are the air around the body.
    std::vector<AirComponent> components;
    std::vector<std::uint8_t> visited(nx * ny);
    std::vector<std::size_t> queue;
    for (std::size_t seed = 0; seed < nx * ny; ++seed) {
        if (!air[seed] || visited[seed]) continue;
        visited[seed] = 1;
        // The queue is never popped: `head` walks along it, and at the end it holds the whole
        // region, so its size is the cell count.
        queue.assign(1, seed);
        bool outside = false;
        double sumX = 0;
        double sumY = 0;
        float maxY = -INFINITY;
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const std::size_t cell = queue[head];
            const std::size_t i = cell % nx;
            const std::size_t j = cell / nx;
            // Only marks the region and keeps filling; stopping here would leave the rest of it
            // unvisited, to be taken for a separate enclosed region.
            outside = outside || i == 0 || j == 0 || i == nx - 1 || j == ny - 1;
            sumX += xs[i];
            sumY += ys[j];
            // Larger y lies farther back in the patient, so the maximum is the region's posterior
            // edge.
            maxY = std::max(maxY, ys[j]);
            const auto visit = [&](std::size_t next) {
                if (air[next] && !visited[next]) {
                    visited[next] = 1;
                    queue.push_back(next);
                }
            };
            if (i > 0) visit(cell - 1);
            if (i + 1 < nx) visit(cell + 1);
            if (j > 0) visit(cell - nx);
            if (j + 1 < ny) visit(cell + nx);
        }
        const auto count = std::int64_t(queue.size());
        // Fifty cells of 6 × 6 mm are 18 cm²; smaller pockets, such as airways or bowel gas, are
        // dropped.
        if (outside || count < 50) continue;
        components.push_back({count, {float(sumX / double(count)), float(sumY / double(count)), z}, maxY});
    }

    // The two largest regions are taken as the lungs, then ordered by x, which puts the patient's
    // right lung first and makes `dx` non-negative.
    std::stable_sort(components.begin(), components.end(),
                     [](const AirComponent& a, const AirComponent& b) { return a.cells > b.cells; });
    if (components.size() < 2) return std::nullopt;
    components.resize(2);
    std::stable_sort(components.begin(), components.end(),
                     [](const AirComponent& a, const AirComponent& b) { return a.centroid.x < b.centroid.x; });
    const AirComponent& right = components[0];
    const AirComponent& left = components[1];
    const float dx = left.centroid.x - right.centroid.x;
    const float dy = std::abs(left.centroid.y - right.centroid.y);
    const std::int64_t larger = std::max(right.cells, left.cells);
    const std::int64_t smaller = std::min(right.cells, left.cells);
    // Rejects pairs that are too close, too far apart, too uneven in depth or too unequal in size.
    // With 400 cells on one side, 90 on the other pass (400 < 450), but 80 do not (400 < 400 is
    // false).
    if (!(dx > 55 && dx < 210 && dy < 45 && larger < 5 * smaller)) return std::nullopt;
    return Chest{z, right.centroid, left.centroid, std::min(right.posteriorEdge, left.posteriorEdge)};
}

void searchLiver(const std::vector<Chest>& chest, const Volume& ct, const Volume& pet, std::optional<Candidate>& best)
{
    // The front of the run is its lowest slice, near the lung bases, and the offsets lead down
    // from the right lung's centroid there.
    const Chest& base = chest.front();
    for (const float dz : {-8.0f, -18.0f, -28.0f, -38.0f, -48.0f})
        for (const float dx : {-24.0f, -12.0f, 0.0f, 12.0f})
            for (const float dy : {-40.0f, -25.0f, -10.0f, 5.0f}) {
                const Float3 candidate{base.right.x + dx, base.right.y + dy, base.z + dz};
                // The penalty is zero at an offset of (-8, -20, -28). The nearest grid offset,
                // (-12, -25, -28), costs 0.025 + 0.025 = 0.05.
                const float penalty = std::abs(dz + 28) / 200 + std::abs(dx + 8) / 160 + std::abs(dy + 20) / 200;
                // The liver lies under the lung: lung air somewhere above.
                for (float h = 20; h <= 115; h += 8) {
                    const std::optional<float> value = ct.sample({candidate.x, candidate.y, candidate.z + h});
                    // One air sample between 20 and 108 mm above is enough, and the break keeps
                    // the candidate from being scored again. Here a missing value does not count
                    // as air.
                    if (value && *value < airLimit) {
                        scoreCandidate(candidate, penalty, ReferenceOrgan::liver, ct, pet, best);
                        break;
                    }
                }
            }
}

void searchBloodPool(const std::vector<Chest>& chest, const Volume& ct, const Volume& pet,
                     std::optional<Candidate>& best)
{
    const float z0 = chest.front().z;
    const float zn = chest.back().z;
    for (const Chest& slice : chest) {
        // Uses only the middle of the run: of lungs from z = 0 to 100 mm, the slices from 30 to
        // 70.
        if (!(slice.z >= z0 + 0.3f * (zn - z0) && slice.z <= z0 + 0.7f * (zn - z0))) continue;

        // The spine: dense bone behind the midline of the lungs.
        const float x0 = (slice.right.x + slice.left.x) / 2;
        std::optional<Float3> spine;
        float spineScore = 0;
        for (int dx = -18; dx <= 18; dx += 3)
            for (int dy = -35; dy <= 5; dy += 3) {
                const Float3 p{x0 + float(dx), slice.posterior + float(dy), slice.z};
                float lowest = INFINITY;
                float sum = 0;
                bool complete = true;
                for (const Float3 offset : {Float3{}, Float3{6, 0, 0}, Float3{-6, 0, 0}, Float3{0, 6, 0}, Float3{0, -6, 0}}) {
                    const std::optional<float> value = ct.sample(p + offset);
                    if (!value) {
                        complete = false;
                        break;
                    }
                    lowest = std::min(lowest, *value);
                    // The cap keeps a very dense point, such as metal, from outweighing the other
                    // four.
                    sum += std::min(*value, 230.0f);
                }
                // All five points of the cross must exist and exceed 75 HU, so a thin or partly
                // missed bone does not qualify.
                if (!complete || !(lowest > 75)) continue;
                // Favours points near the midline: a mean of 200 at 6 mm to the side scores 200 -
                // 4.2 = 195.8.
                const float score = sum / 5 - 0.7f * std::abs(float(dx));
                if (!spine || score > spineScore) {
                    spine = p;
                    spineScore = score;
                }
            }
        if (!spine) continue;

        // The descending aorta: soft tissue left of and in front of the spine.
        for (int t = 9; t <= 33; t += 3)
            for (int u = -31; u <= -4; u += 3) {
                const Float3 candidate{spine->x + float(t), spine->y + float(u), spine->z};
                const std::optional<float> below = ct.sample(candidate - Float3{0, 0, 8});
                const std::optional<float> above = ct.sample(candidate + Float3{0, 0, 8});
                // A vessel running up and down shows soft tissue 8 mm above and below as well; a
                // spot bordering on lung or dense bone there is skipped.
                if (!below || !above || !(*below > 15 && *below < 245 && *above > 15 && *above < 245)) continue;
                // The cheapest grid offset is t = 18, u = -16, at (1 + 1) / 100 = 0.02.
                const float penalty = float(std::abs(t - 19) + std::abs(u + 17)) / 100;
                scoreCandidate(candidate, penalty, ReferenceOrgan::blood, ct, pet, best);
            }
    }
}

// The blood pool's wall test: the vessel wall, where the CT leaves the
// blood's band, lies 8–18 mm out in most directions. The extra cost, or
// nothing when it fails.
std::optional<float> wallCost(Float3 p, double ctMean, const Volume& ct)
{
    // The band is wider upwards than downwards: a mean of 45 HU accepts 10 to 140.
    const double lowest = ctMean - 35;
    const double highest = ctMean + 95;
    std::vector<float> distances;
    // Sixteen rays, 22.5° apart in the axial plane, each add at most one distance, so the
    // subtraction from 16 below cannot wrap around.
    for (int m = 0; m < 16; ++m) {
        const double angle = double(m) * std::numbers::pi / 8;
        const auto cx = float(std::cos(angle));
        const auto sy = float(std::sin(angle));
        for (int r = 7; r <= 21; ++r) {
            const std::optional<float> value = ct.sample({p.x + float(r) * cx, p.y + float(r) * sy, p.z});
            if (!value) continue;
            if (*value < lowest || *value > highest) {
                distances.push_back(float(r));
                break;
            }
        }
    }
    // At least 10 of the 16 rays must meet a wall; a ray that stays in the band up to 21 mm adds
    // nothing.
    if (distances.size() < 10) return std::nullopt;
    std::sort(distances.begin(), distances.end());
    const float median = distances[distances.size() / 2];
    if (!(median >= 8 && median <= 18)) return std::nullopt;
    double spread = 0;
    for (const float d : distances) spread += std::abs(d - median);
    spread /= double(distances.size());
    // Charges for rays without a wall and for an uneven outline: 14 hits with a mean deviation of
    // 1 mm cost 0.14 + 0.13 = 0.27.
    return float(0.07 * double(16 - distances.size()) + 0.13 * spread);
}

}  // namespace

std::vector<std::shared_ptr<Volume>> registeredCTs(const Volume& pet, ReferenceOrgan organ,
                                                   const std::vector<std::shared_ptr<Volume>>& volumes)
{
    std::vector<std::shared_ptr<Volume>> result;
    std::set<QString> seen;
    for (const std::shared_ptr<Volume>& volume : volumes) {
        // Skips null pointers and repeated ids, so each CT is listed once.
        if (!volume || !seen.insert(volume->id()).second) continue;
        if (volume->modality() == u"CT" && volume->study() == pet.study() && pet.fusionOverlapCenter(*volume))
            result.push_back(volume);
    }
    const auto before = [organ](const Volume& a, const Volume& b) {
        // For the blood pool a smooth kernel outranks length; for the liver the kernel plays no
        // part.
        if (organ == ReferenceOrgan::blood && a.hasSmoothKernel() != b.hasSmoothKernel()) return a.hasSmoothKernel();
        const float longer = a.physicalExtent().z - b.physicalExtent().z;
        // Lengths of 300, 308 and 316 mm show the trouble for sorting: neighbours are compared by
        // slice count, but the outer two by length.
        if (std::abs(longer) > 10) return longer > 0;
        return a.size().z > b.size().z;
    };
    // An insertion sort: stable, and sound for this rule, whose "more than
    // 10 mm longer" is no strict weak order.
    for (std::size_t i = 1; i < result.size(); ++i)
        for (std::size_t j = i; j > 0 && before(*result[j], *result[j - 1]); --j) std::swap(result[j], result[j - 1]);
    return result;
}

std::vector<Chest> chestLandmarks(const Volume& ct, const CancellationToken& token)
{
    const auto [low, high] = ct.worldBounds();
    const std::vector<float> xs = positions(low.x + gridStep, high.x - gridStep, gridStep);
    const std::vector<float> ys = positions(low.y + gridStep, high.y - gridStep, gridStep);
    // Fewer columns or rows span less than 114 or 66 mm, too little for a chest.
    if (xs.size() < 20 || ys.size() < 12) return {};

    std::vector<std::vector<Chest>> runs;
    for (const float z : positions(low.z + gridStep, high.z - gridStep, sliceStep)) {
        // A cancelled scan returns the same empty list as one without lungs; callers that need the
        // difference must ask the token.
        if (token.isCancelled()) return {};
        const std::optional<Chest> lungs = sliceLungs(ct, xs, ys, z);
        if (!lungs) continue;
        // Slices are 10 mm apart, so one missed slice (a 20 mm gap) keeps the run going, while two
        // (30 mm) start a new one.
        if (runs.empty() || lungs->z > runs.back().back().z + runGap) runs.emplace_back();
        runs.back().push_back(*lungs);
    }
    const std::vector<Chest>* longest = nullptr;
    for (const std::vector<Chest>& run : runs)
        if (!longest || run.size() > longest->size()) longest = &run;
    // Needs at least seven slices, a span of 60 mm or more, so short chance pairs of air pockets
    // do not pass as a chest. Of equally long runs the lowest wins.
    if (!longest || longest->size() <= 6) return {};
    return *longest;
}

std::optional<Float3> locate(ReferenceOrgan organ, const std::vector<Chest>& chest, const Volume& ct,
                             const Volume& pet)
{
    if (chest.empty() || ct.modality() != u"CT" || !pet.fusionOverlapCenter(ct) || pet.study() != ct.study())
        return std::nullopt;
    std::optional<Candidate> best;
    // Every organ other than the liver takes the blood pool search.
    if (organ == ReferenceOrgan::liver)
        searchLiver(chest, ct, pet, best);
    else
        searchBloodPool(chest, ct, pet, best);
    if (!best) return std::nullopt;
    return best->centre;
}

void scoreCandidate(Float3 centre, float penalty, ReferenceOrgan organ, const Volume& ct, const Volume& pet,
                    std::optional<Candidate>& best)
{
    const float radius = sphereRadius(organ);
    if (!containsSphere(pet, centre, radius)) return;

    // 33 points of a 5 × 5 × 5 lattice inside a ball of two steps.
    const float step = 0.55f * radius;
    // The arrays hold exactly the 33 lattice points that pass the distance test below; a wider
    // test needs larger arrays. The outermost points lie at 2 × 0.55 = 1.1 radii, so the tissue
    // just outside the sphere is tested too.
    float ctValues[33];
    float petValues[33];
    int n = 0;
    for (int i = -2; i <= 2; ++i)
        for (int j = -2; j <= 2; ++j)
            for (int k = -2; k <= 2; ++k) {
                if (i * i + j * j + k * k > 4) continue;
                const Float3 p = centre + Float3{float(k), float(j), float(i)} * step;
                const std::optional<float> ctValue = ct.sample(p);
                if (!ctValue) continue;
                const std::optional<float> petValue = pet.sample(p);
                // A point counts only when both scans have a usable value, which keeps the two
                // arrays in step.
                if (!petValue || !std::isfinite(*petValue) || *petValue < 0) continue;
                ctValues[n] = *ctValue;
                petValues[n] = *petValue;
                ++n;
            }
    if (n == 0) return;

    double petMean = 0;
    double ctMean = 0;
    float ctLowest = INFINITY;
    float ctHighest = -INFINITY;
    float petHighest = -INFINITY;
    for (int m = 0; m < n; ++m) {
        petMean += petValues[m];
        ctMean += ctValues[m];
        ctLowest = std::min(ctLowest, ctValues[m]);
        ctHighest = std::max(ctHighest, ctValues[m]);
        petHighest = std::max(petHighest, petValues[m]);
    }
    petMean /= n;
    ctMean /= n;
    // A positive PET mean is also needed for the division below, and the negated form rejects a
    // NaN mean.
    if (!(petMean > 0 && ctMean > 18 && ctMean < 220)) return;
    // Tests the extremes as well, because a single point in fat, air or bone can hide in an
    // acceptable mean.
    if (!(ctLowest > -5 && ctHighest < 310)) return;
    double petSquares = 0;
    double ctSquares = 0;
    for (int m = 0; m < n; ++m) {
        petSquares += (petValues[m] - petMean) * (petValues[m] - petMean);
        ctSquares += (ctValues[m] - ctMean) * (ctValues[m] - ctMean);
    }
    // Relative to the mean, so the limit holds at any uptake level.
    const double petVariation = std::sqrt(petSquares / n) / petMean;
    if (!(petVariation < 0.32)) return;
    if (!(petHighest < 1.65 * petMean)) return;
    const double ctDeviation = std::sqrt(ctSquares / n);
    if (!(ctDeviation < 40)) return;

    // A penalty of 0.05, a CT deviation of 12 HU and a PET variation of 0.1 add up to 0.05 + 0.2 +
    // 0.3 = 0.55.
    auto cost = float(penalty + ctDeviation / 60 + 3 * petVariation);
    // The wall test comes last because it may take up to 240 more CT samples.
    if (organ == ReferenceOrgan::blood) {
        const std::optional<float> wall = wallCost(centre, ctMean, ct);
        if (!wall) return;
        cost += *wall;
    }
    // On equal cost the earlier candidate stays, so the result depends on the search order.
    if (!best || cost < best->cost) best = Candidate{cost, centre};
}

}  // namespace cardenor::ReferenceLocator
