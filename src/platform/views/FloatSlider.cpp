/*
 * Maps a float range onto the whole steps of a QSlider and back. Signals are blocked while the
 * model sets a value, so only the reader's moves reach the callback. A value set while the handle
 * is held is stored and applied on release.
 */
#include "platform/views/FloatSlider.h"

#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace cardenor {

FloatSlider::FloatSlider(double minimum, double maximum, double step, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), minimum_(minimum), maximum_(maximum), step_(step)
{
    QSlider::setRange(0, ticks());
    connect(this, &QSlider::valueChanged, this, [this](int tick) {
        if (moved) moved(valueOf(tick));
    });
    connect(this, &QSlider::sliderReleased, this, [this] {
        if (!held_) return;
        const double value = *held_;
        held_.reset();
        setValue(value);
    });
}

int FloatSlider::ticks() const
{
    // Written as a negation so that a NaN bound also gives an empty range.
    if (!(maximum_ > minimum_)) return 0;
    // 0 to 1 by 0.25 gives 4 ticks, so 0.6 lands on tick 2 and reads back as 0.5.
    if (step_ > 0) return int(std::lround((maximum_ - minimum_) / step_));
    return 1000;
}

int FloatSlider::tickOf(double value) const
{
    const int count = ticks();
    if (count == 0 || !std::isfinite(value)) return 0;
    const double fraction = (value - minimum_) / (maximum_ - minimum_);
    return std::clamp(int(std::lround(fraction * count)), 0, count);
}

double FloatSlider::valueOf(int tick) const
{
    const int count = ticks();
    if (count == 0) return minimum_;
    if (step_ > 0) return minimum_ + tick * step_;
    return minimum_ + (maximum_ - minimum_) * tick / count;
}

void FloatSlider::setRange(double minimum, double maximum)
{
    if (minimum == minimum_ && maximum == maximum_) return;
    // Read with the old bounds, since value() depends on them.
    const double current = value();
    minimum_ = minimum;
    maximum_ = maximum;
    const QSignalBlocker quiet(this);
    QSlider::setRange(0, ticks());
    QSlider::setValue(tickOf(current));
}

void FloatSlider::setValue(double value)
{
    if (isSliderDown()) {
        held_ = value;
        return;
    }
    held_.reset();
    const QSignalBlocker quiet(this);
    QSlider::setValue(tickOf(value));
}

double FloatSlider::value() const { return valueOf(QSlider::value()); }

void FloatSlider::moveTo(double value)
{
    const int tick = tickOf(value);
    if (tick == QSlider::value()) {
        // QSlider emits no valueChanged for an unchanged tick, so the callback is made here.
        if (moved) moved(valueOf(tick));
        return;
    }
    QSlider::setValue(tick);
}

}  // namespace cardenor
