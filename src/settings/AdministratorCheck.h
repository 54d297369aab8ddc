#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "platform/AdminAuthorizer.h"

namespace cardenor {

// The user proving they are who is logged in (their own password), without
// blocking the main thread.
class OwnerAuthentication {
public:
    virtual ~OwnerAuthentication() = default;
    // False where this authentication cannot be offered (PAM cannot start).
    virtual bool canEvaluate() = 0;
    // Shows `reason`, asks, and calls `done` once on the main thread: true
    // only when the user was verified; false when cancelled or failed.
    virtual void evaluate(const QString& reason, std::function<void(bool)> done) = 0;
};

// The system's one administrator check, over parts the application (or a
// test) supplies. It keeps no state: every protected action asks again,
// and every error refuses.
class AdministratorCheck : public AdminAuthorizer {
public:
    struct Parts {
        std::function<bool()> security;       // the `security` setting, read at each check
        std::function<bool()> settingsKey;    // the settings window exists and is active
        std::function<bool()> administrator;  // the process's user is in an administrator group
        std::shared_ptr<OwnerAuthentication> owner;
        std::function<bool()> systemRight;  // an administrator's name and password, blocking
    };

    explicit AdministratorCheck(Parts parts);

    bool settingsWindowIsKey() const override;
    void authorize(const QString& reason, std::function<void(bool)> done) override;
    void authorizeChange(const QString& reason, std::function<void()> perform) override;
    bool hasAdministratorRight(bool force) override;

private:
    bool securityOn() const;

    Parts parts_;
};

}  // namespace cardenor
