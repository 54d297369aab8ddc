#pragma once

#include <QStringList>

#include "platform/AdminAuthorizer.h"

namespace cardenor {

// Answers administrator requests as told and counts them.
class FakeAdminAuthorizer : public AdminAuthorizer {
public:
    bool grants = true;
    bool settingsKey = false;
    int requests = 0;

    bool settingsWindowIsKey() const override { return settingsKey; }
    bool requestAdministrator() override
    {
        ++requests;
        return grants;
    }
    bool requestAdministratorFor(const QString& reason) override
    {
        reasons << reason;
        return requestAdministrator();
    }
    QStringList reasons;
};

}  // namespace cardenor
