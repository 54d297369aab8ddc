#pragma once

#include <array>
#include <optional>

#include "platform/ValueCoding.h"
#include "vrt/VRTContour.h"
#include "vrt/VRTMask.h"

namespace cardenor {

class Volume;

// A lasso cut awaiting the reader's confirmation.
struct VRTCutSelection {
    VRTMask mask;
    // The depth of the volume along the cut's direction, at least 1 mm: the
    // upper end of both depth sliders.
    float extent = 1;

    friend bool operator==(const VRTCutSelection&, const VRTCutSelection&) = default;

    // The contour's mask with depth measured from the front of the volume
    // along the camera's normal, and a 20 mm slab starting one depth step in
    // front of the first tissue (> −940) that most of the lasso meets (near
    // 0 over air). None when the lasso gives no mask.
    static std::optional<VRTCutSelection> make(const VRTContour& contour, const Volume& volume);

    // One bound from a depth slider; the other stays, and the two stay at
    // least 1 mm apart within 0 … extent. A value that is not finite is
    // ignored.
    void setDepth(float value, bool isFar);
};

// How a pending cut is previewed.
enum class VRTCutPreview {
    highlight,
    after,
    original,
};

// The preview titles, in the order of the cases.
template <>
struct RawValues<VRTCutPreview> {
    static constexpr const char* typeName = "VRTCutPreview";
    static constexpr std::array<const char*, 3> values = {"Highlight", "After cut", "Original"};
};

}  // namespace cardenor
