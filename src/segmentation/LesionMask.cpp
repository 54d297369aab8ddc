/*
 * Builds lesion masks from sets of voxel indices and answers where they lie and how large they
 * are. The common route is make(): duplicating, restoring and editing each prepare a cell set and
 * hand it over, and the faces, sums, calipers, peak and HU figures are derived from it together.
 * Without cells the result comes from empty() instead. The plane queries then cut the stored
 * faces, keeping recent planes in two small caches that share one lock. An edit yields a new mask
 * and leaves the one it started from as it was.
 */
#include "segmentation/LesionMask.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/Failure.h"
#include "platform/RecordChecks.h"
#include "platform/ValueCoding.h"
#include "preferences/SettingsTables.h"
#include "scene/Camera.h"
#include "segmentation/CaliperGeometry.h"
#include "segmentation/CellMap.h"
#include "segmentation/SegmentationError.h"
#include "segmentation/VoxelGrid.h"
#include "volume/Volume.h"

namespace cardenor {

namespace {

// Planes held per mask. A full cache drops the plane stored first, not the one unused for longest,
// because a hit does not move its entry.
constexpr std::size_t sectionCacheSize = 6;
constexpr std::size_t sliceAxesCacheSize = 12;

using voxelgrid::indexOf;
using voxelgrid::voxelOf;

// A cache hit: the same normal component by component and an offset within 1e-4.
template <class Entry>
const Entry* cachedPlane(const std::vector<Entry>& entries, Float3 normal, float offset)
{
    // The result points into the vector, so a caller copies the lines out while it still holds the
    // lock and before it adds or erases an entry. The same plane given with the opposite normal is
    // a miss.
    for (const Entry& entry : entries)
        if (entry.normal == normal && std::abs(entry.offset - offset) < 1e-4f) return &entry;
    return nullptr;
}

}  // namespace

// --- Saved form -------------------------------------------------------------

LesionMask::Saved LesionMask::Saved::from(const LesionMask& mask)
{
    // The faces, calipers and other figures are left out, since restored() derives them again from
    // the cells and the volume.
    Saved saved;
    saved.settings = mask.settings;
    saved.seed = mask.seed;
    saved.initialization = mask.initialization;
    saved.reachedBoundary = mask.reachedBoundary;
    saved.cells = mask.cells;
    saved.edits = mask.edits;
    saved.normal = mask.drawingNormal;
    // Cell indices mean nothing without the grid they count through, so its size goes along;
    // restored() refuses a volume of another size.
    if (mask.source) saved.dimensions = mask.source->size();
    return saved;
}

PlistValue LesionMask::Saved::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("settings", settings.encode());
    encoder.encode("seed", toPlist(seed));
    if (initialization) encoder.encode("initialization", initialization->encode());
    encoder.encode("reachedBoundary", reachedBoundary);
    // Written in the set's own order, which may differ between equal masks; restored() sorts
    // before it computes anything.
    PlistArray cellArray;
    cellArray.reserve(cells.size());
    for (std::int64_t cell : cells) cellArray.emplace_back(cell);
    encoder.encode("cells", PlistValue(std::move(cellArray)));
    encoder.encode("edits", toPlist(edits));
    if (normal) encoder.encode("normal", toPlist(*normal));
    encoder.encode("dimensions", PlistValue(PlistArray{PlistValue(dimensions.x), PlistValue(dimensions.y),
                                                       PlistValue(dimensions.z)}));
    return std::move(encoder).finish();
}

LesionMask::Saved LesionMask::Saved::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    Saved saved;
    saved.settings = decoder.decode<SegmentationSettings>("settings");
    saved.seed = decoder.decode<Float3>("seed");
    saved.initialization = decoder.decodeIfPresent<CTLineInitialization>("initialization");
    saved.reachedBoundary = decoder.decode<bool>("reachedBoundary");
    const auto cellList = decoder.decode<std::vector<std::int64_t>>("cells");
    // An index listed twice collapses to one cell here, so it cannot count twice in the volume
    // later.
    saved.cells = std::unordered_set<std::int64_t>(cellList.begin(), cellList.end());
    saved.edits = decoder.decode<std::vector<FreehandSlice>>("edits");
    saved.normal = decoder.decodeIfPresent<Float3>("normal");
    const auto dimensions = decoder.decode<std::vector<std::int64_t>>("dimensions");
    if (dimensions.size() != 3)
        throw CodingError("Key \"dimensions\": Expected 3 numbers, found " + std::to_string(dimensions.size()));
    saved.dimensions = {dimensions[0], dimensions[1], dimensions[2]};
    return saved;
}

