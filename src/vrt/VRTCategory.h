#pragma once

#include <array>
#include <vector>

#include "platform/ValueCoding.h"
#include "vrt/Tissue.h"

namespace cardenor {

// The groups of the preset gallery; the raw value is the selector title.
// "All" joins the other five in case order. Not stored.
enum class VRTCategory {
    all,
    bone,
    vascular,
    thoracic,
    abdominal,
    optical,
};

template <>
struct RawValues<VRTCategory> {
    static constexpr const char* typeName = "VRTCategory";
    static constexpr std::array<const char*, 6> values = {
        "All", "Bone & MSK", "Vascular & Cardiac", "Thoracic & Endoluminal", "Abdominal & MRI", "Optical & Hybrid",
    };
};

// The category's presets in gallery order; every preset is in exactly one
// of the five categories after "All".
const std::vector<Tissue>& tissues(VRTCategory category);

}  // namespace cardenor
