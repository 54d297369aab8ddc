// The settings window: opened after the check, one at a time, its frame
// kept, restored when minimised.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QTest>

#include "SettingsTesting.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "support/ScopedSettings.h"

namespace cardenor {
namespace {

class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standard().remove(settingsFrameKey);
        AdminAuthorizer::setShared(&authorizer);
    }
    void TearDown() override
    {
        test::closeSettingsWindow();
        AdminAuthorizer::setShared(nullptr);
    }
    void open() { SettingsWindow::shared().open(database, library, StationPreferences::shared(), UserDefaults::standard()); }

    QTemporaryDir folder;
    StudyDatabase database{folder.filePath(QStringLiteral("Studies.json"))};
    CTWindowLibrary library{UserDefaults::standard(), StationPreferences::shared()};
    FakeAdminAuthorizer authorizer;
};

TEST_F(SettingsWindowTest, OpensCentredOnceAndKeepsItsFrame)
{
    const test::ScopedSettings settings([](StationConfiguration& c) { c.security = false; });
    open();
    QWidget* window = SettingsWindow::shared().window();
    ASSERT_TRUE(window);
    EXPECT_EQ(authorizer.requests, 0);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Cardenor Settings"));
    // 970 × 670 as far as the screen holds it (the offscreen one is narrower
    // than the minimum), centred.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window->minimumSize(), QSize(870, 580));
    EXPECT_EQ(window->size(), QSize(970, 670).boundedTo(screen.size()).expandedTo(window->minimumSize()));
    EXPECT_LE(std::abs(window->frameGeometry().center().y() - screen.center().y()), 40);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_TRUE(SettingsWindow::shared().isKey());

    // Open again while it shows: the same window, no prompt.
    open();
    EXPECT_EQ(SettingsWindow::shared().window(), window);
    window->resize(600, 400);  // below the minimum
    EXPECT_EQ(window->size(), QSize(870, 580));

    // Moved and resized, closed, opened again: the saved frame, at the
    // screen's left edge since it is wider than the screen.
    window->setGeometry(QRect(QPoint(60, 50), QSize(870, 700)));
    const QRect frame = window->geometry();
    test::closeSettingsWindow();
    EXPECT_FALSE(SettingsWindow::shared().isKey());
    open();
    ASSERT_TRUE(SettingsWindow::shared().window());
    EXPECT_NE(SettingsWindow::shared().window(), nullptr);
    const QRect restored = SettingsWindow::shared().window()->geometry();
    EXPECT_EQ(restored.size(), frame.size());
    EXPECT_EQ(restored.top(), frame.top());
    EXPECT_LE(SettingsWindow::shared().window()->frameGeometry().left(), screen.left());
}

TEST_F(SettingsWindowTest, WithTheLockOnItOpensOnceAfterTheCheck)
{
    const test::ScopedSettings settings([](StationConfiguration& c) { c.security = true; });
    authorizer.answerLater = true;
    open();
    open();  // a double click on the command
    EXPECT_EQ(authorizer.reasons, QStringList{"Open workstation settings"});
    EXPECT_TRUE(SettingsWindow::shared().opening());
    EXPECT_FALSE(SettingsWindow::shared().window());

    // Refused: no window, and the next request asks again.
    authorizer.answer(false);
    EXPECT_FALSE(SettingsWindow::shared().window());
    EXPECT_FALSE(SettingsWindow::shared().opening());
    open();
    EXPECT_EQ(authorizer.requests, 2);
    authorizer.answer(true);
    QWidget* window = SettingsWindow::shared().window();
    ASSERT_TRUE(window);

    // Minimised: restored and raised, never doubled, not asked again.
    window->showMinimized();
    open();
    EXPECT_EQ(SettingsWindow::shared().window(), window);
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(authorizer.requests, 2);
}

// Ctrl+W and Escape close the window, except while a shortcut is recorded
// (the recorder takes either as the shortcut: both are taken, and say so in
// an alert, which Escape closes alone).
TEST_F(SettingsWindowTest, CtrlWAndEscapeCloseItOutsideARecording)
{
    const test::ScopedSettings settings([](StationConfiguration& c) { c.security = false; });
    open();
    QPointer<QWidget> window = SettingsWindow::shared().window();
    ASSERT_TRUE(window && QTest::qWaitForWindowActive(window));
    PreferencesView& view = *SettingsWindow::shared().view();
    view.pressSidebar(SettingsPage::keys);
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Escape, Qt::KeyboardModifiers()},
                                         std::pair{Qt::Key_W, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
        QWidget* pan = view.form()->findChild<QWidget*>(QStringLiteral("row:Pan"));
        ASSERT_TRUE(pan);
        pan->findChild<QPushButton*>(QStringLiteral("record"))->click();
        ASSERT_TRUE(QTest::qWaitFor([] {
            return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == u"ShortcutRecorder";
        }));
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        ASSERT_TRUE(window && window->isVisible()) << "recorded " << int(key);
        auto* alert = window->findChild<QMessageBox*>(QStringLiteral("SettingsAlert"));
        ASSERT_TRUE(alert && alert->isVisible());
        QTest::keyClick(alert, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->findChild<QMessageBox*>(); }));
        EXPECT_TRUE(window->isVisible());
        window->activateWindow();  // as the window manager does when the alert goes
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    EXPECT_EQ(StationPreferences::shared().configuration().keys.at(QStringLiteral("Pan")), QStringLiteral("M"));

    const auto focused = [&]() -> QWidget* { return QApplication::focusWidget() ? QApplication::focusWidget() : window.data(); };
    QTest::keyClick(focused(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window; })) << "closed by Escape";
    open();
    window = SettingsWindow::shared().window();
    ASSERT_TRUE(window && QTest::qWaitForWindowActive(window));
    QTest::keyClick(focused(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window; })) << "closed by Ctrl+W";
}

}  // namespace
}  // namespace cardenor
