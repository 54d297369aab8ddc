// Wheel and middle drags over an export preview pane, as synthetic window
// events on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include "support/ScopedSettings.h"
#include "export/views/ExportPanInput.h"

namespace cardenor {
namespace {

// What reaches the pane the input lies behind.
class Pane : public QWidget {
public:
    using QWidget::QWidget;
    std::vector<QEvent::Type> seen;

protected:
    // Accepting the wheel keeps Qt from offering it to the parent as well.
    void wheelEvent(QWheelEvent* event) override { seen.push_back(event->type()), event->accept(); }
    // The event stays accepted, so the pane becomes the mouse grabber and receives the following
    // move. Releases are not recorded.
    void mousePressEvent(QMouseEvent* event) override { seen.push_back(event->type()); }
    void mouseMoveEvent(QMouseEvent* event) override { seen.push_back(event->type()); }
};

// A 300-point window: the pane fills it, the input lies behind it at
// (50, 50) … (150, 150) and reads the shared settings.
struct Preview {
    // The window owns the input and the pane as its children, so the raw pointers below need no
    // delete.
    QWidget window;
    ExportPanInput* input = new ExportPanInput(SettingsSource(StationPreferences::shared()), &window);
    // Created after the input, the pane is stacked above it. Qt's own hit test would therefore
    // give it every event at these points, and the input can only act by stepping in first.
    Pane* pane = new Pane(&window);
    std::vector<float> scrolls;
    std::vector<std::pair<double, double>> pans;

