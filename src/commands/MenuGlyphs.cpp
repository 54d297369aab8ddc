/*
 * Draws menu icons on demand in a square of `side` units, so they stay sharp at different sizes
 * and scales. drawnIcon wraps a drawing function in an icon engine, which fits the square to the
 * requested rectangle and hands over the colour; the grid, slab, swatch and template icons are
 * such drawings. A second engine wraps an existing icon and shows a check mark in its place in the
 * On state. Two lookups give glyph names for window and tissue presets.
 */
#include "commands/MenuGlyphs.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <QHash>

#include <array>

namespace cardenor::MenuGlyphs {

namespace {

// The application palette is read at each call, so a changed palette shows at the next paint.
// Active and Selected share the highlighted text colour.
QColor menuColour(QIcon::Mode mode)
{
    const QPalette palette = QGuiApplication::palette();
    switch (mode) {
    case QIcon::Disabled: return palette.color(QPalette::Disabled, QPalette::Text);
    case QIcon::Active:
    case QIcon::Selected: return palette.color(QPalette::Active, QPalette::HighlightedText);
    default: return palette.color(QPalette::Active, QPalette::Text);
    }
}

// An engine's picture painted into a pixmap of `size` at `scale`.
QPixmap paintedPixmap(QIconEngine& engine, const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale)
{
    // Sized in device pixels: 16 by 16 at scale 2 makes a 32 by 32 image.
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is moved into the pixmap.
        QPainter painter(&image);
        engine.paint(&painter, image.rect(), mode, state);
    }
    // Set after painting. Set earlier, the painter would apply the scale on top of a rectangle
    // already in device pixels, and the picture would overflow the image.
    image.setDevicePixelRatio(scale);
    return QPixmap::fromImage(std::move(image));
}

// Paints on demand at any size and scale.
class DrawnEngine : public QIconEngine {
public:
    DrawnEngine(Drawing drawing, bool isTemplate) : drawing_(std::move(drawing)), template_(isTemplate) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.topLeft());
        // Width and height scale separately, so a rectangle that is not square stretches the
        // drawing.
        painter->scale(rect.width() / side, rect.height() / side);
        // A drawing that is no template gets black in all modes and has to choose its own colours.
        drawing_(*painter, template_ ? menuColour(mode) : QColor(Qt::black));
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return paintedPixmap(*this, size, mode, state, scale);
    }

    // Any requested size can be drawn, so it is granted as asked.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new DrawnEngine(drawing_, template_); }
    QString key() const override { return QStringLiteral("cardenor.drawn"); }

private:
    Drawing drawing_;
    bool template_;
};

}  // namespace

// The QIcon takes ownership of the engine.
QIcon drawnIcon(Drawing drawing, bool isTemplate) { return QIcon(new DrawnEngine(std::move(drawing), isTemplate)); }

namespace {

// Serves as the icon name too: isCheckable recognises a wrapped icon by it, since QIcon does not
// give access to its engine.
constexpr char checkableName[] = "cardenor.checkable";

// Off: the picture as it is; On: the check mark, tinted like a template.
class CheckableEngine : public QIconEngine {
public:
    explicit CheckableEngine(QIcon picture) : picture_(std::move(picture)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        if (state == QIcon::Off) {
            picture_.paint(painter, rect, Qt::AlignCenter, mode, QIcon::Off);
            return;
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.topLeft());
        painter->scale(rect.width() / side, rect.height() / side);
        painter->setPen(QPen(menuColour(mode), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(checkMark());
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // Off asks the wrapped icon directly, so it supplies its own rendering for this size and
        // scale.
        if (state == QIcon::Off) return picture_.pixmap(size, scale, mode, QIcon::Off);
        return paintedPixmap(*this, size, mode, state, scale);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new CheckableEngine(picture_); }
    QString key() const override { return QString::fromLatin1(checkableName); }
    QString iconName() override { return QString::fromLatin1(checkableName); }

private:
    QIcon picture_;
};

}  // namespace

// An open path in the units of the drawing square, meant to be stroked without a brush.
QPainterPath checkMark()
{
    QPainterPath path;
    path.moveTo(2.5, 7.5);
    path.lineTo(5.5, 10.5);
    path.lineTo(11.5, 3.5);
    return path;
}

// A null icon stays null, and one already wrapped is returned as it is, so calling this twice adds
// no second layer.
QIcon checkable(const QIcon& picture)
{
    if (picture.isNull() || isCheckable(picture)) return picture;
    return QIcon(new CheckableEngine(picture));
}

bool isCheckable(const QIcon& icon) { return icon.name() == QLatin1String(checkableName); }

QIcon templateIcon(const QImage& mask)
{
    const QImage source = mask.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return drawnIcon([source](QPainter& painter, const QColor& colour) {
        // Each paint tints its own copy; the captured mask stays unchanged for the next colour.
        QImage tinted = source;
        {
            QPainter tint(&tinted);
            // SourceIn keeps the mask's alpha and replaces its colour, so the colours of the mask
            // itself do not matter.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(tinted.rect(), colour);
        }
        // Fits the mask inside the square and centres it: one of 40 by 20 fills the width and half
        // the height, with a quarter of the side free above and below.
        const QSizeF fitted = QSizeF(source.size()).scaled(QSizeF(side, side), Qt::KeepAspectRatio);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF((side - fitted.width()) / 2, (side - fitted.height()) / 2, fitted.width(),
                                 fitted.height()),
                          tinted);
    });
}

// A name outside the table, such as that of a window the user saved, gets the custom glyph.
QString windowGlyphName(const QString& presetName)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("Soft Tissue"), QStringLiteral("menu-torso")},
        {QStringLiteral("Lung"), QStringLiteral("menu-lung")},
        {QStringLiteral("Bone"), QStringLiteral("menu-bone")},
        {QStringLiteral("Brain"), QStringLiteral("menu-brain")},
        {QStringLiteral("Liver"), QStringLiteral("tool-liver")},
        {QStringLiteral("Mediastinum"), QStringLiteral("menu-heart")},
        {QStringLiteral("Vascular"), QStringLiteral("menu-vessel")},
    };
    return names.value(presetName, QStringLiteral("menu-custom"));
}

