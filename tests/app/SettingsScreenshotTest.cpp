// Edit → "Settings…" of a real window under Xvfb (ctest
// "settings_window_xcb") opens "Cardenor Settings" on the General page
// with the sidebar's symbols drawn; the picture goes to "screenshots"
// beside the test binary.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include "AppTesting.h"
#include "support/GLFrames.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsPages.h"
#include "settings/views/PreferencesView.h"
#include "settings/views/SettingsWindow.h"
#include "support/ScopedSettings.h"

namespace cardenor {
namespace {

// Pixels of the glyph's box that differ from the button's background.
int inkIn(const QImage& button)
{
    // With QRect's inclusive edges the box spans columns 9 to 29 and leaves nine rows free at top
    // and bottom: a button 36 pixels high is read in rows 9 to 26. At a height of 18 or less the
    // box is empty and the count is 0. The picture must be at least 30 pixels wide.
    const QRect glyph(9, 9, 21, button.height() - 18);
    // One pixel near the top right corner, outside the glyph's box in a wide button, stands for
    // the whole ground. The comparison is exact, so softened edge pixels count as ink too, and the
    // ground has to be of one flat colour.
    const QRgb background = button.pixel(button.width() - 2, 1);
    int ink = 0;
    for (int y = glyph.top(); y <= glyph.bottom(); ++y)
        for (int x = glyph.left(); x <= glyph.right(); ++x) ink += button.pixel(x, y) != background;
    return ink;
}

TEST(SettingsScreenshot, EditSettingsOpensTheGeneralPage)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";
    // Declared before the fixture and the app, so it is destroyed after both.
    const test::ScopedSettings settings([](StationConfiguration& c) { c.security = false; });
    // Removed before the app is built, so that a page stored by an earlier run cannot decide the
    // page check below.
    UserDefaults::standard().remove(selectedPageKey);
    UserDefaults::standard().remove(settingsFrameKey);
    test::ShellFixture f;
    CardenorApp app(f.services);
    ViewerWindow* window = app.openWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    window->settingsAction()->trigger();
    QWidget* settingsWindow = SettingsWindow::shared().window();
    ASSERT_TRUE(settingsWindow);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settingsWindow));
    EXPECT_EQ(settingsWindow->windowTitle(), QStringLiteral("Cardenor Settings"));
    PreferencesView* view = SettingsWindow::shared().view();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->page(), SettingsPage::general);
    test::idle(200);
    // An EXPECT rather than an ASSERT, so one missing symbol is reported by name and the remaining
    // pages are still checked; a button passes from 11 differing pixels up.
    for (const SettingsPageInfo& info : settingsPages)
        EXPECT_GT(inkIn(view->sidebarButton(info.page)->grab().toImage()), 10) << info.symbol;

    const QString screenshots = QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).dir().filePath(QStringLiteral("screenshots"));
    ASSERT_TRUE(QDir().mkpath(screenshots));
    // Taken from the screen, unlike the buttons' grab() above, which renders the widget anew; the
    // window must therefore be exposed and painted by now.
    const QImage shot = settingsWindow->screen()->grabWindow(settingsWindow->winId()).toImage();
    EXPECT_TRUE(shot.save(screenshots + QStringLiteral("/settings-general.png")));
    settingsWindow->close();
}

// The Workstation & Shortcuts page while "Pan" records (ctest
// "settings_shortcuts_xcb"): "settings-shortcuts.png".
TEST(SettingsShortcutsScreenshot, PanRecords)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";
    const test::ScopedSettings settings([](StationConfiguration& c) { c.security = false; });
    UserDefaults::standard().remove(settingsFrameKey);
    test::ShellFixture f;
    CardenorApp app(f.services);
    ViewerWindow* window = app.openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->settingsAction()->trigger();
    QWidget* settingsWindow = SettingsWindow::shared().window();
    ASSERT_TRUE(settingsWindow);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settingsWindow));
    PreferencesView* view = SettingsWindow::shared().view();
    ASSERT_TRUE(view);
    // The page is chosen here explicitly, so this test clears only the stored frame beforehand.
    view->pressSidebar(SettingsPage::keys);
    QWidget* pan = view->form()->findChild<QWidget*>(QStringLiteral("row:Pan"));
    ASSERT_TRUE(pan);
    // The screen picture holds only what is scrolled into view.
    view->form()->ensureWidgetVisible(pan);
    // click() runs directly connected slots before it returns, and the label is read with no event
    // loop in between, so the row must change its text within the click.
    pan->findChild<QPushButton*>(QStringLiteral("record"))->click();
    EXPECT_EQ(pan->findChild<QLabel*>(QStringLiteral("shortcut"))->text(), QStringLiteral("Press shortcut…"));
    test::idle(200);

    const QString screenshots = QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).dir().filePath(QStringLiteral("screenshots"));
    ASSERT_TRUE(QDir().mkpath(screenshots));
    const QImage shot = settingsWindow->screen()->grabWindow(settingsWindow->winId()).toImage();
    EXPECT_TRUE(shot.save(screenshots + QStringLiteral("/settings-shortcuts.png")));
    // Only after the picture is taken, since this leaves the page being shown; the settings window
    // is shared, so it is not left on this page.
    view->pressSidebar(SettingsPage::general);
    settingsWindow->close();
}

}  // namespace
}  // namespace cardenor
