// The wheel in a scrolling column, and the choices that take no wheel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include "platform/views/ColumnWheel.h"

namespace cardenor {
namespace {

// A wheel as the desktop sends it (spontaneous: it goes on to the parents
// while no one takes it) at the middle of `widget`.
void wheelOver(QWidget& widget, int delta)
{
    const QPointF local = widget.rect().center();
    QWheelEvent wheel(local, widget.mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QCoreApplication::instance()->notify(&widget, &wheel);
}

QComboBox* choices(QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->addItems({QStringLiteral("SUVbw"), QStringLiteral("SUL"), QStringLiteral("SUVbsa")});
    combo->setCurrentIndex(1);
    return combo;
}

QSlider* slider(QWidget* parent)
{
    auto* bar = new QSlider(Qt::Horizontal, parent);
    bar->setRange(0, 100);
    bar->setValue(50);
    return bar;
}

int valueOf(QWidget* control)
{
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentIndex();
    return qobject_cast<QAbstractSlider*>(control)->value();
}

// In a column, a choice that changes the numbers keeps its value under the
// wheel even after the reader used it (it has focus), and the column
// scrolls; a plain slider with focus still takes the wheel.
TEST(ColumnWheel, AMeasuringChoiceTakesNoWheelEvenWithFocus)
{
    QScrollArea column;
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    QComboBox* normalisation = choices(content);
    QSlider* threshold = slider(content);
    QSlider* blend = slider(content);
    for (QWidget* control : std::initializer_list<QWidget*>{normalisation, threshold, blend}) {
        stack->addWidget(control);
        stack->addSpacing(400);
    }
    column.setWidget(content);
    column.setWidgetResizable(true);
    keepWheelFromChoice(*normalisation);
    keepWheelFromChoice(*threshold);
    letWheelScrollColumn(column);
    column.resize(300, 200);
    column.show();
    column.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&column));
    QScrollBar* bar = column.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_TRUE(keepsWheelFromChoice(*normalisation));
    EXPECT_FALSE(keepsWheelFromChoice(*blend));

    // As far as a wheel over the column's ground scrolls it, once.
    const auto step = [&](QWidget& over, int delta) {
        const int scrolled = bar->value();
        wheelOver(over, delta);
        return bar->value() - scrolled;
    };
    for (QWidget* choice : std::initializer_list<QWidget*>{normalisation, threshold}) {
        column.ensureWidgetVisible(choice, 0, 0);
        choice->setFocus();
        ASSERT_TRUE(choice->hasFocus());
        const int before = valueOf(choice);
        const int from = bar->value();
        const int delta = from < bar->maximum() / 2 ? -120 : 120;
        const int moved = step(*choice, delta);
        EXPECT_EQ(valueOf(choice), before) << choice->metaObject()->className();
        EXPECT_NE(moved, 0) << choice->metaObject()->className();
        bar->setValue(from);
        EXPECT_EQ(moved, step(*column.viewport(), delta)) << choice->metaObject()->className();
    }

    column.ensureWidgetVisible(blend, 0, 0);
    blend->setFocus();
    const int scrolled = bar->value();
    wheelOver(*blend, 120);
    EXPECT_NE(blend->value(), 50);
    EXPECT_EQ(bar->value(), scrolled);
}

// Outside a column the wheel changes such a choice neither, focus or not,
// and it takes no focus from the wheel.
TEST(ColumnWheel, OutsideAColumnAMeasuringChoiceKeepsItsValue)
{
    QWidget window;
    auto* stack = new QVBoxLayout(&window);
    QComboBox* units = choices(&window);
    QSlider* threshold = slider(&window);
    stack->addWidget(units);
    stack->addWidget(threshold);
    keepWheelFromChoice(*units);
    keepWheelFromChoice(*threshold);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (QWidget* choice : std::initializer_list<QWidget*>{units, threshold}) {
        const int before = valueOf(choice);
        EXPECT_EQ(choice->focusPolicy() & Qt::WheelFocus, Qt::StrongFocus) << choice->metaObject()->className();
        wheelOver(*choice, -120);
        EXPECT_EQ(valueOf(choice), before) << choice->metaObject()->className();
        choice->setFocus();
        ASSERT_TRUE(choice->hasFocus());
        wheelOver(*choice, -120);
        EXPECT_EQ(valueOf(choice), before) << choice->metaObject()->className();
    }
}

}  // namespace
}  // namespace cardenor
