#include "settings/AdministratorCheck.h"

#include <utility>

namespace cardenor {

AdministratorCheck::AdministratorCheck(Parts parts) : parts_(std::move(parts)) {}

// A missing part never opens the lock: no security reader means on, no
// key reader means not key, no administrator reader means not a member.
bool AdministratorCheck::securityOn() const { return !parts_.security || parts_.security(); }

bool AdministratorCheck::settingsWindowIsKey() const { return parts_.settingsKey && parts_.settingsKey(); }

void AdministratorCheck::authorize(const QString& reason, std::function<void(bool)> done)
{
    if (!securityOn()) {
        done(true);
        return;
    }
    const bool member = parts_.administrator && parts_.administrator();
    if (member && parts_.owner && parts_.owner->canEvaluate()) {
        // A cancelled or failed owner check is the answer: no second dialog.
        parts_.owner->evaluate(reason, std::move(done));
        return;
    }
    done(hasAdministratorRight(false));
}

void AdministratorCheck::authorizeChange(const QString& reason, std::function<void()> perform)
{
    if (securityOn() && !settingsWindowIsKey()) {
        authorize(reason, [perform = std::move(perform)](bool granted) {
            if (granted) perform();
        });
        return;
    }
    perform();
}

bool AdministratorCheck::hasAdministratorRight(bool force)
{
    if (!force && !securityOn()) return true;
    return parts_.systemRight && parts_.systemRight();
}

}  // namespace cardenor
