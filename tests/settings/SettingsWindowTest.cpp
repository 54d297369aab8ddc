// The settings window: opened after the check, one at a time, its frame
// kept, restored when minimised.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "SettingsTesting.h"
#include "platform/UserDefaults.h"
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
    EXPECT_EQ(window->size(), QSize(970, 670));
    EXPECT_EQ(window->minimumSize(), QSize(870, 580));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((window->frameGeometry().center() - screen.center()).manhattanLength(), 40);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_TRUE(SettingsWindow::shared().isKey());

    // Open again while it shows: the same window, no prompt.
    open();
    EXPECT_EQ(SettingsWindow::shared().window(), window);
    window->resize(600, 400);  // below the minimum
    EXPECT_EQ(window->size(), QSize(870, 580));

    // Moved and resized, closed, opened again: the saved frame.
    window->setGeometry(QRect(QPoint(60, 50) , QSize(1000, 700)));
    const QRect frame = window->geometry();
    test::closeSettingsWindow();
    EXPECT_FALSE(SettingsWindow::shared().isKey());
    open();
    ASSERT_TRUE(SettingsWindow::shared().window());
    EXPECT_NE(SettingsWindow::shared().window(), nullptr);
    EXPECT_EQ(SettingsWindow::shared().window()->geometry(), frame);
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

}  // namespace
}  // namespace cardenor
