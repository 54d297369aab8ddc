/*
 * Builds the world-space corners of one voxel face and cuts that face with a plane.
 */
#include "segmentation/VoxelFace.h"

#include "volume/Volume.h"

namespace cardenor {

VoxelFace VoxelFace::make(const Volume& volume, Int3 voxel, int direction)
{
    const int k = direction / 2;  // the axis of the neighbour
    // Even directions point up the axis, odd ones down: 3 gives axis 1 and -0.5, the -y face.
    const float sign = direction % 2 == 0 ? 0.5f : -0.5f;
    Float3 c0{float(voxel.x), float(voxel.y), float(voxel.z)};
    c0[k] += sign;
    Float3 u;
    Float3 w;
    u[(k + 1) % 3] = 0.5f;
    w[(k + 2) % 3] = 0.5f;
    // Neighbours in this order share an edge, which section relies on.
    return {volume.worldPoint(c0 - u - w), volume.worldPoint(c0 + u - w), volume.worldPoint(c0 + u + w),
            volume.worldPoint(c0 - u + w)};
}

std::optional<LesionLine> VoxelFace::section(Float3 normal, float offset) const
{
    const Float3 corners[4] = {a, b, c, d};
    float s[4];
    for (int i = 0; i < 4; ++i) s[i] = dot(normal, corners[i]) - offset;
    std::optional<Float3> first;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        if ((s[i] <= 0) == (s[j] <= 0)) continue;
        // The signs differ here, so the divisor is not zero; distances 1 and -3 cross a quarter of
        // the way along.
        const Float3 crossing = corners[i] + (corners[j] - corners[i]) * (s[i] / (s[i] - s[j]));
        if (!first)
            first = crossing;
        else
            return LesionLine{*first, crossing};
    }
    return std::nullopt;
}

}  // namespace cardenor
