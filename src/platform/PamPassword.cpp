/*
 * Checks a password in one PAM transaction: start, authenticate, check the account, end. PAM asks
 * for the credentials through `converse`, which finds them in a Conversation on the stack of the
 * function that started the transaction. The password is taken out of the caller's buffer first
 * and wiped after pam_end, when no callback can ask for it any more.
 */
#include "platform/PamPassword.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <string.h>

namespace cardenor {

namespace {

// Answers every hidden prompt with the password and every visible one
// with the user name; messages get no answer.
struct Conversation {
    const char* user;
    const char* password;
};

int converse(int count, const pam_message** messages, pam_response** responses, void* data)
{
    if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
    const auto* conversation = static_cast<const Conversation*>(data);
    // Zeroed, so a message without an answer keeps a null text. PAM releases the array and its
    // strings with free, hence calloc and strdup.
    auto* answers = static_cast<pam_response*>(std::calloc(std::size_t(count), sizeof(pam_response)));
    if (!answers) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const char* answer = nullptr;
        switch (messages[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF: answer = conversation->password; break;
        case PAM_PROMPT_ECHO_ON: answer = conversation->user; break;
        default: break;
        }
        if (!answer) continue;
        answers[i].resp = strdup(answer);
        if (!answers[i].resp) {
            // After an error PAM takes over nothing, so the answers made so far are freed here,
            // overwritten first because any of them may be the password.
            for (int j = 0; j < i; ++j)
                if (answers[j].resp) {
                    explicit_bzero(answers[j].resp, std::strlen(answers[j].resp));
                    std::free(answers[j].resp);
                }
            std::free(answers);
            return PAM_BUF_ERR;
        }
    }
    *responses = answers;
    return PAM_SUCCESS;
}

QString errorText(pam_handle_t* handle, int status)
{
    return QString::fromLocal8Bit(pam_strerror(handle, status));
}

}  // namespace

void zeroBytes(QByteArray& bytes)
{
    if (!bytes.isEmpty()) explicit_bzero(bytes.data(), std::size_t(bytes.size()));
    bytes.clear();
}

bool pamCanStart(const char* service)
{
    // Starting a transaction asks no questions, so empty credentials will do.
    Conversation conversation{"", ""};
    const pam_conv conv{converse, &conversation};
    pam_handle_t* handle = nullptr;
    const int status = pam_start(service, nullptr, &conv, &handle);
    if (handle) pam_end(handle, status);
    return status == PAM_SUCCESS;
}

PamVerdict checkPamPassword(const QByteArray& user, QByteArray& password, const char* service)
{
    // Taken over, so the caller keeps no copy; QByteArray ends in a NUL.
    QByteArray secret;
    secret.swap(password);
    Conversation conversation{user.constData(), secret.constData()};
    const pam_conv conv{converse, &conversation};
    pam_handle_t* handle = nullptr;
    PamVerdict verdict;
    int status = pam_start(service, user.constData(), &conv, &handle);
    if (status != PAM_SUCCESS) {
        verdict.error = errorText(handle, status);
    } else {
        status = pam_authenticate(handle, PAM_DISALLOW_NULL_AUTHTOK);
        if (status == PAM_SUCCESS) {
            // A right password alone does not grant: an expired account, for example, leaves
            // `kind` at its default, failed, with PAM's text.
            status = pam_acct_mgmt(handle, PAM_DISALLOW_NULL_AUTHTOK);
            if (status == PAM_SUCCESS)
                verdict.kind = PamVerdict::granted;
            else
                verdict.error = errorText(handle, status);
        } else if (status == PAM_AUTH_ERR || status == PAM_USER_UNKNOWN || status == PAM_MAXTRIES) {
            // Here PAM did reach a decision, so no error text is set.
            verdict.kind = PamVerdict::refused;
        } else {
            verdict.error = errorText(handle, status);
        }
    }
    if (handle) pam_end(handle, status);
    zeroBytes(secret);
    return verdict;
}

}  // namespace cardenor
