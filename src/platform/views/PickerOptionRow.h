#pragma once

#include <QString>
#include <QVariant>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QWidget;

namespace cardenor {

// One option row of a picker: the option's title, tagged with the option's
// value. The same row serves a drop-down picker and a segmented one, so every
// picker reads its choice back the same way.
void pickerOptionRow(QComboBox& picker, const QString& title, const QVariant& value);

// A segmented picker's row: a checkable button in `group` (which keeps one
// checked), parented to `parent`, that stands out while it is the chosen one.
QAbstractButton* pickerOptionRow(QButtonGroup& group, const QString& title, const QVariant& value,
                                 QWidget* parent = nullptr);

// The value a segmented row carries; invalid for a button that is no row.
QVariant pickerOptionValue(const QAbstractButton* row);

// The row of `group` tagged with `value`, or null: a stored value no row
// carries selects nothing.
QAbstractButton* pickerOptionRowFor(const QButtonGroup& group, const QVariant& value);

}  // namespace cardenor
