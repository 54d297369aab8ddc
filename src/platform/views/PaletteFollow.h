#pragma once

#include <functional>

class QColor;
class QWidget;

namespace cardenor {

// Runs `restyle` now and again each time `widget` takes another palette or
// style: a switch between light and dark, or a new accent (which the theme
// puts into the application palette). Whatever a view derives from the
// palette at construction (an explicit palette of its own, a style sheet, a
// drawn icon) is derived again there, so every open window follows a
// switch at once. A palette that `restyle` sets itself does not call it
// again. Lasts as long as `widget`.
void followPalette(QWidget& widget, std::function<void()> restyle);

// Shows `widget`'s text in `hue` (an error's red, a notice's orange), moved
// just until it reads 4.5:1 on the window behind it, again at every switch:
// the pure hue that reads on dark grounds does not on light ones.
void followTextHue(QWidget& widget, const QColor& hue);

}  // namespace cardenor
