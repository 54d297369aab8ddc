#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "preferences/WorkstationAccent.h"

// The workstation's one type family and its accent colours, as every view
// takes them.
namespace cardenor {

struct StationConfiguration;

// The workstation family: Liberation Sans, which has Helvetica's letter
// widths, so labels and cards keep the sizes they were laid out for.
inline const QString workstationFontName = QStringLiteral("Liberation Sans");

// A font of the workstation family, or the system's general font when the
// family is not installed. Sizes are device-independent pixels: a size s
// becomes 0.75 × s points, which is s pixels at 96 dpi and follows the
// desktop's font scaling.
QFont workstationFont(double size);
// The same against a given list of installed families (tests).
QFont workstationFont(double size, const QStringList& installedFamilies);
// The three text styles, each made once.
const QFont& workstationHeadlineFont();  // 13
const QFont& workstationBodyFont();      // 12
const QFont& workstationCaptionFont();   // 11.5

// A named colour of the workstation's colour table: "WorkstationAccent"
// and "Accent" followed by the display name of a named accent choice
// ("AccentBlue", …). An invalid colour for any other name.
QColor workstationNamedColor(QStringView name);

// The accent colour of a choice: the components, as an opaque sRGB colour,
// for `custom`; the named colour of the choice otherwise ("WorkstationAccent"
// for `green`).
QColor workstationAccentColor(WorkstationAccent accent, const RGBTriple& rgb);
// The accent of a settings record, and of the running application now (its
// `Theme`, which follows the settings; the default record's without one).
QColor accentColor(const StationConfiguration& configuration);
QColor currentAccentColor();

}  // namespace cardenor
