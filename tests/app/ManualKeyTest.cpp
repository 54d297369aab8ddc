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
#include "app/CardenorApp.h"
#include "app/ViewerWindow.h"
#include "guide/views/ClinicalGuideWindow.h"

#ifdef CARDENOR_TEST_XCB
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <cstdlib>
#endif

namespace cardenor {
namespace {

#ifdef CARDENOR_TEST_XCB
// The keycode that carries `keysym` without modifiers, 0 for none.
xcb_keycode_t keycodeOf(xcb_connection_t* connection, xcb_keysym_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, std::uint8_t(count)), nullptr);
    if (!mapping) return 0;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping);
    xcb_keycode_t found = 0;
    for (int k = 0; k < count && !found; ++k)
        if (symbols[k * mapping->keysyms_per_keycode] == keysym) found = xcb_keycode_t(setup->min_keycode + k);
    std::free(mapping);
    return found;
}

// A press and release of `keycode` with `state` held, sent to `window` by
// the X server as a key event of its own.
void sendKey(xcb_connection_t* connection, xcb_window_t window, xcb_keycode_t keycode, std::uint16_t state)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    for (const std::uint8_t type : {std::uint8_t(XCB_KEY_PRESS), std::uint8_t(XCB_KEY_RELEASE)}) {
        xcb_key_press_event_t event{};
        event.response_type = type;
        event.detail = keycode;
        event.time = XCB_CURRENT_TIME;
        event.root = screen->root;
        event.event = window;
        event.same_screen = 1;
        event.state = state;
        xcb_send_event(connection, 0, window,
                       type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                       reinterpret_cast<const char*>(&event));
    }
    xcb_flush(connection);
}
#endif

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
    const xcb_keycode_t slash = keycodeOf(connection, 0x2f);
    ASSERT_NE(slash, 0);

    test::ShellFixture fixture;
    CardenorApp app(fixture.services);
    QPointer<ViewerWindow> viewer = app.openWindow();
    viewer->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
    EXPECT_EQ(viewer->manualAction()->shortcuts(), QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+?"))});

    sendKey(connection, xcb_window_t(viewer->winId()), slash, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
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
