#pragma once

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include <QString>

#include "core/Vector.h"
#include "measure/RegionStatistics.h"
#include "volume/SUVPeak.h"

namespace cardenor {

struct ImageMeasurement;

// The statistics of a mark, in the volume's stored unit. The empty value
// has no profile and nothing else.
struct Measurements {
    // One row of a statistics display: its label and its text.
    using Row = std::pair<QString, QString>;

    std::vector<Float2> profile;  // open polygons: (distance along the path in mm, value)
    std::optional<RegionStatistics> distribution;
    std::optional<float> peak;  // SUVpeak
    std::optional<float> mtv;   // metabolic tumour volume, mL
    std::optional<double> tlg;  // total lesion glycolysis

    friend bool operator==(const Measurements&, const Measurements&) = default;

    // The display copy under another SUV normalisation: profile values, the
    // distribution's values (not its count or maximum point) and the peak
    // times `valueScale`, TLG times `tlgScale`, MTV as it is. Unchanged
    // without a display unit or when both scales are exactly 1.
    Measurements scaled(float valueScale, const std::optional<QString>& unit, float tlgScale) const;

    // The rows every statistics display shows for a mark, in order: the size
    // row, then the detector-view, SUV or general rows by the display
    // `unit`; "—" for a value not yet computed. Lengths, areas and volumes
    // follow the `lengthUnit` setting ("mm" or "cm"); numbers always have a
    // decimal point.
    static std::vector<Row> statisticsRows(const ImageMeasurement& mark, const std::optional<Measurements>& measurements,
                                           const QString& unit, const QString& lengthUnit);

    // One value as every statistics display shows it: "%.2f", a blank and
    // the unit, or "—" for a missing value. A length, area or volume in
    // millimetres ("mm", "mm²", "mm³") is shown in centimetres when
    // `lengthUnit` is "cm"; any other unit as it is.
    static QString valueText(std::optional<double> value, const QString& unit, const QString& lengthUnit);
};

// Where the label of an annotation that was clicked rather than dragged is
// placed, in view points.
inline constexpr double annotationLabelRise = 16.0;
inline const double annotationLabelRun = 4544 / std::hypot(36.0, 36.0);

}  // namespace cardenor
