// Where a window opens: its first or saved frame fitted to the screen's
// available geometry; and the keys that close a window.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "platform/WindowFit.h"
#include "platform/views/WindowFrame.h"
#include "support/QtPrinting.h"

namespace cardenor {
namespace {

TEST(WindowFit, FramesFitTheAvailableGeometry)
{
    const QMargins titleBar(0, 32, 0, 0);
    // With the title bar of 32 above it, the content starts at 27 + 32 = 59 and has at most 741 -
    // 32 = 709 rows.
    const QRect laptop(0, 27, 1366, 741);  // 1366 × 768 below a top panel
    struct Case {
        const char* what;
        QSize size;
        std::optional<QPoint> at;  // the frame's top left
        QSize minimum;
        QRect available;
        QRect content;
    };
    // Positions given are the frame's, results are the content's: a frame at y = 80 has its
    // content at 80 + 32 = 112. Centred, (1366 - 970) / 2 = 198. A minimum beats the screen, so
    // 1500 × 800 stays and runs over the right and bottom edges. On the left screen the width is
    // cut to 1280 and x moves to -1280, while y stays at 100 + 32 = 132.
    const Case cases[] = {
        {"a first size larger than the screen", {1380, 860}, std::nullopt, {1020, 670}, laptop, {0, 59, 1366, 709}},
        {"a first size that fits, centred", {970, 670}, std::nullopt, {870, 580}, laptop, {198, 79, 970, 670}},
        {"a frame saved on a larger monitor to the right", {1900, 1150}, QPoint(2000, 100), {870, 580}, laptop,
         {0, 59, 1366, 709}},
        {"a frame partly above and left of the screen", {800, 600}, QPoint(-300, -50), {}, laptop, {0, 59, 800, 600}},
        {"a frame that fits stays", {800, 600}, QPoint(100, 80), {}, laptop, {100, 112, 800, 600}},
        {"a minimum larger than the screen: its top left", {1380, 860}, std::nullopt, {1500, 800}, laptop,
         {0, 59, 1500, 800}},
        {"a screen left of the primary one", {1380, 860}, QPoint(-1200, 100), {}, QRect(-1280, 0, 1280, 1024),
         {-1280, 132, 1280, 860}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fittedWindowGeometry(c.size, c.at, titleBar, c.minimum, c.available), c.content) << c.what;
}

// Takes the Escape it is sent, as a cell editor or a recorder does.
class TakesEscape : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // An accepted key stops here; other keys are left unaccepted and go on to the parent widget.
    void keyPressEvent(QKeyEvent* event) override { event->setAccepted(event->key() == Qt::Key_Escape); }
};

TEST(WindowKeys, CtrlWAndAnEscapeNothingTookCloseTheWindow)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    auto* taker = new TakesEscape(&window);
    taker->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(field);
    column->addWidget(taker);
    letKeyboardCloseWindow(window);
    const auto reopen = [&] {
        window.show();
        window.activateWindow();
        // Waits until the window is active, since its widgets do not get the keyboard focus before
        // that.
        return QTest::qWaitForWindowActive(&window);
    };

    ASSERT_TRUE(reopen());
    taker->setFocus();
    QTest::keyClick(taker, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible()) << "the widget with the focus kept its Escape";
    // A line edit has no use for Escape and lets it pass, so it reaches the window and closes it.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());

    ASSERT_TRUE(reopen());
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_TRUE(window.isVisible()) << "Shift+Escape is another key";
    QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace cardenor
