#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "platform/KeyedCoding.h"
#include "scene/HUColorCurve.h"
#include "vrt/VRTProjection.h"

namespace cardenor {

// How the VRT panes of a workspace are drawn, apart from the tissue preset
// and the cut masks. The optional fields override the preset's own curves.
struct VRTLook {
    VRTProjection projection = VRTProjection::orthographic;
    float tissueOpacity = 1;  // 0 … 2 in the tool panel
    float depthShading = 0;   // 0 … 1 in the tool panel
    std::optional<HUColorCurve> colorCurve;  // replaces the preset's colour curve
    std::optional<QString> filterID;         // the filter curve that produced colorCurve
    std::optional<std::vector<float>> curve; // one opacity per vrtCurveAnchorsHU entry

    friend bool operator==(const VRTLook&, const VRTLook&) = default;

    // {"projection", "tissueOpacity", "depthShading"} always, then
    // "colorCurve", "filterID", "curve" only when present.
    PlistValue encode() const;
    static VRTLook decode(const PlistValue& value);
};

}  // namespace cardenor
