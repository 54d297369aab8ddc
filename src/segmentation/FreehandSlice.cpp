#include "segmentation/FreehandSlice.h"

#include <algorithm>
#include <cmath>

#include "platform/RecordChecks.h"
#include "platform/ValueCoding.h"
#include "segmentation/SegmentationError.h"
#include "volume/Volume.h"

namespace cardenor {

namespace {

// The winding number of the polygon around (px, py): +1 for each upward
// crossing of the ray towards +x, −1 for each downward one.
int windingNumber(const std::vector<Float2>& polygon, float px, float py)
{
    int winding = 0;
    if (polygon.empty()) return winding;
    Float2 prev = polygon.back();
    for (const Float2 cur : polygon) {
        if ((prev.y > py) != (cur.y > py) && px < prev.x + (py - prev.y) * (cur.x - prev.x) / (cur.y - prev.y))
            winding += cur.y > prev.y ? 1 : -1;
        prev = cur;
    }
    return winding;
}

}  // namespace

void FreehandSlice::apply(std::unordered_set<std::int64_t>& cells, const Volume& volume,
                          const CancellationToken& token) const
{
    const Int3 size = volume.size();
    // Half the depth of one voxel layer along the normal, mm.
    const float h = 0.5f / length((volume.inverseAxes() * normal) / volume.spacing());

    // The voxels around the outline's slab.
    float low[3] = {INFINITY, INFINITY, INFINITY};
    float high[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const Float3 w : world)
        for (const Float3 end : {w - normal * h, w + normal * h}) {
            const Float3 v = volume.voxelCoordinate(end);
            for (int axis = 0; axis < 3; ++axis) {
                low[axis] = std::fmin(low[axis], v[axis]);
                high[axis] = std::fmax(high[axis], v[axis]);
            }
        }
    Int3 lo;
    Int3 hi;
    for (int axis = 0; axis < 3; ++axis) {
        const float last = float(size[axis] - 1);
        // Kept within one voxel of the grid as floats, so that a far-off
        // outline cannot overflow the integers.
        if (low[axis] <= high[axis]) {
            lo[axis] = std::int64_t(std::clamp(std::floor(low[axis]), 0.0f, last + 1));
            hi[axis] = std::int64_t(std::clamp(std::ceil(high[axis]), -1.0f, last));
        }
        if (!(low[axis] <= high[axis]) || hi[axis] < lo[axis])
            throw SegmentationError("The outline lies outside the source volume.");
    }

    const auto inSlab = [&](Float3 offset) {
        const float d = dot(offset, normal);
        return -h <= d && d < h;
    };
    const VoxelArray& voxels = volume.voxels();
    const bool closed = !oldInteriorOnLeft;
    if (closed) {
        // The new outline replaces the lesion on this layer, wherever it
        // lay; voxels that are no number stay as they are here too.
        std::erase_if(cells, [&](std::int64_t cell) {
            if (!std::isfinite(voxels[std::size_t(cell)])) return false;
            const std::int64_t x = cell % size.x;
            const std::int64_t y = cell / size.x % size.y;
            const std::int64_t z = cell / (size.x * size.y);
            return inSlab(volume.worldPoint(toFloat3({x, y, z})) - origin);
        });
    }

    for (std::int64_t z = lo.z; z <= hi.z; ++z) {
        token.throwIfCancelled();
        for (std::int64_t y = lo.y; y <= hi.y; ++y)
            for (std::int64_t x = lo.x; x <= hi.x; ++x) {
                const Float3 c = volume.worldPoint(toFloat3({x, y, z})) - origin;
                if (!inSlab(c)) continue;
                const int winding = windingNumber(polygon, dot(c, right), dot(c, down));
                if (winding == 0) continue;
                const std::int64_t index = (z * size.y + y) * size.x + x;
                if (!std::isfinite(voxels[std::size_t(index)])) continue;  // never added or removed
                if (closed) {
                    if (winding % 2 != 0) cells.insert(index);  // twice round leaves it as it was
                } else if ((winding <= 0) == *oldInteriorOnLeft) {
                    cells.insert(index);
                } else {
                    cells.erase(index);
                }
            }
    }
}

FreehandSlice FreehandSlice::translated(Float3 offset) const
{
    FreehandSlice copy = *this;
    copy.origin += offset;
    for (Float3& w : copy.world) w += offset;
    return copy;
}

PlistValue FreehandSlice::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("normal", toPlist(normal));
    encoder.encode("right", toPlist(right));
    encoder.encode("down", toPlist(down));
    encoder.encode("origin", toPlist(origin));
    encoder.encode("world", toPlist(world));
    encoder.encode("polygon", toPlist(polygon));
    encoder.encodeIfPresent("oldInteriorOnLeft", oldInteriorOnLeft);
    return std::move(encoder).finish();
}

FreehandSlice FreehandSlice::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    FreehandSlice slice;
    slice.normal = decoder.decode<Float3>("normal");
    slice.right = decoder.decode<Float3>("right");
    slice.down = decoder.decode<Float3>("down");
    slice.origin = decoder.decode<Float3>("origin");
    slice.world = decoder.decode<std::vector<Float3>>("world");
    slice.polygon = decoder.decode<std::vector<Float2>>("polygon");
    slice.oldInteriorOnLeft = decoder.decodeIfPresent<bool>("oldInteriorOnLeft");
    return slice;
}

void FreehandSlice::check() const
{
    checkUnit("normal", normal);
    checkFinite("right", right);
    checkFinite("down", down);
    checkFinite("origin", origin);
    // Applying an edit takes its bounding box from the vertices.
    if (world.empty()) failCheck("world", "An outline needs at least one point");
    if (polygon.size() != world.size()) failCheck("polygon", "Not as many points as \"world\"");
    for (Float3 w : world) checkFinite("world", w);
    for (Float2 p : polygon) checkFinite("polygon", p);
}

}  // namespace cardenor
