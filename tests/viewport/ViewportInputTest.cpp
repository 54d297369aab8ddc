// The pane's input view on the offscreen platform, fed with hand-built Qt
// events: click counting, button numbers, wheel deltas, the menu and the
// end of gestures when the window is left.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QWheelEvent>

#include "ViewportTesting.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "viewport/views/ViewportInput.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceTools.h"

namespace cardenor {
namespace {

// Sends hand-built mouse and wheel events to one pane's input view and reads the outcome from the
// workspace behind it: the maximized pane, the reference lines, the crosshair location or the
// window width. Each case builds its own fixture, so no click count or gesture carries over from
// another. The input view works on the fixture's workspace and settings, which are therefore
// declared before it and destroyed after it. Mouse events carry explicit times, because click
// counting goes by those and not by how fast the test runs.
struct InputFixture {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.plist"))};
    StationPreferences settings{defaults};
    std::unique_ptr<Workspace> w = test::petCTWorkspace();
    Pane pane = Pane::anatomy;
    ViewportInput input{*w, pane, &settings};
    quint64 clock = 10000;

    InputFixture()
    {
        input.resize(400, 300);
        // The camera is made for the same 400 × 300 as the widget, so event positions and the
        // camera agree.
        input.configure(w->camera(pane, {400, 300}), {}, true, {});
        input.show();
    }

    void mouse(QEvent::Type type, Qt::MouseButton button, QPointF at, quint64 time,
               Qt::KeyboardModifiers modifiers = {})
    {
        // Follows Qt's convention: a move names no button of its own but reports the held one, and
        // a release no longer counts its button as held.
        Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, at, input.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                          modifiers);
        event.setTimestamp(time);
        QApplication::sendEvent(&input, &event);
    }
    void click(Qt::MouseButton button, QPointF at = {300, 220})
    {
        // Each click starts 5000 ms after the last (15000, then 20000), far beyond a usual
        // double-click interval, so successive clicks stay single.
        clock += 5000;
        mouse(QEvent::MouseButtonPress, button, at, clock);
        mouse(QEvent::MouseButtonRelease, button, at, clock + 50);
    }
    void wheel(QPoint pixels, QPoint angle, bool inverted)
    {
        QWheelEvent event({300, 220}, input.mapToGlobal(QPointF(300, 220)), pixels, angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, inverted);
        QApplication::sendEvent(&input, &event);
    }
    Float3 location() const { return w->location(pane); }
};

TEST(ViewportInputWidget, BothDoubleClickSequencesGiveOnePressOfCountTwo)
{
    const quint64 interval = quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    const QPointF at{300, 220};
    {
        // Press, release, press, double click, release.
        InputFixture f;
        f.mouse(QEvent::MouseButtonPress, Qt::LeftButton, at, 1000);
        f.mouse(QEvent::MouseButtonRelease, Qt::LeftButton, at, 1050);
        f.mouse(QEvent::MouseButtonPress, Qt::LeftButton, at, 1100);
        // The double-click event repeats the time of the press before it. Counted as a further
        // press, it could toggle the pane twice and leave it not maximized.
        f.mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, at, 1100);
        f.mouse(QEvent::MouseButtonRelease, Qt::LeftButton, at, 1150);
        EXPECT_EQ(f.w->layout().maximizedPane(), f.pane);  // toggled once
    }
    {
        // Press, release, double click, release.
        InputFixture f;
        f.mouse(QEvent::MouseButtonPress, Qt::LeftButton, at, 1000);
        f.mouse(QEvent::MouseButtonRelease, Qt::LeftButton, at, 1050);
        f.mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, at, 1100);
        f.mouse(QEvent::MouseButtonRelease, Qt::LeftButton, at, 1150);
        EXPECT_EQ(f.w->layout().maximizedPane(), f.pane);
    }
    {
        // Two presses further apart than the interval are two single clicks.
        InputFixture f;
        f.mouse(QEvent::MouseButtonPress, Qt::LeftButton, at, 1000);
        f.mouse(QEvent::MouseButtonRelease, Qt::LeftButton, at, 1050);
        // The presses are interval + 1 ms apart, just past the limit. From the first release the
        // gap is only interval − 49 ms, so the count must run from press to press.
        f.mouse(QEvent::MouseButtonPress, Qt::LeftButton, at, 1001 + interval);
        f.mouse(QEvent::MouseButtonRelease, Qt::LeftButton, at, 1050 + interval);
        EXPECT_FALSE(f.w->layout().maximizedPane());
    }
}

