// The manual's key as X11 delivers it, in a real window under Xvfb (ctest
// "manual_key_xcb"): the press travels through the X server's own event
// path, where one press of the "?" key matches both Ctrl+? and
// Ctrl+Shift+/, so an action with both would trigger nothing.
#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QPointer>
#include <QTest>

#include "AppTesting.h"
#include "X11Keys.h"
#include "app/CardenorApp.h"
#include "app/ViewerWindow.h"
#include "guide/views/ClinicalGuideWindow.h"

namespace cardenor {
namespace {

TEST(ManualKey, CtrlQuestionMarkOpensTheManual)
{
#ifndef CARDENOR_TEST_XCB
    GTEST_SKIP() << "built without xcb";
#else
    if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "the X11 key path runs under Xvfb";
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_TRUE(x11);
    xcb_connection_t* connection = x11->connection();
    // "?" is Shift on the "/" key of the layouts the server starts with.
    const xcb_keycode_t slash = test::keycodeOf(connection, 0x2f);
    ASSERT_NE(slash, 0);

    test::ShellFixture fixture;
    CardenorApp app(fixture.services);
    QPointer<ViewerWindow> viewer = app.openWindow();
    viewer->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
    EXPECT_EQ(viewer->manualAction()->shortcuts(), QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+?"))});

    test::sendKey(connection, xcb_window_t(viewer->winId()), slash, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
    EXPECT_TRUE(QTest::qWaitFor([] {
        QWidget* manual = ClinicalGuideWindow::shared().window();
        return manual && manual->isVisible();
    }));
    if (QWidget* manual = ClinicalGuideWindow::shared().window()) manual->close();
    viewer->close();
#endif
}

}  // namespace
}  // namespace cardenor
