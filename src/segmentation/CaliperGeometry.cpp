/*
 * Measures a lesion from its boundary faces: section diameters, the chord perpendicular to them,
 * and the diameter in space. Faces are cut by a plane into segments, the distinct segment ends go
 * through a farthest-pair search, and the winning pair serves as the major axis from which
 * caliperAxes finds the minor one. The search exists once, as a template with a predicate;
 * segmentStaysInside is the predicate that keeps an axis within the cells. Because that test is
 * costly, the code first tries the unrestricted pair and repeats the search with the test only
 * when that pair leaves the lesion.
 */
#include "segmentation/CaliperGeometry.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "volume/Volume.h"

namespace cardenor {

namespace {

constexpr std::size_t blockSize = 32;

// z first, then y, then x.
bool zyxLess(Float3 a, Float3 b)
{
    // Points that agree in all three coordinates compare as equivalent, so sorting puts duplicates
    // side by side, which distinctPoints relies on.
    if (a.z != b.z) return a.z < b.z;
    if (a.y != b.y) return a.y < b.y;
    return a.x < b.x;
}

// A run of sorted points, end excluded, with the box that encloses them.
struct Block {
    std::size_t begin = 0;
    std::size_t end = 0;
    Float3 low;
    Float3 high;
};

// The largest squared distance bound between a point (or a box side) and
// a box, axis by axis; summed in the order x, y, z like the distance.
inline float boxBound(Float3 lowA, Float3 highA, const Block& b)
{
    // For x ranges 0 to 2 and 5 to 9 the larger of |2 - 5| and |9 - 0| is 9, adding 81. Adding in
    // the same order as the distance keeps rounding from pushing the bound below a distance it
    // covers.
    float sum = 0;
    for (int k = 0; k < 3; ++k) {
        const float e = std::max(std::abs(highA[k] - b.low[k]), std::abs(b.high[k] - lowA[k]));
        sum += e * e;
    }
    return sum;
}

inline float pointBound(Float3 p, const Block& b)
{
    // Takes the farther side of the box on each axis, also for a point inside it: x = 3 against 1
    // to 10 gives 7 and adds 49.
    float sum = 0;
    for (int k = 0; k < 3; ++k) {
        const float e = std::max(std::abs(p[k] - b.low[k]), std::abs(p[k] - b.high[k]));
        sum += e * e;
    }
    return sum;
}

// A distance² that some pair of the points reaches: the widest of their
// extents along the 3 axes and 10 diagonals, found in a few linear passes.
float reachedSpan(std::span<const Float3> points)
{
    // The directions need no unit length: they only rank the points, and the distance is then
    // measured between the two points found.
    static constexpr Float3 directions[] = {{1, 0, 0},  {0, 1, 0},  {0, 0, 1},  {1, 1, 0},  {1, -1, 0},
                                            {1, 0, 1},  {1, 0, -1}, {0, 1, 1},  {0, 1, -1}, {1, 1, 1},
                                            {1, 1, -1}, {1, -1, 1}, {-1, 1, 1}};
    float widest = 0;
    for (const Float3 d : directions) {
        // Both ends begin at point 0, so the span must not be empty; searchFarthest returns before
        // calling this for an empty input.
        std::size_t low = 0;
        std::size_t high = 0;
        for (std::size_t i = 1; i < points.size(); ++i) {
            const float t = dot(points[i], d);
            if (t < dot(points[low], d)) low = i;
            if (t > dot(points[high], d)) high = i;
        }
        widest = std::max(widest, lengthSquared(points[low] - points[high]));
    }
    return widest;
}

// The search of both farthest-pair forms. `floor` is a squared distance
// below the farthest pair's: blocks and points that cannot beat it are
// passed over from the start. As the best only grows, the first pair in
// scan order at the largest distance is found either way.
template <class Accepts>
std::optional<PointPair> searchFarthest(std::span<const Float3> input, const Accepts& accepts,
                                        const CancellationToken& token, bool seeded)
{
    if (input.empty()) return std::nullopt;
    std::vector<Float3> points(input.begin(), input.end());
    // Sorting brings nearby points into the same block, which keeps the boxes small, and fixes the
    // scan order that decides ties.
    std::sort(points.begin(), points.end(), zyxLess);

    std::vector<Block> blocks;
    // Rounds up: 70 points make three blocks, the last with 6 points.
    blocks.reserve((points.size() + blockSize - 1) / blockSize);
    for (std::size_t begin = 0; begin < points.size(); begin += blockSize) {
        Block block{begin, std::min(begin + blockSize, points.size()), points[begin], points[begin]};
        for (std::size_t i = begin; i < block.end; ++i)
            for (int k = 0; k < 3; ++k) {
                block.low[k] = std::min(block.low[k], points[i][k]);
                block.high[k] = std::max(block.high[k], points[i][k]);
            }
        blocks.push_back(block);
    }

    // The factor keeps the starting value below a distance that really occurs, so the farthest
    // pair still passes the strict comparison: a reached 100 starts the search at 99.9. With a
    // predicate the search must start at 0, because the pair behind the reached span may be
    // refused and the floor would then hide shorter accepted pairs.
    float best = seeded ? reachedSpan(points) * 0.999f : 0;
    std::optional<PointPair> pair;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        token.throwIfCancelled();
        const Block& bi = blocks[i];
        // Starting at i includes the block paired with itself and visits each pair of different
        // blocks once.
        for (std::size_t j = i; j < blocks.size(); ++j) {
            const Block& bj = blocks[j];
            if (!(boxBound(bi.low, bi.high, bj) > best)) continue;
            for (std::size_t pi = bi.begin; pi < bi.end; ++pi) {
                const Float3 p = points[pi];
                // Second filter, one point against the whole block, before up to 32 distances are
                // measured.
                if (!(pointBound(p, bj) > best)) continue;
                for (std::size_t qi = bj.begin; qi < bj.end; ++qi) {
                    const Float3 q = points[qi];
                    const float d = lengthSquared(p - q);
                    // The distance is compared first, so the predicate runs only for pairs that
                    // would win. The strict comparison keeps the earlier pair on a tie and rules
                    // out a point paired with itself.
                    if (d > best && accepts(p, q)) {
                        best = d;
                        pair = {p, q};
                    }
                }
            }
        }
    }
    // Reached when all points coincide or the predicate refused every pair offered to it.
    if (best == 0) return std::nullopt;
    return pair;
}

std::vector<LesionLine> cutFaces(std::span<const VoxelFace> faces, Float3 normal, float offset)
{
    // Faces for which section returns nothing add no segment, so the result may be empty.
    std::vector<LesionLine> segments;
    for (const VoxelFace& face : faces)
        if (const auto line = face.section(normal, offset)) segments.push_back(*line);
    return segments;
}

std::vector<Float3> segmentEnds(std::span<const LesionLine> segments)
{
    // Neighbouring segments share their ends; dropping the repeats leaves the pair search fewer
    // points.
    std::vector<Float3> ends;
    ends.reserve(segments.size() * 2);
    for (const LesionLine& line : segments) {
        ends.push_back(line.a);
        ends.push_back(line.b);
    }
    return distinctPoints(std::move(ends));
}

// The farthest pair of a section's ends as the major axis: the plain one
// when it stays inside, else the farthest that does.
std::optional<PointPair> majorAxis(std::span<const Float3> ends, const Volume& source, const CellMembership& cells,
                                   const CancellationToken& token)
{
    // The unrestricted search runs with a high starting value and needs the inside test just once.
    // If its pair passes, no inside pair can be longer, so the slower search is not needed.
    const auto pair = farthestPair(ends, token);
    if (!pair) return std::nullopt;
    if (segmentStaysInside(pair->first, pair->second, source, cells)) return pair;
    return farthestInsidePair(ends, source, cells, token);
}

}  // namespace

