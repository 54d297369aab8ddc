#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

namespace cardenor {

class Volume;

// The picture of a series in the browser: its middle axial slice in its
// default window, 72 pixels on the larger side with the physical aspect
// ratio kept, each pixel the voxel at its centre (no averaging). Row 0 is
// the slice's first voxel row. At most 72 × 72 voxel reads.
struct ThumbnailPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> grey;  // width × height bytes, row by row

    static constexpr int side = 72;

    // No pixels (width 0) for a volume made without samples.
    static ThumbnailPixels of(const Volume& volume);
    // An 8-bit grey image of a copy of the bytes; null when there are none.
    QImage image() const;
};

}  // namespace cardenor
