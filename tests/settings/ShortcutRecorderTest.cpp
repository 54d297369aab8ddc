// The shortcut recorder takes key presses ahead of the window's actions
// while active, and nothing while inactive.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QVBoxLayout>

#include "settings/views/ShortcutRecorder.h"

namespace cardenor {
namespace {

struct RecorderWindow {
    QMainWindow window;
    QLineEdit* field;
    ShortcutRecorder* recorder;
    QAction* quit;
    int fired = 0;
    QList<QKeyCombination> received;

    RecorderWindow()
    {
        auto* content = new QWidget(&window);
        auto* column = new QVBoxLayout(content);
        field = new QLineEdit(content);
        recorder = new ShortcutRecorder(content);
        column->addWidget(field);
        column->addWidget(recorder);
        window.setCentralWidget(content);
        quit = new QAction(QStringLiteral("Quit"), &window);
        quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        window.addAction(quit);
        QObject::connect(quit, &QAction::triggered, [this] { ++fired; });
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // As the platform delivers keys: to the focus widget.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &window, key, modifiers);
    }
    void activate()
    {
        // Modifier presses reach the handler too; like the page, it skips them.
        recorder->update(true, [this](const QKeyEvent& e) {
            if (e.key() != Qt::Key_Control && e.key() != Qt::Key_Shift && e.key() != Qt::Key_Alt &&
                e.key() != Qt::Key_Meta)
                received << e.keyCombination();
        });
    }
};

TEST(ShortcutRecorder, ActiveItTakesTheKeyAheadOfTheActions)
{
    RecorderWindow w;
    w.activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.recorder->hasFocus(); }, 2000));
    w.press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(w.fired, 0);
    EXPECT_EQ(w.received, (QList<QKeyCombination>{Qt::CTRL | Qt::Key_Q}));
    w.press(Qt::Key_A);
    EXPECT_EQ(w.received.size(), 2);
    EXPECT_EQ(w.received.back(), QKeyCombination(Qt::Key_A));

    w.recorder->update(false, {});
    EXPECT_FALSE(w.recorder->hasFocus());
    w.press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(w.fired, 1);
    EXPECT_EQ(w.received.size(), 2);
}

TEST(ShortcutRecorder, ItLeavesTheFocusWhereItBelongs)
{
    RecorderWindow w;
    // Activated and deactivated in one pass: the queued request finds no handler.
    w.field->setFocus();
    w.activate();
    w.recorder->update(false, {});
    QTest::qWait(20);
    EXPECT_FALSE(w.recorder->hasFocus());
    EXPECT_TRUE(w.field->hasFocus());

    // Deactivated while another control has the focus: it keeps it.
    w.activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.recorder->hasFocus(); }, 2000));
    w.field->setFocus();
    w.recorder->update(false, {});
    EXPECT_TRUE(w.field->hasFocus());
    w.press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(w.fired, 1);
    EXPECT_TRUE(w.received.isEmpty());
}

}  // namespace
}  // namespace cardenor
