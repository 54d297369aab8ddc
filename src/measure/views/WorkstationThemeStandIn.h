#pragma once

#include <QColor>
#include <QFont>

// Completed by the series browser and theme work: the workstation's type
// family and accent colour, declared here with the least the Deauville
// views need. The theme work declares the same functions; this file goes
// when it lands.
namespace cardenor {

QFont workstationBodyFont();     // 12
QFont workstationCaptionFont();  // 11.5
// The accent of the shared settings now.
QColor currentAccentColor();

}  // namespace cardenor
