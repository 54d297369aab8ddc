/*
 * Shows a help panel once the pointer has rested on a control. An event on the idle control
 * reaches pointerMoved(), which records the position as the anchor, starts a one-shot timer and
 * puts the filter on the whole application. When the timer fires, showTip() opens the panel only
 * if the pointer is still at the anchor. stop() returns to idle by clearing the timer, the
 * application filter, the panel and the anchor together.
 */
#include "platform/views/StationaryToolbarTip.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include "theme/WorkstationTheme.h"

namespace cardenor {

StationaryToolbarTip::StationaryToolbarTip(QWidget* control, const QString& text, bool enabled)
    : QObject(control), control_(control), text_(text), enabled_(enabled), timer_(new QTimer(this))
{
    timer_->setSingleShot(true);
    timer_->setInterval(restMilliseconds);
    connect(timer_, &QTimer::timeout, this, &StationaryToolbarTip::showTip);
    if (control) {
        // Without tracking, Qt sends moves only while a button is held.
        control->setMouseTracking(true);
        control->installEventFilter(this);
    }
}

StationaryToolbarTip::~StationaryToolbarTip()
{
    watchApplication(false);
    // The panel has no parent to delete it; the QPointer is null once the panel has deleted
    // itself.
    delete panel_;
}

void StationaryToolbarTip::setText(const QString& text) { text_ = text; }

void StationaryToolbarTip::setEnabled(bool enabled)
{
    enabled_ = enabled;
    if (!enabled) stop();
}

bool StationaryToolbarTip::isWaiting() const { return timer_->isActive(); }

QRect StationaryToolbarTip::placement(const QRect& control, const QSize& label, const QRect& available)
{
    // Padding of 7 at each side and 4 above and below, matching the label's position in showTip().
    const int width = label.width() + 14;
    const int height = label.height() + 8;
    // A control at x = 950 with a label 106 wide gets a panel 120 wide; on an area from 0 to 1000
    // it moves left to 880.
    const int x = std::min(available.x() + available.width() - width, std::max(control.x(), available.x()));
    const int y = control.y() + control.height() + 4;
    return {x, y, width, height};
}

bool StationaryToolbarTip::canShowTip() const
{
    if (!enabled_ || !control_ || !control_->isVisible()) return false;
    QWidget* window = control_->window();
    if (!window->isActiveWindow()) return false;
    if (QGuiApplication::mouseButtons() != Qt::NoButton) return false;
    // The pointer must be on a part of the control that its ancestors do not clip away; windows
    // lying over it are tested in showTip().
    return control_->visibleRegion().contains(control_->mapFromGlobal(QCursor::pos()));
}

void StationaryToolbarTip::pointerMoved()
{
    if (!canShowTip()) return stop();
    const QPoint position = QCursor::pos();
    // An empty anchor_ equals no position, so the first event starts a wait, while a repeat at the
    // same point must not restart the timer.
    if (anchor_ == position) return;
    // Hides a tip from the last anchor. It also clears anchor_, so the new position is stored
    // after it.
    stop();
    anchor_ = position;
    watchApplication(true);
    timer_->start();
}

void StationaryToolbarTip::showTip()
{
    const QPoint position = QCursor::pos();
    QWidget* top = QApplication::widgetAt(position);
    // All conditions are tested again, since they may have changed during the wait. The widget
    // under the pointer must belong to the control's window, or something else covers the control
    // there.
    if (!canShowTip() || anchor_ != position || !control_->screen() || !top || top->window() != control_->window())
        return stop();

    auto* panel = new QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    // The panel must neither take the pointer from the control nor become active, as canShowTip()
    // requires the control's window to be the active one.
    panel->setAttribute(Qt::WA_TransparentForMouseEvents);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAutoFillBackground(true);
    panel->setPalette(control_->palette());
    panel->setBackgroundRole(QPalette::Window);
    auto* label = new QLabel(text_, panel);
    label->setFont(workstationCaptionFont());
    label->setForegroundRole(QPalette::WindowText);
    label->adjustSize();
    label->move(7, 4);
    const QRect control(control_->mapToGlobal(QPoint(0, 0)), control_->size());
    panel->setGeometry(placement(control, label->size(), control_->screen()->availableGeometry()));
    panel->show();
    panel_ = panel;
}

void StationaryToolbarTip::stop()
{
    timer_->stop();
    watchApplication(false);
    if (panel_) {
        // WA_DeleteOnClose frees the panel, so just the pointer is reset here.
        panel_->close();
        panel_ = nullptr;
    }
    anchor_.reset();
}

void StationaryToolbarTip::watchApplication(bool on)
{
    if (on == watchingApplication_ || !qApp) return;
    watchingApplication_ = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool StationaryToolbarTip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == control_) {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::MouseMove:
            // Seen here once the control has it; the application filter sees it first.
            if (!watchingApplication_) pointerMoved();
            break;
        case QEvent::Leave:
        case QEvent::Hide:
        case QEvent::WindowDeactivate:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::Wheel: stop(); break;
        default: break;
        }
        return false;
    }
    if (!watchingApplication_) return false;
    switch (event->type()) {
    case QEvent::MouseMove: {
        // A move reaches the window and each widget it propagates through;
        // a repeat at the anchor changes nothing.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) break;
        // Within the same window pointerMoved() decides: canShowTip() fails once the pointer is
        // off the control, and that ends the tip.
        if (control_ && widget->window() == control_->window())
            pointerMoved();
        else
            stop();
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::Wheel: stop(); break;
    default: break;
    }
    return false;
}

}  // namespace cardenor
