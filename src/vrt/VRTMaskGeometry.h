#pragma once

#include <array>
#include <optional>
#include <vector>

#include "core/Geometry.h"
#include "core/Vector.h"
#include "platform/ValueCoding.h"
#include "vrt/VRTCutSelection.h"
#include "vrt/VRTMask.h"

namespace cardenor {

struct Camera;
class Volume;

// What a cut mask means and how one is made: its depth range, its cover
// test, the lasso rasteriser with the automatic depth of a pending cut, and
// the scanner-table search.

// The depth range (near, far) of a mask. Render caches know a mask's
// geometry by its id, so any change of the range (a NaN end counts as one)
// gives the mask a new id; the same range keeps it.
void setBounds(VRTMask& mask, Float2 bounds);

// Whether the mask hides the world point p: near ≤ depthAxis·(p, 1) ≤ far,
// w = projectionAxis·(p, 1) ≥ 1e-5 (in front of a perspective eye), and the
// pixel at (u·(p, 1) / w, v·(p, 1) / w) is inside the grid and not 0.
bool covers(const VRTMask& mask, Float3 p);

// The lasso (view points of `camera`, closed from the last point back to the
// first) rasterised by the even-odd rule over its bounding box clipped to
// the view, with pixel centres tested; planes that map a world point to its
// pixel through the camera's perspective. None for fewer than 3 points, a
// box under 2 points on a side, or no pixel inside.
std::optional<VRTMask> lassoMask(const std::vector<Point>& points, const Camera& camera);

// A pending cut of the lasso over the anatomy: its mask with depth measured
// from the front of the volume along the camera's normal, and a 20 mm slab
// starting one depth step in front of the first tissue (> −940) that most
// of the lasso meets (near 0 over air). None when the lasso gives no mask.
std::optional<VRTCutSelection> makeCutSelection(const std::vector<Point>& points, const Camera& camera,
                                                const Volume& volume);

// The depth of the volume along a cut's direction, at least 1 mm: the upper
// end of both depth sliders.
float cutExtent(const VRTMask& mask, const Volume& volume);

// One bound of a pending cut from a depth slider; the other stays, and the
// two stay at least 1 mm apart within 0 … extent. A value that is not finite
// is ignored.
void setDepth(VRTCutSelection& cut, float value, bool isFar, float extent);

// The scanner couch behind the patient in a CT volume, hidden along the
// whole length of the volume; none when no couch is found. Pure and
// single-threaded: it reads only the volume, so it may run on any thread.
std::optional<VRTMask> detectScannerTable(const Volume& volume);

// The preview titles, in the order of the cases.
template <>
struct RawValues<VRTCutPreview> {
    static constexpr const char* typeName = "VRTCutPreview";
    static constexpr std::array<const char*, 3> values = {"Highlight", "After cut", "Original"};
};

}  // namespace cardenor
