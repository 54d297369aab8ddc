/*
 * Turns Qt mouse, wheel and window events over a pane into the plain pointer and scroll events its
 * input controller understands, and carries out what the controller asks of its host: cursor
 * shape, redraw, focus and context menu. A press opens a gesture by recording the held button;
 * moves go out as drags until that button's release closes it. Losing the window's activation,
 * hiding, a change of parent and destruction end the gesture early. Painting is left to the
 * controller as well.
 */
#include "viewport/views/ViewportInput.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QWheelEvent>

#include <cstdlib>

#include "preferences/StationPreferences.h"

namespace cardenor {

// The settings are read through a callback, so the controller gets the configuration current at
// each read. The callback keeps the bare pointer, so the settings must outlive this view; with
// null settings the controller gets an empty reader.
ViewportInput::ViewportInput(Workspace& model, Pane pane, StationPreferences* settings, QWidget* parent)
    : QWidget(parent),
      controller_(model, pane, *this,
                  settings ? PaneInputController::SettingsReader([settings] { return settings->configuration(); })
                           : PaneInputController::SettingsReader())
{
    // Without a background fill, the image and overlays stacked below stay visible.
    setAttribute(Qt::WA_NoSystemBackground);
    // Moves must arrive with no button held too, since they feed the controller's hover handling.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
}

ViewportInput::~ViewportInput()
{
    // Done while this object is still whole, because the controller calls back into it as its
    // host.
    controller_.endInteractions();
    if (menu_) menu_->deleteLater();
}

void ViewportInput::configure(const Camera& camera, std::vector<StatisticsCard> callouts, bool textVisible,
                              BeginBatchDrag beginBatchDrag)
{
    controller_.update(camera, std::move(callouts), textVisible, std::move(beginBatchDrag));
}

QMenu* ViewportInput::lastMenu() const { return menu_; }

std::optional<int> ViewportInput::buttonNumber(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return 0;
    case Qt::RightButton: return 1;
    case Qt::MiddleButton: return 2;
    case Qt::BackButton: return 3;
    case Qt::ForwardButton: return 4;
    default: return std::nullopt;
    }
}

// The button is passed in because a Qt move event reports no button of its own; drags supply the
// held one.
PointerEvent ViewportInput::pointerEvent(const QMouseEvent* event, int button, int clickCount)
{
    PointerEvent e;
    e.position = {event->position().x(), event->position().y()};
    e.button = button;
    e.clickCount = clickCount;
    e.modifiers.option = event->modifiers().testFlag(Qt::AltModifier);
    // Qt maps ControlModifier to the Command key on macOS by default, and to Ctrl elsewhere.
    e.modifiers.command = event->modifiers().testFlag(Qt::ControlModifier);
    return e;
}

// ---- Buttons -------------------------------------------------------------------------------

void ViewportInput::deliverPress(QMouseEvent* event, int clickCount)
{
    event->accept();
    const std::optional<int> number = buttonNumber(event->button());
    // A second button pressed during a gesture is swallowed and leaves the click history
    // untouched.
    if (!number || downButton_) return;  // one button gesture at a time
    downButton_ = number;
    pressSinceRelease_ = true;
    lastButton_ = number;
    lastPressTime_ = event->timestamp();
    lastPressPosition_ = event->position();
    lastClickCount_ = clickCount;
    controller_.press(pointerEvent(event, *number, clickCount));
}

void ViewportInput::mousePressEvent(QMouseEvent* event)
{
    const std::optional<int> number = buttonNumber(event->button());
    int count = 1;
    if (number && lastButton_ == number) {
        const QStyleHints* hints = QGuiApplication::styleHints();
        const quint64 interval = quint64(std::max(hints->mouseDoubleClickInterval(), 0));
        const QPointF moved = event->position() - lastPressPosition_;
        // Same button, soon enough and near enough continues the click run. With a 400 ms
        // interval, presses at 1000, 1200 and 1350 ms count 1, 2 and 3. Distance is the sum of
        // both axes, so a move of (3, -1) counts as 4. The timestamp order is checked first
        // because the unsigned subtraction would wrap.
        if (event->timestamp() >= lastPressTime_ && event->timestamp() - lastPressTime_ <= interval &&
            std::abs(moved.x()) + std::abs(moved.y()) <= hints->mouseDoubleClickDistance())
            count = lastClickCount_ + 1;
    }
    deliverPress(event, count);
}

