/*
 * Asks for a password in a dialog and has it checked through PAM on a worker thread. check hands
 * the name and password to the verifier, and the verdict comes back to the main thread, where it
 * accepts, asks again or rejects. Two callers use the dialog: PamOwnerAuthentication opens it and
 * answers later through a callback, while askSystemRight blocks until it closes. Both see a failed
 * check as a plain refusal, since only an accepted dialog counts as a yes.
 */
#include "settings/views/AdministratorPrompt.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <pwd.h>
#include <unistd.h>

#include "platform/PamPassword.h"
#include "platform/views/ModalDialog.h"
#include "settings/AdministratorGroups.h"

namespace cardenor {

namespace {

Q_LOGGING_CATEGORY(promptLog, "cardenor.settings.administrator")

PromptVerdict fromPam(const PamVerdict& pam, const QString& refusedSentence)
{
    // A failure carries no sentence because the prompt closes on it; its cause goes to the log
    // only.
    switch (pam.kind) {
    case PamVerdict::granted: return {PromptVerdict::granted, {}};
    case PamVerdict::refused: return {PromptVerdict::refused, refusedSentence};
    case PamVerdict::failed: break;
    }
    qCWarning(promptLog) << "PAM could not check the password:" << pam.error;
    return {PromptVerdict::failed, {}};
}

QWidget* promptParent()
{
    QWidget* active = QApplication::activeWindow();
    return active ? active->window() : nullptr;
}

}  // namespace

QString AdministratorPrompt::loginName()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, so `found` must be tested too. The
    // name points into `buffer` and is copied into the QString before that goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return qEnvironmentVariable("USER");
}

AdministratorPrompt::AdministratorPrompt(Account account, const QString& reason, PasswordVerifier verify,
                                         QWidget* parent)
    : QDialog(parent), verify_(std::move(verify))
{
    setWindowTitle(QStringLiteral("Administrator Authentication"));
    auto* column = new QVBoxLayout(this);
    // askSystemRight passes no reason and so gets the general sentence.
    auto* headline = new QLabel(reason.isEmpty() ? QStringLiteral("An administrator must allow this change.") : reason, this);
    headline->setObjectName(QStringLiteral("reason"));
    headline->setWordWrap(true);
    column->addWidget(headline);
    column->addWidget(new QLabel(account == Account::owner
                                     ? QStringLiteral("Enter your password to allow this.")
                                     : QStringLiteral("Enter the name and password of an administrator."),
                                 this));
    auto* form = new QFormLayout;
    name_ = new QLineEdit(loginName(), this);
    name_->setObjectName(QStringLiteral("name"));
    // The owner's prompt checks the logged-in account only; the other kind starts with that name
    // but lets it be changed.
    name_->setReadOnly(account == Account::owner);
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Name"), name_);
    form->addRow(QStringLiteral("Password"), password_);
    column->addLayout(form);
    sentence_ = new QLabel(this);
    sentence_->setObjectName(QStringLiteral("sentence"));
    sentence_->setWordWrap(true);
    sentence_->hide();
    column->addWidget(sentence_);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    column->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &AdministratorPrompt::check);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    password_->setFocus();
}

void AdministratorPrompt::check()
{
    // One check at a time: the flag holds from here until the worker's finished signal is handled.
    if (checking_) return;
    checking_ = true;
    buttons_->setEnabled(false);
    // Taken before the field is cleared. Unlike the name below, the password is not trimmed, since
    // spaces may belong to it.
    QByteArray password = password_->text().toUtf8();
    password_->clear();
    const QByteArray user = name_->text().trimmed().toLocal8Bit();
    // Shared by the worker and the handler below, so it outlives whichever ends first. The worker
    // writes it before `finished` is emitted and the handler reads it after, so it needs no lock.
    auto verdict = std::make_shared<PromptVerdict>();
    // The worker owns the password; PAM's own delay after a refusal passes
    // there, not on the main thread.
    QThread* worker = QThread::create([verify = verify_, user, password = std::move(password), verdict]() mutable {
        *verdict = verify ? verify(user, password) : PromptVerdict{};
        // Runs after the verifier whatever its verdict, and also when no verifier was set.
        zeroBytes(password);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // With `this` as context the handler runs on the dialog's thread, and is dropped if the dialog
    // is destroyed first. The worker has no parent and deletes itself either way.
    connect(worker, &QThread::finished, this, [this, verdict] {
        checking_ = false;
        buttons_->setEnabled(true);
        switch (verdict->kind) {
        case PromptVerdict::granted: accept(); return;
        // The dialog stays open with its button enabled again, so the reader can retry at once.
        case PromptVerdict::refused:
            sentence_->setText(verdict->sentence);
            sentence_->show();
            password_->setFocus();
            return;
        case PromptVerdict::failed: reject(); return;
        }
    });
    worker->start();
}

// accept and reject both end here, so the field is emptied on either way out.
void AdministratorPrompt::done(int result)
{
    password_->clear();
    QDialog::done(result);
}

PromptVerdict verifyOwnerPassword(const QByteArray& user, QByteArray& password)
{
    return fromPam(checkPamPassword(user, password), wrongPasswordSentence);
}

PromptVerdict verifyAdministratorPassword(const QByteArray& user, QByteArray& password)
{
    // Only an account whose password PAM verified, and which is in an
    // administrator group, confirms; an error anywhere refuses.
    const PromptVerdict checked = fromPam(checkPamPassword(user, password), wrongAccountSentence);
    if (checked.kind != PromptVerdict::granted) return checked;
    // Looked up only after the password was granted. No answer counts as failed and closes the
    // prompt; a plain no counts as refused, so another account can be tried in the same dialog.
    const std::optional<bool> administrator = accountIsAdministrator(user);
    if (!administrator) return {PromptVerdict::failed, {}};
    if (!*administrator) return {PromptVerdict::refused, notAdministratorSentence};
    return checked;
}

bool PamOwnerAuthentication::canEvaluate() { return pamCanStart(); }

// Returns at once; `done` is called later from the event loop, with true only for an accepted
// dialog.
void PamOwnerAuthentication::evaluate(const QString& reason, std::function<void(bool)> done)
{
    auto* prompt = new AdministratorPrompt(AdministratorPrompt::Account::owner, reason, verifyOwnerPassword,
                                           promptParent());
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    // Window modality needs a parent to block; without an active window the prompt blocks the
    // whole application instead.
    prompt->setWindowModality(prompt->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    // Answered once: when it finishes, or as refused when it goes without
    // finishing (its window closed under it).
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    const auto reply = [answer](bool granted) {
        if (!*answer) return;
        // Moved out and emptied before the call, so a second reply, even one made from inside the
        // callback, finds nothing to call. After a normal close `finished` answers first, and the
        // later `destroyed` is ignored.
        const std::function<void(bool)> once = std::move(*answer);
        *answer = nullptr;
        once(granted);
    };
    QObject::connect(prompt, &QDialog::finished, [reply](int result) { reply(result == QDialog::Accepted); });
    QObject::connect(prompt, &QObject::destroyed, [reply] { reply(false); });
    prompt->open();
}

bool askSystemRight()
{
    ModalDialog<AdministratorPrompt> prompt(AdministratorPrompt::Account::anyAdministrator, QString(),
                                            verifyAdministratorPassword, promptParent());
    // exec runs an event loop of its own, through which the worker's result still reaches the
    // dialog while the caller waits.
    return prompt.exec() == QDialog::Accepted;
}

}  // namespace cardenor
