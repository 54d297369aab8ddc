#pragma once

#include <QString>

#include <functional>

namespace cardenor {

// The administrator check before protected changes (the settings window,
// SUV normalisation, the rendering engine, custom CT windows and VRT
// presets, anonymising). The settings area installs the real check at
// application start; tests install a fake.
class AdminAuthorizer {
public:
    virtual ~AdminAuthorizer() = default;

    // True while the settings window exists and is the active window:
    // changes made from there need no further check.
    virtual bool settingsWindowIsKey() const = 0;

    // Asks, when the security setting is on, whether the action named by
    // `reason` may proceed. `done` runs once on the main thread: at once
    // when no prompt is needed, else when the prompt is answered (the main
    // thread stays free meanwhile, unless the system right is asked).
    virtual void authorize(const QString& reason, std::function<void(bool)> done) = 0;

    // Runs `perform` now when the security setting is off or the settings
    // window is key; otherwise after `authorize` grants it, and never when
    // it refuses.
    virtual void authorizeChange(const QString& reason, std::function<void()> perform) = 0;

    // The system right: yes at once when `force` is false and the security
    // setting is off; otherwise an administrator's name and password,
    // asked in a dialog that blocks the main thread until answered.
    virtual bool hasAdministratorRight(bool force) = 0;

    // The process-wide authoriser. Until one is installed every request is
    // refused, so nothing protected opens by accident.
    static AdminAuthorizer& shared();
    // Installs `authorizer` as the shared one (not owned); nullptr restores
    // the refusing default.
    static void setShared(AdminAuthorizer* authorizer);
    // An authoriser has been installed.
    static bool hasShared();
};

}  // namespace cardenor
