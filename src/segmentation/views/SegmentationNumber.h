#pragma once

#include <QLineEdit>

#include "core/ClosedRange.h"

namespace cardenor {

// The compact number field of the segmentation panel: a frameless,
// right-aligned field that shows a stored value times a multiplier in the
// user's locale and writes typed numbers back, clamped to its range. The
// panel holds back re-segmentation between editingChanged(true) and
// editingChanged(false).
class SegmentationNumber : public QLineEdit {
    Q_OBJECT
public:
    SegmentationNumber(const QString& title, ClosedRange<float> range, float multiplier, const QString& unit,
                       QWidget* parent = nullptr);

    float value() const { return value_; }
    // The model's value; shown unless the reader is typing.
    void setValue(float value);
    void setRange(ClosedRange<float> range) { range_ = range; }
    bool isEditing() const { return editing_; }

signals:
    // A typed number, clamped to the range, in storage units.
    void valueEdited(float value);
    void editingChanged(bool editing);

private:
    void beginEditing();
    void endEditing();
    void showValue();

    float value_ = 0;
    ClosedRange<float> range_;
    float multiplier_ = 1;
    bool editing_ = false;
};

}  // namespace cardenor