std::vector<Float3> distinctPoints(std::vector<Float3> points)
{
    std::sort(points.begin(), points.end(), zyxLess);
    // unique removes only adjacent repeats, hence the sort before it. Points merge on exact
    // equality, not within a tolerance.
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

std::optional<PointPair> farthestPair(std::span<const Float3> points, const CancellationToken& token)
{
    return searchFarthest(points, [](Float3, Float3) { return true; }, token, true);
}

std::optional<PointPair> farthestPair(std::span<const Float3> points,
                                      const std::function<bool(Float3, Float3)>& accepts,
                                      const CancellationToken& token)
{
    return searchFarthest(points, accepts, token, false);
}

std::optional<PointPair> farthestInsidePair(std::span<const Float3> points, const Volume& source,
                                            const CellMembership& cells, const CancellationToken& token)
{
    return searchFarthest(
        points, [&](Float3 p, Float3 q) { return segmentStaysInside(p, q, source, cells); }, token, false);
}

// Cuts the segment where it crosses voxel boundaries and tests the midpoint of each piece, since a
// piece between two crossings stays within one voxel. Crossings are solved in the linear
// coordinate, where position changes evenly with the parameter; voxel indices come from
// voxelCoordinate.
bool segmentStaysInside(Float3 a, Float3 b, const Volume& source, const CellMembership& cells)
{
    const Float3 A = source.voxelCoordinate(a);
    const Float3 B = source.voxelCoordinate(b);
    const Float3 LA = source.linearVoxelCoordinate(a);
    const Float3 delta = source.linearVoxelCoordinate(b) - LA;
    const Int3 size = source.size();
    const std::vector<float>& depths = source.depths();
    // Non-finite values must be gone before the casts to integers below, which are undefined for
    // them.
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(A[k]) || !std::isfinite(B[k]) || !std::isfinite(delta[k])) return false;

    // The parameters along a → b where it crosses a voxel boundary.
    std::vector<float> parameters{0, 1};
    for (int k = 0; k < 3; ++k) {
        // An axis along which the segment hardly moves has no crossings worth solving, and
        // dividing by its delta would blow up.
        if (!(std::abs(delta[k]) > 1e-5f)) continue;
        // Boundary m lies between voxels m and m + 1, at m + 0.5. From 1.2 to 3.8 this gives m = 1
        // to 3, so crossings at 1.5, 2.5 and 3.5.
        const auto first = std::int64_t(std::ceil(std::min(A[k], B[k]) - 0.5f));
        const auto last = std::int64_t(std::floor(std::max(A[k], B[k]) - 0.5f));
        for (std::int64_t m = first; m <= last; ++m) {
            float boundary = float(m) + 0.5f;
            // With depths 0, 1 and 3 the boundary between slices 1 and 2 lies at 2, not at 1.5.
            if (k == 2 && !depths.empty() && m >= 0 && m + 1 < size.z)
                boundary = (depths[std::size_t(m)] + depths[std::size_t(m + 1)]) / 2;
            const float t = (boundary - LA[k]) / delta[k];
            // The ends 0 and 1 are already in the list, so only crossings strictly between them
            // are added.
            if (t > 0 && t < 1) parameters.push_back(t);
        }
    }
    std::sort(parameters.begin(), parameters.end());

    for (std::size_t i = 0; i + 1 < parameters.size(); ++i) {
        const float t0 = parameters[i];
        const float t1 = parameters[i + 1];
        // Crossing an edge or corner gives two or three nearly equal parameters; the slivers
        // between them are not tested.
        if (!(t1 - t0 > 1e-6f)) continue;
        const float t = (t0 + t1) / 2;
        const Float3 w = source.voxelCoordinate(a + (b - a) * t);
        Int3 lo;
        Int3 hi;
        for (int k = 0; k < 3; ++k) {
            // At 2.3 both limits are 2, so one voxel is asked. At 2.5 they are 2 and 3, so a piece
            // running along the boundary may be covered from either side.
            lo[k] = std::int64_t(std::ceil(w[k] - 0.5001f));
            hi[k] = std::int64_t(std::floor(w[k] + 0.5001f));
        }
        bool inside = false;
        for (std::int64_t z = lo.z; z <= hi.z && !inside; ++z)
            for (std::int64_t y = lo.y; y <= hi.y && !inside; ++y)
                for (std::int64_t x = lo.x; x <= hi.x && !inside; ++x) inside = cells.contains({x, y, z});
        if (!inside) return false;
    }
    return true;
}

