// What a view derives from the palette follows a change of the application
// palette: an explicit palette of one role is derived again, and so is one
// whose every role the change touches, which its parent never tells.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include "platform/views/PaletteFollow.h"
#include "theme/Contrast.h"

namespace cardenor {
namespace {

QPalette appearance(const QColor& window, const QColor& text, const QColor& highlight)
{
    QPalette p(window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Highlight, highlight);
    return p;
}

TEST(FollowPalette, ViewsDeriveTheirColoursAgainAtEveryChange)
{
    const QPalette saved = QApplication::palette();
    QApplication::setPalette(appearance(QColor(38, 38, 40), Qt::white, Qt::green));
    QWidget window;
    auto* bar = new QWidget(&window);
    auto* table = new QWidget(&window);
    int runs = 0;
    // A grey of its own from the window's lightness, a palette of that one role.
    followPalette(*bar, [&] {
        ++runs;
        QPalette only;
        only.setColor(QPalette::Window, window.palette().color(QPalette::Window).lightnessF() < 0.5 ? QColor(34, 34, 34)
                                                                                                      : QColor(243, 243, 243));
        bar->setPalette(only);
    });
    // The application's selection colour, set as the widget's own.
    followPalette(*table, [table] {
        QPalette only;
        only.setColor(QPalette::Highlight, QApplication::palette().color(QPalette::Highlight));
        table->setPalette(only);
    });
    window.show();
    EXPECT_EQ(runs, 1) << "once at once, not again for its own palette";
    EXPECT_EQ(bar->palette().color(QPalette::Window), QColor(34, 34, 34));

    for (const bool light : {true, false}) {
        QApplication::setPalette(light ? appearance(QColor(236, 236, 236), Qt::black, Qt::darkGreen)
                                       : appearance(QColor(38, 38, 40), Qt::white, Qt::green));
        QTest::qWait(0);
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->palette().color(QPalette::Window), light ? QColor(243, 243, 243) : QColor(34, 34, 34));
        EXPECT_EQ(bar->palette().color(QPalette::WindowText), light ? QColor(Qt::black) : QColor(Qt::white))
            << "the other roles stay the window's";
        // Only the selection changes: the table's own palette holds that role.
        QPalette selection = QApplication::palette();
        selection.setColor(QPalette::Highlight, light ? QColor(0, 90, 40) : QColor(80, 220, 140));
        QApplication::setPalette(selection);
        QCoreApplication::processEvents();
        EXPECT_EQ(table->palette().color(QPalette::Highlight), selection.color(QPalette::Highlight));
    }
    QApplication::setPalette(saved);
}

// The error's red and the notice's orange read on either ground, and
// after a switch either way.
TEST(FollowPalette, TextInAHueOfItsOwnReadsOnEitherGround)
{
    const QPalette saved = QApplication::palette();
    const QPalette dark = appearance(QColor(38, 38, 40), Qt::white, Qt::green);
    const QPalette light = appearance(QColor(236, 236, 236), Qt::black, Qt::darkGreen);
    for (const QColor hue : {QColor(Qt::red), QColor(255, 149, 0)}) {
        QApplication::setPalette(dark);
        QWidget window;
        auto* notice = new QLabel(QStringLiteral("Refused."), &window);
        followTextHue(*notice, hue);
        window.show();
        for (const QPalette& shown : {light, dark, light}) {
            QApplication::setPalette(shown);
            QCoreApplication::processEvents();
            const QColor text = notice->palette().color(QPalette::WindowText);
            const QColor ground = window.palette().color(QPalette::Window);
            EXPECT_EQ(ground, shown.color(QPalette::Window));
            EXPECT_GE(contrastRatio(text, ground), 4.5) << hue.name().toStdString() << " on " << ground.name().toStdString();
            EXPECT_NEAR(text.hueF(), hue.hueF(), 0.02) << "still " << hue.name().toStdString();
        }
    }
    QApplication::setPalette(saved);
}

}  // namespace
}  // namespace cardenor
