#pragma once

#include <optional>

#include <QWidget>

#include "core/ClosedRange.h"

namespace cardenor {

// The thin slider of the segmentation panel: a 15-point track whose drag
// moves the value at a quarter of the usual rate, relative to where the
// drag started, so small tolerance changes are easy. Arrow keys (and
// assistive technologies) move it by one step.
class PrecisionSegmentationSlider : public QWidget {
    Q_OBJECT
public:
    PrecisionSegmentationSlider(ClosedRange<float> range, float step, QWidget* parent = nullptr);

    float value() const { return value_; }
    void setValue(float value);
    ClosedRange<float> range() const { return range_; }
    void setRange(ClosedRange<float> range);
    float step() const { return step_; }
    void setStep(float step);
    bool isDragging() const { return start_.has_value(); }

    QSize sizeHint() const override { return {120, 15}; }
    QSize minimumSizeHint() const override { return {10, 15}; }

    // Changes the value by whole steps, without the editing callbacks.
    void adjust(int direction);

signals:
    void valueEdited(float value);
    void editingChanged(bool editing);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void dragTo(QPointF global);

    float value_ = 0;
    ClosedRange<float> range_;
    float step_ = 1;
    std::optional<float> start_;  // the value when the drag started
    float dragSpan_ = 0;          // the span in force when it started
    QPointF pressed_;
};

}  // namespace cardenor
