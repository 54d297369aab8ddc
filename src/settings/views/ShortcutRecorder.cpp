#include "settings/views/ShortcutRecorder.h"

#include <QKeyEvent>
#include <QPointer>

namespace cardenor {

ShortcutRecorder::ShortcutRecorder(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ShortcutRecorder"));
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(0, 0);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ShortcutRecorder::update(bool active, Handler receive)
{
    if (active) {
        receive_ = std::move(receive);
        // After the current pass, and only if nobody deactivated us meanwhile.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (receive_) setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
        return;
    }
    receive_ = nullptr;
    if (hasFocus()) clearFocus();
}

bool ShortcutRecorder::event(QEvent* event)
{
    // Claimed here, a key combination reaches keyPressEvent instead of a
    // shortcut or menu action.
    if (event->type() == QEvent::ShortcutOverride && receive_ && hasFocus()) {
        event->accept();
        return true;
    }
    // Tab too goes to the handler, not to the focus chain.
    if (event->type() == QEvent::KeyPress && receive_) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

void ShortcutRecorder::keyPressEvent(QKeyEvent* event)
{
    // Never passed on, handler or not.
    event->accept();
    // A copy: the handler may end the recording, dropping our own.
    if (const Handler handler = receive_) handler(*event);
}

}  // namespace cardenor
