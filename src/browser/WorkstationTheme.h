#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include "preferences/WorkstationAccent.h"

// The workstation's one type family and accent colour, as every view takes
// them.
//
// Completed by the series browser and theme work: the colours of the named
// accent choices and the wrapper that hands the accent to each window.
namespace cardenor {

struct StationConfiguration;

// The family asked for; fontconfig substitutes where it is missing
// (Liberation Sans through the Helvetica alias).
inline const QString workstationFontName = QStringLiteral("HelveticaNeue");

// A font of the workstation family. Sizes are those of the design, in
// logical pixels at 96 dpi; they are given to Qt as points (× 0.75) so that
// text follows the desktop's font scaling.
QFont workstationFont(double size);
QFont workstationHeadlineFont();  // 13
QFont workstationBodyFont();      // 12
QFont workstationCaptionFont();   // 11.5

// The accent colour of a choice; the components are used for `custom` only.
QColor workstationAccentColor(WorkstationAccent accent, const RGBTriple& rgb);
// The accent of a settings record, and of the shared settings now.
QColor accentColor(const StationConfiguration& configuration);
QColor currentAccentColor();

}  // namespace cardenor
