#pragma once

class QAbstractScrollArea;
class QWidget;

namespace cardenor {

// The usual desktop rule in a scrolling column: a wheel over a combo box,
// slider or spin box that has no keyboard focus scrolls the column and
// changes nothing; with focus it changes the control's value. The wheel no
// longer gives those controls focus either, so that it is the reader's
// click or Tab that lets a wheel change a value. Lasts as long as `column`.
void letWheelScrollColumn(QAbstractScrollArea& column);

// A choice that changes what the reader measures (the SUV normalisation,
// the MTV threshold, a unit, a window) changes only by a click or a key:
// a wheel over it changes nothing, focus or not, and goes on to what lies
// under it, so that in a column it scrolls the column.
void keepWheelFromChoice(QWidget& control);
// Whether `control` is such a choice.
bool keepsWheelFromChoice(const QWidget& control);

}  // namespace cardenor
