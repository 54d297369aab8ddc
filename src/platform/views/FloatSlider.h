#pragma once

#include <QSlider>

#include <functional>
#include <optional>

namespace cardenor {

// A horizontal slider over a float range: a `QSlider` of whole steps
// (`step`, or a thousandth of the range when `step` is 0). Moves by the
// reader call `moved` with the value; `setValue` from the model never does,
// and leaves the handle alone while it is being dragged: the last value it
// was given then (a clamped one, say) takes the handle on release.
class FloatSlider : public QSlider {
    Q_OBJECT
public:
    FloatSlider(double minimum, double maximum, double step, QWidget* parent = nullptr);

    void setRange(double minimum, double maximum);
    void setValue(double value);
    double value() const;
    double minimumValue() const { return minimum_; }
    double maximumValue() const { return maximum_; }
    // Moves the handle as the reader would (tests, assistive technology).
    void moveTo(double value);

    std::function<void(double)> moved;

private:
    int ticks() const;
    int tickOf(double value) const;
    double valueOf(int tick) const;

    double minimum_;
    double maximum_;
    double step_;
    std::optional<double> held_;  // given while the handle was held
};

}  // namespace cardenor
