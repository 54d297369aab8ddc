/*
 * Gives a window its opening size and position and lets the keyboard close it. Placement restores
 * or resizes first, then picks a screen, measures the decoration and fits the result to that
 * screen. Positions go to the fitting step as those of the outer frame, while Qt's geometry is
 * that of the content, so the frame margins convert between them.
 */
#include "platform/views/WindowFrame.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QShortcut>
#include <QWidget>

#include "platform/WindowFit.h"

namespace cardenor {

namespace {

// The decoration around the window's content: as the window manager drew
// it once the window was shown, else a title bar.
QMargins frameOf(const QWidget& window)
{
    const QRect outer = window.frameGeometry(), inner = window.geometry();
    // An inner left of 104 against an outer left of 100 gives a left margin of 4.
    const QMargins known(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    return known.isNull() ? QMargins(0, assumedTitleBarHeight, 0, 0) : known;
}

// Closes its window on an Escape that reached the window untaken.
class EscapeCloses : public QObject {
public:
    // The window is the parent, so the filter is deleted with it and the reference does not
    // outlive its target.
    explicit EscapeCloses(QWidget& window) : QObject(&window), window_(window) { window.installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &window_ || event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out; Escape with Shift, Ctrl or Alt passes on.
        if (key->key() != Qt::Key_Escape || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        window_.close();
        return true;
    }

private:
    QWidget& window_;
};

}  // namespace

void placeWindow(QWidget& window, QSize firstSize, const std::optional<QByteArray>& saved, bool centre)
{
    const bool restored = saved && window.restoreGeometry(*saved);
    if (!restored) window.resize(firstSize);
    if (window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;  // the screen's own size

    // Null when the restored centre lies on no connected screen, as after a monitor was unplugged;
    // the window's own screen then serves.
    const QScreen* screen = restored ? QGuiApplication::screenAt(window.geometry().center()) : nullptr;
    if (!screen) screen = window.screen();
    if (!screen) return;
    const QMargins frame = frameOf(window);
    const std::optional<QPoint> position =
        restored ? std::optional(window.geometry().topLeft() - QPoint(frame.left(), frame.top())) : std::nullopt;
    const QRect fitted = fittedWindowGeometry(window.size(), position, frame,
                                              window.minimumSize().expandedTo(window.minimumSizeHint()),
                                              screen->availableGeometry());
    if (restored || centre)
        window.setGeometry(fitted);
    else
        window.resize(fitted.size());
}

void letKeyboardCloseWindow(QWidget& window)
{
    auto* close = new QShortcut(QKeySequence::Close, &window);
    close->setContext(Qt::WindowShortcut);
    QObject::connect(close, &QShortcut::activated, &window, &QWidget::close);
    new EscapeCloses(window);
}

}  // namespace cardenor
