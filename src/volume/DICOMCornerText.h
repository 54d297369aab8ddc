#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "platform/TextShadow.h"
#include "volume/ClinicalMetadata.h"

// What the corner overlay of a pane says, as plain rules: which lines stand
// in which corner under the overlay settings and the hide-patient-data
// switch, the width of a top column and the text size.
namespace cardenor {

struct StationConfiguration;

// The position of the shown image in its stack, counted from 1.
struct ImagePosition {
    int number = 0;
    int count = 0;
    friend bool operator==(const ImagePosition&, const ImagePosition&) = default;
};

namespace DICOMCornerText {

// The user-defaults key of the hide-patient-data switch (default false).
inline const QString hidePatientDataKey = QStringLiteral("hidePatientData");

// Date, patient name, "ID " + identifier, age, sex: those shown, not empty,
// and, while patient data are hidden, the acquisition date alone.
QStringList topLeftLines(const ClinicalMetadata& metadata, const StationConfiguration& settings, bool hidePatientData);

// Institution (not while patient data are hidden), series, second series,
// processing note: the non-empty ones.
QStringList topRightLines(const ClinicalMetadata& metadata, const QString& secondSeries, const QString& processing,
                          const StationConfiguration& settings, bool hidePatientData);

// "Th: " + the slice thickness in the length unit with 2 decimals (only a
// thickness above 0), "Im: " + number + " / " + count.
QStringList bottomLeftLines(const ClinicalMetadata& metadata, const std::optional<ImagePosition>& image,
                            const StationConfiguration& settings);

// The widest a top column may be in a pane `paneWidth` wide: half of what
// the paddings and the gap leave, at least 1.
double columnWidth(double paneWidth);

// 10 for the overlay size "Small", 13 for any other.
double fontSize(const StationConfiguration& settings);

// The texts are white over a black shadow of radius 1.2 one point below
// them, which keeps them legible on white (an inverted grey PET) as on
// black; the badges in the corners share it.
inline const QColor textColour = Qt::white;
inline const DropShadow textShadow{Qt::black, 1.2, {0, 1}};

// The title of a comparison row's scan badge: "Current" for row 0, "Prior"
// for every other row.
QString scanBadgeTitle(int row);

}  // namespace DICOMCornerText

}  // namespace cardenor