    Preview()
    {
        window.resize(300, 300);
        input->setGeometry(50, 50, 100, 100);
        pane->setGeometry(0, 0, 300, 300);
        // The callbacks hold this object's address, so it must stay where it is while they are
        // set.
        input->setCallbacks([this](double dx, double dy) { pans.emplace_back(dx, dy); },
                            [this](float delta) { scrolls.push_back(delta); });
        window.show();
        window.activateWindow();
        // The input reacts only in the active window; without this wait the first events could
        // pass it by.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    bool wheel(QPoint at, QPoint pixels, QPoint angle, bool inverted = false)
    {
        QWheelEvent event(at, window.mapToGlobal(QPointF(at)), pixels, angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, inverted);
        // Sent to the window handle, not to a widget, so that Qt picks the receiver as it does for
        // real input and the input behind the pane gets its turn.
        return QApplication::sendEvent(window.windowHandle(), &event);
    }
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent event(type, QPointF(at), window.mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(window.windowHandle(), &event);
    }
    void drag(QPoint from, QPoint to, Qt::MouseButton button = Qt::MiddleButton)
    {
        mouse(QEvent::MouseButtonPress, from, button, button);
        // As Qt reports it, a move names no changed button but lists the held one, and a release
        // no longer lists the button let go. The single move makes a whole drag arrive as one pan.
        mouse(QEvent::MouseMove, to, Qt::NoButton, button);
        mouse(QEvent::MouseButtonRelease, to, button, Qt::NoButton);
    }
};

TEST(ExportPanInput, WheelDeltas)
{
    // An angle delta of 120 is one wheel notch and counts as 1.
    EXPECT_FLOAT_EQ(ExportPanInput::wheelDelta({}, {0, 120}, false, false), 1.0f);
    // Both deltas describe the same turn: -300 / 120 = -2.5, and so do -25 pixels at 10 to the
    // notch.
    EXPECT_FLOAT_EQ(ExportPanInput::wheelDelta({0, -25}, {0, -300}, false, false), -2.5f);
    // -360 is three notches down; one flag alone turns the sign, and both together leave it at -3.
    EXPECT_FLOAT_EQ(ExportPanInput::wheelDelta({}, {0, -360}, true, false), 3.0f);
    EXPECT_FLOAT_EQ(ExportPanInput::wheelDelta({}, {0, -360}, true, true), -3.0f);
}

TEST(ExportPanInput, WheelAndMiddleDragsOverItsOwnActiveWindow)
{
    Preview p;
    {
        // Set after the input was built, so the input has to read the setting at each event. The
        // old value returns at the closing brace, and the same event then scrolls the other way.
        const test::ScopedSettings natural([](StationConfiguration& c) { c.natural = true; });
        p.wheel({100, 100}, {}, {0, -360}, true);
    }
    p.wheel({100, 100}, {}, {0, -360}, true);
    EXPECT_EQ(p.scrolls, (std::vector<float>{-3.0f, 3.0f}));
    EXPECT_TRUE(p.pane->seen.empty());
    // Outside: the pane has it.
    p.wheel({200, 200}, {}, {0, 120});
    EXPECT_EQ(p.scrolls.size(), 2u);
    EXPECT_EQ(p.pane->seen, std::vector<QEvent::Type>{QEvent::Wheel});
    // Inside without a callback: still consumed.
    p.input->setCallbacks({}, {});
    p.pane->seen.clear();
    // If the wheel were passed on for want of a callback, the pane would scroll instead.
    p.wheel({100, 100}, {}, {0, 120});
    EXPECT_TRUE(p.pane->seen.empty());
    p.input->setCallbacks([&](double dx, double dy) { p.pans.emplace_back(dx, dy); }, {});

    // Qt's y grows downward: (100, 100) to (104, 103) pans (4, 3); a drag
    // that began inside pans also outside, one that began outside never.
    p.drag({100, 100}, {104, 103});
    // Starts at 140, inside the edge at 150, and ends outside: 240 - 140 = 100 and 250 - 140 =
    // 110.
    p.drag({140, 140}, {240, 250});
    // Starts outside, so the entire drag belongs to the pane even though it ends over the input.
    p.drag({200, 200}, {100, 100});
    EXPECT_EQ(p.pans, (std::vector<std::pair<double, double>>{{4, 3}, {100, 110}}));
    // Other buttons pass on.
    p.pane->seen.clear();
    p.drag({100, 100}, {110, 110}, Qt::BackButton);
    EXPECT_EQ(p.pans.size(), 2u);
    EXPECT_EQ(p.pane->seen, (std::vector<QEvent::Type>{QEvent::MouseButtonPress, QEvent::MouseMove}));
}

TEST(ExportPanInput, PassesEverythingOnWhileAnotherWindowIsActiveOrADialogIsOpen)
{
    Preview p;
    {
        QDialog dialog(&p.window);
        dialog.setWindowModality(Qt::WindowModal);
        dialog.show();
        // Lets the events queued by showing the dialog run before the wheel is sent.
        QTest::qWait(0);
        p.wheel({100, 100}, {}, {0, 120});
    }
    EXPECT_TRUE(p.scrolls.empty());
    p.pane->seen.clear();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // The window under the pointer is not the active one, so the input stands aside and the pane
    // receives the wheel.
    p.wheel({100, 100}, {}, {0, 120});
    EXPECT_TRUE(p.scrolls.empty());
    EXPECT_EQ(p.pane->seen, std::vector<QEvent::Type>{QEvent::Wheel});

    // Hidden, it filters nothing.
    EXPECT_TRUE(p.input->isFiltering());
    // The filter was still in place while the other window was active, so activity is checked per
    // event, whereas hiding takes the filter away.
    p.input->hide();
    EXPECT_FALSE(p.input->isFiltering());
}

TEST(ExportPanInput, ALeftClickInsideEndsTheEditingOfAField)
{
    Preview p;
    auto* field = new QLineEdit(&p.window);
    // Lies outside the input's area, so the click below does not hit the field itself.
    field->setGeometry(200, 0, 90, 20);
    field->show();
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    p.mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    // The pane has Qt's default focus policy and takes no focus on a click, so it is the input
    // that ends the editing. Unlike a middle press, the left press still reaches the pane.
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(p.pane->seen, std::vector<QEvent::Type>{QEvent::MouseButtonPress});
}

}  // namespace
}  // namespace cardenor
