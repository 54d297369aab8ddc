#pragma once

#include "core/ClosedRange.h"
#include "core/Decimal.h"
#include "platform/KeyedCoding.h"
#include "scene/AnatomicalWindow.h"

namespace cardenor {

// The complete intensity setting of one pane: the anatomical window and
// the emission display range (exact decimals in the emission volume's
// display unit). The default is 400 / 40 without a preset name and 0 … 10.
struct PaneIntensity {
    AnatomicalWindow anatomicalSetting{{400, 40}, std::nullopt};
    ClosedRange<Decimal> emission{Decimal(0), Decimal(10)};

    friend bool operator==(const PaneIntensity&, const PaneIntensity&) = default;

    WidthLevel windowWidthLevel() const { return anatomicalSetting.values; }

    // level − width / 2 … level + width / 2, in double precision.
    ClosedRange<double> anatomicalRange() const
    {
        const double width = anatomicalSetting.values.width;
        const double level = anatomicalSetting.values.level;
        return {level - width / 2, level + width / 2};
    }

    // The bounds as the nearest 32-bit floats, as renderers and bars use them.
    float emissionLowerBound() const { return emission.lowerBound.toFloat(); }
    float emissionUpperBound() const { return emission.upperBound.toFloat(); }

    // {"anatomicalSetting", "emission": [lower, upper]}, both required; the
    // bounds are decimal text and must be in order.
    PlistValue encode() const;
    static PaneIntensity decode(const PlistValue& value);
};

}  // namespace cardenor
