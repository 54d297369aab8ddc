#pragma once

#include "vrt/VRTMask.h"

namespace cardenor {

// A lasso cut awaiting the reader's confirmation.
// Made and adjusted by the functions of vrt/VRTMaskGeometry.h.
struct VRTCutSelection {
    VRTMask mask;

    friend bool operator==(const VRTCutSelection&, const VRTCutSelection&) = default;
};

// How a pending cut is previewed.
enum class VRTCutPreview {
    highlight,
    after,
    original,
};

}  // namespace cardenor
