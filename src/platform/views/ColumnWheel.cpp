#include "platform/views/ColumnWheel.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QWheelEvent>

namespace cardenor {

namespace {

constexpr char measuringChoice[] = "cardenorMeasuringChoice";

// The control a wheel over `widget` would change, inside the column's
// viewport: none for the column's own scroll bars and for what lies in a
// scrolling view of its own.
QWidget* valueControl(QWidget* widget, const QWidget* viewport)
{
    for (QWidget* w = widget; w && w != viewport; w = w->parentWidget()) {
        if (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSlider*>(w) || qobject_cast<QAbstractSpinBox*>(w))
            return w;
        if (qobject_cast<QAbstractScrollArea*>(w) || w->isWindow()) return nullptr;
    }
    return nullptr;
}

class ColumnWheel : public QObject {
public:
    explicit ColumnWheel(QAbstractScrollArea& column) : QObject(&column), column_(&column)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Wheel && type != QEvent::Show) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !column_ || !column_->viewport()->isAncestorOf(widget)) return false;
        QWidget* control = valueControl(widget, column_->viewport());
        if (!control) return false;
        if (type == QEvent::Show) {
            // Qt hands a wheel focus before anyone sees the wheel.
            if ((control->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) control->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        // With focus the control takes the wheel; a measuring choice's own
        // filter leaves it to the parents, and so to the column.
        if (control->hasFocus()) return false;
        const auto* wheel = static_cast<QWheelEvent*>(event);
        QWidget* viewport = column_->viewport();
        QWheelEvent scroll(viewport->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                           wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                           wheel->phase(), wheel->inverted(), Qt::MouseEventNotSynthesized,
                           wheel->pointingDevice());
        QCoreApplication::sendEvent(viewport, &scroll);
        return true;
    }

private:
    QPointer<QAbstractScrollArea> column_;
};

// Outside a column: the wheel, left unaccepted, goes on to the parents.
class ChoiceWheel : public QObject {
public:
    explicit ChoiceWheel(QWidget& control) : QObject(&control) { control.installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel) return false;
        event->ignore();
        return true;
    }
};

}  // namespace

void keepWheelFromChoice(QWidget& control)
{
    if (keepsWheelFromChoice(control)) return;
    control.setProperty(measuringChoice, true);
    if ((control.focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) control.setFocusPolicy(Qt::StrongFocus);
    new ChoiceWheel(control);
}

bool keepsWheelFromChoice(const QWidget& control) { return control.property(measuringChoice).toBool(); }

void letWheelScrollColumn(QAbstractScrollArea& column) { new ColumnWheel(column); }

}  // namespace cardenor
