#pragma once

// Keys sent to a real window through the X server (the tests under Xvfb).
#ifdef CARDENOR_TEST_XCB
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <cstdint>
#include <cstdlib>

namespace cardenor::test {

// The keycode that carries `keysym` without modifiers, 0 for none.
inline xcb_keycode_t keycodeOf(xcb_connection_t* connection, xcb_keysym_t keysym)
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
inline void sendKey(xcb_connection_t* connection, xcb_window_t window, xcb_keycode_t keycode, std::uint16_t state)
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

}  // namespace cardenor::test
#endif
