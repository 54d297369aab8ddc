/*
 * Paints a thin slider and turns drags, arrow keys and assistive-technology input into stepped
 * values. Free functions do the arithmetic for layout, stepping and dragging, while the widget
 * holds the value, its limits and the state of a drag. User input goes through setValue, which
 * repaints, and is then announced with valueEdited; setValue by itself emits nothing. A drag is
 * bracketed by editingChanged(true) and editingChanged(false), and a set start_ marks it as
 * running.
 */
#include "segmentation/views/PrecisionSegmentationSlider.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "core/NumberText.h"
#include "segmentation/SegmentationControlValues.h"
#include "theme/Theme.h"

namespace cardenor {

namespace {

// The slider is one accessible element whose value is the plain text of
// the stored value.
class SliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SliderAccessible(PrecisionSegmentationSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast selects the value-interface base before the pointer becomes void*; with two
        // base classes, a bare this could carry the wrong address.
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value) return QString::fromStdString(shortestText(slider()->value()));
        return QAccessibleWidget::text(kind);
    }

    QVariant currentValue() const override { return double(slider()->value()); }
    void setCurrentValue(const QVariant& value) override
    {
        const float stepped = snappedSliderValue(value.toFloat(), slider()->step(), slider()->range());
        slider()->setValue(stepped);
        emit slider()->valueEdited(stepped);
    }
    QVariant maximumValue() const override { return double(slider()->range().upperBound); }
    QVariant minimumValue() const override { return double(slider()->range().lowerBound); }
    QVariant minimumStepSize() const override { return double(slider()->step()); }

private:
    PrecisionSegmentationSlider* slider() const { return static_cast<PrecisionSegmentationSlider*>(widget()); }
};

QAccessibleInterface* sliderAccessible(const QString& className, QObject* object)
{
    // The meta object's name includes the namespace, so it is compared instead of a typed-out
    // literal. Returning null lets Qt try other factories.
    if (className == QLatin1String(PrecisionSegmentationSlider::staticMetaObject.className()) && object->isWidgetType())
        return new SliderAccessible(static_cast<PrecisionSegmentationSlider*>(object));
    return nullptr;
}

}  // namespace

PrecisionSegmentationSlider::PrecisionSegmentationSlider(ClosedRange<float> range, float step, QWidget* parent)
    : QWidget(parent), value_(range.lowerBound), range_(range), step_(step)
{
    // The factory serves the whole process, so the static initialiser installs it with the first
    // slider and later ones skip it.
    static const bool installed = [] {
        QAccessible::installFactory(sliderAccessible);
        return true;
    }();
    (void)installed;
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(15);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PrecisionSegmentationSlider::setValue(float value)
{
    if (value == value_) return;
    value_ = value;
    update();
}

void PrecisionSegmentationSlider::setRange(ClosedRange<float> range)
{
    // Only the limits change: value_ stays as it is and no signal goes out.
    range_ = range;
    update();
}

void PrecisionSegmentationSlider::setStep(float step)
{
    step_ = step;
    update();
}

void PrecisionSegmentationSlider::adjust(int direction)
{
    const float stepped = precisionSliderStepped(value_, direction, step_, range_);
    if (stepped == value_) return;
    setValue(stepped);
    emit valueEdited(stepped);
}

void PrecisionSegmentationSlider::paintEvent(QPaintEvent*)
{
    const PrecisionSliderLayout layout = precisionSliderLayout(width(), value_, range_, step_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // At the fixed height of 15 the middle is 7.5, so the track covers 6 to 9 and the thumb 3 to
    // 12.
    const double middle = height() / 2.0;
    const auto capsule = [&](double w, const QColor& colour) {
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(0, middle - 1.5, w, 3), 1.5, 1.5);
    };
    QColor track = palette().color(QPalette::PlaceholderText);
    track.setAlphaF(track.alphaF() * 0.45f);
    capsule(width(), track);
    capsule(layout.fillWidth(), workstationAccent());
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(layout.thumbOffset(), middle - 4.5, 9, 9));
}

void PrecisionSegmentationSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = event->globalPosition();
    // Starts the drag with zero distance, so editingChanged(true) goes out on the press, before
    // any movement.
    dragTo(pressed_);
}

void PrecisionSegmentationSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (start_) dragTo(event->globalPosition());
}

void PrecisionSegmentationSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (!start_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // Cleared before the signal, so a listener that asks isDragging() already gets false.
    start_.reset();
    emit editingChanged(false);
}

void PrecisionSegmentationSlider::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up:
        adjust(1);
        break;
    case Qt::Key_Left:
    case Qt::Key_Down:
        adjust(-1);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void PrecisionSegmentationSlider::dragTo(QPointF global)
{
    const PrecisionSliderLayout layout = precisionSliderLayout(width(), value_, range_, step_);
    if (!start_) {
        start_ = value_;
        // The span is frozen for the whole drag, while the usable length and the range are read
        // afresh at each move.
        dragSpan_ = layout.span;
        emit editingChanged(true);
    }
    // Measured from the press and the starting value, not from the last move: tiny moves that each
    // snap back to the same step would otherwise add up to nothing.
    const float dragged =
        precisionSliderDragValue(*start_, global.x() - pressed_.x(), layout.usableLength, dragSpan_, step_, range_);
    if (dragged == value_) return;
    setValue(dragged);
    emit valueEdited(dragged);
}

}  // namespace cardenor
