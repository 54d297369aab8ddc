#pragma once

#include <array>

#include "platform/ValueCoding.h"

namespace cardenor {

// How a slab is projected; the raw values are also the menu titles.
enum class SlabMode {
    maximum,
    minimum,
    average,
};

template <>
struct RawValues<SlabMode> {
    static constexpr const char* typeName = "SlabMode";
    static constexpr std::array<const char*, 3> values = {"MIP", "MinIP", "Average"};
};

// The mode as the renderers' parameters carry it: 0, 1 or 2.
constexpr float shaderCode(SlabMode mode) { return float(int(mode)); }

// The slab of one pane; thickness 0 means a plain slice.
struct SlabSettings {
    float thickness = 0;  // millimetres
    SlabMode mode = SlabMode::maximum;

    friend bool operator==(const SlabSettings&, const SlabSettings&) = default;

    // {"thickness", "mode"}, both required.
    PlistValue encode() const;
    static SlabSettings decode(const PlistValue& value);
};

}  // namespace cardenor
