#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

#include "settings/AdministratorCheck.h"

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace cardenor {

// The answer of a password check, as the prompt shows it.
struct PromptVerdict {
    enum Kind { granted, refused, failed };
    Kind kind = failed;
    QString sentence;  // shown in the dialog when refused
};

// Checks a name and password; runs on a worker thread. The password
// buffer is the verifier's: it zeroes it.
using PasswordVerifier = std::function<PromptVerdict(const QByteArray& user, QByteArray& password)>;

// The dialog of the administrator check: the reason, the account (fixed to
// the logged-in user for the owner's own password, editable for the
// system right) and the password. "OK" checks on a worker thread while the
// dialog stays responsive; a refusal shows its sentence and the dialog
// stays open; a failure closes it as refused. The password field is
// cleared after every check and when the dialog closes.
class AdministratorPrompt : public QDialog {
    Q_OBJECT
public:
    enum class Account { owner, anyAdministrator };

    AdministratorPrompt(Account account, const QString& reason, PasswordVerifier verify, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return name_; }
    QLineEdit* passwordField() const { return password_; }
    QLabel* sentenceLabel() const { return sentence_; }
    // A check is running.
    bool checking() const { return checking_; }

    // The login name of this process's user.
    static QString loginName();

    void done(int result) override;

private:
    void check();

    PasswordVerifier verify_;
    QLineEdit* name_;
    QLineEdit* password_;
    QLabel* sentence_;
    QDialogButtonBox* buttons_;
    bool checking_ = false;
};

// The real parts of the check: the owner's password through PAM in a
// window-modal prompt, and the system right in a blocking one.
class PamOwnerAuthentication : public OwnerAuthentication {
public:
    bool canEvaluate() override;
    void evaluate(const QString& reason, std::function<void(bool)> done) override;
};
bool askSystemRight();

// The verifiers behind them (PAM, and for the system right the groups).
PromptVerdict verifyOwnerPassword(const QByteArray& user, QByteArray& password);
PromptVerdict verifyAdministratorPassword(const QByteArray& user, QByteArray& password);

inline const QString wrongPasswordSentence = QStringLiteral("The password is incorrect. Try again.");
inline const QString wrongAccountSentence = QStringLiteral("The name or password is incorrect. Try again.");
inline const QString notAdministratorSentence =
    QStringLiteral("This account is not an administrator of this computer.");

}  // namespace cardenor