std::optional<float> spatialDiameter(std::span<const VoxelFace> faces, const Volume& source,
                                     const CellMembership& cells, const CancellationToken& token)
{
    // Uses the corners themselves instead of a plane's cuts; adjoining faces repeat corners, which
    // distinctPoints removes before the search.
    std::vector<Float3> corners;
    corners.reserve(faces.size() * 4);
    for (const VoxelFace& face : faces) corners.insert(corners.end(), {face.a, face.b, face.c, face.d});
    const auto pair = majorAxis(distinctPoints(std::move(corners)), source, cells, token);
    if (!pair) return std::nullopt;
    return length(pair->second - pair->first);
}

// Works in a frame with its origin at a, u along the major axis and v across it in the plane. The
// points a and b must differ for u to exist, and the normal must be a unit vector perpendicular to
// a → b for lengths along v to be true lengths.
std::vector<LesionLine> caliperAxes(std::span<const LesionLine> outline, Float3 a, Float3 b, Float3 normal)
{
    const Float3 u = normalize(b - a);
    const Float3 v = cross(normal, u);
    struct Segment {
        float pu, pv, qu, qv;
    };
    std::vector<Segment> segments;
    std::vector<float> us;
    segments.reserve(outline.size());
    us.reserve(outline.size() * 2);
    for (const LesionLine& line : outline) {
        const Float3 p = line.a - a;
        const Float3 q = line.b - a;
        segments.push_back({dot(u, p), dot(v, p), dot(u, q), dot(v, q)});
        us.push_back(segments.back().pu);
        us.push_back(segments.back().qu);
    }
    // Between two neighbouring positions in this list no segment begins or ends, so a chord's
    // length changes linearly there and is greatest at one end of the interval.
    std::sort(us.begin(), us.end());
    us.erase(std::unique(us.begin(), us.end()), us.end());

    std::optional<LesionLine> minor;
    float minorLength = 0;
    std::vector<float> crossings;
    for (std::size_t i = 0; i + 1 < us.size(); ++i) {
        const float o = us[i];
        const float h = us[i + 1];
        if (!(h - o > 1e-4f)) continue;
        // Samples lie just inside both ends, clear of the vertices: the interval 2 to 5 is probed
        // at 2.0001 and 4.9999. In an interval narrower than 0.0002 both fall on its middle.
        const float e = std::min((h - o) / 2, 1e-4f);
        for (const float s : {o + e, h - e}) {
            crossings.clear();
            // The test counts a segment when its ends lie on different sides of s. One
            // perpendicular to the major axis has equal u values and never counts, so the division
            // by their difference cannot be by zero.
            for (const Segment& g : segments)
                if ((s >= g.pu) != (s >= g.qu)) crossings.push_back((s - g.pu) * (g.qv - g.pv) / (g.qu - g.pu) + g.pv);
            std::sort(crossings.begin(), crossings.end());
            // Along a closed outline the sorted crossings alternate between entering and leaving,
            // so each pair bounds an inside stretch. Crossings -3, -1, 2 and 5 give -3 to -1 and 2
            // to 5; neither contains 0, so no chord there meets the major axis.
            for (std::size_t j = 0; j + 1 < crossings.size(); j += 2) {
                const float r0 = crossings[j];
                const float r1 = crossings[j + 1];
                if (!(r0 <= 0 && 0 <= r1)) continue;
                const Float3 base = a + u * s;
                const LesionLine chord{base + v * r0, base + v * r1};
                const float length = chord.length();
                // Equal lengths keep the chord found first, the one nearer the low end of u.
                if (length > 0 && (!minor || length > minorLength)) {
                    minor = chord;
                    minorLength = length;
                }
            }
        }
    }
    // Without a minor axis the major one is not returned either, so callers receive two lines or
    // none.
    if (!minor) return {};
    return {LesionLine{a, b}, *minor};
}

