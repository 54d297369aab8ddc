// How two volumes relate by their geometry alone: shared frame of
// reference, the centre of their overlap, proportional mapping and
// containment.
#include <cmath>

#include "volume/Volume.h"

namespace cardenor {

namespace {

// Running sum of the points where the edges of one box survive clipping to
// the other.
struct PointSum {
    Float3 sum;
    int count = 0;
    void add(Float3 p)
    {
        sum += p;
        ++count;
    }
};

// Clips the twelve edges of box `a` to the index box of `b` (affine, without
// b's depth table) and adds the end points of what survives.
void addClippedEdges(const Volume& a, const Volume& b, PointSum& points)
{
    const std::array<Float3, 8> corners = a.worldCorners();
    const Float3 hi = toFloat3(b.size()) - Float3{0.5f, 0.5f, 0.5f};
    for (int i = 0; i < 8; ++i) {
        for (const int d : {1, 2, 4}) {
            if (i & d) continue;
            const Float3 p = corners[std::size_t(i)];
            const Float3 q = corners[std::size_t(i + d)];
            const Float3 g = b.linearVoxelCoordinate(p);
            const Float3 delta = b.linearVoxelCoordinate(q) - g;
            float t0 = 0;
            float t1 = 1;
            bool outside = false;
            for (int axis = 0; axis < 3 && !outside; ++axis) {
                const float lo = -0.5f;
                if (std::fabs(delta[axis]) < 1e-6f) {
                    // Parallel to this pair of faces: inside them or not at all.
                    outside = g[axis] < lo || g[axis] > hi[axis];
                    continue;
                }
                const float ta = (lo - g[axis]) / delta[axis];
                const float tb = (hi[axis] - g[axis]) / delta[axis];
                t0 = std::max(t0, std::min(ta, tb));
                t1 = std::min(t1, std::max(ta, tb));
            }
            if (outside || !(t1 >= t0)) continue;
            points.add(p + (q - p) * t0);
            points.add(p + (q - p) * t1);
        }
    }
}

}  // namespace

bool Volume::sharesFrameOfReference(const Volume& other) const
{
    if (this == &other) return true;
    if (frame_.isEmpty()) return false;
    return frame_ == other.frame_;
}

std::optional<Float3> Volume::fusionOverlapCenter(const Volume& other) const
{
    if (!isEmission() || size_.z <= 1) return std::nullopt;
    if ((other.modality_ != u"CT" && other.modality_ != u"MR") || other.size_.z <= 1) return std::nullopt;
    if (!sharesFrameOfReference(other)) return std::nullopt;
    return overlapCenter(other);
}

std::optional<Float3> Volume::overlapCenter(const Volume& other) const
{
    PointSum points;
    addClippedEdges(*this, other, points);
    addClippedEdges(other, *this, points);
    if (points.count == 0) return std::nullopt;
    return points.sum / float(points.count);
}

std::pair<Float3, Float3> Volume::worldBounds() const
{
    const std::array<Float3, 8> corners = worldCorners();
    // fmin and fmax pass over a NaN component.
    const float inf = INFINITY;
    Float3 lowest{inf, inf, inf};
    Float3 highest{-inf, -inf, -inf};
    for (const Float3& corner : corners) {
        lowest = minimum(lowest, corner);
        highest = maximum(highest, corner);
    }
    return {lowest, highest};
}

Float3 Volume::mapPoint(Float3 world, const Volume& other) const
{
    const auto [min1, max1] = worldBounds();
    const auto [min2, max2] = other.worldBounds();
    Float3 result;
    for (int axis = 0; axis < 3; ++axis) {
        const float r = std::clamp((world[axis] - min1[axis]) / std::max(max1[axis] - min1[axis], 0.0001f), 0.0f, 1.0f);
        result[axis] = min2[axis] + r * (max2[axis] - min2[axis]);
    }
    return result;
}

bool Volume::containsWorldPoint(Float3 world) const
{
    const Float3 v = voxelCoordinate(world);
    for (int axis = 0; axis < 3; ++axis)
        if (!(v[axis] >= -0.5f && v[axis] <= lastIndex_[axis] + 0.5f)) return false;
    return true;
}

}  // namespace cardenor
