#pragma once

#include <QColor>

#include <array>

#include "scene/Pane.h"

// Colours shared by the views of the whole program: the mark colours, the
// window background and the faint row fill. Each is made once and never
// changes, except the window background, which follows the desktop theme.
namespace cardenor {

struct ImageMeasurement;

// sRGB (1.0, 0.65, 0.19): annotations, arrows, the first segment colour
// and the sagittal plane of oblique panes.
const QColor& annotationOrange();

// The colours of numbered marks, in order: orange, green, cyan, yellow,
// pink, salmon.
const std::array<QColor, 6>& segmentColors();

// The desktop's window background colour as the application palette has
// it now: the background of the palette controls, the launcher and the
// workstation.
QColor windowBackgroundColor();

// White at opacity 0.1: the row fill of the series browser.
const QColor& subtleFill();

// The colour a mark is drawn in: orange for annotations and arrows, else
// the segment colour of its number (1 to 6 in order, 7 starts again). A
// number below 1 takes the floored remainder, so 0 takes the sixth colour.
QColor color(const ImageMeasurement& mark);

// The plane colour of an oblique pane: violet for axial, blue for coronal,
// orange for any other pane.
QColor obliquePlaneColor(Pane pane);

}  // namespace cardenor
