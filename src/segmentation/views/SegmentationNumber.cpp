/*
 * Shows a stored number in a text field and turns typed text back into it. Typing opens an edit,
 * during which setValue stores the model's value without touching the text; leaving the field or
 * pressing Return closes it.
 */
#include "segmentation/views/SegmentationNumber.h"

#include <QFontDatabase>

#include "segmentation/SegmentationControlValues.h"

namespace cardenor {

SegmentationNumber::SegmentationNumber(const QString& title, ClosedRange<float> range, float multiplier,
                                       const QString& unit, QWidget* parent)
    : QLineEdit(parent), range_(range), multiplier_(multiplier)
{
    setFrame(false);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont digits = font();
    digits.setPointSizeF(10);
    digits.setStyleHint(QFont::System);
    setFont(digits);
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    setAutoFillBackground(false);
    setAccessibleName(title);
    setToolTip(segmentationNumberToolTip(title, unit));
    showValue();
    // textEdited comes from the user's typing and not from setText, so showValue cannot open an
    // edit.
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (!editing_) beginEditing();
    });
    connect(this, &QLineEdit::editingFinished, this, &SegmentationNumber::endEditing);
}

void SegmentationNumber::setValue(float value)
{
    value_ = value;
    if (!editing_) showValue();
}

void SegmentationNumber::beginEditing()
{
    editing_ = true;
    emit editingChanged(true);
}

void SegmentationNumber::endEditing()
{
    if (const std::optional<float> typed = parsedSegmentationNumber(text(), multiplier_, range_, locale())) {
        value_ = *typed;
        emit valueEdited(value_);
    }
    // Also runs when the text did not parse, which puts the last stored value back in the field.
    showValue();
    const bool wasEditing = editing_;
    editing_ = false;
    // Sent after valueEdited, so listeners have the new number before the edit closes, and only
    // when typing had opened one.
    if (wasEditing) emit editingChanged(false);
}

void SegmentationNumber::showValue() { setText(segmentationNumberText(value_, multiplier_, locale())); }

}  // namespace cardenor