TEST(ViewportInputWidget, BackAndForwardButtonsActAsButtonsFourAndFive)
{
    InputFixture f;
    // Defaults: button 4 "Context Menu", button 5 "Toggle Crosshairs".
    f.click(Qt::BackButton);
    ASSERT_TRUE(f.input.lastMenu());
    QStringList titles;
    for (QAction* action : f.input.lastMenu()->actions()) titles << action->text();
    EXPECT_EQ(titles, QStringList{"Paste"});
    EXPECT_FALSE(f.input.lastMenu()->actions().front()->isEnabled());
    f.input.lastMenu()->close();

    f.click(Qt::ForwardButton);
    EXPECT_FALSE(f.w->referenceLines());
    // Other buttons do nothing.
    f.click(Qt::ExtraButton3);
    // The lines are already off here, so a stray second toggle by this button would turn them on
    // again and fail the check.
    EXPECT_FALSE(f.w->referenceLines());
    EXPECT_FALSE(ViewportInput::buttonNumber(Qt::ExtraButton3).has_value());
}

TEST(ViewportInputWidget, PixelAndAngleDeltasStepSlicesInTheDeliveredDirection)
{
    struct Case {
        QPoint pixels;
        QPoint angle;
        bool inverted;
        double sign;
    };
    // The signed distance of the first case, a plain notch of 120, which the later cases are
    // measured against. That case must stay first and keep the sign 1.
    double away = 0;
    for (const Case c : {Case{{}, {0, 120}, false, 1}, Case{{0, 10}, {0, 120}, false, 1},
                         Case{{}, {0, 120}, true, -1}, Case{{}, {0, -120}, false, -1}}) {
        InputFixture f;
        const Float3 start = f.location();
        f.wheel(c.pixels, c.angle, c.inverted);
        const double moved = dot(f.location() - start, f.w->camera(f.pane, {400, 300}).normal);
        if (away == 0) away = moved;
        // Without a real movement in the first case, the comparisons below would hold with every
        // distance at zero.
        ASSERT_NE(away, 0);
        EXPECT_NEAR(moved, c.sign * away, 1e-3) << c.angle.y();
    }
}

TEST(ViewportInputWidget, LeavingTheWindowDuringADragLeavesNoGestureBehind)
{
    InputFixture f;
    f.w->tools().tool.set(DrawTool::window);
    f.w->windowing().setAnatomicalWindow(400, 40, std::nullopt, f.pane);
    const auto width = [&] { return f.w->windowing().intensity(f.pane).windowWidthLevel().width; };
    f.mouse(QEvent::MouseButtonPress, Qt::LeftButton, {300, 220}, 1000);
    f.mouse(QEvent::MouseMove, Qt::LeftButton, {305, 220}, 1010);
    // Five pixels add 10 to the width of 400, which fits a gain of 1/200 of the starting width per
    // pixel.
    EXPECT_FLOAT_EQ(width(), 410);

    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&f.input, &deactivate);
    EXPECT_FALSE(f.input.controller().hasGesture());
    // Had the gesture survived, 30 pixels from the press at 2 each would give a width of 460
    // instead of 410.
    f.mouse(QEvent::MouseMove, Qt::LeftButton, {330, 220}, 1020);
    f.mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {330, 220}, 1030);
    EXPECT_FLOAT_EQ(width(), 410);

    // The next click starts clean.
    f.mouse(QEvent::MouseButtonPress, Qt::LeftButton, {300, 220}, 9000);
    f.mouse(QEvent::MouseMove, Qt::LeftButton, {301, 220}, 9010);
    f.mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {301, 220}, 9020);
    // The new drag starts from the width of 410, so one pixel is worth 410 / 200 = 2.05.
    EXPECT_FLOAT_EQ(width(), 410 + 2.05f);
}

}  // namespace
}  // namespace cardenor
