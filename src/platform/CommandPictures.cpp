/*
 * Draws the icons of commands in a colour the caller chooses. Vector pictures live on a 30 × 30
 * grid with y pointing down, each split into strokes to outline and fills to paint solid. They are
 * built together on first use and kept. Drawing tries the privacy glyph first, then the vector
 * pictures, then an image from the resources used as a mask; a name that matches none of them
 * draws nothing.
 */
#include "platform/CommandPictures.h"

#include <QHash>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <functional>

#include "platform/Resources.h"
#include "platform/MenuPictures.h"

namespace cardenor {

namespace pictures {

// Starts a new subpath, so the line does not join whatever was drawn before it.
void line(QPainterPath& p, qreal x1, qreal y1, qreal x2, qreal y2)
{
    p.moveTo(x1, y1);
    p.lineTo(x2, y2);
}

// Draws two wings from the tip, each turned 35 degrees from the direction of `from`; the distance
// to `from` does not matter. With the tip at (15, 18), `from` straight above and size 5, the wings
// end near (12.1, 13.9) and (17.9, 13.9).
void arrowHead(QPainterPath& p, QPointF tip, QPointF from, qreal size)
{
    const QLineF shaft(tip, from);
    QLineF a = shaft;
    a.setLength(size);
    a.setAngle(shaft.angle() + 35);
    QLineF b = shaft;
    b.setLength(size);
    b.setAngle(shaft.angle() - 35);
    p.moveTo(a.p2());
    p.lineTo(tip);
    p.lineTo(b.p2());
}

}  // namespace pictures

namespace {

using Path = QPainterPath;
using pictures::arrowHead;
using pictures::line;

void magnifier(Path& p)
{
    p.addEllipse(QPointF(13, 13), 7, 7);
    // The handle starts where the rim crosses the diagonal: 13 + 7 × 0.707 is about 18.
    line(p, 18, 18, 25, 25);
}

// The pictures, built once.
QHash<QString, CommandPicture> buildPictures()
{
    QHash<QString, CommandPicture> all;
    // Gives each drawing function an empty picture and files the result under its name. Adding a
    // name again replaces the earlier picture.
    const pictures::Add add = [&](const char* name, const pictures::Draw& draw) {
        CommandPicture picture;
        draw(picture.strokes, picture.fills);
        all.insert(QString::fromLatin1(name), picture);
    };

    add("tool-layout", [](Path& s, Path&) {
        s.addRoundedRect(QRectF(5, 6, 20, 18), 2, 2);
        line(s, 15, 6, 15, 24);
        line(s, 5, 15, 25, 15);
    });
    add("tool-fit", [](Path& s, Path&) {
        // Each row is a corner point and the directions leading inwards. The row {25, 5, -1, 1}
        // draws from (25, 11) to (25, 5) to (19, 5).
        constexpr std::array<std::array<int, 4>, 4> corners{{{5, 5, 1, 1}, {25, 5, -1, 1}, {5, 25, 1, -1}, {25, 25, -1, -1}}};
        for (const auto& [x, y, dx, dy] : corners) {
            s.moveTo(x, y + dy * 6);
            s.lineTo(x, y);
            s.lineTo(x + dx * 6, y);
        }
        s.addRect(QRectF(11, 11, 8, 8));
    });
    add("tool-sync", [](Path& s, Path&) {
        // Angles run anticlockwise in degrees from the right-hand side. Moving to the start first
        // avoids a connecting line from the previous point. This arc ends at 30 + 150 = 180, the
        // point (6, 15), where the arrow head sits.
        s.arcMoveTo(QRectF(6, 6, 18, 18), 30);
        s.arcTo(QRectF(6, 6, 18, 18), 30, 150);
        arrowHead(s, QPointF(6, 15), QPointF(6.5, 10));
        s.arcMoveTo(QRectF(6, 6, 18, 18), 210);
        s.arcTo(QRectF(6, 6, 18, 18), 210, 150);
        arrowHead(s, QPointF(24, 15), QPointF(23.5, 20));
    });
    add("tool-link", [](Path& s, Path&) {
        s.addRoundedRect(QRectF(4, 11, 12, 8), 4, 4);
        s.addRoundedRect(QRectF(14, 11, 12, 8), 4, 4);
    });
    add("tool-lines", [](Path& s, Path&) {
        s.addRect(QRectF(5, 5, 20, 20));
        line(s, 15, 5, 15, 25);
        line(s, 5, 15, 25, 15);
    });
    add("tool-zoom", [](Path& s, Path&) {
        magnifier(s);
        line(s, 10, 13, 16, 13);
        line(s, 13, 10, 13, 16);
    });
    add("tool-pan", [](Path& s, Path&) {
        line(s, 15, 4, 15, 26);
        line(s, 4, 15, 26, 15);
        arrowHead(s, QPointF(15, 4), QPointF(15, 10));
        arrowHead(s, QPointF(15, 26), QPointF(15, 20));
        arrowHead(s, QPointF(4, 15), QPointF(10, 15));
        arrowHead(s, QPointF(26, 15), QPointF(20, 15));
    });
    add("tool-rotate", [](Path& s, Path&) {
        s.arcMoveTo(QRectF(6, 6, 18, 18), 90);
        s.arcTo(QRectF(6, 6, 18, 18), 90, 270);
        arrowHead(s, QPointF(24, 15), QPointF(23, 19.5), 4);
    });
    add("tool-slices", [](Path& s, Path&) {
        for (qreal y : {9.0, 14.0, 19.0}) {
            s.moveTo(5, y + 3);
            s.lineTo(12, y);
            s.lineTo(25, y);
            s.lineTo(18, y + 3);
            s.closeSubpath();
        }
    });
    add("tool-flipVertical", [](Path& s, Path& f) {
        line(s, 4, 15, 26, 15);
        // One triangle is filled and its mirror image is outlined, so the two sides of the axis
        // can be told apart.
        f.moveTo(9, 12);
        f.lineTo(15, 5);
        f.lineTo(21, 12);
        f.closeSubpath();
        s.moveTo(9, 18);
        s.lineTo(15, 25);
        s.lineTo(21, 18);
        s.closeSubpath();
    });
    add("tool-flipHorizontal", [](Path& s, Path& f) {
        line(s, 15, 4, 15, 26);
        f.moveTo(12, 9);
        f.lineTo(5, 15);
        f.lineTo(12, 21);
        f.closeSubpath();
        s.moveTo(18, 9);
        s.lineTo(25, 15);
        s.lineTo(18, 21);
        s.closeSubpath();
    });
    add("tool-voi", [](Path& s, Path&) {
        s.addEllipse(QPointF(15, 15), 10, 10);
        s.addEllipse(QRectF(5, 12, 20, 6));
    });
    add("tool-arrow", [](Path& s, Path&) {
        line(s, 24, 24, 7, 7);
        arrowHead(s, QPointF(7, 7), QPointF(24, 24), 6);
    });
    add("tool-reset", [](Path& s, Path&) {
        s.arcMoveTo(QRectF(6, 6, 18, 18), 135);
        // A negative sweep runs clockwise. The arrow head belongs to the start of this arc: 135
        // degrees on a radius of 9 is about (8.6, 8.6).
        s.arcTo(QRectF(6, 6, 18, 18), 135, -315);
        arrowHead(s, QPointF(8.6, 8.6), QPointF(8.0, 14), 4);
        s.addEllipse(QPointF(15, 15), 1.2, 1.2);
    });
    add("tool-cine", [](Path& s, Path& f) {
        s.addRoundedRect(QRectF(4, 6, 22, 18), 3, 3);
        f.moveTo(12, 10);
        f.lineTo(20, 15);
        f.lineTo(12, 20);
        f.closeSubpath();
    });
    add("tool-measure", [](Path& s, Path&) {
        s.addRoundedRect(QRectF(3, 11, 24, 8), 1.5, 1.5);
        // Ticks fall at 7, 11, 15, 19 and 23. Those at 7, 15 and 23 leave 7 when divided by 8 and
        // reach down to 16; the others stop at 14.
        for (int x = 7; x <= 23; x += 4) line(s, x, 11, x, x % 8 == 7 ? 16 : 14);
    });
    add("tool-roi", [](Path& s, Path&) {
        s.addEllipse(QPointF(15, 15), 10, 8);
        s.addEllipse(QPointF(15, 15), 1.2, 1.2);
    });
    add("tool-annotate", [](Path& s, Path&) {
        s.addRoundedRect(QRectF(5, 5, 20, 14), 3, 3);
        s.moveTo(10, 19);
        s.lineTo(8, 25);
        s.lineTo(15, 19);
        line(s, 9, 10, 21, 10);
        line(s, 9, 14, 17, 14);
    });
    add("tool-segmentation", [](Path& s, Path& f) {
        s.moveTo(15, 4);
        s.cubicTo(24, 4, 27, 12, 24, 18);
        s.cubicTo(21, 25, 12, 27, 7, 22);
        s.cubicTo(2, 17, 5, 4, 15, 4);
        f.addEllipse(QPointF(15, 15), 4, 4);
    });
    add("tool-orthogonal", [](Path& s, Path&) {
        s.addRect(QRectF(3, 7, 24, 16));
        line(s, 11, 7, 11, 23);
        line(s, 19, 7, 19, 23);
        line(s, 3, 15, 27, 15);
    });
    add("tool-oblique", [](Path& s, Path&) {
        s.moveTo(4, 20);
        s.lineTo(12, 8);
        s.lineTo(26, 10);
        s.lineTo(18, 22);
        s.closeSubpath();
        line(s, 15, 3, 15, 27);
    });
    add("tool-mip", [](Path& s, Path& f) {
        s.addEllipse(QRectF(9, 3, 12, 24));
        f.addEllipse(QPointF(15, 11), 2.5, 2.5);
        f.addEllipse(QPointF(13, 19), 2, 2);
    });
    add("tool-vrt", [](Path& s, Path&) {
        s.moveTo(15, 4);
        s.lineTo(25, 9);
        s.lineTo(25, 21);
        s.lineTo(15, 26);
        s.lineTo(5, 21);
        s.lineTo(5, 9);
        s.closeSubpath();
        s.moveTo(5, 9);
        s.lineTo(15, 14);
        s.lineTo(25, 9);
        line(s, 15, 14, 15, 26);
    });
    add("tool-import", [](Path& s, Path&) {
        s.moveTo(4, 10);
        s.lineTo(4, 24);
        s.lineTo(26, 24);
        s.lineTo(26, 10);
        line(s, 15, 4, 15, 18);
        arrowHead(s, QPointF(15, 18), QPointF(15, 4), 5);
    });
    add("tool-browser", [](Path& s, Path&) {
        s.addRoundedRect(QRectF(4, 5, 22, 20), 2, 2);
        line(s, 11, 5, 11, 25);
        for (qreal y : {10.0, 15.0, 20.0}) line(s, 14, y, 23, y);
    });
    add("tool-prior", [](Path& s, Path&) {
        s.addRoundedRect(QRectF(4, 4, 15, 18), 2, 2);
        // The rear sheet is drawn as an open line around the front one, since outlines do not hide
        // what lies behind them.
        s.moveTo(11, 22);
        s.lineTo(11, 26);
        s.lineTo(26, 26);
        s.lineTo(26, 8);
        s.lineTo(19, 8);
    });
    add("tool-save", [](Path& s, Path&) {
        s.addRoundedRect(QRectF(4, 6, 22, 18), 2, 2);
        s.addEllipse(QPointF(15, 15), 5, 5);
        line(s, 8, 9, 10, 9);
    });
    add("tool-batchExport", [](Path& s, Path&) {
        s.addRect(QRectF(4, 10, 14, 14));
        s.moveTo(8, 10);
        s.lineTo(8, 6);
        s.lineTo(22, 6);
        s.lineTo(22, 20);
        s.lineTo(18, 20);
        line(s, 18, 12, 27, 3);
        arrowHead(s, QPointF(27, 3), QPointF(18, 12), 4);
    });
    add("tool-snapshot", [](Path& s, Path&) {
        s.moveTo(4, 10);
        s.lineTo(10, 10);
        s.lineTo(12, 6);
        s.lineTo(18, 6);
        s.lineTo(20, 10);
        s.lineTo(26, 10);
        s.lineTo(26, 24);
        s.lineTo(4, 24);
        s.closeSubpath();
        s.addEllipse(QPointF(15, 16.5), 4.5, 4.5);
    });
    add("tool-saveWorkspace", [](Path& s, Path&) {
        s.addRoundedRect(QRectF(4, 4, 22, 22), 2, 2);
        s.addRect(QRectF(9, 4, 12, 7));
        s.addRect(QRectF(8, 16, 14, 10));
    });
    add("tool-restoreWorkspace", [](Path& s, Path&) {
        s.addRoundedRect(QRectF(8, 8, 18, 18), 2, 2);
        s.arcMoveTo(QRectF(3, 3, 12, 12), 180);
        // Runs clockwise from the left over the top to 60 degrees; the arrow head marks its start
        // at (3, 9).
        s.arcTo(QRectF(3, 3, 12, 12), 180, -120);
        arrowHead(s, QPointF(3, 9), QPointF(3.5, 4), 3.5);
    });
    pictures::addMenuPictures(add);
    return all;
}

// A resources picture, read once; a missing one is the null image.
const QImage& resourcePicture(const QString& asset)
{
    // Missing pictures are cached too, so a failed lookup is not repeated at each paint. Use the
    // returned reference before the next call, because an insertion may move the entries.
    static QHash<QString, QImage> pictures;
    const auto found = pictures.constFind(asset);
    if (found != pictures.constEnd()) return *found;
    QImage image;
    if (const auto path = Resources::path(QStringLiteral("icons/") + asset, QStringLiteral("png"))) image.load(*path);
    // The format has an alpha channel, which the tinting in drawCommandPicture() relies on.
    return *pictures.insert(asset, image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

}  // namespace

const CommandPicture* commandPicture(const QString& asset)
{
    // Nothing is inserted after the build, so the returned pointers stay valid for the rest of the
    // program.
    static const QHash<QString, CommandPicture> pictures = buildPictures();
    const auto found = pictures.constFind(asset);
    return found != pictures.constEnd() ? &*found : nullptr;
}

QPainterPath privacyGlyphPath()
{
    QPainterPath path;
    path.addEllipse(QRectF(10.2, 4.8, 8.9, 8.9));
    path.moveTo(4.0, 23.0);
    path.quadTo(5.4, 16.3, 13.3, 15.7);
    path.moveTo(17.8, 16.1);
    path.quadTo(24.7, 17.9, 25.4, 25.0);
    path.moveTo(2.0, 26.5);
    path.lineTo(28.0, 4.0);
    return path;
}

void drawPrivacyGlyph(QPainter& painter, const QColor& colour)
{
    // The width is in grid units and grows with the painter's scale.
    QPen pen(colour, 0.85, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(privacyGlyphPath());
}

void drawCommandPicture(QPainter& painter, const QRectF& frame, const QString& asset, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (asset == privacyGlyphAsset) {
        painter.translate(frame.topLeft());
        // Width and height are scaled separately, so a frame that is not square stretches this
        // glyph, unlike the pictures below.
        painter.scale(frame.width() / 30, frame.height() / 30);
        drawPrivacyGlyph(painter, colour);
    } else if (const CommandPicture* picture = commandPicture(asset)) {
        const qreal side = std::min(frame.width(), frame.height());
        // Centres a square in the frame, then scales the grid to it. The move comes first so that
        // it counts in the caller's units: a 40 × 30 frame at the origin gives side 30, a shift of
        // 5 and scale 1.
        painter.translate(frame.center().x() - side / 2, frame.center().y() - side / 2);
        painter.scale(side / 30, side / 30);
        painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(picture->strokes);
        painter.fillPath(picture->fills, colour);
    } else if (const QImage& image = resourcePicture(asset); !image.isNull()) {
        // The picture as a mask in the colour.
        QImage tinted = image;
        {
            // Paints on a copy, which leaves the cached picture untinted. The inner block ends
            // this painter before the copy is drawn.
            QPainter tint(&tinted);
            // Keeps the picture's alpha and replaces its colours, so transparent areas stay
            // transparent.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(tinted.rect(), colour);
        }
        // Fits the picture without distortion and centres it: 20 × 10 pixels in a 30 × 30 frame
        // become 30 × 15, placed 7.5 below the top.
        const QSizeF fitted = QSizeF(image.size()).scaled(frame.size(), Qt::KeepAspectRatio);
        const QRectF target(frame.center().x() - fitted.width() / 2, frame.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, tinted);
    }
    painter.restore();
}

}  // namespace cardenor
