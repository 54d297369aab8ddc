// The shared widget helpers: glyphs by symbol name, what assistive
// technology reads, and the anchored popup frame.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "platform/views/Accessible.h"
#include "platform/views/AnchoredPopup.h"
#include "platform/views/Glyphs.h"
#include "support/QtPrinting.h"

namespace cardenor {
namespace {

// Counts the pixels that are not fully transparent, so it needs an image that was transparent
// before the drawing.
int inkedPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

QImage drawn(const QString& name)
{
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined content; without the fill, inkedPixels would count leftovers and
    // two drawings could not be compared.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawGlyph(painter, QRectF(0, 0, 24, 24), name, Qt::white);
    return image;
}

TEST(Glyphs, AreDrawnByTheirSymbolNamesAndUnknownNamesDrawNothing)
{
    for (const char* name : {"chevron.down", "checkmark"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(hasGlyph(QString::fromLatin1(name)));
        EXPECT_GT(inkedPixels(drawn(QString::fromLatin1(name))), 20);
    }
    EXPECT_FALSE(hasGlyph(QStringLiteral("chevron.sideways")));
    // An unknown name is harmless to draw: it leaves the image untouched, in step with hasGlyph
    // saying no.
    EXPECT_EQ(inkedPixels(drawn(QStringLiteral("chevron.sideways"))), 0);
    // Two symbols are two pictures.
    EXPECT_NE(drawn(QStringLiteral("chevron.down")), drawn(QStringLiteral("checkmark")));
}

TEST(Glyphs, AGlyphViewSaysWhichSymbolItShowsAndStaysOutOfTheWay)
{
    GlyphView view(QStringLiteral("checkmark"), QSize(10, 10));
    EXPECT_EQ(view.symbolName(), QStringLiteral("checkmark"));
    EXPECT_TRUE(view.testAttribute(Qt::WA_TransparentForMouseEvents));
    // The glyph is decoration, so it is marked invisible for assistive technology although the
    // widget itself can be seen.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&view)->state().invisible);
    view.setSymbolName(QStringLiteral("chevron.down"));
    EXPECT_EQ(view.symbolName(), QStringLiteral("chevron.down"));
}

TEST(Accessible, LabelValueAndSelectedStateReachAssistiveTechnology)
{
    QPushButton button(QStringLiteral("&HotIron"));
    // The label takes the place of the button's own text as its name; that text, without the
    // mnemonic's ampersand, is given as the value instead.
    accessible::setLabel(button, QStringLiteral("NM LUT"));
    accessible::setValue(button, QStringLiteral("HotIron"));
    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->role(), QAccessible::Button);
    EXPECT_EQ(shown->text(QAccessible::Name), QStringLiteral("NM LUT"));
    EXPECT_EQ(shown->text(QAccessible::Value), QStringLiteral("HotIron"));
    // A button does not count as selectable until setSelected is first called on it. The interface
    // fetched above is kept throughout, so its state has to be worked out at each query.
    EXPECT_FALSE(shown->state().selectable);

    accessible::setSelected(button, true);
    EXPECT_TRUE(shown->state().selectable);
    EXPECT_TRUE(shown->state().selected);
    accessible::setSelected(button, false);
    EXPECT_FALSE(shown->state().selected);

    // The button stays pressable.
    QSignalSpy clicks(&button, &QPushButton::clicked);
    ASSERT_NE(shown->actionInterface(), nullptr);
    // Pressing through the accessibility interface has to arrive as one ordinary click, so
    // describing the button must not cost it its own action.
    shown->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks.count(), 1);
}

TEST(Accessible, AWidgetAskedAboutBeforeItWasDescribedIsPresentedAnew)
{
    QLabel label(QStringLiteral("HotIron"));
    // This query makes Qt create and remember its standard interface for the label. setSelected
    // has to displace that one, or the later query would still return it without the selected
    // state.
    ASSERT_NE(QAccessible::queryAccessibleInterface(&label), nullptr);  // Qt's own
    accessible::setSelected(label, true);
    // Fetched again after the description, since the earlier interface may have been replaced.
    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(&label);
    // No label was set, so the name is still the text of the widget.
    EXPECT_EQ(shown->text(QAccessible::Name), QStringLiteral("HotIron"));
    EXPECT_TRUE(shown->state().selected);
}

TEST(Accessible, ASliderReportsAndTakesItsValue)
{
    QWidget bar;
    auto* slider = new AccessibleSlider(&bar);
    double value = 40;
    // The slider holds no number of its own here: the four functions read the value, give its
    // range, store a new one and turn a number into text.
    slider->setModel({[&] { return value; }, [] { return std::pair(-1024.0, 3071.0); },
                      [&](double v) { value = v; }, [](double v) { return QString::number(v, 'f', 2); }});
    accessible::setLabel(*slider, QStringLiteral("CT Only maximum HU"));

    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(slider);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->role(), QAccessible::Slider);
    EXPECT_EQ(shown->text(QAccessible::Name), QStringLiteral("CT Only maximum HU"));
    // The text comes from the model's formatter, two decimals for 40, while currentValue below
    // gives the bare number.
    EXPECT_EQ(shown->text(QAccessible::Value), QStringLiteral("40.00"));
    QAccessibleValueInterface* values = shown->valueInterface();
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->currentValue().toDouble(), 40);
    EXPECT_EQ(values->minimumValue().toDouble(), -1024);
    EXPECT_EQ(values->maximumValue().toDouble(), 3071);
    // A change made by assistive technology goes through the model's setter and so ends up in the
    // variable above.
    values->setCurrentValue(250.5);
    EXPECT_EQ(value, 250.5);
    EXPECT_TRUE(slider->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The bar presents its slider as a child.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&bar)->childCount(), 1);
}

