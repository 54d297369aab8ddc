#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "core/WidthLevel.h"
#include "platform/KeyedCoding.h"
#include "scene/HUColorCurve.h"

namespace cardenor {

// A user's VRT preset: a saved look on top of a tissue preset. `base` is
// kept as text, so a preset naming an unknown tissue still loads (it is
// never applied).
struct CustomVRTTransfer {
    QString id;    // UUID, canonical upper-case text
    QString name;
    QString base;  // raw value of the base Tissue, e.g. "Bone"
    std::vector<float> curve;  // eight opacities; valid only with eight values in 0 … 1
    float opacity = 1;         // the look's tissue opacity
    float depth = 0;           // the look's depth shading
    std::optional<WidthLevel> window;  // anatomical window when saved
    std::optional<HUColorCurve> colorCurve;

    friend bool operator==(const CustomVRTTransfer&, const CustomVRTTransfer&) = default;

    // {"id", "name", "base", "curve", "opacity", "depth"} always, "window"
    // and "colorCurve" only when present. The id must be a UUID text.
    PlistValue encode() const;
    static CustomVRTTransfer decode(const PlistValue& value);
};

}  // namespace cardenor
