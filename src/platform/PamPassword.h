#pragma once

#include <QByteArray>
#include <QString>

namespace cardenor {

// A password checked through PAM: `pam_authenticate` and `pam_acct_mgmt`
// of one service ("cardenor"; PAM itself falls back to its "other" service
// where no file of that name is installed). Blocking: run it on a worker
// thread. The password is never logged or kept.
struct PamVerdict {
    enum Kind {
        granted,  // the password is right and the account may log in
        refused,  // a wrong password or an unknown account
        failed,   // PAM could not decide (no service, a module error, a locked account)
    };
    Kind kind = failed;
    QString error;  // PAM's text of a failure, for the log
};

inline constexpr char pamServiceName[] = "cardenor";

// True when a PAM conversation for `service` can start.
bool pamCanStart(const char* service = pamServiceName);

// Checks `password` of `user`. The buffer is zeroed before the call
// returns, whatever the outcome.
PamVerdict checkPamPassword(const QByteArray& user, QByteArray& password, const char* service = pamServiceName);

// Overwrites a buffer in a way the compiler keeps.
void zeroBytes(QByteArray& bytes);

}  // namespace cardenor