void LesionMask::Saved::check() const
{
    // The cell indices are not tested here, because their upper limit depends on the volume;
    // restored() does that once it has one.
    checkNested("settings", [&] { settings.check(); });
    checkFinite("seed", seed);
    if (initialization) checkNested("initialization", [&] { initialization->check(); });
    for (std::size_t i = 0; i < edits.size(); ++i) checkElement("edits", i, [&] { edits[i].check(); });
    if (normal) checkUnit("normal", *normal);
}

// --- Builder ------------------------------------------------------------------

std::shared_ptr<LesionMask> LesionMask::make(std::shared_ptr<Volume> source, std::unordered_set<std::int64_t> cells,
                                             std::vector<Int3> cellList, const SegmentationSettings& settings,
                                             const std::optional<CTLineInitialization>& initialization,
                                             bool reachedBoundary, Float3 seed, std::optional<Float3> drawingNormal,
                                             std::shared_ptr<SegmentationPeakCache> peakCache, bool hasEdits,
                                             const CancellationToken& token)
{
    // `cells` and `cellList` must name the same voxels, each once and inside the grid. The sums
    // and faces come from the list, the HU figures and later lookups from the set, and nothing
    // here compares the two.
    if (cellList.empty()) {
        // The empty mask, in every mode: an uptake mask would otherwise get
        // the undefined centre and mean of 0 / 0.
        token.throwIfCancelled();
        auto mask = empty(std::move(source), settings, seed, initialization, drawingNormal);
        // empty() takes neither the cache nor the boundary flag, so both are set afterwards.
        if (peakCache) mask->peakCache = std::move(peakCache);
        mask->reachedBoundary = reachedBoundary;
        return mask;
    }
    auto mask = std::make_shared<LesionMask>();
    mask->peakCache = peakCache ? std::move(peakCache) : std::make_shared<SegmentationPeakCache>();
    mask->settings = settings;
    mask->seed = seed;
    mask->initialization = initialization;
    mask->reachedBoundary = reachedBoundary;
    mask->drawingNormal = drawingNormal;

    const Volume& volume = *source;
    const Int3 size = volume.size();
    const VoxelArray& voxels = volume.voxels();
    const Float3 s = volume.spacing();
    // The area vector of a voxel's face within a layer. Its dot product with the step through the
    // layer is the voxel's volume: with perpendicular axes and a spacing of 0.7 × 0.7 × 3 mm, 0.49
    // mm² times 3 mm gives 1.47 mm³. The absolute value taken below covers axes whose cross
    // product points against the step.
    const Float3 slab = cross(volume.axes().columns[0] * s.x, volume.axes().columns[1] * s.y);
    const CellMap map = CellMap::of(cellList, size);
    const bool uptake = settings.mode == SegmentationMode::uptake;

    // Volume-weighted sums in the list's order; the faces follow it too.
    double V = 0;
    double S = 0;
    double C[3] = {0, 0, 0};
    float minimum = INFINITY;
    float maximum = -INFINITY;
    std::optional<std::int64_t> maximumIndex;
    std::vector<VoxelFace>& faces = mask->faces;
    for (std::size_t i = 0; i < cellList.size(); ++i) {
        // Tested at cells 0, 1024, 2048 and so on, so a long list can be cancelled without a test
        // for every cell.
        if (i % 1024 == 0) token.throwIfCancelled();
        const Int3 v = cellList[i];
        const std::int64_t index = indexOf(v, size);
        const float t = voxels[std::size_t(index)];
        const Float3 centre = toFloat3(v);
        const Float3 below = volume.worldPoint({centre.x, centre.y, centre.z - 0.5f});
        const Float3 above = volume.worldPoint({centre.x, centre.y, centre.z + 0.5f});
        const float dV = std::abs(dot(above - below, slab));
        V += dV;
        S += double(t) * dV;
        for (int k = 0; k < 3; ++k) C[k] += double(dV) * ((double(below[k]) + double(above[k])) / 2);
        // Must run before `maximum` is updated, as it compares with the value so far. On a tie the
        // lower index wins whatever the list's order: a value of 5 at index 40 and again at index
        // 12 gives 12 either way round. The test for no index yet lets a first value of minus
        // infinity count.
        if (uptake && (t > maximum || (t == maximum && (!maximumIndex || index < *maximumIndex)))) maximumIndex = index;
        if (t < minimum) minimum = t;
        if (maximum <= t) maximum = t;
        for (int direction = 0; direction < 6; ++direction) {
            const Int3 step = voxelgrid::neighbourSteps[std::size_t(direction)];
            const Int3 n{v.x + step.x, v.y + step.y, v.z + step.z};
            // A face shared by two cells is skipped from both sides, so only the surface remains:
            // two adjoining cells give 10 faces, not 12. At the edge of the grid the face is kept.
            if (voxelgrid::inside(n, size) && map.contains(n)) continue;
            faces.push_back(VoxelFace::make(volume, v, direction));
        }
    }

    // Calipers: CT modes and edited masks.
    if (!uptake || hasEdits) {
        // Holds a pointer to `map`, which therefore has to stay alive for as long as the calipers
        // are being placed.
        const CellMembership members(map);
        std::vector<Float3> normals{{0, 0, 1}};
        // A node is searched only across the z axis; the other modes try all three world axes.
        if (settings.mode != SegmentationMode::node) normals.insert(normals.end(), {Float3{0, 1, 0}, Float3{1, 0, 0}});
        std::vector<LesionLine> best;
        if (drawingNormal) {
            const Float3 m = *drawingNormal;
            // The calipers on the drawing plane itself, taken through the seed. They are stored
            // even when another plane supplies the mask's main calipers.
            mask->drawingAxes = cardenor::sectionAxes(faces, volume, members, m, dot(seed, m), token);
            // In lesion mode the drawing direction is searched as well, unless it is within about
            // 0.8° of a direction already listed. The absolute value treats opposite normals as
            // one.
            if (settings.mode == SegmentationMode::lesion &&
                std::none_of(normals.begin(), normals.end(), [&](Float3 n) { return std::abs(dot(n, m)) > 0.9999f; }))
                normals.push_back(m);
            // The drawing plane's calipers become the pair to beat, except for a node drawn on a
            // plane that is not across z: its main calipers must come from the z search.
            if (!(settings.mode == SegmentationMode::node && !(std::abs(m.z) > 0.9999f))) best = mask->drawingAxes;
        }
        for (Float3 U : normals) {
            std::vector<LesionLine> candidate = largestSectionAxes(faces, volume, members, seed, U, token);
            if (candidate.size() != 2) continue;
            if (best.empty()) {
                best = std::move(candidate);
                continue;
            }
            // The longer first caliper wins; if the two differ by less than 1e-4 mm, the longer
            // second one decides. Against a best pair of 20 and 10 mm, 20 and 12 mm takes over but
            // 20 and 9 mm does not. On a full tie the earlier plane stays.
            const float major = candidate[0].length();
            const float bestMajor = best[0].length();
            if (major - bestMajor > 1e-4f ||
                (std::abs(major - bestMajor) < 1e-4f && candidate[1].length() > best[1].length()))
                best = std::move(candidate);
        }
        // A mask that gets this far has exactly two calipers or is not built at all.
        if (best.size() != 2) throw SegmentationError("Could not place two calipers inside this contour.");
        mask->axes = std::move(best);

        if (settings.mode == SegmentationMode::lesion)
            mask->spatialDiameter = cardenor::spatialDiameter(faces, volume, members, token);
    }

    // The peak is worked out only for uptake masks on a volume in SUV units; otherwise it keeps
    // its default.
    if (uptake && isSUVUnit(volume.unit())) mask->peak = mask->peakCache->peak(volume, cellList, token);
    // The last point at which a cancellation stops the build; the rest runs to its end.
    token.throwIfCancelled();

    // The centre and mean are weighted by voxel volume. The volume goes from mm³ to mL, so 1,470
    // mm³ becomes 1.47 mL.
    mask->center = {float(C[0] / V), float(C[1] / V), float(C[2] / V)};
    mask->volumeML = V / 1000;
    mask->mean = S / V;
    mask->minimum = minimum;
    mask->maximum = maximum;
    if (maximumIndex) mask->maximumPoint = volume.worldPoint(toFloat3(voxelOf(*maximumIndex, size)));
    // Both parameters are given up here, so the HU figures below read the cells and the volume
    // through the mask.
    mask->cells = std::move(cells);
    mask->source = std::move(source);

    if (!uptake) {
        // Summed in ascending order, so the figure does not depend on the
        // set's order.
        std::vector<double> values = cellValues(mask->cells, *mask->source);
        std::sort(values.begin(), values.end());
        const auto n = double(values.size());
        double sum = 0;
        for (double value : values) sum += value;
        const double average = sum / n;
        // A second pass over the same values, because the deviations need the finished average.
        double squares = 0;
        for (double value : values) squares += (value - average) * (value - average);
        // Median, standard deviation (divided by n, not n − 1) and sum, each cell counting
        // equally. For 10, 20, 40, 50 the middle positions are 1 and 2, so the median is 30; the
        // squares add up to 1000, which gives √250 ≈ 15.8. With an odd count both positions are
        // the same.
        mask->huDistribution = HUDistribution{
            (values[(values.size() - 1) / 2] + values[values.size() / 2]) / 2, std::sqrt(squares / n), sum};
    }
    return mask;
}