std::vector<LesionLine> sectionAxes(std::span<const VoxelFace> faces, const Volume& source,
                                    const CellMembership& cells, Float3 normal, float offset,
                                    const CancellationToken& token)
{
    // The same segments supply the candidate ends of the major axis and the outline that bounds
    // the minor one.
    const std::vector<LesionLine> segments = cutFaces(faces, normal, offset);
    const std::vector<Float3> ends = segmentEnds(segments);
    const auto major = majorAxis(ends, source, cells, token);
    if (!major) return {};
    return caliperAxes(segments, major->first, major->second, normal);
}

std::vector<LesionLine> largestSectionAxes(std::span<const VoxelFace> faces, const Volume& source,
                                           const CellMembership& cells, Float3 seed, Float3 normal,
                                           const CancellationToken& token)
{
    if (faces.empty()) return {};
    const Float3 U = normal;
    const float d0 = dot(seed, U);
    float minD = INFINITY;
    float maxD = -INFINITY;
    for (const VoxelFace& face : faces)
        for (Float3 corner : {face.a, face.b, face.c, face.d}) {
            const float d = dot(corner, U);
            minD = std::min(minD, d);
            maxD = std::max(maxD, d);
        }

    // The plane offsets: the volume's own slices along an axis normal, else
    // planes one voxel step apart through the seed.
    const Float3x3& axes = source.axes();
    // Components of the normal along the volume's axes; the largest in magnitude picks k, and the
    // other two near zero mean the normal runs along that axis, in either direction.
    const Float3 w{dot(axes.columns[0], U), dot(axes.columns[1], U), dot(axes.columns[2], U)};
    int k = 0;
    if (std::abs(w.y) > std::abs(w[k])) k = 1;
    if (std::abs(w.z) > std::abs(w[k])) k = 2;
    const float across = std::abs(w[(k + 1) % 3]) + std::abs(w[(k + 2) % 3]);
    std::vector<float> offsets;
    if (across < 1e-5f) {
        for (std::int64_t i = 0; i < source.size()[k]; ++i) {
            Float3 index;
            // Only the index along k matters, because moving along the other two axes does not
            // change the offset.
            index[k] = float(i);
            const float offset = dot(U, source.worldPoint(index));
            if (minD <= offset && offset <= maxD) offsets.push_back(offset);
        }
    } else {
        // The distance along the normal that moves one unit in voxel coordinates: with 0.5 mm
        // spacing on all axes the vector has length 2 and the step is 0.5 mm.
        const float step = 1 / length((source.inverseAxes() * U) / source.spacing());
        // Rounding outwards covers the whole extent of the faces; m = 0 is the plane through the
        // seed.
        const auto lo = std::int64_t(std::floor((minD - d0) / step));
        const auto hi = std::int64_t(std::ceil((maxD - d0) / step));
        for (std::int64_t m = lo; m <= hi; ++m) offsets.push_back(d0 + float(m) * step);
    }
    // Slice offsets come out descending when the normal points against the axis, and lower_bound
    // below needs them ascending.
    std::sort(offsets.begin(), offsets.end());

    // Each face is cut by the planes whose offset lies in [its lowest, its
    // highest corner).
    std::vector<std::vector<LesionLine>> planes(offsets.size());
    for (const VoxelFace& face : faces) {
        float fmin = INFINITY;
        float fmax = -INFINITY;
        for (Float3 corner : {face.a, face.b, face.c, face.d}) {
            const float d = dot(corner, U);
            fmin = std::min(fmin, d);
            fmax = std::max(fmax, d);
        }
        // For a face from 10 to 12 and planes at 10, 11 and 12, the first two cut it and 12 is
        // left to the face above. A face lying flat in a plane has equal limits and is not cut at
        // all.
        for (auto it = std::lower_bound(offsets.begin(), offsets.end(), fmin); it != offsets.end() && *it < fmax; ++it)
            if (const auto line = face.section(U, *it)) planes[std::size_t(it - offsets.begin())].push_back(*line);
    }

    // Nearest to the seed first, so a long section is found early and
    // later planes fall to the cheap bound.
    std::vector<std::size_t> order(offsets.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // The stable sort leaves two planes equally far from the seed in ascending order of offset.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
        return std::abs(offsets[i] - d0) < std::abs(offsets[j] - d0);
    });

    std::optional<PointPair> best;
    float bestLength = 0;
    std::size_t bestPlane = 0;
    for (const std::size_t plane : order) {
        token.throwIfCancelled();
        const std::vector<Float3> ends = segmentEnds(planes[plane]);
        // The unrestricted span is an upper limit for any inside pair of this plane, so a plane
        // that cannot beat the best is dropped before any inside test.
        const auto pair = farthestPair(ends, token);
        if (!pair) continue;
        const float span = length(pair->second - pair->first);
        if (best && !(span > bestLength)) continue;
        if (!best && span == 0) continue;
        std::optional<PointPair> candidate = pair;
        if (!segmentStaysInside(pair->first, pair->second, source, cells))
            candidate = farthestInsidePair(ends, source, cells, token);
        if (!candidate) continue;
        const float candidateLength = length(candidate->second - candidate->first);
        // Only a strictly longer axis replaces the best, which gives ties to the plane nearer the
        // seed.
        if ((!best && candidateLength > 0) || (best && candidateLength > bestLength)) {
            best = candidate;
            bestLength = candidateLength;
            bestPlane = plane;
        }
    }
    if (!best) return {};
    return caliperAxes(planes[bestPlane], best->first, best->second, U);
}

}  // namespace cardenor
