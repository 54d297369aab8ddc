#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace cardenor {

class AdminAuthorizer;
class CTWindowLibrary;
class PreferencesView;
class StationPreferences;
class StudyDatabase;
class UserDefaults;

// The one settings window of the application ("Settings…", Ctrl+, and the
// launcher's Settings tile): "Cardenor Settings", opened after the
// administrator check when the security setting is on, brought forward
// (restored if minimised) when it is already open, its frame kept under
// the user default "window.frame.Nerith Preferences". Closing it releases
// the window and its view; the next opening asks again.
//
// Other windows ask the installed AdminAuthorizer directly; this window
// makes the real check the application installs.
class SettingsWindow : public QObject {
    Q_OBJECT
public:
    static inline const QString openReason = QStringLiteral("Open workstation settings");

    static SettingsWindow& shared();

    // Shows the window over the application's database and CT windows, the
    // settings store it edits and the user defaults that keep its frame;
    // returns at once (the window may appear after the check).
    void open(StudyDatabase& database, CTWindowLibrary& windows, StationPreferences& preferences,
              UserDefaults& defaults);
    // The window exists and is the active window.
    bool isKey() const;
    // The window while it exists, and its view.
    QWidget* window() const { return window_; }
    PreferencesView* view() const;
    // An opening is waiting for the check.
    bool opening() const { return opening_; }

    static void authorize(const QString& reason, std::function<void(bool)> done);

    // The real check: the security setting, this window, the administrator
    // groups, the user's own password and the system right, all through
    // PAM, the security setting read from `preferences` at each check. The
    // application installs it at start.
    static std::unique_ptr<AdminAuthorizer> makeAdministratorCheck(const StationPreferences& preferences);

private:
    void makeWindow(StudyDatabase& database, CTWindowLibrary& windows, StationPreferences& preferences,
                    UserDefaults& defaults);

    QPointer<QWidget> window_;
    QPointer<PreferencesView> view_;
    bool opening_ = false;
};

}  // namespace cardenor
