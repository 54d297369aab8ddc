#pragma once

#include <cstdint>
#include <vector>

#include <QString>

#include "core/Vector.h"
#include "platform/KeyedCoding.h"

namespace cardenor {

// A lasso cut of a volume-rendered pane as the reader drew it: a pixel grid
// on the plane spanned by `u` and `v`, cutting along `projectionAxis`
// within `bounds` of `depthAxis`.
// Made, tested and bounded by the functions of vrt/VRTMaskGeometry.h.
struct VRTMask {
    // The largest side a stored mask may have, in pixels.
    static constexpr std::int64_t maximumSide = 16384;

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

    // {"id", "u", "v", "width", "height", "pixels": [0 … 255, …],
    //  "depthAxis", "projectionAxis", "bounds": [near, far]}, all required;
    // a pixel outside 0 … 255 is refused.
    PlistValue encode() const;
    static VRTMask decode(const PlistValue& value);
    // Throws CodingError unless the id is an upper-case UUID, every number
    // is finite, each side is 1 … 16,384 pixels and `pixels` holds exactly
    // width × height values.
    void check() const;
};

}  // namespace cardenor
