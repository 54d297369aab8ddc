// Which acquired slice a point of a viewing plane belongs to: for the
// corner texts of that slice and the slice number shown in a pane.
#include <cmath>
#include <limits>

#include "volume/Volume.h"

namespace cardenor {

namespace {

// A rounded (integral) index clamped to 0 … count - 1; NaN gives 0.
std::int64_t clampedIndex(float index, std::int64_t count)
{
    if (!(index > 0)) return 0;
    if (index >= float(count - 1)) return count - 1;
    return std::int64_t(index);
}

}  // namespace

std::int64_t Volume::sliceIndex(Float3 world) const
{
    const Float3 q = inverseAxes_ * (world - origin_);
    return clampedIndex(std::round(sliceIndexForDepth(q.z / spacing_.z)), size_.z);
}

ClinicalMetadata Volume::clinicalMetadata(Float3 world) const
{
    const auto index = std::size_t(sliceIndex(world));
    if (index < clinicalFrames_.size()) return clinicalFrames_[index];
    return {};
}

Volume::SliceNumber Volume::sliceNumber(Float3 world, Float3 normal) const
{
    // The normal in voxel steps.
    const Float3 h = (inverseAxes_ * normal) / spacing_;
    const float length = cardenor::length(h);
    const Float3 u = h / length;
    int axis = std::fabs(h.y) > std::fabs(h.x) ? 1 : 0;
    if (std::fabs(h.z) > std::fabs(h[axis])) axis = 2;

    if (std::fabs(u[axis]) > 0.9999f) {
        Float3 q = (inverseAxes_ * (world - origin_)) / spacing_;
        q.z = sliceIndexForDepth(q.z);
        return {clampedIndex(std::round(q[axis]), size_[axis]) + 1, size_[axis]};
    }

    // Oblique: planes one voxel step apart along the normal, across the box.
    float lo = std::numeric_limits<float>::infinity();
    float hi = -lo;
    for (const Float3& corner : worldCorners()) {
        const float projection = dot(corner, normal);
        lo = std::min(lo, projection);
        hi = std::max(hi, projection);
    }
    const float step = 1 / length;
    const float planes = std::ceil((hi - lo) / step);
    // Non-finite geometry (a zero or NaN normal) still gives a valid pair.
    constexpr float most = float(std::int64_t(1) << 40);
    const std::int64_t count = planes >= 1 ? std::int64_t(std::min(planes, most)) : 1;
    const float k = std::floor((dot(world, normal) - lo) / step) + 1;
    if (!(k > 0)) return {1, count};
    if (k >= float(count)) return {count, count};
    return {std::int64_t(k), count};
}

}  // namespace cardenor
