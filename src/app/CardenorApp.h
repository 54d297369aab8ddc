#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

#include "app/ShellServices.h"

class QDialog;
class QMessageBox;
class QWidget;

namespace cardenor {

class AdminAuthorizer;
class CTWindowLibrary;
class StationPreferences;
class StudyDatabase;
class UserDefaults;
class ViewerWindow;
class Workstation;

// The application: the objects every window shares (the settings store,
// the study database of the configured folder, the CT window library), the
// "viewer" windows, the look of the application and the commands of the
// application menus (new window, settings, user manual, about, quit). The
// program entry creates one and runs it. Main thread.
class CardenorApp : public QObject {
    Q_OBJECT
public:
    explicit CardenorApp(ShellServices services = {}, QObject* parent = nullptr);
    ~CardenorApp() override;

    StationPreferences& prefs() const { return prefs_; }
    UserDefaults& defaults() const { return defaults_; }
    StudyDatabase& database() const { return *database_; }
    CTWindowLibrary& ctWindows() const { return *ctWindows_; }
    const ShellServices& services() const { return services_; }

    // Set once the first window has tried to reopen the last study.
    bool didTryReopen = false;

    // Opens a new "viewer" window (1380 × 860) showing a new study session.
    ViewerWindow* openWindow();
    // The open windows, oldest first.
    std::vector<ViewerWindow*> windows() const;
    // Opens the first window and runs the event loop.
    int run();

    // The `theme` setting's look for every window (Fusion, dark, light or
    // the platform's palette).
    static void applyTheme(const QString& theme);

    // The menu commands.
    void showAboutPanel();
    void showSettings();
    void showUserManual();
    // Quit (Ctrl+Q): every window closes, open studies with it, unless the
    // reader keeps a study open whose measurements could not be saved.
    void quit();
    // Set by Quit and while the session ends (logout): close requests then
    // close windows instead of studies.
    static bool isQuitting();

    // The About window while it is open.
    QDialog* aboutPanel() const;
    // The alert over the first window that tells the reader the settings
    // could not be read at start (and where they were kept), while open.
    QMessageBox* settingsNotice() const;

    // The workstations of all windows (the retention pass skips while any
    // of them reads a study).
    void addWorkstation(Workstation* workstation);
    void removeWorkstation(Workstation* workstation);
    bool anyWindowLoading() const;

private:
    // Removes, in the background, what killed processes left behind.
    void removeLeftovers();

    StationPreferences& prefs_;
    UserDefaults& defaults_;
    ShellServices services_;
    std::unique_ptr<StudyDatabase> database_;
    std::unique_ptr<CTWindowLibrary> ctWindows_;
    // The administrator check, when this application installed it.
    std::unique_ptr<AdminAuthorizer> administratorCheck_;
    std::vector<QPointer<ViewerWindow>> windows_;
    std::vector<QPointer<Workstation>> workstations_;
    QPointer<QDialog> about_;
    QPointer<QMessageBox> settingsNotice_;
    bool settingsNoticeGiven_ = false;
    QString theme_;
};

}  // namespace cardenor
