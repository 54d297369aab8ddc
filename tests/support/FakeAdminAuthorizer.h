#pragma once

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "preferences/StationPreferences.h"
#include "settings/AdministratorCheck.h"

namespace cardenor {

// The administrator check over fake prompts: the user is an administrator
// whose own-password prompt (authorize) and system-right dialog
// (hasAdministratorRight) answer `grants`, or, with `answerLater`, wait for
// `answer`. It counts the prompts and keeps their reasons. The security
// setting is read from `store` (the shared store when none).
class FakeAdminAuthorizer : public AdministratorCheck {
public:
    bool grants = true;
    bool settingsKey = false;
    bool answerLater = false;
    int requests = 0;
    QStringList reasons;
    std::vector<std::function<void(bool)>> pending;
    StationPreferences* store;

    explicit FakeAdminAuthorizer(StationPreferences* preferences = nullptr)
        : AdministratorCheck(parts(this)), store(preferences)
    {
    }

    // Answers the prompts waiting for an answer.
    void answer(bool granted)
    {
        auto waiting = std::move(pending);
        pending.clear();
        for (auto& done : waiting) done(granted);
    }

private:
    struct Owner : OwnerAuthentication {
        explicit Owner(FakeAdminAuthorizer* fake) : fake(fake) {}
        bool canEvaluate() override { return true; }
        void evaluate(const QString& reason, std::function<void(bool)> done) override
        {
            ++fake->requests;
            fake->reasons << reason;
            if (fake->answerLater)
                fake->pending.push_back(std::move(done));
            else
                done(fake->grants);
        }
        FakeAdminAuthorizer* fake;
    };

    static Parts parts(FakeAdminAuthorizer* fake)
    {
        Parts parts;
        parts.security = [fake] {
            return (fake->store ? *fake->store : StationPreferences::shared()).configuration().security;
        };
        parts.settingsKey = [fake] { return fake->settingsKey; };
        parts.administrator = [] { return true; };
        parts.owner = std::make_shared<Owner>(fake);
        parts.systemRight = [fake] {
            ++fake->requests;
            return fake->grants;
        };
        return parts;
    }
};

}  // namespace cardenor
