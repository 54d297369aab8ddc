#include "platform/AdminAuthorizer.h"

#include <atomic>

namespace cardenor {

namespace {

// Completed by the settings window work: group membership and the user's
// password checked through PAM.
class RefusingAuthorizer final : public AdminAuthorizer {
public:
    bool settingsWindowIsKey() const override { return false; }
    bool requestAdministrator() override { return false; }
};

RefusingAuthorizer refusing;
std::atomic<AdminAuthorizer*> installed{nullptr};

}  // namespace

AdminAuthorizer& AdminAuthorizer::shared()
{
    AdminAuthorizer* authorizer = installed.load();
    return authorizer ? *authorizer : refusing;
}

void AdminAuthorizer::setShared(AdminAuthorizer* authorizer) { installed.store(authorizer); }

}  // namespace cardenor
