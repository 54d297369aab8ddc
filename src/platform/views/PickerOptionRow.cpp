/*
 * Tags each option with a QVariant so that a choice can be read back: a combo box keeps it as item
 * data, a button as a dynamic property, which pickerOptionValue() reads and pickerOptionRowFor()
 * compares.
 */
#include "platform/views/PickerOptionRow.h"

#include <QButtonGroup>
#include <QComboBox>

#include "platform/views/ChosenState.h"

namespace cardenor {

namespace {
constexpr char valueProperty[] = "pickerOptionValue";
}

void pickerOptionRow(QComboBox& picker, const QString& title, const QVariant& value)
{
    picker.addItem(title, value);
}

QAbstractButton* pickerOptionRow(QButtonGroup& group, const QString& title, const QVariant& value,
                                 QWidget* parent)
{
    auto* row = new ChosenSegment(parent);
    row->setText(title);
    row->setCheckable(true);
    row->setAutoRaise(false);
    row->setToolButtonStyle(Qt::ToolButtonTextOnly);
    row->setProperty(valueProperty, value);
    group.setExclusive(true);
    group.addButton(row);
    return row;
}

QVariant pickerOptionValue(const QAbstractButton* row)
{
    return row ? row->property(valueProperty) : QVariant();
}

QAbstractButton* pickerOptionRowFor(const QButtonGroup& group, const QVariant& value)
{
    // When two rows carry equal values, the first in the group's list is returned.
    for (QAbstractButton* row : group.buttons())
        if (pickerOptionValue(row) == value) return row;
    return nullptr;
}

}  // namespace cardenor
