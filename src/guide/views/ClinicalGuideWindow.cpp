/*
 * Keeps a single manual window and remembers its frame. show() builds the window with its
 * ClinicalGuide once and later only brings it forward. An event filter watches it: moves and
 * resizes start a timer that stores the frame, and hiding stores it at once.
 */
#include "guide/views/ClinicalGuideWindow.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "guide/views/ClinicalGuide.h"
#include "platform/ProductNotice.h"
#include "platform/UserDefaults.h"
#include "platform/views/WindowFrame.h"

namespace cardenor {

ClinicalGuideWindow::ClinicalGuideWindow(const std::vector<ManualChapter>& manual, StationPreferences& preferences,
                                         UserDefaults& defaults, QObject* parent)
    : QObject(parent), manual_(manual), preferences_(preferences), defaults_(defaults)
{
    frameTimer_ = new QTimer(this);
    frameTimer_->setSingleShot(true);
    // Each further move or resize starts the 400 ms again, so a whole drag ends in one write.
    frameTimer_->setInterval(400);
    connect(frameTimer_, &QTimer::timeout, this, &ClinicalGuideWindow::saveFrame);
}

// The window has no parent to delete it. The pointer is null if show() never ran, which delete
// accepts.
ClinicalGuideWindow::~ClinicalGuideWindow() { delete window_.data(); }

ClinicalGuide* ClinicalGuideWindow::guide() const { return guide_; }

void ClinicalGuideWindow::show()
{
    if (window_) {
        // Only the minimised flag is removed, so a maximised window comes back maximised.
        if (window_->isMinimized()) window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
        window_->show();
        window_->raise();
        window_->activateWindow();
        return;
    }
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("guideWindow"));
    window->setWindowTitle(ProductNotice::name + QStringLiteral(" User Manual"));
    window->setMinimumSize(minimumSize);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    guide_ = new ClinicalGuide(manual_, preferences_, window);
    layout->addWidget(guide_);

    placeWindow(*window, contentSize, defaults_.data(frameKey));
    letKeyboardCloseWindow(*window);
    window->installEventFilter(this);
    // Set before show(), because the event filter recognises the window by this pointer.
    window_ = window;
    window->show();
    window->raise();
    window->activateWindow();
}

void ClinicalGuideWindow::saveFrame()
{
    // Drops a pending save, which this one makes needless.
    frameTimer_->stop();
    if (window_) defaults_.set(frameKey, window_->saveGeometry());
}

bool ClinicalGuideWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            if (window_->isVisible()) frameTimer_->start();
            break;
        case QEvent::Hide: saveFrame(); break;
        default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace cardenor
