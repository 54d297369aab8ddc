#pragma once

namespace cardenor {

// An intensity window as (width, level) in the volume's units (Hounsfield
// units for CT), width first, as every stored window is written. Two
// windows are equal when both numbers are equal as floats.
struct WidthLevel {
    float width = 0;
    float level = 0;
    friend constexpr bool operator==(WidthLevel, WidthLevel) = default;
};

}  // namespace cardenor