QString tissueGlyphName(Tissue tissue)
{
    // Indexed by the numeric value of Tissue, without a range check: the words must keep the order
    // of the enumeration, and a new tissue needs its word at the same position.
    static constexpr std::array<const char*, 33> words = {
        "bone",   "transparent", "myocardium", "film",   "torso",    "metal",   "ghost",   "uptake",  "relief",
        "marrow", "fiber",       "spine",      "tooth",  "thinBone", "cta",     "vessel",  "coronary", "plaque",
        "lung",   "branch",      "colon",      "sinus",  "viscera",  "uro",     "skin",    "fat",     "mra",
        "mrcp",   "brain",       "lesion",     "skull",  "gradient", "minIP",
    };
    return QStringLiteral("menu-") + QLatin1String(words[std::size_t(tissue)]);
}

std::vector<QRectF> gridCells(const PaneGridPreset& preset)
{
    std::vector<QRectF> cells;
    for (int index = 0; index < preset.paneCount(); ++index) {
        const Rect frame = preset.cellFrame(index, Size{13, 12}, 0.65);
        // The inset takes 0.56 off each dimension, so a cell 6 wide becomes 5.44. This makes room
        // for most of the outer half of the 0.65 wide outline.
        cells.push_back(QRectF(frame.x + 0.5, frame.y + 1, frame.width, frame.height).adjusted(0.28, 0.28, -0.28, -0.28));
    }
    return cells;
}

QIcon grid(const PaneGridPreset& preset)
{
    // The cells are computed once, when the icon is made, and kept by value in the drawing.
    return drawnIcon([cells = gridCells(preset)](QPainter& painter, const QColor& colour) {
        painter.setPen(QPen(colour, 0.65));
        painter.setBrush(Qt::NoBrush);
        for (const QRectF& cell : cells) painter.drawRoundedRect(cell, 0.4, 0.4);
    });
}

// Heights grow more slowly than the thickness: 20 mm is drawn ten times as high as 1 mm, not
// twenty. A thickness outside the list gets 1.0.
qreal slabBarHeight(int millimetres)
{
    switch (millimetres) {
    case 1: return 0.7;
    case 3: return 1.6;
    case 5: return 2.6;
    case 10: return 4.3;
    case 20: return 7.0;
    default: return 1.0;
    }
}

QIcon slab(int millimetres)
{
    const qreal h = slabBarHeight(millimetres);
    return drawnIcon([h](QPainter& painter, const QColor& colour) {
        QPainterPath bar;
        // Centred on y = 7: for 10 mm the height 4.3 spans 4.85 to 9.15.
        bar.addRoundedRect(QRectF(1, 7 - h / 2, 12, h), 0.3, 0.3);
        painter.fillPath(bar, colour);
    });
}

QIcon palette(Palette palette) { return swatch(tableImage(palette)); }

// Not a template, because the strip's own colours are the content and must not be tinted. A null
// strip leaves an empty frame.
QIcon swatch(const QImage& strip)
{
    return drawnIcon(
        [strip](QPainter& painter, const QColor&) {
            const QRectF frame(0.5, 2.5, 13, 9);
            QPainterPath outline;
            outline.addRoundedRect(frame, 2, 2);
            painter.save();
            painter.setClipPath(outline);
            if (!strip.isNull()) {
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(frame, strip);
            }
            // Drops the clip before the outline is stroked; otherwise the outer half of the line
            // would be cut away.
            painter.restore();
            painter.setPen(QPen(QGuiApplication::palette().color(QPalette::PlaceholderText), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(outline);
        },
        false);
}

}  // namespace cardenor::MenuGlyphs
