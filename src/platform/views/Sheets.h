#pragma once

class QWidget;

namespace cardenor {

// Sheets: every alert, panel and sheet of a window is a dialog parented
// inside it and opened window-modal with open(). While one shows, the
// window's keys and menu items leave the window alone.

// True while a visible modal dialog belongs to the window of `widget`.
bool showsSheet(const QWidget* widget);

}  // namespace cardenor
