#pragma once

#include "vrt/VRTMask.h"

namespace cardenor {

// A lasso cut awaiting the reader's confirmation.
// Completed by the sculpting work: which side of the lasso is kept.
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
