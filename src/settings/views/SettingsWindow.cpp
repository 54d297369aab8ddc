/*
 * Opens the single settings window behind an administrator check and remembers its frame between
 * openings. open() brings a visible window forward, or else asks for authorization and builds the
 * window once it is granted. The window's frame is read from the user defaults when it is placed
 * and written back by an event filter. The administrator check built at the end asks this same
 * window whether it is active.
 */
#include "settings/views/SettingsWindow.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "database/StudyDatabase.h"
#include "display/CTWindowLibrary.h"
#include "platform/AdminAuthorizer.h"
#include "platform/UserDefaults.h"
#include "platform/views/WindowFrame.h"
#include "preferences/SettingsSource.h"
#include "preferences/StationPreferences.h"
#include "settings/AdministratorCheck.h"
#include "settings/AdministratorGroups.h"
#include "settings/views/AdministratorPrompt.h"
#include "settings/views/PreferencesView.h"

namespace cardenor {

namespace {

// Keeps the window's frame under its user default: shortly after a move or
// resize, and when it closes.
class FrameKeeper : public QObject {
public:
    // The window is the parent, so the keeper and its timer are deleted with it.
    FrameKeeper(QWidget* window, UserDefaults& defaults) : QObject(window), window_(window), defaults_(defaults)
    {
        timer_.setSingleShot(true);
        timer_.setInterval(400);
        connect(&timer_, &QTimer::timeout, this, &FrameKeeper::save);
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_) {
            if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
                timer_.start();
            else if (event->type() == QEvent::Close)
                save();
        }
        // The events are only observed; returning true would keep them from the window.
        return false;
    }

private:
    void save()
    {
        // Saving on close cancels a pending timer, so the same frame is not written twice. A
        // hidden or minimized window is skipped, which leaves the last frame saved while it was on
        // screen.
        timer_.stop();
        if (window_->isVisible() && !window_->isMinimized())
            defaults_.set(settingsFrameKey, PlistValue(window_->saveGeometry()));
    }

    QWidget* window_;
    UserDefaults& defaults_;
    QTimer timer_;
};

}  // namespace

SettingsWindow& SettingsWindow::shared()
{
    // Created on first use and not deleted, so the callbacks that capture it can run at any later
    // time.
    static SettingsWindow* instance = new SettingsWindow;
    return *instance;
}

PreferencesView* SettingsWindow::view() const { return view_; }

bool SettingsWindow::isKey() const { return window_ && window_->isActiveWindow(); }

void SettingsWindow::open(StudyDatabase& database, CTWindowLibrary& windows, StationPreferences& preferences,
                          UserDefaults& defaults)
{
    if (window_ && window_->isVisible()) {
        // A minimised window is still visible to Qt: restore it, never
        // build a second one; it was authorised when it opened.
        if (window_->isMinimized()) window_->showNormal();
        window_->raise();
        window_->activateWindow();
        return;
    }
    // While an answer is pending, further calls are dropped, so repeated requests do not stack up
    // prompts or windows.
    if (opening_) return;
    // Set before the request, because the callback clears it; set afterwards, it would stay true
    // if the answer came during the call.
    opening_ = true;
    // The answer may come after any of the four objects has been destroyed. The guarded pointers
    // are then null and no window is built.
    authorize(openReason, [this, db = QPointer(&database), library = QPointer(&windows),
                           store = QPointer(&preferences), user = QPointer(&defaults)](bool granted) {
        // Cleared on refusal as well, or the window could not be requested again.
        opening_ = false;
        if (granted && db && library && store && user) makeWindow(*db, *library, *store, *user);
    });
}

void SettingsWindow::makeWindow(StudyDatabase& database, CTWindowLibrary& windows, StationPreferences& preferences,
                                UserDefaults& defaults)
{
    if (window_) window_->deleteLater();  // hidden, not closed: only the new one is kept
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("SettingsWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Cardenor Settings"));
    window->setMinimumSize(870, 580);
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* view = new PreferencesView(database, windows, preferences, defaults, window);
    column->addWidget(view);
    // Uses the frame that FrameKeeper stored under the same key, with 970 by 670 as the size
    // passed beside it.
    placeWindow(*window, QSize(970, 670), defaults.data(settingsFrameKey));
    letKeyboardCloseWindow(*window);
    new FrameKeeper(window, defaults);
    window_ = window;
    view_ = view;
    window->show();
    window->raise();
    window->activateWindow();
}

void SettingsWindow::authorize(const QString& reason, std::function<void(bool)> done)
{
    AdminAuthorizer::shared().authorize(reason, std::move(done));
}

std::unique_ptr<AdminAuthorizer> SettingsWindow::makeAdministratorCheck(const StationPreferences& preferences)
{
    AdministratorCheck::Parts parts;
    // The settings are read at each check, not when the check is built, so turning security on or
    // off counts from the next request.
    parts.security = [source = SettingsSource(preferences)] { return source.current()->security; };
    // Looks the window up at each call, since it may be opened and closed many times during the
    // life of the check.
    parts.settingsKey = [] { return SettingsWindow::shared().isKey(); };
    parts.administrator = processIsAdministrator;
    parts.owner = std::make_shared<PamOwnerAuthentication>();
    parts.systemRight = askSystemRight;
    return std::make_unique<AdministratorCheck>(std::move(parts));
}

}  // namespace cardenor
