/*
 * Drives the slab controls, the painted command icons and the toolbar tip with synthetic clicks,
 * keys and hover, then reads the outcome from the workspace, from rendered pixels or from the
 * widget's state. In the slab tests one workspace and one set of controls share a fixture, and
 * both directions are covered: a control writes the stored slab, and a stored slab updates the
 * controls. The icon tests draw into transparent images, so a pixel's alpha tells whether anything
 * was painted there. The tip test needs a shown and exposed window before the pointer can rest on
 * its button.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

#include "commands/CommandsTesting.h"
#include "commands/WorkCommand.h"
#include "platform/views/CommandIcon.h"
#include "platform/CommandPictures.h"
#include "platform/views/StationaryToolbarTip.h"
#include "theme/Contrast.h"
#include "theme/WorkstationTheme.h"
#include "viewport/views/SlabOptions.h"

namespace cardenor {
namespace {

// ---- Slab options ------------------------------------------------------------

class SlabOptionsTest : public ::testing::Test {
protected:
    // Declared before `options`, which is built from it; members are destroyed in reverse order,
    // so the controls go before the workspace they refer to.
    Workspace m;
    SlabOptions options{m, Pane::axial};
    // Changes of the slabs since the last reset. A test clears it just before the step it
    // measures, so that its own preparation is not counted.
    int changes = 0;

    void SetUp() override
    {
        // The signal carries the address of the property that changed, so other properties are
        // filtered out by comparing pointers. With `options` as the context object the connection
        // ends when the controls are destroyed.
        QObject::connect(&m, &Workspace::changed, &options, [this](const void* property) {
            if (property == &m.slabs) ++changes;
        });
    }
    SlabSettings slab() const { return options.currentSlab(); }
    // Enters text as a user would: selecting the old text first makes the keys replace it instead
    // of adding to it, and Return submits the entry.
    void type(const QString& text)
    {
        options.field()->selectAll();
        QTest::keyClicks(options.field(), text);
        QTest::keyClick(options.field(), Qt::Key_Return);
    }
};

TEST_F(SlabOptionsTest, ToggleAndProjection)
{
    // With no slab stored the controls still offer 1 mm: the slider counts tenths of a millimetre,
    // so 10 and the text "1" are the same thickness.
    EXPECT_FALSE(options.toggle()->isChecked());
    EXPECT_EQ(options.slider()->value(), 10);
    EXPECT_EQ(options.field()->text(), QStringLiteral("1"));
    EXPECT_EQ(options.projection()->currentText(), QStringLiteral("MIP"));
    EXPECT_TRUE(m.slabs().empty());

    // "Average" with the slab off turns it on at 1 mm.
    emit options.projection()->activated(2);
    EXPECT_EQ(slab(), (SlabSettings{1.0f, SlabMode::average}));
    EXPECT_TRUE(options.toggle()->isChecked());
    // Switching off stores thickness 0 but keeps the mode. The field goes on showing 1, and the
    // next click restores 1 mm with the average mode.
    options.toggle()->click();
    EXPECT_EQ(slab(), (SlabSettings{0.0f, SlabMode::average}));
    EXPECT_EQ(options.field()->text(), QStringLiteral("1"));
    options.toggle()->click();
    EXPECT_EQ(slab(), (SlabSettings{1.0f, SlabMode::average}));

    m.slabs.set({{Pane::axial, SlabSettings{12, SlabMode::maximum}}});
    changes = 0;
    // QComboBox sends `activated` for a user's choice but not for setCurrentIndex, so the signal
    // is emitted directly. Index 1 is the minimum mode. The thickness of 12 mm survives the
    // change, the slider stands at 12 × 10 = 120, and the whole step arrives as one notification.
    emit options.projection()->activated(1);
    EXPECT_EQ(slab(), (SlabSettings{12.0f, SlabMode::minimum}));
    EXPECT_EQ(options.slider()->value(), 120);
    EXPECT_EQ(changes, 1);
}

TEST_F(SlabOptionsTest, TypedAndSlidThicknessIsClamped)
{
    struct Case {
        const char* typed;
        float stored;
        const char* shown;
    };
    // The cases run in order on one workspace, each starting from the value the one before left.
    // 0.5 is raised to 1 and 80 lowered to 50, the ends of the range. "abc" is no number, so the
    // 7.5 of the previous case stays and the field shows it again.
    for (const Case& c : {Case{"0.5", 1.0f, "1"}, Case{"80", 50.0f, "50"}, Case{"7", 7.0f, "7"},
                          Case{"7.5", 7.5f, "7.5"}, Case{"abc", 7.5f, "7.5"}}) {
        changes = 0;
        type(QString::fromLatin1(c.typed));
        EXPECT_EQ(slab().thickness, c.stored) << c.typed;
        EXPECT_EQ(options.field()->text(), QString::fromLatin1(c.shown)) << c.typed;
        // Compared as a string_view because `==` on two char pointers would compare addresses.
        // Rejected text must not notify at all.
        EXPECT_EQ(changes, std::string_view(c.typed) == "abc" ? 0 : 1) << c.typed;
    }
    // The toggle was not clicked in this test: typing a thickness is enough to turn the slab on.
    EXPECT_TRUE(options.toggle()->isChecked());
    changes = 0;
    // 123 tenths are 12.3 mm. That has no exact float form, hence the comparison with a tolerance.
    options.slider()->setValue(123);
    EXPECT_FLOAT_EQ(slab().thickness, 12.3f);
    EXPECT_EQ(changes, 1);

    // A locale with a decimal comma shows and takes one.
    options.setLocale(QLocale(QLocale::German, QLocale::Germany));
    m.slabs.set({{Pane::axial, SlabSettings{7.5f, SlabMode::maximum}}});
    EXPECT_EQ(options.field()->text(), QStringLiteral("7,5"));
    type(QStringLiteral("9,5"));
    EXPECT_EQ(slab().thickness, 9.5f);
    // German formatting would normally group the digits as "1.234"; the thickness text has to
    // leave the separator out.
    EXPECT_EQ(SlabOptions::thicknessText(1234, QLocale(QLocale::German)), QStringLiteral("1234"));
}

// ---- Command icons -----------------------------------------------------------

QImage render(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background. With it, each pixel would be opaque and
    // the checks for alpha 0 could not work.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

void hover(QWidget& widget)
{
    // The event is sent straight to the widget, so hovering needs neither a shown window nor the
    // real pointer.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&widget, &enter);
}

QPalette appearance(bool dark)
{
    // The two appearances differ in the window colour and its text colour; the other roles keep
    // their defaults.
    QPalette palette;
    palette.setColor(QPalette::Window, dark ? QColor(30, 30, 30) : QColor(240, 240, 240));
    palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
    return palette;
}

// A selected tile is filled with the accent's chosen colours over its
// window, its picture in their text colour, in either appearance.
TEST(CommandIcon, TileFillBorderAndPicture)
{
    const QColor accent = currentAccentColor();
    // (3, 17) lies in the fill, off the picture.
    for (const bool dark : {false, true})
        for (const bool hovered : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            CommandIcon tile(QStringLiteral("tool-fit"), true);
            tile.setPalette(appearance(dark));
            if (hovered) hover(tile);
            ASSERT_EQ(tile.isHovered(), hovered);
            const ChosenColours chosen = chosenColours(accent, appearance(dark).color(QPalette::Window));
            EXPECT_GE(contrastRatio(chosen.ground, appearance(dark).color(QPalette::Window)), 3.0);
            const QImage image = render(tile);
            const QColor fill = image.pixelColor(3, 17);
            EXPECT_EQ(fill.alpha(), 255);
            EXPECT_NEAR(fill.redF(), chosen.ground.redF(), 0.02);
            EXPECT_NEAR(fill.greenF(), chosen.ground.greenF(), 0.02);
            // The left edge of the picture's inner square, in the chosen text colour.
            const QColor ink = image.pixelColor(15, 17);
            EXPECT_GE(contrastRatio(ink, chosen.ground), 3.0);
            // The wide tolerance, about 64 of 255 levels, leaves room for an edge pixel that
            // blends with the fill; the fill itself is held to about 5 levels.
            EXPECT_NEAR(ink.greenF(), chosen.text.greenF(), 0.25);
        }

    // An unselected icon paints no fill at rest. Hovering adds one of 8 % opacity, an alpha of
    // about 20 of 255, which is the same at the very edge (x = 0) as inside; a border would make
    // the two differ. The leave event has to take it away again.
    CommandIcon plain(QStringLiteral("tool-fit"), false);
    plain.setPalette(appearance(true));
    EXPECT_EQ(render(plain).pixelColor(3, 17).alpha(), 0);
    hover(plain);
    const QImage hovered = render(plain);
    EXPECT_NEAR(hovered.pixelColor(3, 17).alphaF(), 0.08, 0.01);
    EXPECT_NEAR(hovered.pixelColor(0, 17).alphaF(), 0.08, 0.01) << "no border";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&plain, &leave);
    EXPECT_EQ(render(plain).pixelColor(3, 17).alpha(), 0);
}

// The most opaque pixel's grey level of a picture drawn unselected.
double pictureGrey(const QString& asset, bool dark)
{
    SidebarIconView view(asset, false);
    view.setPalette(appearance(dark));
    const QImage image = render(view);
    // Antialiased edges are partly transparent, so the most opaque pixel gives the picture's
    // colour most reliably. On a tie the first one found is kept.
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > best.alpha()) best = image.pixelColor(x, y);
    EXPECT_GT(best.alpha(), 150) << asset.toStdString();
    // One channel is enough for a grey, where red, green and blue are equal.
    return best.redF();
}

TEST(CommandIcon, UnselectedPicturesAreGreyByAppearanceAndEveryCommandHasOne)
{
    // Light grey on the dark window, about 237 of 255, and dark grey on the light one, about 46.
    EXPECT_NEAR(pictureGrey(QStringLiteral("tool-layout"), true), 0.93, 0.01);
    EXPECT_NEAR(pictureGrey(QStringLiteral("tool-layout"), false), 0.18, 0.01);
    for (WorkCommand command : allCases<WorkCommand>()) {
        const QString asset = iconName(command);
        // "tool-slab" may be absent from the picture lookup, but it still has to pass the ink
        // check below like the others.
        EXPECT_TRUE(commandPicture(asset) || asset == u"tool-slab") << asset.toStdString();
        QImage image(30, 30, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        drawCommandPicture(painter, QRectF(0, 0, 30, 30), asset, Qt::black);
        painter.end();
        int inked = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x) inked += image.pixelColor(x, y).alpha() > 128;
        EXPECT_GT(inked, 20) << asset.toStdString();
    }
}

TEST(CommandIcon, PrivacyGlyphStandsInForItsPicture)
{
    // Drawn ten times larger: (15, 15.25) lies on the strike-through, the
    // head's centre (14.65, 9.25) is empty.
    QImage image(300, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawCommandPicture(painter, QRectF(0, 0, 300, 300), QStringLiteral("tool-hidePatientData"), Qt::black);
    painter.end();
    EXPECT_GT(image.pixelColor(150, 152).alpha(), 200);
    EXPECT_EQ(image.pixelColor(146, 92).alpha(), 0);
    // On the head's outline, right of its centre.
    EXPECT_GT(image.pixelColor(191, 92).alpha(), 100);
}

// ---- The toolbar tip -----------------------------------------------------------

TEST(StationaryToolbarTip, PlacementBelowAndInsideTheScreen)
{
    const QRect screen(0, 0, 1000, 800);
    const QSize label(80, 14);
    // The tip starts 4 pixels under the button, at 200 + 35 + 4 = 239, and is the label plus 14 in
    // width and 8 in height: 94 × 22. At x = 950 it would end at 1044, so it is moved left to 1000
    // − 94 = 906; at x = −20 it is moved right to 0.
    EXPECT_EQ(StationaryToolbarTip::placement(QRect(100, 200, 39, 35), label, screen), QRect(100, 239, 94, 22));
    EXPECT_EQ(StationaryToolbarTip::placement(QRect(950, 200, 39, 35), label, screen).x(), 906);
    EXPECT_EQ(StationaryToolbarTip::placement(QRect(-20, 200, 39, 35), label, screen).x(), 0);
}

TEST(StationaryToolbarTip, ShowsAfterRestingAndHidesOnAnyInput)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("Fit"), &window);
    layout->addWidget(button);
    layout->addStretch(1);
    window.resize(200, 200);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* tip = new StationaryToolbarTip(button, QStringLiteral("Fit \u2014 Fit all visible panes and reset their pan"));

    // Sets the real cursor as well as sending the move, since a synthetic move alone leaves
    // QCursor::pos() where it was. Successive calls in this test use different points, so each one
    // is a movement.
    const auto rest = [&](QPoint local) {
        QCursor::setPos(button->mapToGlobal(local));
        QTest::mouseMove(button, local);
    };
    const QPoint centre = button->rect().center();
    rest(centre);
    ASSERT_TRUE(tip->isWaiting());
    // The tip's timer may fire late on a loaded machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tip->panel() != nullptr; }, 10000));
    EXPECT_TRUE(tip->panel()->isVisible());
    const QPoint origin = button->mapToGlobal(QPoint(0, 0));
    // The same 4 pixel gap as in `placement`, here in global coordinates and with the button's
    // left edge.
    EXPECT_EQ(tip->panel()->geometry().top(), origin.y() + button->height() + 4);
    EXPECT_EQ(tip->panel()->geometry().left(), origin.x());

    // A move of a single pixel closes the panel and starts a new wait.
    rest(centre + QPoint(1, 0));
    EXPECT_FALSE(tip->panel());
    EXPECT_TRUE(tip->isWaiting());

    // A key, a press or the wheel end the wait.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(button, &key);
    EXPECT_FALSE(tip->isWaiting());
    rest(centre);
    QTest::mousePress(button, Qt::LeftButton, {}, centre);
    EXPECT_FALSE(tip->isWaiting());
    QTest::mouseRelease(button, Qt::LeftButton, {}, centre);
    rest(centre + QPoint(2, 0));
    ASSERT_TRUE(tip->isWaiting());
    // Disabling ends a wait that is running, and resting again afterwards starts none.
    tip->setEnabled(false);
    EXPECT_FALSE(tip->isWaiting());
    rest(centre);
    EXPECT_FALSE(tip->isWaiting());
    // The button's own tool tip stays empty, so Qt does not show a second one beside this panel.
    EXPECT_TRUE(button->toolTip().isEmpty());
}

}  // namespace
}  // namespace cardenor
