#pragma once

#include <QString>

#include <vector>

class QHBoxLayout;
class QPushButton;
class QWidget;

// The buttons at the foot of a sheet, built the same way in every sheet.
namespace cardenor::sheetButtons {

// "Cancel": never a default button, so that Return still goes to the
// sheet's default button while Cancel has the focus. What it does is the
// sheet's to connect.
QPushButton* cancel(QWidget* parent);
// The sheet's default button (Return), titled `title`.
QPushButton* confirm(const QString& title, QWidget* parent);
// The foot row: `leading` from the left edge, `trailing` up to the right
// edge, a stretch between them.
QHBoxLayout* row(const std::vector<QWidget*>& leading, const std::vector<QWidget*>& trailing);

}  // namespace cardenor::sheetButtons
