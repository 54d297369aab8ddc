/*
 * Turns wheel and middle-button events that fall over a preview pane into scroll and pan
 * callbacks. Showing the widget installs it as an application event filter and hiding it removes
 * it; the filter then takes events at the window, before the widgets under it. previous_ holds the
 * last point of a middle drag: a press inside the pane sets it, moves measure from it and advance
 * it, and a release, show, hide or new parent clears it.
 */
#include "export/views/ExportPanInput.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWheelEvent>
#include <QWindow>

#include "platform/views/ClickThrough.h"

namespace cardenor {

ExportPanInput::ExportPanInput(SettingsSource settings, QWidget* parent)
    : QWidget(parent), settings_(std::move(settings))
{
    letClicksThrough(*this);
    setAttribute(Qt::WA_NoSystemBackground);
}

ExportPanInput::~ExportPanInput() { setFiltering(false); }

void ExportPanInput::setCallbacks(Pan pan, Scroll scroll)
{
    pan_ = std::move(pan);
    scroll_ = std::move(scroll);
}

float ExportPanInput::wheelDelta(QPoint pixelDelta, QPoint angleDelta, bool inverted, bool natural)
{
    // A pixel delta of 30 gives 3 and an angle delta of 240 gives 2; with inverted set and natural
    // off they become -3 and -2.
    const float sign = natural || !inverted ? 1.0f : -1.0f;
    if (!pixelDelta.isNull()) return float(pixelDelta.y()) * sign / 10;
    return float(angleDelta.y()) / 120 * sign;
}

void ExportPanInput::setFiltering(bool on)
{
    // An unchanged state returns early, so installs and removals stay paired.
    if (on == filtering_) return;
    filtering_ = on;
    if (on) qApp->installEventFilter(this);
    else qApp->removeEventFilter(this);
}

// The filter lives while the surface is shown in a window; a move to another
// window ends any drag in progress.
bool ExportPanInput::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        previous_.reset();
        setFiltering(true);
        break;
    case QEvent::Hide:
        previous_.reset();
        setFiltering(false);
        break;
    case QEvent::ParentChange:
        previous_.reset();
        setFiltering(isVisible());
        break;
    default: break;
    }
    return QWidget::event(event);
}

bool ExportPanInput::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // The type test comes first because the cast to QSinglePointEvent below holds only for mouse
    // and wheel events.
    if (type != QEvent::MouseButtonPress && type != QEvent::Wheel && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease)
        return false;
    // Each input event reaches the window before its widgets: act once, there.
    QWidget* own = window();
    if (!own || watched != own->windowHandle() || !own->isActiveWindow() || QApplication::activeModalWidget())
        return false;

    const auto* input = static_cast<QSinglePointEvent*>(event);
    const QPointF location = mapFromGlobal(input->globalPosition());
    const bool inside = rect().contains(location.toPoint());

    switch (type) {
    case QEvent::MouseButtonPress: {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton) {
            // A click into the preview ends the editing of a field.
            QWidget* focus = QApplication::focusWidget();
            if (inside && (qobject_cast<QLineEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus) ||
                           qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus)))
                focus->clearFocus();
            return false;
        }
        if (press->button() != Qt::MiddleButton || !inside) return false;
        previous_ = location;
        return true;
    }
    case QEvent::Wheel: {
        // A wheel over the pane is consumed even when no scroll callback is set.
        if (!inside) return false;
        const auto* wheel = static_cast<QWheelEvent*>(event);
        if (scroll_)
            scroll_(wheelDelta(wheel->pixelDelta(), wheel->angleDelta(), wheel->inverted(),
                               settings_.current()->natural));
        return true;
    }
    case QEvent::MouseMove: {
        const auto* move = static_cast<QMouseEvent*>(event);
        // Being inside is not required here, so a drag goes on past the pane's edge. Moving from
        // (100, 50) to (104, 47) calls pan with 4 and -3.
        if (!previous_ || !(move->buttons() & Qt::MiddleButton)) return false;
        const QPointF from = *previous_;
        previous_ = location;
        if (pan_) pan_(location.x() - from.x(), location.y() - from.y());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        // The release is consumed only when a drag is in progress; otherwise the window still
        // receives it.
        if (static_cast<QMouseEvent*>(event)->button() != Qt::MiddleButton || !previous_) return false;
        previous_.reset();
        return true;
    }
    default: return false;
    }
}

}  // namespace cardenor
