/*
 * Renders each menu picture and symbol into a small transparent image and judges the pixels:
 * enough of them must be inked, and no two drawings may be the same. Pictures are looked up by key
 * and symbols by name, but both pass through the same canvas helper and the same comparison. A few
 * more tests sample single pixels to check the colour, the position and which half of a shape is
 * filled. Names are gathered first and drawn afterwards, so a new work command is covered without
 * a change here.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <functional>
#include <vector>

#include "commands/WorkCommand.h"
#include "platform/CommandPictures.h"
#include "platform/views/Glyphs.h"

namespace cardenor {
namespace {

// Every picture the menus ask for by key: the CT windows' and the
// rendering presets' organs, the other "tool-" and "menu-" pictures and the
// work commands' own.
std::vector<QString> menuPictureKeys()
{
    std::vector<QString> keys;
    for (const char* key :
         {"menu-torso", "menu-lung", "menu-bone", "menu-brain", "tool-liver", "menu-heart", "menu-vessel",
          "menu-custom", "menu-transparent", "menu-myocardium", "menu-film", "menu-metal", "menu-ghost",
          "menu-uptake", "menu-relief", "menu-marrow", "menu-fiber", "menu-spine", "menu-tooth", "menu-thinBone",
          "menu-cta", "menu-coronary", "menu-plaque", "menu-branch", "menu-colon", "menu-sinus", "menu-viscera",
          "menu-uro", "menu-skin", "menu-fat", "menu-mra", "menu-mrcp", "menu-lesion", "menu-skull",
          "menu-gradient", "menu-minIP", "tool-fusion", "tool-crosshair", "tool-deauville", "tool-window",
          "tool-hideText", "tool-ctWindow", "tool-lut", "tool-ct", "tool-blood", "menu-gridPlus", "menu-kidney",
          "menu-eye", "tool-hidePatientData"})
        keys.push_back(QString::fromLatin1(key));
    // The commands' icons join the list above. A key that occurs twice, in the list or through two
    // commands with one icon, fails the test, because its two images are equal.
    for (WorkCommand command : allCases<WorkCommand>()) keys.push_back(iconName(command));
    return keys;
}

// A transparent image of `width` × `height` that `draw` painted.
QImage canvas(int width, int height, const std::function<void(QPainter&)>& draw)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // Pixels that `draw` does not touch keep alpha 0, which the ink count and the checks for empty
    // spots rely on.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter);
    return image;
}

// Black at a fixed size, so two pictures can differ in their shape only.
QImage picture(const QString& key, int side)
{
    return canvas(side, side, [&](QPainter& p) { drawCommandPicture(p, QRectF(0, 0, side, side), key, Qt::black); });
}

QImage symbol(const QString& name)
{
    return canvas(24, 24, [&](QPainter& p) { drawGlyph(p, QRectF(0, 0, 24, 24), name, Qt::black); });
}

int inked(const QImage& image)
{
    // Pixels of more than half opacity count, which leaves out the faint fringe of antialiased
    // lines. The comparison adds 0 or 1.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y).alpha() > 128;
    return count;
}

// Each drawing inks at least `least` pixels and differs from every other
// (no name drawn by a copy of another's drawing).
void expectInkedAndDistinct(const std::vector<QString>& names, const std::function<QImage(const QString&)>& draw,
                            int least)
{
    // Each new image is compared with the ones before it and stored only afterwards, so it never
    // meets itself and each pair is compared once: three names give three comparisons. QImage's
    // `!=` looks at the contents, not at the object.
    std::vector<std::pair<QString, QImage>> drawn;
    for (const QString& name : names) {
        const QImage image = draw(name);
        EXPECT_GT(inked(image), least) << name.toStdString();
        for (const auto& [other, otherImage] : drawn)
            EXPECT_NE(image, otherImage) << name.toStdString() << " looks like " << other.toStdString();
        drawn.emplace_back(name, image);
    }
}

TEST(MenuPictures, EveryKeyOfTheMenusHasItsOwnPicture)
{
    // More than 25 of the 30 × 30 = 900 pixels, which a blank picture or a stray dot does not
    // reach.
    expectInkedAndDistinct(menuPictureKeys(), [](const QString& key) { return picture(key, 30); }, 25);
}

TEST(MenuPictures, DrawnAtMenuSizeInTheColourAsked)
{
    // The ventricle's wall is a ring: its rim is inked, its cavity and the
    // corners are empty.
    const QImage image = canvas(28, 14, [](QPainter& painter) {
        // Two pictures share one canvas, the second starting at x = 14. This shows that a picture
        // keeps to the rectangle it is given instead of drawing from the origin.
        drawCommandPicture(painter, QRectF(0, 0, 14, 14), QStringLiteral("menu-myocardium"), Qt::red);
        drawCommandPicture(painter, QRectF(14, 0, 14, 14), QStringLiteral("tool-window"), Qt::red);
    });
    EXPECT_EQ(image.pixelColor(7, 7).alpha(), 0);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    const QColor rim = image.pixelColor(7, 2);
    EXPECT_GT(rim.alpha(), 200);
    // rgb() ignores the pixel's alpha, so a rim that is not fully opaque still compares equal to
    // pure red.
    EXPECT_EQ(rim.rgb(), QColor(Qt::red).rgb());
    // The contrast picture: its right half filled, its left half open.
    EXPECT_GT(image.pixelColor(14 + 10, 7).alpha(), 200);
    EXPECT_EQ(image.pixelColor(14 + 4, 7).alpha(), 0);
    // An unknown key leaves no inked pixel; there is no substitute picture that could hide a
    // misspelt key.
    EXPECT_EQ(inked(picture(QStringLiteral("menu-no-such-picture"), 14)), 0);
}

TEST(MenuSymbols, EverySymbolOfTheMenusAndStandardItemsIsDrawn)
{
    const char* names[] = {
        // The menus' own entries.
        "scope", "circle.dotted", "oval", "lungs", "pencil.and.outline", "square", "arrow.up.to.line",
        "arrow.down.to.line", "equal",
        // The standard items, by title, by prefix and by menu.
        "gearshape", "gearshape.2", "eye", "xmark.rectangle", "scissors", "document.on.document",
        "document.on.clipboard", "trash", "selection.pin.in.out", "pencil.and.list.clipboard", "person.crop.circle",
        "key", "creditcard", "mic", "mic.slash", "face.smiling", "minus.rectangle", "plus.magnifyingglass",
        "rectangle.expand.vertical", "rectangle.center.inset.filled", "arrow.up.left.and.arrow.down.right",
        "rectangle.split.2x1", "rectangle.topthird.inset.filled", "square.grid.2x2", "chevron.left", "chevron.right",
        "macwindow.badge.plus", "square.stack", "square.2.layers.3d.top.filled", "rectangle.badge.minus",
        "arrow.down.right.and.arrow.up.left", "rectangle.lefthalf.inset.filled", "rectangle.righthalf.inset.filled",
        "rectangle.tophalf.inset.filled", "rectangle.bottomhalf.inset.filled", "arrow.uturn.backward", "info.circle",
        "power", "arrow.uturn.forward", "eye.slash", "display.2", "questionmark.circle", "rectangle.split.2x2",
        "macwindow"};
    std::vector<QString> symbols;
    for (const char* name : names) {
        symbols.push_back(QString::fromLatin1(name));
        // Asked separately so that an unknown name is reported as missing, and not just as a
        // drawing with too little ink.
        EXPECT_TRUE(hasGlyph(symbols.back())) << name;
    }
    // The limit is lower than for the pictures: the canvas has 24 × 24 = 576 pixels, and signs
    // such as "minus.rectangle" or "chevron.left" are thin.
    expectInkedAndDistinct(symbols, symbol, 12);
}

TEST(MenuSymbols, TheFilledPartOfAnInsetSymbolIsFilled)
{
    const QImage image = symbol(QStringLiteral("rectangle.lefthalf.inset.filled"));
    // The points lie 4 pixels either side of the middle, x = 12, so a drawing with its halves
    // swapped fails both checks. The frame's lower limit allows for a thin antialiased line.
    EXPECT_GT(image.pixelColor(8, 12).alpha(), 200) << "the left half, filled";
    EXPECT_EQ(image.pixelColor(16, 12).alpha(), 0) << "the right half, open";
    EXPECT_GT(image.pixelColor(3, 12).alpha(), 100) << "the frame";
}

}  // namespace
}  // namespace cardenor
