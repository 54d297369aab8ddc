#pragma once

#include "core/Vector.h"
#include "platform/KeyedCoding.h"
#include "vrt/VRTFace.h"

namespace cardenor {

// The crop box of a VRT view as fractions 0 … 1 of its bounds on x, y and
// z. Rendering clips whenever the box is not the full volume; `enabled`
// only shows the crop guide.
struct VRTCrop {
    static constexpr Float3 defaultUpper{1, 1, 1};
    static constexpr float minimumGap = 0.0125f;

    bool enabled = false;
    Float3 lower{0, 0, 0};
    Float3 upper = defaultUpper;

    friend bool operator==(const VRTCrop&, const VRTCrop&) = default;

    bool isModified() const { return !(lower == Float3{0, 0, 0}) || !(upper == defaultUpper); }

    // Moves the face's side of the box to `fraction`, kept within 0 … 1 and
    // at least 0.0125 from the opposite side.
    void setFace(VRTFace face, float fraction);

    // The fraction of the side the face names: `upper` on the face's axis for
    // posterior, left and superior, else `lower`.
    float fraction(VRTFace face) const { return isUpper(face) ? upper[axis(face)] : lower[axis(face)]; }

    // The full box again; `enabled` is kept.
    void reset()
    {
        lower = {0, 0, 0};
        upper = defaultUpper;
    }

    // {"enabled", "lower", "upper"}, all required.
    PlistValue encode() const;
    static VRTCrop decode(const PlistValue& value);
};

}  // namespace cardenor
