// Every window the program opens fits a laptop's screen: under Xvfb at
// 1366 × 768 (ctest "window_fit_xcb"), the viewer at its first size with a
// study open, its status bar on the screen; the settings and the manual at
// frames saved on a larger monitor right of this one; the About panel. The
// picture of the viewer on the screen goes to "screenshots/small-screen.png"
// beside the test binary.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include "AppTesting.h"
#include "guide/views/ClinicalGuideWindow.h"
#include "platform/ProductNotice.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsPages.h"
#include "settings/views/SettingsWindow.h"
#include "support/GLFrames.h"
#include "support/ScopedSettings.h"

namespace cardenor {
namespace {

QByteArray savedFrame(const QRect& geometry)
{
    QWidget window;
    window.setGeometry(geometry);
    return window.saveGeometry();
}

// The window's frame lies on the screen's free area.
::testing::AssertionResult onScreen(const QWidget* window)
{
    if (!window) return ::testing::AssertionFailure() << "no window";
    const QRect available = window->screen()->availableGeometry();
    if (available.contains(window->frameGeometry())) return ::testing::AssertionSuccess();
    QString text;
    QDebug(&text) << window->windowTitle() << window->frameGeometry() << "outside" << available;
    return ::testing::AssertionFailure() << text.toStdString();
}

TEST(SmallScreen, EveryWindowOpensWithinTheScreen)
{
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the real window runs under Xvfb";
    const test::ScopedSettings settings([](StationConfiguration& c) { c.security = false; });
    const QByteArray larger = savedFrame(QRect(1500, 120, 1800, 1150));
    UserDefaults::standard().set(settingsFrameKey, PlistValue(larger));
    UserDefaults::standard().set(ClinicalGuideWindow::frameKey, PlistValue(larger));

    test::ShellFixture f;
    CardenorApp app(f.services);
    QPointer<ViewerWindow> viewer = app.openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    test::openStudy(test::mainOf(*viewer));
    ASSERT_TRUE(test::eventually([&] { return test::workstationOf(*viewer).content() != nullptr; }));
    test::idle(200);
    EXPECT_TRUE(onScreen(viewer));
    const QAbstractButton* closeStudy = test::workstationOf(*viewer).content()->closeButton();
    ASSERT_TRUE(closeStudy && closeStudy->isVisible());
    const QRect statusBar(closeStudy->mapToGlobal(QPoint()), closeStudy->size());
    EXPECT_TRUE(viewer->screen()->availableGeometry().contains(statusBar)) << "Close Study on the screen";
    const QString screenshots = QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).dir().filePath(QStringLiteral("screenshots"));
    ASSERT_TRUE(QDir().mkpath(screenshots));
    EXPECT_TRUE(viewer->screen()->grabWindow(0).save(screenshots + QStringLiteral("/small-screen.png")));

    viewer->settingsAction()->trigger();
    QWidget* settingsWindow = SettingsWindow::shared().window();
    ASSERT_TRUE(settingsWindow && QTest::qWaitForWindowExposed(settingsWindow));
    EXPECT_TRUE(onScreen(settingsWindow));

    viewer->manualAction()->trigger();
    QWidget* manual = ClinicalGuideWindow::shared().window();
    ASSERT_TRUE(manual && QTest::qWaitForWindowExposed(manual));
    EXPECT_TRUE(onScreen(manual));

    viewer->aboutAction()->trigger();
    QDialog* about = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->windowTitle() == QStringLiteral("About ") + ProductNotice::name) about = qobject_cast<QDialog*>(window);
    ASSERT_TRUE(about && QTest::qWaitForWindowExposed(about));
    EXPECT_TRUE(onScreen(about));

    about->close();
    manual->close();
    settingsWindow->close();
}

}  // namespace
}  // namespace cardenor