// --- Copies -------------------------------------------------------------------

std::shared_ptr<LesionMask> LesionMask::duplicate(Float3 offset, const CancellationToken& token) const
{
    // Needs a mask with a source. The copy lies on the same grid and is measured afresh, since its
    // cells cover other voxels.
    const Volume& volume = *source;
    const Int3 size = volume.size();
    const Float3 from = volume.voxelCoordinate(center);
    const Float3 to = volume.voxelCoordinate(center + offset);
    Int3 shift;
    for (int k = 0; k < 3; ++k) {
        // Cells can only move by whole voxels. The limit is tested before the conversion to an
        // integer, and its negated form also rejects a shift that is not a number.
        const float whole = std::round(to[k] - from[k]);
        // A shift beyond the grid moves every cell out of it.
        if (!(std::abs(whole) < 4e9f)) throw SegmentationError("The duplicate would extend outside the image.");
        shift[k] = std::int64_t(whole);
    }

    std::unordered_set<std::int64_t> moved;
    std::vector<Int3> list;
    moved.reserve(cells.size());
    list.reserve(cells.size());
    for (const std::int64_t index : cells) {
        const Int3 v = voxelOf(index, size);
        const Int3 w{v.x + shift.x, v.y + shift.y, v.z + shift.z};
        // A single cell off the grid abandons the whole copy, so a duplicate is never clipped.
        if (!voxelgrid::inside(w, size)) throw SegmentationError("The duplicate would extend outside the image.");
        moved.insert(indexOf(w, size));
        list.push_back(w);
    }

    // The distance really moved, which the rounding can make different from `offset`: with 2 mm
    // voxels, 5.4 mm is 2.7 voxels, rounds to 3 and moves 6 mm. The line, seed and edits use this
    // figure so that they stay in place relative to the cells.
    const Float3 delta = volume.worldPoint(from + toFloat3(shift)) - center;
    std::optional<CTLineInitialization> line = initialization;
    if (line) {
        line->line.a += delta;
        line->line.b += delta;
    }
    // make() is told only that there are edits, which gives an edited uptake mask its calipers;
    // the edits themselves are added below.
    auto copy = make(source, std::move(moved), std::move(list), settings, line, reachedBoundary, seed + delta,
                     drawingNormal, std::make_shared<SegmentationPeakCache>(), !edits.empty(), token);
    copy->edits.reserve(edits.size());
    for (const FreehandSlice& edit : edits) copy->edits.push_back(edit.translated(delta));
    return copy;
}

