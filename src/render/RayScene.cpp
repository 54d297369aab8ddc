/*
 * Turns volumes and masks into the forms the ray caster reads, and answers its per-sample lookups.
 * The factories build grids, transforms and masks; the lookups then test a position against a
 * mask, a cell index against a contour, or map a value to a colour or an opacity. Out-of-range
 * input is clamped or gets a fixed answer.
 */
#include "render/RayScene.h"

#include <algorithm>
#include <cmath>

#include "render/RayMath.h"
#include "volume/Volume.h"
#include "vrt/VRTMask.h"

namespace cardenor {

RayTransform RayTransform::from(const Float4x4& m)
{
    const auto xyz = [](Float4 c) { return Float3{c.x, c.y, c.z}; };
    return {xyz(m.columns[0]), xyz(m.columns[1]), xyz(m.columns[2]), xyz(m.columns[3])};
}

RayGrid RayGrid::make(Int3 size, VoxelArray values)
{
    return {size, std::make_shared<const VoxelArray>(std::move(values))};
}

RayGrid RayGrid::of(const std::shared_ptr<const Volume>& volume)
{
    // The pointer addresses the voxels but shares ownership of the volume, so the grid keeps the
    // whole volume alive and copies no voxels.
    return {volume->size(), std::shared_ptr<const VoxelArray>(volume, &volume->voxels())};
}

RayVolume RayVolume::of(const std::shared_ptr<const Volume>& volume, bool withDepths)
{
    RayVolume result;
    result.grid = RayGrid::of(volume);
    result.transform = RayTransform::from(volume->worldToTexture());
    // Left empty otherwise, which makes remapDepth return positions unchanged.
    if (withDepths) result.depths = volume->depths();
    result.spacing = volume->spacing();
    return result;
}

RayMask RayMask::of(const VRTMask& mask)
{
    RayMask result;
    result.u = mask.u;
    result.v = mask.v;
    result.depthAxis = mask.depthAxis;
    result.projectionAxis = mask.projectionAxis;
    result.width = mask.width;
    result.height = mask.height;
    result.pixels = mask.pixels;
    result.low = mask.bounds().x;
    result.high = mask.bounds().y;
    return result;
}

bool RayMask::cuts(Float3 p) const
{
    const auto apply = [p](Float4 a) { return a.x * p.x + a.y * p.y + a.z * p.z + a.w; };
    const float depth = apply(depthAxis);
    if (depth < low || depth > high) return false;
    const float q = apply(projectionAxis);
    if (!(q >= 1e-5f)) return false;
    const float column = apply(u) / q;
    const float row = apply(v) / q;
    // Negated so that NaN fails too; this must precede the integer conversions, which then
    // truncate as a floor: column 2.7, row 1.2 at width 4 give index 6.
    if (!(column >= 0 && row >= 0 && column < float(width) && row < float(height))) return false;
    // A mask whose pixels fall short of width × height (a damaged saved
    // workspace) keeps what it cannot look up.
    const auto index = std::uint64_t(std::int64_t(row) * width + std::int64_t(column));
    return index < pixels.size() && pixels[index] != 0;
}

RayContour::RayContour(std::vector<std::int64_t> cells) : cells_(std::move(cells))
{
    // Sorting comes first: unique drops only adjacent duplicates, and contains searches by
    // bisection. {5, 2, 5} becomes {2, 5}.
    std::sort(cells_.begin(), cells_.end());
    cells_.erase(std::unique(cells_.begin(), cells_.end()), cells_.end());
}

bool RayContour::contains(std::int64_t index) const
{
    if (cells_.empty() || index < cells_.front() || index > cells_.back()) return false;
    return std::binary_search(cells_.begin(), cells_.end(), index);
}

Float3 RayScene::paletteColor(float e) const
{
    // NaN gives entry 0; 0.5 gives 127.5, rounded to 128.
    const auto index = std::size_t(std::round(RayMath::clampOrLow(e, 0, 1) * 255));
    const auto& c = palette[index];
    return Float3{float(c[0]), float(c[1]), float(c[2])} / 255.0f;
}

float RayScene::curveOpacity(float h) const
{
    const std::vector<float>& c = *curve;
    for (std::size_t k = 1; k < vrtCurveAnchorsHU.size(); ++k) {
        const float a0 = vrtCurveAnchorsHU[k - 1];
        const float a1 = vrtCurveAnchorsHU[k];
        // Below the first anchor the clamp holds c[0]; a NaN fails every comparison and ends at
        // c[7].
        if (h <= a1) return c[k - 1] + (c[k] - c[k - 1]) * std::clamp((h - a0) / (a1 - a0), 0.0f, 1.0f);
    }
    return c[7];
}

}  // namespace cardenor
