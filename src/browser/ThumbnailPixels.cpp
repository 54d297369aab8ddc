#include "browser/ThumbnailPixels.h"

#include <algorithm>
#include <cmath>

#include "volume/Volume.h"

namespace cardenor {

namespace {

// Nearest integer, halves away from zero, and at least 1; 1 for a side
// that is no number (a volume without extent).
int pixelCount(float length)
{
    if (!std::isfinite(length)) return 1;
    return std::max(1, int(std::lround(length)));
}

}  // namespace

ThumbnailPixels ThumbnailPixels::of(const Volume& volume)
{
    const Float3 extent = volume.physicalExtent();
    const float scale = float(side) / std::max(extent.x, extent.y);
    ThumbnailPixels pixels;
    pixels.width = pixelCount(extent.x * scale);
    pixels.height = pixelCount(extent.y * scale);

    const Int3 size = volume.size();
    // A volume made without samples (geometry only) has no picture.
    if (volume.voxels().size() != std::size_t(size.x) * std::size_t(size.y) * std::size_t(size.z)) return {};
    const std::int64_t columns = size.x, rows = size.y, z = size.z / 2;
    const WidthLevel window = volume.defaultWindow();
    const float divisor = std::max(window.width, 1.0f);
    const bool inverted = volume.inverted();

    pixels.grey.resize(std::size_t(pixels.width) * std::size_t(pixels.height));
    std::uint8_t* out = pixels.grey.data();
    const std::int64_t w = pixels.width, h = pixels.height;
    for (std::int64_t r = 0; r < h; ++r) {
        const std::int64_t y = std::min((2 * r + 1) * rows / (2 * h), rows - 1);
        for (std::int64_t q = 0; q < w; ++q) {
            const std::int64_t x = std::min((2 * q + 1) * columns / (2 * w), columns - 1);
            float t = std::clamp((volume.voxel(x, y, z) - window.level) / divisor + 0.5f, 0.0f, 1.0f);
            if (inverted) t = 1 - t;
            // A NaN voxel or window gives black: converting NaN to a byte
            // is undefined.
            *out++ = std::isnan(t) ? 0 : std::uint8_t(std::lround(t * 255));
        }
    }
    return pixels;
}

QImage ThumbnailPixels::image() const
{
    if (grey.empty()) return {};
    return QImage(grey.data(), width, height, width, QImage::Format_Grayscale8).copy();
}

}  // namespace cardenor