void ViewportInput::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends a press before most double-click events: that press was
    // already counted. Only a double click with no press since the last
    // release stands for the second press.
    if (pressSinceRelease_) {
        event->accept();
        return;
    }
    deliverPress(event, 2);
}

void ViewportInput::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    const Point at{event->position().x(), event->position().y()};
    if (downButton_) controller_.drag(pointerEvent(event, *downButton_, lastClickCount_));
    else controller_.moved(at);
}

void ViewportInput::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    const std::optional<int> number = buttonNumber(event->button());
    // The release of a button whose press was swallowed ends nothing.
    if (!number || number != downButton_) return;
    // Cleared before the controller runs, so whatever the release sets off already sees no button
    // held.
    downButton_.reset();
    pressSinceRelease_ = false;
    controller_.release(pointerEvent(event, *number, lastClickCount_));
}

// ---- Wheel -------------------------------------------------------------------------------

void ViewportInput::wheelEvent(QWheelEvent* event)
{
    ScrollEvent scroll;
    if (!event->pixelDelta().isNull()) {
        scroll.dx = event->pixelDelta().x();
        scroll.dy = event->pixelDelta().y();
        scroll.precise = true;
    } else {
        // Angle deltas come in eighths of a degree, 120 to a usual wheel notch: 120 gives 1.0 and
        // 60 gives 0.5.
        scroll.dx = event->angleDelta().x() / 120.0;
        scroll.dy = event->angleDelta().y() / 120.0;
    }
    scroll.inverted = event->inverted();
    if (controller_.scroll(scroll)) event->accept();
    else event->ignore();
}

// ---- Ending gestures -----------------------------------------------------------------------

void ViewportInput::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        downButton_.reset();
        controller_.endInteractions();
    }
    QWidget::changeEvent(event);
}

void ViewportInput::hideEvent(QHideEvent* event)
{
    // A hidden view may never see the release, which would leave the drag open.
    downButton_.reset();
    controller_.endInteractions();
    QWidget::hideEvent(event);
}

bool ViewportInput::event(QEvent* event)
{
    // One deactivation can arrive both here and in changeEvent, so ending interactions has to be
    // harmless when none is running.
    if (event->type() == QEvent::WindowDeactivate || event->type() == QEvent::ParentAboutToChange) {
        downButton_.reset();
        controller_.endInteractions();
    }
    return QWidget::event(event);
}

// ---- Painting ------------------------------------------------------------------------------

void ViewportInput::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    controller_.paint(painter);
}

// ---- Host ----------------------------------------------------------------------------------

void ViewportInput::setPointer(PointerShape shape)
{
    switch (shape) {
    case PointerShape::arrow: unsetCursor(); break;
    case PointerShape::openHand: setCursor(Qt::OpenHandCursor); break;
    case PointerShape::closedHand: setCursor(Qt::ClosedHandCursor); break;
    }
}

void ViewportInput::requestRedraw() { update(); }

void ViewportInput::makeFirstResponder() { setFocus(Qt::MouseFocusReason); }

bool ViewportInput::isWindowKey() const { return window() && window()->isActiveWindow(); }

void ViewportInput::cursorRectsChanged()
{
    if (!isVisible()) return;
    // The pointer may be at rest with no move event coming, so its position is asked for directly.
    const QPoint at = mapFromGlobal(QCursor::pos());
    if (rect().contains(at)) controller_.updateCursor({double(at.x()), double(at.y())});
}

QMenu* ViewportInput::makeContextMenu(const PaneContextMenu& items,
                                      const std::function<void(PaneContextMenu::Action)>& perform, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const PaneContextMenu::Item& item : items.items) {
        QAction* action = menu->addAction(item.title);
        action->setEnabled(item.enabled);
        const PaneContextMenu::Action chosen = item.action;
        // The callback and action are copied, since the menu can outlast the item list; the menu
        // as context drops the connection when it is destroyed.
        QObject::connect(action, &QAction::triggered, menu, [perform, chosen] { perform(chosen); });
    }
    return menu;
}

void ViewportInput::showContextMenu(const PaneContextMenu& items, Point at)
{
    if (menu_) menu_->close();
    // popup() returns at once, so an action may be chosen later; the guarded pointer makes it do
    // nothing if the view has gone.
    QPointer<ViewportInput> self(this);
    menu_ = makeContextMenu(
        items,
        [self](PaneContextMenu::Action action) {
            if (self) self->controller_.perform(action);
        },
        this);
    menu_->popup(mapToGlobal(QPoint(int(at.x), int(at.y))));
}

}  // namespace cardenor
