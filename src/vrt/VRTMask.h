#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

#include "core/Geometry.h"
#include "core/Vector.h"
#include "platform/KeyedCoding.h"

namespace cardenor {

struct Camera;
class Volume;

// A lasso cut of a volume-rendered pane as the reader drew it: a pixel grid
// on the plane spanned by `u` and `v`, cutting along `projectionAxis`
// within `bounds` of `depthAxis`.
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

    friend bool operator==(const VRTMask&, const VRTMask&) = default;

    // The depth range (near, far). Render caches know a mask's geometry by
    // its id, so any change of the range (a NaN end counts as one) gives the
    // mask a new id; the same range keeps it.
    Float2 bounds() const { return bounds_; }
    void setBounds(Float2 value);

    // Whether the mask hides the world point p: near ≤ depthAxis·(p, 1) ≤
    // far, w = projectionAxis·(p, 1) ≥ 1e-5 (in front of a perspective eye),
    // and the pixel at (u·(p, 1) / w, v·(p, 1) / w) is inside the grid and
    // not 0.
    bool covers(Float3 p) const;

    // The lasso (view points of `camera`, closed from the last point back
    // to the first) rasterised by the even-odd rule over its bounding box
    // clipped to the view, with pixel centres tested; planes that map a
    // world point to its pixel through the camera's perspective. None for
    // fewer than 3 points, a box under 2 points on a side, or no pixel
    // inside.
    static std::optional<VRTMask> make(const std::vector<Point>& lasso, const Camera& camera);

    // The scanner couch behind the patient in a CT volume, hidden along the
    // whole length of the volume; none when no couch is found. Pure and
    // single-threaded: it reads only the volume, so it may run on any
    // thread.
    static std::optional<VRTMask> detectScannerTable(const Volume& volume);

    // {"id", "u", "v", "width", "height", "pixels": [0 … 255, …],
    //  "depthAxis", "projectionAxis", "bounds": [near, far]}, all required;
    // a pixel outside 0 … 255 is refused.
    PlistValue encode() const;
    static VRTMask decode(const PlistValue& value);
    // Throws CodingError unless the id is an upper-case UUID, every number
    // is finite, each side is 1 … 16,384 pixels and `pixels` holds exactly
    // width × height values.
    void check() const;

private:
    Float2 bounds_;  // low and high end of the depth range
};

}  // namespace cardenor
