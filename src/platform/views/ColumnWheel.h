#pragma once

class QAbstractScrollArea;

namespace cardenor {

// The usual desktop rule in a scrolling column: a wheel over a combo box,
// slider or spin box that has no keyboard focus scrolls the column and
// changes nothing; with focus it changes the control's value. The wheel no
// longer gives those controls focus either, so that it is the reader's
// click or Tab that lets a wheel change a value. Lasts as long as `column`.
void letWheelScrollColumn(QAbstractScrollArea& column);

}  // namespace cardenor
