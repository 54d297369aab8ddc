/*
 * Turns a window's close request into a deferred call of the stored action, by filtering the
 * events of one window at a time. Installing again or destroying the object takes the filter off
 * the previous window first.
 */
#include "app/StudyWindowClose.h"

#include <QCloseEvent>
#include <QTimer>
#include <QWidget>

#include "app/CardenorApp.h"

namespace cardenor {

StudyWindowClose::StudyWindowClose(std::function<void()> action, QObject* parent)
    : QObject(parent), action_(std::move(action))
{
}

StudyWindowClose::~StudyWindowClose() { uninstall(); }

void StudyWindowClose::install(QWidget* window)
{
    uninstall();
    if (!window) return;
    window_ = window;
    window->installEventFilter(this);
}

void StudyWindowClose::uninstall()
{
    if (window_) window_->removeEventFilter(this);
    window_ = nullptr;
}

bool StudyWindowClose::eventFilter(QObject* watched, QEvent* event)
{
    // Without an action, or while quitting, the close goes through to the window as usual.
    if (event->type() != QEvent::Close || watched != window_ || !action_ || CardenorApp::isQuitting()) return false;
    event->ignore();
    // The study closes after the window's own close handling.
    QTimer::singleShot(0, this, [action = action_] { action(); });
    return true;
}

}  // namespace cardenor
