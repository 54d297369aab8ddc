// The administrator check: its rule over the security setting, the key
// settings window, the groups, the owner's password and the system right;
// the prompt; and PAM's real conversation under pam_wrapper.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "platform/PamPassword.h"
#include "settings/AdministratorCheck.h"
#include "settings/AdministratorGroups.h"
#include "settings/views/AdministratorPrompt.h"

namespace cardenor {
namespace {

// The check over parts a test sets and a record of what was shown.
struct Scene {
    // The defaults describe a member of an administrator group whose password is accepted while
    // security is on. The rule test fills these fields by position, so reordering the booleans
    // would still compile but change what its cases mean.
    bool security = true;
    bool key = false;
    bool member = true;
    enum class Owner { unavailable, refused, granted } owner = Owner::granted;
    bool systemRight = true;

    QStringList shown;  // "owner: reason" or "system"

    // The parts hold a pointer to this scene and read it at every call. A test can therefore
    // change a field after building the check, but the scene must outlive the check and stay where
    // it is.
    std::unique_ptr<AdministratorCheck> check()
    {
        struct FakeOwner : OwnerAuthentication {
            Scene* scene;
            explicit FakeOwner(Scene* s) : scene(s) {}
            // Unavailable stands for a computer where the owner's password cannot be asked for;
            // the check then has to turn to the system right.
            bool canEvaluate() override { return scene->owner != Owner::unavailable; }
            void evaluate(const QString& reason, std::function<void(bool)> done) override
            {
                // Recording the reason shows both that the owner was asked and what the prompt
                // would have said. The answer is given before evaluate() returns, which the tests
                // depend on.
                scene->shown << QStringLiteral("owner: ") + reason;
                done(scene->owner == Owner::granted);
            }
        };
        AdministratorCheck::Parts parts;
        parts.security = [this] { return security; };
        parts.settingsKey = [this] { return key; };
        parts.administrator = [this] { return member; };
        parts.owner = std::make_shared<FakeOwner>(this);
        parts.systemRight = [this] {
            // Noted before answering, so a refused request is recorded as well.
            shown << QStringLiteral("system");
            return systemRight;
        };
        return std::make_unique<AdministratorCheck>(std::move(parts));
    }
};

// Returns the answer if it came during the call and nothing otherwise, so a test can tell a
// refusal from silence. The callback writes to a local variable, which limits this helper to parts
// that answer at once.
std::optional<bool> authorizeNow(AdministratorCheck& check, const QString& reason)
{
    std::optional<bool> answer;
    check.authorize(reason, [&](bool granted) { answer = granted; });
    return answer;
}

TEST(AdministratorCheck, AnswersAsTheRuleSays)
{
    using Owner = Scene::Owner;
    struct Case {
        const char* what;
        bool security, key, member;
        Owner owner;
        bool systemRight;
        bool authorized;       // authorize's answer
        const char* prompts;   // what authorize showed
        bool changedAtOnce;    // authorizeChange ran before returning
    };
    // The settings not consulted in a case are often set against the expected answer. With
    // security off everything else refuses and the action still passes; a member who cancels is
    // refused although the system right would have been granted; a non-member gets the system
    // request although the owner would have been accepted.
    const Case cases[] = {
        {"security off", false, false, false, Owner::refused, false, true, "", true},
        {"key settings window", true, true, true, Owner::refused, false, false, "owner: r", true},
        {"member, owner granted", true, false, true, Owner::granted, false, true, "owner: r", false},
        {"member cancels: no second dialog", true, false, true, Owner::refused, true, false, "owner: r", false},
        {"non-member: system right", true, false, false, Owner::granted, true, true, "system", false},
        {"non-member refused", true, false, false, Owner::granted, false, false, "system", false},
        {"no PAM: system right", true, false, true, Owner::unavailable, true, true, "system", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so no record or answer carries over.
        Scene scene{c.security, c.key, c.member, c.owner, c.systemRight};
        auto check = scene.check();
        EXPECT_EQ(authorizeNow(*check, QStringLiteral("r")), c.authorized);
        EXPECT_EQ(scene.shown.join(u'|'), QString::fromUtf8(c.prompts));

        // Emptied so that the second half sees just what authorizeChange() shows.
        scene.shown.clear();
        // A counter rather than a flag, so a change that ran twice would fail too.
        int performed = 0;
        check->authorizeChange(QStringLiteral("r"), [&] { ++performed; });
        // The fakes answer at once, so a deferred change has run too when granted.
        EXPECT_EQ(performed, c.changedAtOnce || c.authorized ? 1 : 0);
        // A change that runs at once shows nothing, and any other change must have asked first.
        EXPECT_EQ(scene.shown.isEmpty(), c.changedAtOnce);
    }
}

TEST(AdministratorCheck, TheSystemRightAsksEveryTimeUnlessTheLockIsOffAndNotForced)
{
    Scene scene;
    scene.security = false;
    auto check = scene.check();
    // With the lock off and the argument false, the answer is yes without a request.
    EXPECT_TRUE(check->hasAdministratorRight(false));
    EXPECT_TRUE(scene.shown.isEmpty());
    scene.systemRight = false;
    // The argument true makes it ask even with the lock off, and the system's refusal then stands.
    EXPECT_FALSE(check->hasAdministratorRight(true));
    scene.security = true;
    scene.systemRight = true;
    // With the lock on it asks even when not forced, and the second call asks again. The scene is
    // a group member throughout, yet these calls go to the system right and not to the owner's
    // password.
    EXPECT_TRUE(check->hasAdministratorRight(false));
    EXPECT_TRUE(check->hasAdministratorRight(false));
    EXPECT_EQ(scene.shown, (QStringList{"system", "system", "system"}));

    // Nothing remembered: each protected action asks again.
    scene.member = true;
    EXPECT_EQ(authorizeNow(*check, QStringLiteral("a")), true);
    EXPECT_EQ(authorizeNow(*check, QStringLiteral("b")), true);
    // Skips the three system requests recorded above.
    EXPECT_EQ(scene.shown.mid(3), (QStringList{"owner: a", "owner: b"}));
}

TEST(AdministratorCheck, MissingPartsKeepTheLockShut)
{
    // All parts are empty here. A missing security setting counts as on, and a missing way to ask
    // counts as a refusal.
    AdministratorCheck bare({});
    // The callback must still be called with false; a check that stayed silent would give an empty
    // answer and fail the comparison.
    EXPECT_EQ(authorizeNow(bare, QStringLiteral("r")), false);
    EXPECT_FALSE(bare.hasAdministratorRight(false));
    EXPECT_FALSE(bare.settingsWindowIsKey());
    bool performed = false;
    // The change is dropped: without parts there is neither an open settings window nor a grant to
    // run it.
    bare.authorizeChange(QStringLiteral("r"), [&] { performed = true; });
    EXPECT_FALSE(performed);
}

TEST(AdministratorGroups, MembershipFollowsTheSteps)
{
    struct Case {
        const char* what;
        ProcessGroups facts;
        bool administrator;
    };
    // The facts are a count, the group list, a second count, the administrator groups and the
    // effective group, with a superuser flag at the end. The two counts must agree: 2 and 1 refuse
    // although 27 is in the list. A count of 0 refuses even when the effective group matches, but
    // the superuser passes regardless.
    const Case cases[] = {
        {"member of sudo", {2, {100, 27}, 2, {27}, 100}, true},
        {"effective group", {1, {100}, 1, {27}, 27}, true},
        {"not a member", {2, {100, 101}, 2, {27, 10}, 100}, false},
        {"no supplementary groups", {0, {}, 0, {27}, 27}, false},
        {"no administrator group exists", {1, {27}, 1, {}, 27}, false},
        {"the list changed between the calls", {2, {27, 0}, 1, {27}, 100}, false},
        {"the superuser, in no administrator group", {0, {}, 0, {}, 0, true}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(countsAsAdministrator(c.facts), c.administrator) << c.what;
    // This process: whatever it is, the lookup answers without failing.
    EXPECT_TRUE(processGroups());
    EXPECT_FALSE(accountIsAdministrator("no-such-account-cardenor"));
    // The superuser's account is an administrator in whatever groups it is.
    EXPECT_EQ(accountIsAdministrator("root"), std::optional<bool>(true));
}

// The prompt over a verifier that refuses twice, then grants.
TEST(AdministratorPrompt, ARefusalKeepsItOpenAndClearsThePassword)
{
    QStringList tried;
    // The verifier stands in for the password check. It gets the password by reference and clears
    // it itself, so the text has to be copied out before zeroBytes().
    AdministratorPrompt prompt(
        AdministratorPrompt::Account::owner, QStringLiteral("Change SUV normalization"),
        [&tried](const QByteArray&, QByteArray& password) {
            const QString typed = QString::fromUtf8(password);
            zeroBytes(password);
            // Appends on the application's thread, because the verifier may run on another one;
            // the list is then touched by a single thread.
            QMetaObject::invokeMethod(qApp, [&tried, typed] { tried << typed; });
            return typed == u"right" ? PromptVerdict{PromptVerdict::granted, {}}
                                     : PromptVerdict{PromptVerdict::refused, wrongPasswordSentence};
        });
    prompt.open();
    EXPECT_EQ(prompt.findChild<QLabel*>(QStringLiteral("reason"))->text(), QStringLiteral("Change SUV normalization"));
    // For the owner the name is fixed to the login name, so there is just a password to enter.
    EXPECT_TRUE(prompt.nameField()->isReadOnly());
    EXPECT_EQ(prompt.nameField()->text(), AdministratorPrompt::loginName());

    for (const char* wrong : {"wrong", "wrong again"}) {
        prompt.passwordField()->setText(QString::fromUtf8(wrong));
        QTest::keyClick(prompt.passwordField(), Qt::Key_Return);
        // The field is cleared as soon as Return is pressed, before the verdict arrives.
        EXPECT_TRUE(prompt.passwordField()->text().isEmpty());
        // The verdict comes in later through the event loop, so the test waits for the check to
        // end before looking at the sentence.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !prompt.checking(); }));
        EXPECT_TRUE(prompt.isVisible());
        EXPECT_EQ(prompt.sentenceLabel()->text(), QStringLiteral("The password is incorrect. Try again."));
    }
    prompt.passwordField()->setText(QStringLiteral("right"));
    QTest::keyClick(prompt.passwordField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompt.isVisible(); }));
    EXPECT_EQ(prompt.result(), QDialog::Accepted);
    // The last append may still be queued when the prompt closes; this delivers it before the list
    // is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(tried, (QStringList{"wrong", "wrong again", "right"}));

    // A failure of the check closes it as refused; cancelling too.
    AdministratorPrompt failing(AdministratorPrompt::Account::anyAdministrator, QString(),
                                [](const QByteArray&, QByteArray&) { return PromptVerdict{}; });
    // Any administrator may answer this prompt, so the name can be edited.
    EXPECT_FALSE(failing.nameField()->isReadOnly());
    failing.open();
    failing.passwordField()->setText(QStringLiteral("x"));
    QTest::keyClick(failing.passwordField(), Qt::Key_Return);
    // A default verdict is neither granted nor refused. Unlike a wrong password it gives no second
    // try: the prompt closes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failing.isVisible(); }));
    EXPECT_EQ(failing.result(), QDialog::Rejected);
    EXPECT_TRUE(failing.passwordField()->text().isEmpty());
}

// PAM's real conversation, in a child process under pam_wrapper with the
// pam_matrix module and a password file of the test's own.
TEST(PamPassword, TheRealConversationUnderPamWrapper)
{
#ifndef CARDENOR_PAM_WRAPPER
    GTEST_SKIP() << "libpam-wrapper is not installed";
#elif defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "pam_wrapper opens libpam with RTLD_DEEPBIND, which AddressSanitizer's runtime refuses";
#else
    const QString matrix = QStringLiteral(CARDENOR_PAM_MATRIX);
    // The paths are fixed when the tests are built, so the files may be gone by the time they run;
    // the test is then skipped.
    if (!QFile::exists(QStringLiteral(CARDENOR_PAM_WRAPPER)) || !QFile::exists(matrix))
        GTEST_SKIP() << "libpam-wrapper is not installed";
    // Holds the services and the password file and is removed at the end of the test, after the
    // child has finished.
    const QTemporaryDir folder;
    const QString services = folder.filePath(QStringLiteral("services"));
    ASSERT_TRUE(QDir().mkpath(services));
    const QString passwords = folder.filePath(QStringLiteral("passdb"));
    QFile passdb(passwords);
    ASSERT_TRUE(passdb.open(QIODevice::WriteOnly));
    // Each line is name, password and service, separated by colons. The last field has to match
    // the name of the service file below.
    passdb.write("reader:right-password:cardenor\n");
    passdb.write("root:root-password:cardenor\n");
    // Closing writes out the buffered lines, which the child process will read.
    passdb.close();
    QFile service(services + QStringLiteral("/cardenor"));
    ASSERT_TRUE(service.open(QIODevice::WriteOnly));
    // Writes one line for the password check and one for the account check; both use the same
    // module and the same password file.
    for (const char* kind : {"auth", "account"})
        service.write(QStringLiteral("%1 required %2 passdb=%3\n").arg(kind, matrix, passwords).toUtf8());
    service.close();

    // A library named in LD_PRELOAD is loaded when a program starts, so the wrapper cannot be
    // added to this process. The test binary is started again with the variable set.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CARDENOR_PAM_WRAPPER));
    // Turns the wrapper on, and also tells the child's test that it may run.
    environment.insert(QStringLiteral("PAM_WRAPPER"), QStringLiteral("1"));
    environment.insert(QStringLiteral("PAM_WRAPPER_SERVICE_DIR"), services);
    child.setProcessEnvironment(environment);
    // The filter selects the one test meant for the child; without it the child would start this
    // test again.
    child.start(QStringLiteral(CARDENOR_TEST_BINARY), {QStringLiteral("--gtest_filter=PamPasswordChild.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code is not enough: a skipped test or a filter that matches nothing also ends with
    // 0. This line proves that the child's test really ran.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
#endif
}

TEST(PamPasswordChild, RightWrongAndRightAfterRefusals)
{
    // An ordinary run of the test binary reaches this test too, and must not put its questions to
    // the computer's own PAM setup.
    if (qEnvironmentVariable("PAM_WRAPPER") != u"1") GTEST_SKIP() << "runs under pam_wrapper only";
    EXPECT_TRUE(pamCanStart());
    const auto check = [](const char* password) {
        // A fresh copy for each call, because checkPamPassword() empties the buffer it is given,
        // whatever the verdict.
        QByteArray typed(password);
        const PamVerdict verdict = checkPamPassword("reader", typed);
        EXPECT_TRUE(typed.isEmpty());
        return verdict.kind;
    };
    EXPECT_EQ(check("right-password"), PamVerdict::granted);
    EXPECT_EQ(check("wrong"), PamVerdict::refused);
    // Several refusals in a row must leave no state behind that would block the right password
    // afterwards.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(check("also wrong"), PamVerdict::refused);
    EXPECT_EQ(check("right-password"), PamVerdict::granted);
    QByteArray typed("right-password");
    // The password belongs to another account. The test asks just that it is not granted, since
    // the kind of failure for an unknown name is left open.
    EXPECT_NE(checkPamPassword("nobody-here", typed).kind, PamVerdict::granted);

    // The superuser's name and password authorise at the administrator
    // prompt, with or without a member of an administrator group.
    QByteArray rootPassword("root-password");
    // This goes one level higher, through the function behind the administrator prompt, so the
    // password and the account's administrator status both have to pass.
    EXPECT_EQ(verifyAdministratorPassword("root", rootPassword).kind, PromptVerdict::granted);
    QByteArray wrongRootPassword("wrong");
    // Being the superuser does not replace the password: a wrong one is still refused.
    EXPECT_EQ(verifyAdministratorPassword("root", wrongRootPassword).kind, PromptVerdict::refused);
}

}  // namespace
}  // namespace cardenor