std::shared_ptr<LesionMask> LesionMask::restored(const Saved& saved, std::shared_ptr<Volume> source,
                                                 const CancellationToken& token)
{
    const Int3 size = source->size();
    const std::int64_t count = size.x * size.y * size.z;
    // The size is compared first, because an index within range would name a different voxel on a
    // grid of another shape.
    const bool fits = saved.dimensions == size && std::all_of(saved.cells.begin(), saved.cells.end(), [&](auto i) {
                          return i >= 0 && i < count;
                      });
    if (!fits) throw Failure("Saved segmentation does not match the source voxel grid.");

    // No cells: the empty mask at its seed, no edits, boundary not reached.
    if (saved.cells.empty()) return empty(std::move(source), saved.settings, saved.seed, saved.initialization, saved.normal);

    // Ascending order: the figures do not depend on how the file listed them.
    std::vector<std::int64_t> sorted(saved.cells.begin(), saved.cells.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<Int3> list;
    list.reserve(sorted.size());
    for (const std::int64_t index : sorted) list.push_back(voxelOf(index, saved.dimensions));
    auto mask = make(std::move(source), saved.cells, std::move(list), saved.settings, saved.initialization,
                     saved.reachedBoundary, saved.seed, saved.normal, std::make_shared<SegmentationPeakCache>(),
                     !saved.edits.empty(), token);
    // The edits are kept as history and not applied again: the saved cells already contain their
    // effect.
    mask->edits = saved.edits;
    return mask;
}

std::shared_ptr<LesionMask> LesionMask::applyingEdits(const std::vector<FreehandSlice>& newEdits,
                                                      const std::vector<FreehandSlice>& existing,
                                                      const CancellationToken& token)
{
    // With nothing to apply the mask itself is returned, not a copy, and `existing` is ignored.
    if (newEdits.empty()) return shared_from_this();
    // Works on a copy, because apply() can throw with the set half edited. The edits run in order,
    // each on the result of the one before.
    std::unordered_set<std::int64_t> edited = cells;
    for (const FreehandSlice& edit : newEdits) edit.apply(edited, *source, token);
    if (edited.empty()) throw SegmentationError("The outline contains no source voxels.");
    // Taken before the call below, which moves `edited` away; within one argument list the order
    // would not be certain.
    std::vector<Int3> list = voxelTriples(edited, source->size());
    // A drawing plane once set is kept; otherwise the last new edit supplies it.
    const std::optional<Float3> normal = drawingNormal ? drawingNormal : std::optional<Float3>(newEdits.back().normal);
    auto mask = make(source, std::move(edited), std::move(list), settings, initialization, reachedBoundary, seed,
                     normal, peakCache, true, token);
    // The history is what the caller passes plus the new edits. This mask's own `edits` are not
    // added here.
    mask->edits = existing;
    mask->edits.insert(mask->edits.end(), newEdits.begin(), newEdits.end());
    return mask;
}

std::shared_ptr<LesionMask> LesionMask::empty(std::shared_ptr<Volume> source, const SegmentationSettings& settings,
                                              Float3 seed, const std::optional<CTLineInitialization>& initialization,
                                              std::optional<Float3> drawingNormal)
{
    auto mask = std::make_shared<LesionMask>();
    mask->source = std::move(source);
    mask->settings = settings;
    mask->seed = seed;
    mask->initialization = initialization;
    // There are no cells to average, so the seed stands in as the centre; the figures keep their
    // defaults.
    mask->center = seed;
    mask->drawingNormal = drawingNormal;
    return mask;
}

std::shared_ptr<LesionMask> LesionMask::reusingGeometry() const
{
    // Copies what was measured, but not the cells, settings, seed, edits or drawing normal. Until
    // the caller fills in the cells, contains() on the result is false everywhere.
    auto mask = std::make_shared<LesionMask>();
    mask->source = source;
    mask->faces = faces;
    mask->center = center;
    mask->volumeML = volumeML;
    mask->mean = mean;
    mask->minimum = minimum;
    mask->maximum = maximum;
    mask->peak = peak;
    mask->axes = axes;
    mask->drawingAxes = drawingAxes;
    mask->spatialDiameter = spatialDiameter;
    mask->huDistribution = huDistribution;
    mask->maximumPoint = maximumPoint;
    // Guards this mask's caches while they are copied; the new mask is not shared yet and needs no
    // lock. The copied caliper planes hold only if it is given the same cells.
    std::lock_guard guard(cacheLock_);
    mask->sections_ = sections_;
    mask->sliceAxes_ = sliceAxes_;
    return mask;
}

// --- Queries ------------------------------------------------------------------

SegmentationAdjustment LesionMask::adjustment() const
{
    SegmentationAdjustment result;
    result.fraction = settings.fraction;
    result.radius = settings.radius;
    // A mask begun from a drawn line takes its radius from there, replacing the one in the
    // settings.
    if (initialization) {
        result.hu = initialization->hu;
        result.radius = initialization->radius;
    }
    return result;
}

bool LesionMask::contains(Float3 worldPoint) const
{
    // A mask without a source, or a point with no nearest voxel in the grid, counts as outside.
    if (!source) return false;
    const Int3 size = source->size();
    const std::optional<Int3> voxel = voxelgrid::nearestVoxel(source->voxelCoordinate(worldPoint), size);
    return voxel && cells.contains(indexOf(*voxel, size));
}

std::vector<LesionLine> LesionMask::outline(Float3 normal, Float3 point) const
{
    // The plane is the set of points whose dot product with `normal` equals this offset, so any
    // point of the plane leads to the same cache entry.
    const float offset = dot(normal, point);
    // Held during the cutting too, so a second caller for the same plane waits and then finds it
    // in the cache.
    std::lock_guard guard(cacheLock_);
    if (const Section* hit = cachedPlane(sections_, normal, offset)) return hit->lines;
    std::vector<LesionLine> lines;
    // Each face adds at most one segment, in face order; the segments are not joined into a loop.
    for (const VoxelFace& face : faces)
        if (auto line = face.section(normal, offset)) lines.push_back(*line);
    if (sections_.size() >= sectionCacheSize) sections_.erase(sections_.begin());
    sections_.push_back({normal, offset, lines});
    return lines;
}

std::vector<LesionLine> LesionMask::axesInPlane(Float3 normal, Float3 point) const
{
    if (axes.empty()) return {};
    // Measures a distance in mm only for a unit normal.
    const auto inPlane = [&](Float3 end) { return std::abs(dot(end - point, normal)) < 1e-4f; };
    // When the mask's own calipers lie in this plane they are returned as they are, so that the
    // slice shows the same pair as the mask's measurements.
    if (std::all_of(axes.begin(), axes.end(), [&](const LesionLine& line) { return inPlane(line.a) && inPlane(line.b); }))
        return axes;
    const float offset = dot(normal, point);
    {
        // The block ends the lock before the slow part below.
        std::lock_guard guard(cacheLock_);
        if (const Section* hit = cachedPlane(sliceAxes_, normal, offset)) return hit->lines;
    }
    // Computed without the lock: two callers may both compute one plane,
    // which costs time but no harm.
    std::vector<LesionLine> result;
    try {
        result = sectionAxes(normal, offset);
    } catch (const CancellationError&) {
        result.clear();
    }
    std::lock_guard guard(cacheLock_);
    // A plane computed by two callers at once is stored twice; lookups then find the older entry.
    if (sliceAxes_.size() >= sliceAxesCacheSize) sliceAxes_.erase(sliceAxes_.begin());
    sliceAxes_.push_back({normal, offset, result});
    return result;
}

std::vector<LesionLine> LesionMask::sectionAxes(Float3 normal, float offset, const CancellationToken& token) const
{
    if (!source || faces.empty()) return {};
    // The qualified name is needed, as this method hides the free function. The membership points
    // at `cells` and lasts just for the call.
    return cardenor::sectionAxes(faces, *source, CellMembership(cells, source->size()), normal, offset, token);
}

std::optional<Rect> LesionMask::screenBounds(const Camera& camera) const
{
    const std::vector<LesionLine> lines = outline(camera.normal, camera.center);
    if (lines.empty()) return std::nullopt;
    // Infinite starting values let the first end point set all four limits; the early return above
    // ensures there is one.
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const LesionLine& line : lines)
        for (Float3 end : {line.a, line.b}) {
            const Point p = camera.viewPoint(end);
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
            maxX = std::max(maxX, p.x);
            maxY = std::max(maxY, p.y);
        }
    return Rect{minX, minY, maxX - minX, maxY - minY};
}

std::vector<double> cellValues(const std::unordered_set<std::int64_t>& cells, const Volume& source)
{
    const VoxelArray& voxels = source.voxels();
    std::vector<double> values;
    values.reserve(cells.size());
    // In the set's order, one value per cell; a caller whose result depends on order has to sort
    // them, as make() does.
    for (const std::int64_t index : cells) values.push_back(double(voxels[std::size_t(index)]));
    return values;
}

std::vector<Int3> voxelTriples(const std::unordered_set<std::int64_t>& cells, Int3 size)
{
    std::vector<Int3> triples;
    triples.reserve(cells.size());
    // On a grid 4 wide and 3 high, index 17 is x = 1, y = 1, z = 1, since (1 · 3 + 1) · 4 + 1 =
    // 17. The triples come in the set's order, and the faces built from them follow it.
    for (const std::int64_t index : cells) triples.push_back(voxelOf(index, size));
    return triples;
}

}  // namespace cardenor