TEST(AnchoredPopup, IsPlacedAgainstItsAnchorAndKeptOnTheScreen)
{
    const QRect screen(0, 0, 1000, 800);
    const QRect anchor(100, 100, 80, 20);  // rows 100 … 119
    struct Case {
        const char* what;
        QRect anchor;
        QSize size;
        AnchoredPopup::Edge edge;
        bool rightToLeft;
        QRect expected;
    };
    using Edge = AnchoredPopup::Edge;
    // The gap to the anchor is 2. Below: 100 + 20 + 2 = 122. Right to left, the right edges meet
    // at 180, so x would be 180 - 200 = -20 and is moved to 0. Above: 700 - 2 - 300 = 398, because
    // 722 + 300 passes 800. Beside: 100 + 80 + 2 = 182; on the left 900 - 2 - 200 = 698. The last
    // one would end at 600 + 700 = 1300 and moves up to 800 - 700 = 100.
    const Case cases[] = {
        {"below, leading edges aligned", anchor, {200, 300}, Edge::bottom, false, {100, 122, 200, 300}},
        {"below, right to left, kept on the screen", anchor, {200, 300}, Edge::bottom, true, {0, 122, 200, 300}},
        {"above when below does not fit", {100, 700, 80, 20}, {200, 300}, Edge::bottom, false, {100, 398, 200, 300}},
        {"beside the trailing edge", anchor, {200, 300}, Edge::trailing, false, {182, 100, 200, 300}},
        {"to the left when the right does not fit", {900, 100, 80, 20}, {200, 300}, Edge::trailing, false,
         {698, 100, 200, 300}},
        {"moved up onto the screen", {100, 600, 80, 20}, {200, 700}, Edge::trailing, false, {182, 100, 200, 700}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AnchoredPopup::placement(c.anchor, c.size, screen, c.edge, c.rightToLeft), c.expected);
    }
}

TEST(AnchoredPopup, OpensWithItsContentReplacesItAndSaysWhenItCloses)
{
    QWidget window;
    auto* anchor = new QPushButton(QStringLiteral("Open"), &window);
    window.resize(300, 200);
    window.show();
    auto* popup = new AnchoredPopup(anchor);
    QSignalSpy closed(popup, &AnchoredPopup::closed);
    auto* first = new QLabel(QStringLiteral("first"));
    popup->setContent(first);
    popup->open();
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(popup->windowFlags().testFlag(Qt::Popup));
    // The same gap of 2 as in placement, measured in screen coordinates because a popup is a
    // window of its own.
    EXPECT_EQ(popup->geometry().top(), anchor->mapToGlobal(QPoint(0, anchor->height())).y() + 2);

    auto* second = new QLabel(QStringLiteral("second, a longer text"));
    // The content is exchanged while the popup is open. The first label is still asked about
    // below, so it must not be deleted during this call.
    popup->setContent(second);
    EXPECT_EQ(popup->content(), second);
    EXPECT_FALSE(first->isVisible());
    // The popup has to grow with the longer text, not keep the width of the first content.
    EXPECT_GE(popup->width(), second->sizeHint().width());

    popup->close();
    // One signal in all: replacing the content did not count as closing.
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(popup->isVisible());
}

}  // namespace
}  // namespace cardenor
