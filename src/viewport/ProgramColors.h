#pragma once

#include <QColor>

// Colours shared by the views of the whole program.
//
// Completed by the pane viewport work: the mark and segment colours.
namespace cardenor {

// The desktop's window background colour, taken once on first use: the
// background of the palette controls, the launcher and the workstation.
const QColor& windowBackgroundColor();

}  // namespace cardenor
