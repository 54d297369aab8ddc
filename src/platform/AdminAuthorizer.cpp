/*
 * Holds one process-wide pointer to the authoriser and falls back to a built-in object that turns
 * requests down. The pointer is read again at each shared() call, so a reference obtained before
 * an installation still leads to the earlier object.
 */
#include "platform/AdminAuthorizer.h"

#include <QLoggingCategory>

#include <atomic>

namespace cardenor {

namespace {

Q_LOGGING_CATEGORY(authorizerLog, "cardenor.platform.administrator")

// Before the application installs its check, and in processes that never
// do: every protected action is refused.
class RefusingAuthorizer final : public AdminAuthorizer {
public:
    bool settingsWindowIsKey() const override { return false; }
    void authorize(const QString& reason, std::function<void(bool)> done) override
    {
        refused(reason);
        done(false);
    }
    // The action is dropped, not queued, so an authoriser installed later does not run it.
    void authorizeChange(const QString& reason, std::function<void()>) override { refused(reason); }
    bool hasAdministratorRight(bool) override
    {
        refused(QStringLiteral("administrator right"));
        return false;
    }

private:
    static void refused(const QString& reason)
    {
        qCWarning(authorizerLog) << "refused, no administrator check is installed:" << reason;
    }
};

RefusingAuthorizer refusing;
// Atomic, so one thread may install while another asks.
std::atomic<AdminAuthorizer*> installed{nullptr};

}  // namespace

AdminAuthorizer& AdminAuthorizer::shared()
{
    AdminAuthorizer* authorizer = installed.load();
    return authorizer ? *authorizer : refusing;
}

void AdminAuthorizer::setShared(AdminAuthorizer* authorizer) { installed.store(authorizer); }

bool AdminAuthorizer::hasShared() { return installed.load() != nullptr; }

}  // namespace cardenor
