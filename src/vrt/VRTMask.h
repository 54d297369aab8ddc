#pragma once

#include <cstdint>
#include <vector>

#include <QString>

#include "core/Vector.h"

namespace cardenor {

// A lasso cut of a volume-rendered pane as the reader drew it: a pixel grid
// on the plane spanned by `u` and `v`, cutting along `projectionAxis`
// within `bounds` of `depthAxis`.
// Completed by the sculpting work: building, testing and the stored form.
struct VRTMask {
    QString id;  // upper-case UUID text
    Float4 u;
    Float4 v;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> pixels;  // width × height, one byte per pixel
    Float4 depthAxis;
    Float4 projectionAxis;
    Float2 bounds;  // low and high end of the depth range

    friend bool operator==(const VRTMask&, const VRTMask&) = default;
};

}  // namespace cardenor
