#pragma once

class QWidget;

namespace cardenor {

// Whether the widget takes typed text (a line or text editor, a spin box,
// an editable combo box): key combinations then stay with it.
bool takesTextInput(const QWidget* widget);

}  // namespace cardenor
