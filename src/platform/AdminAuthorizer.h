#pragma once

#include <QString>

namespace cardenor {

// The administrator check before protected changes (custom CT windows and
// VRT presets, protected settings, anonymising). The settings window
// provides the implementation that asks the user; tests install a fake.
class AdminAuthorizer {
public:
    virtual ~AdminAuthorizer() = default;

    // True while the settings window exists and is the active window:
    // changes made from there need no further check.
    virtual bool settingsWindowIsKey() const = 0;

    // Asks the user to prove they are an administrator, blocking the
    // calling (main) thread while asking; true only when granted.
    virtual bool requestAdministrator() = 0;

    // The same with the reason the prompt shows; an authoriser that shows
    // none asks as above.
    virtual bool requestAdministratorFor(const QString& reason) { return requestAdministrator(); }

    // The check itself: yes at once when `force` is false and the security
    // setting is off; otherwise the answer of `requestAdministrator`.
    bool authorizeAdministrator(bool force, bool securityOn)
    {
        if (!force && !securityOn) return true;
        return requestAdministrator();
    }
    bool authorizeAdministrator(bool force, bool securityOn, const QString& reason)
    {
        if (!force && !securityOn) return true;
        return requestAdministratorFor(reason);
    }

    // The process-wide authoriser. Until the settings window installs its
    // own, every request is refused, so protected changes stay locked while
    // the security setting is on.
    static AdminAuthorizer& shared();
    // Installs `authorizer` as the shared one (not owned); nullptr restores
    // the refusing default.
    static void setShared(AdminAuthorizer* authorizer);
};

}  // namespace cardenor
