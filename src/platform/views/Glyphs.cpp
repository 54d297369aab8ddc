/*
 * Draws named symbols as vector paths, at any size and in any colour. A table maps each name to a
 * path function, a way of painting it and sometimes a second, filled part; the drawing function
 * looks the name up, scales the painter so that the unit square covers the target box, and paints
 * with a pen sized to match. Paths are built anew on each draw, so nothing is cached. Helpers that
 * return 24-unit coordinates must pass through onGrid exactly once on their way to the table. The
 * icon and the widget both draw through that same function.
 */
#include "platform/views/Glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <array>
#include <initializer_list>
#include <utility>

#include "platform/views/Accessible.h"

namespace cardenor {
namespace {

// Each symbol is a path in a unit square, stroked with round ends, filled,
// or stroked with dashes.
using Shape = QPainterPath (*)();
// Chosen per table entry: stroke draws the outline only, fill paints the inside with no pen,
// dashed strokes with a dash pattern set in drawGlyph.
enum class Style { stroke, fill, dashed };

// y grows downward as in the painter, so the larger y is the tip: 0.66 against 0.36 at the ends.
QPainterPath chevronDown()
{
    QPainterPath path;
    path.moveTo(0.2, 0.36);
    path.lineTo(0.5, 0.66);
    path.lineTo(0.8, 0.36);
    return path;
}

QPainterPath checkmark()
{
    QPainterPath path;
    path.moveTo(0.16, 0.54);
    path.lineTo(0.4, 0.78);
    path.lineTo(0.86, 0.24);
    return path;
}

QPainterPath xmark()
{
    QPainterPath path;
    path.moveTo(0.24, 0.24);
    path.lineTo(0.76, 0.76);
    path.moveTo(0.76, 0.24);
    path.lineTo(0.24, 0.76);
    return path;
}

QPainterPath playFill()
{
    QPainterPath path;
    path.moveTo(0.28, 0.18);
    path.lineTo(0.82, 0.5);
    path.lineTo(0.28, 0.82);
    path.closeSubpath();
    return path;
}

// The bars cover 0.24 to 0.41 and 0.59 to 0.76, mirror images about 0.5; move one and the other
// must follow.
QPainterPath pauseFill()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0.24, 0.2, 0.17, 0.6), 0.04, 0.04);
    path.addRoundedRect(QRectF(0.59, 0.2, 0.17, 0.6), 0.04, 0.04);
    return path;
}

// A wire cube seen from above and the side: front square, back square and
// the four edges between them.
QPainterPath cubeTransparent()
{
    QPainterPath path;
    path.addRect(QRectF(0.14, 0.32, 0.52, 0.52));
    path.addRect(QRectF(0.34, 0.14, 0.52, 0.52));
    // The step (0.2, -0.18) is the offset between the two squares: 0.34 - 0.14 and 0.14 - 0.32. If
    // either square moves, it must change too, or the edges miss the back corners.
    for (const QPointF& corner : {QPointF(0.14, 0.32), QPointF(0.66, 0.32), QPointF(0.14, 0.84), QPointF(0.66, 0.84)}) {
        path.moveTo(corner);
        path.lineTo(corner + QPointF(0.2, -0.18));
    }
    return path;
}

// A plain closed outline; the dashes come from Style::dashed in the table.
QPainterPath squareDashed()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0.16, 0.16, 0.68, 0.68), 0.08, 0.08);
    return path;
}

// chevronRight is this path with x replaced by 1 - x, so 0.64 becomes 0.36 and 0.34 becomes 0.66.
QPainterPath chevronLeft()
{
    QPainterPath path;
    path.moveTo(0.64, 0.2);
    path.lineTo(0.34, 0.5);
    path.lineTo(0.64, 0.8);
    return path;
}

// Two arrows on top of each other, the upper pointing left, the lower right.
QPainterPath arrowLeftArrowRight()
{
    QPainterPath path;
    path.moveTo(0.8, 0.34);
    path.lineTo(0.2, 0.34);
    path.moveTo(0.34, 0.2);
    // The head is one line through the tip rather than two lines meeting there, so the pen's round
    // join applies. The lower arrow is this one turned half round about the centre.
    path.lineTo(0.2, 0.34);
    path.lineTo(0.34, 0.48);
    path.moveTo(0.2, 0.66);
    path.lineTo(0.8, 0.66);
    path.moveTo(0.66, 0.52);
    path.lineTo(0.8, 0.66);
    path.lineTo(0.66, 0.8);
    return path;
}

// Three flat squares stacked in depth, the top one whole.
QPainterPath squareStack3dUp()
{
    QPainterPath path;
    path.moveTo(0.5, 0.14);
    path.lineTo(0.86, 0.32);
    path.lineTo(0.5, 0.5);
    path.lineTo(0.14, 0.32);
    path.closeSubpath();
    // The two lower layers show only their front edges, each 0.18 below the last; their back edges
    // would be hidden, and a stroke hides nothing by itself.
    path.moveTo(0.14, 0.5);
    path.lineTo(0.5, 0.68);
    path.lineTo(0.86, 0.5);
    path.moveTo(0.14, 0.68);
    path.lineTo(0.5, 0.86);
    path.lineTo(0.86, 0.68);
    return path;
}

QPainterPath chevronRight()
{
    QPainterPath path;
    path.moveTo(0.36, 0.2);
    path.lineTo(0.66, 0.5);
    path.lineTo(0.36, 0.8);
    return path;
}

QPainterPath circleFill()
{
    QPainterPath path;
    path.addEllipse(QRectF(0.1, 0.1, 0.8, 0.8));
    return path;
}

// A page with a folded corner and three lines of text.
QPainterPath docText()
{
    QPainterPath path;
    path.moveTo(0.22, 0.1);
    path.lineTo(0.58, 0.1);
    path.lineTo(0.78, 0.3);
    path.lineTo(0.78, 0.9);
    path.lineTo(0.22, 0.9);
    path.closeSubpath();
    // The outline already cuts the corner slantwise from (0.58, 0.1) to (0.78, 0.3); these two
    // lines complete the folded flap.
    path.moveTo(0.58, 0.1);
    path.lineTo(0.58, 0.3);
    path.lineTo(0.78, 0.3);
    for (const double y : {0.46, 0.6, 0.74}) {
        path.moveTo(0.34, y);
        path.lineTo(0.66, y);
    }
    return path;
}

// A house: roof, walls and a door.
QPainterPath house()
{
    QPainterPath path;
    path.moveTo(0.12, 0.5);
    path.lineTo(0.5, 0.16);
    path.lineTo(0.88, 0.5);
    // At x 0.24 the roof has come down to about 0.39 (0.5 - 0.12 × 0.34 / 0.38), so walls that
    // start at 0.4 meet it.
    path.moveTo(0.24, 0.4);
    path.lineTo(0.24, 0.84);
    path.lineTo(0.76, 0.84);
    path.lineTo(0.76, 0.4);
    path.moveTo(0.42, 0.84);
    path.lineTo(0.42, 0.62);
    path.lineTo(0.58, 0.62);
    path.lineTo(0.58, 0.84);
    return path;
}

// A picture frame with a sun and a mountain.
QPainterPath photo()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0.1, 0.2, 0.8, 0.6), 0.08, 0.08);
    path.addEllipse(QPointF(0.34, 0.38), 0.07, 0.07);
    path.moveTo(0.14, 0.74);
    path.lineTo(0.42, 0.48);
    path.lineTo(0.6, 0.64);
    path.lineTo(0.7, 0.56);
    path.lineTo(0.86, 0.72);
    return path;
}

// A large and a small capital T side by side: text in a view.
QPainterPath textformat()
{
    QPainterPath path;
    path.moveTo(0.08, 0.26);
    path.lineTo(0.56, 0.26);
    // Each stem stands at the middle of its bar: 0.32 between 0.08 and 0.56, 0.75 between 0.58 and
    // 0.92. Both end at 0.8, a shared baseline.
    path.moveTo(0.32, 0.26);
    path.lineTo(0.32, 0.8);
    path.moveTo(0.58, 0.48);
    path.lineTo(0.92, 0.48);
    path.moveTo(0.75, 0.48);
    path.lineTo(0.75, 0.8);
    return path;
}

// An open tray: a box whose front dips where things are put in.
QPainterPath tray()
{
    QPainterPath path;
    path.moveTo(0.1, 0.52);
    path.lineTo(0.24, 0.22);
    path.lineTo(0.76, 0.22);
    path.lineTo(0.9, 0.52);
    path.lineTo(0.9, 0.8);
    path.lineTo(0.1, 0.8);
    path.closeSubpath();
    path.moveTo(0.1, 0.52);
    path.lineTo(0.34, 0.52);
    path.lineTo(0.4, 0.62);
    path.lineTo(0.6, 0.62);
    path.lineTo(0.66, 0.52);
    path.lineTo(0.9, 0.52);
    return path;
}

// The segmentation modes.
QPainterPath scope()
{
    QPainterPath path;
    path.addEllipse(QPointF(0.5, 0.5), 0.3, 0.3);
    path.addEllipse(QPointF(0.5, 0.5), 0.06, 0.06);
    // The first pair names its type so that the list's element type can be deduced; the others are
    // bare braces. Each hair crosses the ring: the top one runs from 0.08 to 0.3, and the ring's
    // top is at 0.2.
    for (const auto& [a, b] : {std::pair{QPointF(0.5, 0.08), QPointF(0.5, 0.3)}, {QPointF(0.5, 0.7), QPointF(0.5, 0.92)},
                               {QPointF(0.08, 0.5), QPointF(0.3, 0.5)}, {QPointF(0.7, 0.5), QPointF(0.92, 0.5)}}) {
        path.moveTo(a);
        path.lineTo(b);
    }
    return path;
}

QPainterPath circleDotted()
{
    QPainterPath path;
    path.addEllipse(QPointF(0.5, 0.5), 0.36, 0.36);
    return path;
}

QPainterPath oval()
{
    QPainterPath path;
    path.addEllipse(QPointF(0.5, 0.5), 0.4, 0.26);
    return path;
}

QPainterPath lungs()
{
    QPainterPath path;
    path.moveTo(0.5, 0.14);
    path.lineTo(0.5, 0.46);
    path.moveTo(0.44, 0.36);
    path.cubicTo(0.3, 0.2, 0.14, 0.44, 0.14, 0.72);
    path.cubicTo(0.14, 0.86, 0.34, 0.86, 0.44, 0.78);
    path.closeSubpath();
    // The left half with x replaced by 1 - x; a change to one side's curve needs the same change
    // on the other.
    path.moveTo(0.56, 0.36);
    path.cubicTo(0.7, 0.2, 0.86, 0.44, 0.86, 0.72);
    path.cubicTo(0.86, 0.86, 0.66, 0.86, 0.56, 0.78);
    path.closeSubpath();
    return path;
}

QPainterPath pencilAndOutline()
{
    QPainterPath path;
    path.moveTo(0.3, 0.62);
    path.lineTo(0.72, 0.2);
    path.lineTo(0.82, 0.3);
    path.lineTo(0.4, 0.72);
    path.lineTo(0.26, 0.76);
    path.closeSubpath();
    path.moveTo(0.12, 0.88);
    path.cubicTo(0.4, 0.8, 0.6, 0.92, 0.88, 0.84);
    return path;
}

// The launcher's symbols and toolbar pictures ("launcher-" + the tile's
// title in lower case), drawn on a 24-unit grid.
QPainterPath onGrid(const QPainterPath& path) { return QTransform::fromScale(1.0 / 24, 1.0 / 24).map(path); }

QPainterPath magnifyingGlass()
{
    QPainterPath path;
    path.addEllipse(QPointF(10, 10), 6.5, 6.5);
    path.moveTo(14.8, 14.8);
    path.lineTo(20.5, 20.5);
    return onGrid(path);
}

QPainterPath trash()
{
    QPainterPath path;
    path.moveTo(4, 6.5);
    path.lineTo(20, 6.5);
    path.moveTo(9, 6.5);
    path.lineTo(9.5, 3.5);
    path.lineTo(14.5, 3.5);
    path.lineTo(15, 6.5);
    path.moveTo(6, 6.5);
    path.lineTo(7.2, 20.5);
    path.lineTo(16.8, 20.5);
    path.lineTo(18, 6.5);
    path.moveTo(10, 10);
    path.lineTo(10.3, 17);
    path.moveTo(14, 10);
    path.lineTo(13.7, 17);
    return onGrid(path);
}

QPainterPath gear()
{
    QPainterPath path;
    path.addEllipse(QPointF(12, 12), 6.5, 6.5);
    path.addEllipse(QPointF(12, 12), 2.5, 2.5);
    for (int i = 0; i < 8; ++i) {
        // One tooth every 45 degrees, from the rim at 6.5 out to 9.5: for i = 0 it goes from
        // (18.5, 12) to (21.5, 12).
        const QPointF d(std::cos(i * M_PI / 4), std::sin(i * M_PI / 4));
        path.moveTo(QPointF(12, 12) + 6.5 * d);
        path.lineTo(QPointF(12, 12) + 9.5 * d);
    }
    return onGrid(path);
}

QPainterPath trayArrow(bool down)
{
    QPainterPath path;
    path.moveTo(3, 13);
    path.lineTo(3, 21);
    path.lineTo(21, 21);
    path.lineTo(21, 13);
    path.moveTo(12, 3);
    path.lineTo(12, 16);
    // The shaft is the same both ways; only the head moves. Its wings lie 4.5 back from the tip:
    // 16 and 11.5 pointing down, 3 and 7.5 pointing up.
    const double tip = down ? 16 : 3, back = down ? 11.5 : 7.5;
    path.moveTo(7.5, back);
    path.lineTo(12, tip);
    path.lineTo(16.5, back);
    return onGrid(path);
}
// The table holds plain function pointers that take no arguments, so each direction needs a
// function of its own.
QPainterPath trayArrowDown() { return trayArrow(true); }
QPainterPath trayArrowUp() { return trayArrow(false); }

QPainterPath playRectangle()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(3, 4, 18, 16), 2.5, 2.5);
    path.moveTo(10, 8.5);
    path.lineTo(16, 12);
    path.lineTo(10, 15.5);
    path.closeSubpath();
    return onGrid(path);
}

QPainterPath pencil()
{
    QPainterPath path;
    path.moveTo(5, 19);
    path.lineTo(6, 14.5);
    path.lineTo(16.5, 4);
    path.lineTo(20, 7.5);
    path.lineTo(9.5, 18);
    path.closeSubpath();
    // Both ends lie on the long edges of the pencil, where x + y is 20.5 on one side and 27.5 on
    // the other.
    path.moveTo(14, 6.5);
    path.lineTo(17.5, 10);
    return onGrid(path);
}

QPainterPath funnel()
{
    QPainterPath path;
    path.moveTo(3.5, 4.5);
    path.lineTo(20.5, 4.5);
    path.lineTo(14, 12.5);
    path.lineTo(14, 19.5);
    path.lineTo(10, 21);
    path.lineTo(10, 12.5);
    path.closeSubpath();
    return onGrid(path);
}

QPainterPath questionCircle()
{
    QPainterPath path;
    path.addEllipse(QPointF(12, 12), 9.5, 9.5);
    path.moveTo(9, 9.5);
    path.cubicTo(9, 5.5, 15.5, 5.5, 15.2, 9.6);
    path.cubicTo(15, 12, 12, 12, 12, 14.5);
    // The dot is a tiny ring of radius 0.3 that the pen, at least 0.12 × 24 = 2.88 units wide,
    // fills out completely.
    path.addEllipse(QPointF(12, 17.8), 0.3, 0.3);
    return onGrid(path);
}

// ---- The symbols of the menus: their own entries and the standard items.
// Drawn on the 24-unit grid; the ".filled" parts are separate fill shapes.

QPainterPath grid(std::initializer_list<std::array<double, 4>> lines)
{
    // Each row is x1, y1, x2, y2 and becomes a subpath of its own, so no line is drawn from one
    // row to the next. The result is still in 24-unit coordinates; the caller scales it.
    QPainterPath path;
    for (const auto& [x1, y1, x2, y2] : lines) {
        path.moveTo(x1, y1);
        path.lineTo(x2, y2);
    }
    return path;
}

QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    // Reads the first point unconditionally, so the list must not be empty. The path stays open
    // unless the caller closes it or repeats the first point.
    path.moveTo(*points.begin());
    for (auto point = points.begin() + 1; point != points.end(); ++point) path.lineTo(*point);
    return path;
}

// The frame of the window symbols.
QPainterPath frame()
{
    // Left in 24-unit coordinates so that callers can add to it before scaling; framed() is the
    // scaled form.
    QPainterPath path;
    path.addRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
    return path;
}

QPainterPath square()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(4, 4, 16, 16), 2.5, 2.5);
    return onGrid(path);
}

QPainterPath equal() { return onGrid(grid({{5, 9, 19, 9}, {5, 15, 19, 15}})); }

QPainterPath arrowUpToLine()
{
    QPainterPath path = grid({{5, 4, 19, 4}, {12, 20, 12, 8}});
    // The head's tip is the shaft's end, (12, 8), 4 units clear of the bar. arrowDownToLine is the
    // same with y replaced by 24 - y.
    path.addPath(polyline({{7, 13}, {12, 8}, {17, 13}}));
    return onGrid(path);
}

QPainterPath arrowDownToLine()
{
    QPainterPath path = grid({{5, 20, 19, 20}, {12, 4, 12, 16}});
    path.addPath(polyline({{7, 11}, {12, 16}, {17, 11}}));
    return onGrid(path);
}

// Two gears, the second smaller and lower right.
QPainterPath gearTwo()
{
    // gear() is already in the unit square, so there is no onGrid here. The scaling applies before
    // the shift: the first gear's centre goes from 0.5 to 0.5 × 0.62 + 0.02 = 0.33, the second's
    // to 0.77, far enough apart that their teeth do not meet.
    QPainterPath path = QTransform::fromTranslate(0.02, 0.02).scale(0.62, 0.62).map(gear());
    path.addPath(QTransform::fromTranslate(0.56, 0.56).scale(0.42, 0.42).map(gear()));
    return path;
}

QPainterPath eyeOutline()
{
    QPainterPath path;
    path.moveTo(2.5, 12);
    // A quadratic curve reaches only halfway to its control point: with ends at 12 and the control
    // at 3 the lid peaks at 7.5, which leaves room for the iris from 8.5 to 15.5.
    path.quadTo(12, 3, 21.5, 12);
    path.quadTo(12, 21, 2.5, 12);
    path.closeSubpath();
    path.addEllipse(QPointF(12, 12), 3.5, 3.5);
    return path;
}

QPainterPath eye() { return onGrid(eyeOutline()); }

QPainterPath eyeSlash()
{
    QPainterPath path = eyeOutline();
    path.addPath(grid({{4, 4, 20, 20}}));
    return onGrid(path);
}

QPainterPath xmarkRectangle()
{
    QPainterPath path = frame();
    path.addPath(grid({{9, 9, 15, 15}, {15, 9, 9, 15}}));
    return onGrid(path);
}

QPainterPath minusRectangle()
{
    QPainterPath path = frame();
    path.addPath(grid({{8, 12, 16, 12}}));
    return onGrid(path);
}

QPainterPath scissors()
{
    QPainterPath path;
    path.addEllipse(QPointF(7, 17.5), 3, 3);
    path.addEllipse(QPointF(17, 17.5), 3, 3);
    path.addPath(grid({{9, 15, 17, 3.5}, {15, 15, 7, 3.5}}));
    return onGrid(path);
}

// A page in front of another.
QPainterPath documentOnDocument()
{
    // The back page is an open line that starts at (8, 7) on the front page's top edge and stops
    // at (16, 17) on its right edge, as a stroked page in front would not cover lines behind it.
    QPainterPath path = polyline({{8, 7}, {8, 3}, {20, 3}, {20, 17}, {16, 17}});
    path.addRoundedRect(QRectF(4, 7, 12, 14), 1.5, 1.5);
    return onGrid(path);
}

QPainterPath clipboard()
{
    // Open at the top from 9 to 15, exactly the width of the clip that fills the gap. Still in
    // 24-unit coordinates for the two symbols built on it.
    QPainterPath path = polyline({{9, 4.5}, {6, 4.5}, {5, 5.5}, {5, 20}, {6, 21}, {18, 21}, {19, 20}, {19, 5.5}, {18, 4.5}, {15, 4.5}});
    path.addRoundedRect(QRectF(9, 3, 6, 3), 1, 1);
    return path;
}

QPainterPath documentOnClipboard()
{
    QPainterPath path = clipboard();
    path.addRoundedRect(QRectF(8.5, 9, 7, 9), 1, 1);
    return onGrid(path);
}

QPainterPath pencilAndListClipboard()
{
    QPainterPath path = clipboard();
    // The 0.2-long lines become bullet dots, because the pen's round caps are far wider than the
    // lines are long.
    path.addPath(grid({{8, 10, 8.2, 10}, {11, 10, 16, 10}, {8, 14, 8.2, 14}, {11, 14, 16, 14}, {8, 18, 8.2, 18}, {11, 18, 14, 18}}));
    return onGrid(path);
}

// Selection corners around a text cursor.
QPainterPath selectionPinInOut()
{
    QPainterPath path = polyline({{3, 7}, {3, 3}, {7, 3}});
    path.addPath(polyline({{17, 3}, {21, 3}, {21, 7}}));
    path.addPath(polyline({{21, 17}, {21, 21}, {17, 21}}));
    path.addPath(polyline({{7, 21}, {3, 21}, {3, 17}}));
    path.addPath(grid({{12, 7, 12, 17}, {10, 7, 14, 7}, {10, 17, 14, 17}}));
    return onGrid(path);
}

QPainterPath personCropCircle()
{
    QPainterPath path;
    path.addEllipse(QPointF(12, 12), 9.5, 9.5);
    path.addEllipse(QPointF(12, 9.5), 3.2, 3.2);
    path.moveTo(6, 18.8);
    path.quadTo(12, 11.5, 18, 18.8);
    return onGrid(path);
}

QPainterPath key()
{
    QPainterPath path;
    path.addEllipse(QPointF(7.5, 12), 4, 4);
    path.addPath(grid({{11.5, 12, 21, 12}, {17.5, 12, 17.5, 15}, {21, 12, 21, 15.5}}));
    return onGrid(path);
}

QPainterPath creditcard()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(3, 6, 18, 12), 2, 2);
    path.addPath(grid({{3, 10, 21, 10}, {6, 14.5, 10, 14.5}}));
    return onGrid(path);
}

QPainterPath micOutline()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
    // arcMoveTo jumps to the arc's start without a line from the capsule. Angles run
    // counterclockwise from three o'clock, so 180 plus 180 passes through the bottom, y 17, where
    // the stand begins.
    path.arcMoveTo(QRectF(6, 5, 12, 12), 180);
    path.arcTo(QRectF(6, 5, 12, 12), 180, 180);
    path.addPath(grid({{12, 17, 12, 21}, {9, 21, 15, 21}}));
    return path;
}

QPainterPath mic() { return onGrid(micOutline()); }

QPainterPath micSlash()
{
    QPainterPath path = micOutline();
    path.addPath(grid({{4, 3, 20, 21}}));
    return onGrid(path);
}

QPainterPath faceSmiling()
{
    QPainterPath path;
    path.addEllipse(QPointF(12, 12), 9.5, 9.5);
    path.arcMoveTo(QRectF(7.5, 8, 9, 8), 200);
    path.arcTo(QRectF(7.5, 8, 9, 8), 200, 140);
    return onGrid(path);
}

// Filled over the stroked face through Entry::filled; drawn on the same grid, so that the eyes
// fall in place.
QPainterPath faceSmilingEyes()
{
    QPainterPath path;
    path.addEllipse(QPointF(9, 9.5), 1.3, 1.6);
    path.addEllipse(QPointF(15, 9.5), 1.3, 1.6);
    return onGrid(path);
}

QPainterPath plusMagnifyingGlass()
{
    QPainterPath path = magnifyingGlass();
    // magnifyingGlass() is already scaled, so only the plus goes through onGrid; its centre (10,
    // 10) is the lens's.
    path.addPath(onGrid(grid({{7, 10, 13, 10}, {10, 7, 10, 13}})));
    return path;
}

QPainterPath rectangleExpandVertical()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(3, 8.5, 18, 7), 1.5, 1.5);
    path.addPath(grid({{12, 6, 12, 1.5}, {12, 18, 12, 22.5}}));
    path.addPath(polyline({{9.5, 4}, {12, 1.5}, {14.5, 4}}));
    path.addPath(polyline({{9.5, 20}, {12, 22.5}, {14.5, 20}}));
    return onGrid(path);
}

QPainterPath framed() { return onGrid(frame()); }

QPainterPath insetFill(const QRectF& rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, 0.8, 0.8);
    return onGrid(path);
}

QPainterPath insetCentre() { return insetFill(QRectF(8, 9, 8, 6)); }
// The frame spans 3 to 21 by 5 to 19. The left and right halves keep 2 units from it and 1 between
// them: 5 to 11.5 and 12.5 to 19.
QPainterPath insetLeft() { return insetFill(QRectF(5, 7, 6.5, 10)); }
QPainterPath insetRight() { return insetFill(QRectF(12.5, 7, 6.5, 10)); }
QPainterPath insetTop() { return insetFill(QRectF(5, 7, 14, 4.5)); }
QPainterPath insetBottom() { return insetFill(QRectF(5, 12.5, 14, 4.5)); }
QPainterPath insetTopThird() { return insetFill(QRectF(5, 7, 14, 3)); }

// A diagonal with its heads pointing out, or in.
QPainterPath arrowsOut()
{
    QPainterPath path = grid({{5, 5, 19, 19}});
    path.addPath(polyline({{5, 11}, {5, 5}, {11, 5}}));
    path.addPath(polyline({{13, 19}, {19, 19}, {19, 13}}));
    return onGrid(path);
}

QPainterPath arrowsIn()
{
    QPainterPath path = grid({{4, 4, 10, 10}, {20, 20, 14, 14}});
    path.addPath(polyline({{10, 5}, {10, 10}, {5, 10}}));
    path.addPath(polyline({{14, 19}, {14, 14}, {19, 14}}));
    return onGrid(path);
}

QPainterPath rectangleSplit2x1()
{
    QPainterPath path = frame();
    path.addPath(grid({{12, 5, 12, 19}}));
    return onGrid(path);
}

QPainterPath rectangleSplit2x2()
{
    QPainterPath path = frame();
    path.addPath(grid({{12, 5, 12, 19}, {3, 12, 21, 12}}));
    return onGrid(path);
}

QPainterPath squareGrid2x2()
{
    QPainterPath path;
    for (const QPointF corner : {QPointF(4, 4), QPointF(13, 4), QPointF(4, 13), QPointF(13, 13)})
        path.addRoundedRect(QRectF(corner, QSizeF(7, 7)), 1.5, 1.5);
    return onGrid(path);
}

// A loose loop of rope with its tail hanging down to the left.
QPainterPath lasso()
{
    QPainterPath path;
    path.addEllipse(QRectF(5, 4, 15, 10));
    // (8, 13) lies on the rope's ellipse: (4.5 / 7.5)² + (4 / 5)² = 1, so the tail hangs from it
    // without a gap.
    path.moveTo(8, 13);
    path.cubicTo(6, 16, 9, 18, 7, 21);
    path.moveTo(7, 21);
    path.lineTo(5, 20);
    return onGrid(path);
}

QPainterPath macwindowOutline(const QRectF& rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, 2, 2);
    // The title bar's line is 3.5 below the top whatever the rectangle, so a smaller window keeps
    // the same bar.
    path.addPath(grid({{rect.left(), rect.top() + 3.5, rect.right(), rect.top() + 3.5}}));
    return path;
}

QPainterPath macwindow() { return onGrid(macwindowOutline(QRectF(3, 4, 18, 16))); }

QPainterPath macwindowBadgePlus()
{
    QPainterPath path = macwindowOutline(QRectF(2, 3, 15, 13));
    path.addPath(grid({{18.5, 14, 18.5, 22}, {14.5, 18, 22.5, 18}}));
    return onGrid(path);
}

QPainterPath squareStack()
{
    QPainterPath path = polyline({{7, 8}, {7, 5}, {20, 5}, {20, 17}, {17, 17}});
    path.addRoundedRect(QRectF(4, 8, 13, 12), 1.5, 1.5);
    return onGrid(path);
}

// Only the near edges of the lower sheet, 4 below those of the filled sheet that layerOnTop puts
// over it.
QPainterPath layerBelow() { return onGrid(polyline({{3, 13}, {12, 18}, {21, 13}})); }

QPainterPath layerOnTop()
{
    QPainterPath path = polyline({{12, 4}, {21, 9}, {12, 14}, {3, 9}});
    path.closeSubpath();
    return onGrid(path);
}

QPainterPath rectangleBadgeMinus()
{
    QPainterPath path = polyline({{13, 18}, {4, 18}, {2.5, 16.5}, {2.5, 6.5}, {4, 5}, {17, 5}, {18.5, 6.5}, {18.5, 13}});
    path.addPath(grid({{15, 18, 22, 18}}));
    return onGrid(path);
}

QPainterPath arrowUturnBackward()
{
    QPainterPath path = polyline({{19, 19}, {19, 11}});
    // Goes on from polyline's last point, (19, 11), which is still the path's current position.
    path.quadTo(19, 7, 15, 7);
    path.lineTo(5, 7);
    path.addPath(polyline({{9, 3}, {5, 7}, {9, 11}}));
    return onGrid(path);
}

// Mirrors the finished unit path, so x becomes 1 - x and the arrow's tip goes from 5 / 24 to 19 /
// 24; on a 24-unit path the shift would have to be 24.
QPainterPath arrowUturnForward() { return QTransform(-1, 0, 0, 1, 1, 0).map(arrowUturnBackward()); }

QPainterPath infoCircle()
{
    QPainterPath path;
    path.addEllipse(QPointF(12, 12), 9.5, 9.5);
    path.addPath(grid({{12, 10.5, 12, 17}}));
    path.addEllipse(QPointF(12, 7.3), 0.3, 0.3);
    return onGrid(path);
}

// A ring with a cross inside.
QPainterPath xmarkCircle()
{
    QPainterPath path;
    path.addEllipse(QPointF(12, 12), 9.5, 9.5);
    path.addPath(grid({{8.5, 8.5, 15.5, 15.5}, {15.5, 8.5, 8.5, 15.5}}));
    return onGrid(path);
}

// A filled disc with a cross cut out of it.
QPainterPath xmarkCircleFill()
{
    QPainterPath disc;
    disc.addEllipse(QPointF(12, 12), 10, 10);
    QPainterPath cross;
    for (const double angle : {45.0, -45.0}) {
        QPainterPath bar;
        // Built around the origin so that it turns about its own middle; rotate applies before
        // translate, which then carries it to (12, 12).
        bar.addRect(QRectF(-5.2, -0.9, 10.4, 1.8));
        cross = cross.united(QTransform().translate(12, 12).rotate(angle).map(bar));
    }
    // A real hole, so the ground shows through the cross whatever its colour.
    return onGrid(disc.subtracted(cross));
}

// A closed book seen from the front: cover, spine and the page edge.
QPainterPath bookClosed()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(5, 3, 14, 18), 1.5, 1.5);
    path.addPath(grid({{8, 3, 8, 21}, {8, 18, 19, 18}}));
    return onGrid(path);
}

QPainterPath power()
{
    QPainterPath path;
    path.arcMoveTo(QRectF(4.5, 5, 15, 15), 120);
    // Starts at 120 and sweeps 300 degrees to 60, leaving a 60-degree gap at the top for the
    // upright stroke.
    path.arcTo(QRectF(4.5, 5, 15, 15), 120, 300);
    path.addPath(grid({{12, 3, 12, 11.5}}));
    return onGrid(path);
}

QPainterPath display2()
{
    QPainterPath path;
    for (const double x : {2.0, 13.0}) {
        path.addRoundedRect(QRectF(x, 6, 9, 7), 1, 1);
        path.addPath(grid({{x + 4.5, 13, x + 4.5, 16}, {x + 2.5, 16, x + 6.5, 16}}));
    }
    return onGrid(path);
}

// The settings pages' symbols, on the 24-unit grid.
QPainterPath display()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(3, 4.5, 18, 12), 1.5, 1.5);
    path.addPath(grid({{12, 16.5, 12, 19.5}, {8, 19.5, 16, 19.5}}));
    return onGrid(path);
}

QPainterPath circleDashed()
{
    QPainterPath path;
    path.addEllipse(QPointF(12, 12), 8.5, 8.5);
    return onGrid(path);
}

QPainterPath waveformPathEcg()
{
    return onGrid(polyline({{2.5, 13}, {7, 13}, {9, 8}, {11.5, 18}, {14, 5}, {16.5, 15}, {18, 13}, {21.5, 13}}));
}

QPainterPath cube()
{
    // The first point is repeated at the end to bring the hexagon round; the inner edges then meet
    // at (12, 12), the near corner.
    QPainterPath path = polyline({{12, 3}, {20, 7.5}, {20, 16.5}, {12, 21}, {4, 16.5}, {4, 7.5}, {12, 3}});
    path.addPath(polyline({{4, 7.5}, {12, 12}, {20, 7.5}}));
    path.addPath(grid({{12, 12, 12, 21}}));
    return onGrid(path);
}

QPainterPath keyboard()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(2.5, 6, 19, 12), 2, 2);
    // Two rows of five keys, x from 6 to 18 in steps of 3, where 18 is reached exactly. Each is a
    // line of 0.01 that the round caps turn into a dot.
    for (const double y : {9.5, 12.5})
        for (double x = 6; x <= 18; x += 3) path.addPath(grid({{x, y, x + 0.01, y}}));
    path.addPath(grid({{8, 15.5, 16, 15.5}}));
    return onGrid(path);
}

QPainterPath externalDrive()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(3, 8, 18, 9), 2, 2);
    path.addPath(grid({{3, 13, 21, 13}, {16, 15, 18, 15}}));
    return onGrid(path);
}

QPainterPath squareAndArrowUpOnSquare()
{
    // The box's top edge is missing from 9 to 15 so that the arrow can pass.
    QPainterPath path = polyline({{9, 8}, {6, 8}, {6, 21}, {18, 21}, {18, 8}, {15, 8}});
    path.addPath(grid({{12, 3, 12, 15}}));
    path.addPath(polyline({{9, 6}, {12, 3}, {15, 6}}));
    return onGrid(path);
}

QPainterPath ruler()
{
    QPainterPath path;
    path.moveTo(3, 16);
    path.lineTo(16, 3);
    path.lineTo(21, 8);
    path.lineTo(8, 21);
    path.closeSubpath();
    for (int i = 1; i <= 5; ++i) {
        // Five ticks at sixths of the edge from (3, 16) to (16, 3), leaving out its ends: the
        // first stands at about (5.17, 13.83).
        const double x = 3 + i * 13.0 / 6, y = 16 - i * 13.0 / 6;
        const double reach = i % 2 ? 2.0 : 3.2;
        path.moveTo(x, y);
        // 0.707 is about 1 / √2, so a tick is as long as reach and at right angles to the edge,
        // pointing into the ruler.
        path.lineTo(x + reach * 0.707, y + reach * 0.707);
    }
    return onGrid(path);
}

QPainterPath sliderHorizontal3()
{
    QPainterPath path = grid({{3, 6, 21, 6}, {3, 12, 21, 12}, {3, 18, 21, 18}});
    path.addEllipse(QPointF(15, 6), 2, 2);
    path.addEllipse(QPointF(8, 12), 2, 2);
    path.addEllipse(QPointF(13, 18), 2, 2);
    return onGrid(path);
}

// The command key's looped square: a square whose sides run on into four
// corner loops; the menus' fallback symbol.
QPainterPath command()
{
    QPainterPath path;
    // Each side ends on the loop at its corner: (9, 6.5) is 2.5 right of the loop's centre (6.5,
    // 6.5), which is its radius.
    for (const double x : {9.0, 15.0}) {
        path.moveTo(x, 6.5);
        path.lineTo(x, 17.5);
    }
    for (const double y : {9.0, 15.0}) {
        path.moveTo(6.5, y);
        path.lineTo(17.5, y);
    }
    for (const double cx : {6.5, 17.5})
        for (const double cy : {6.5, 17.5}) path.addEllipse(QPointF(cx, cy), 2.5, 2.5);
    return onGrid(path);
}

// One row of the glyph table. The shape is called on each draw, and two names may share one
// function, as launcher-delete and trash do.
struct Entry {
    const char* name;
    Shape shape;
    Style style;
    Shape filled = nullptr;  // a part filled over the strokes
};

// Sized by its entries, so that adding a glyph touches one line.
constexpr Entry symbols[] = {
    {"chevron.down", chevronDown, Style::stroke},
    {"chevron.left", chevronLeft, Style::stroke},
    {"arrow.left.arrow.right", arrowLeftArrowRight, Style::stroke},
    {"square.stack.3d.up", squareStack3dUp, Style::stroke},
    {"chevron.right", chevronRight, Style::stroke},
    {"circle.fill", circleFill, Style::fill},
    {"doc.text", docText, Style::stroke},
    {"checkmark", checkmark, Style::stroke},
    {"xmark", xmark, Style::stroke},
    {"play.fill", playFill, Style::fill},
    {"pause.fill", pauseFill, Style::fill},
    {"cube.transparent", cubeTransparent, Style::stroke},
    {"square.dashed", squareDashed, Style::dashed},
    {"house", house, Style::stroke},
    {"photo", photo, Style::stroke},
    {"tray", tray, Style::stroke},
    {"scope", scope, Style::stroke},
    {"circle.dotted", circleDotted, Style::dashed},
    {"oval", oval, Style::stroke},
    {"lungs", lungs, Style::stroke},
    {"pencil.and.outline", pencilAndOutline, Style::stroke},
    {"magnifyingglass", magnifyingGlass, Style::stroke},
    {"trash", trash, Style::stroke},
    {"command", command, Style::stroke},
    {"launcher-settings", gear, Style::stroke},
    {"launcher-import", trayArrowDown, Style::stroke},
    {"launcher-export", trayArrowUp, Style::stroke},
    {"launcher-launch", playRectangle, Style::stroke},
    {"launcher-edit", pencil, Style::stroke},
    {"launcher-delete", trash, Style::stroke},
    {"launcher-filter", funnel, Style::stroke},
    {"launcher-report", docText, Style::stroke},
    {"launcher-help", questionCircle, Style::stroke},
    {"textformat", textformat, Style::stroke},
    {"square", square, Style::stroke},
    {"equal", equal, Style::stroke},
    {"arrow.up.to.line", arrowUpToLine, Style::stroke},
    {"arrow.down.to.line", arrowDownToLine, Style::stroke},
    {"gearshape", gear, Style::stroke},
    {"gearshape.2", gearTwo, Style::stroke},
    {"eye", eye, Style::stroke},
    {"eye.slash", eyeSlash, Style::stroke},
    {"xmark.rectangle", xmarkRectangle, Style::stroke},
    {"minus.rectangle", minusRectangle, Style::stroke},
    {"scissors", scissors, Style::stroke},
    {"document.on.document", documentOnDocument, Style::stroke},
    {"document.on.clipboard", documentOnClipboard, Style::stroke},
    {"pencil.and.list.clipboard", pencilAndListClipboard, Style::stroke},
    {"selection.pin.in.out", selectionPinInOut, Style::stroke},
    {"person.crop.circle", personCropCircle, Style::stroke},
    {"key", key, Style::stroke},
    {"creditcard", creditcard, Style::stroke},
    {"mic", mic, Style::stroke},
    {"mic.slash", micSlash, Style::stroke},
    {"face.smiling", faceSmiling, Style::stroke, faceSmilingEyes},
    {"plus.magnifyingglass", plusMagnifyingGlass, Style::stroke},
    {"rectangle.expand.vertical", rectangleExpandVertical, Style::stroke},
    {"rectangle.center.inset.filled", framed, Style::stroke, insetCentre},
    {"rectangle.lefthalf.inset.filled", framed, Style::stroke, insetLeft},
    {"rectangle.righthalf.inset.filled", framed, Style::stroke, insetRight},
    {"rectangle.tophalf.inset.filled", framed, Style::stroke, insetTop},
    {"rectangle.bottomhalf.inset.filled", framed, Style::stroke, insetBottom},
    {"rectangle.topthird.inset.filled", framed, Style::stroke, insetTopThird},
    {"arrow.up.left.and.arrow.down.right", arrowsOut, Style::stroke},
    {"arrow.down.right.and.arrow.up.left", arrowsIn, Style::stroke},
    {"rectangle.split.2x1", rectangleSplit2x1, Style::stroke},
    {"rectangle.split.2x2", rectangleSplit2x2, Style::stroke},
    {"square.grid.2x2", squareGrid2x2, Style::stroke},
    {"lasso", lasso, Style::stroke},
    {"macwindow", macwindow, Style::stroke},
    {"macwindow.badge.plus", macwindowBadgePlus, Style::stroke},
    {"square.stack", squareStack, Style::stroke},
    {"square.2.layers.3d.top.filled", layerBelow, Style::stroke, layerOnTop},
    {"rectangle.badge.minus", rectangleBadgeMinus, Style::stroke},
    {"arrow.uturn.backward", arrowUturnBackward, Style::stroke},
    {"arrow.uturn.forward", arrowUturnForward, Style::stroke},
    {"info.circle", infoCircle, Style::stroke},
    {"xmark.circle", xmarkCircle, Style::stroke},
    {"xmark.circle.fill", xmarkCircleFill, Style::fill},
    {"book.closed", bookClosed, Style::stroke},
    {"questionmark.circle", questionCircle, Style::stroke},
    {"power", power, Style::stroke},
    {"display.2", display2, Style::stroke},
    {"display", display, Style::stroke},
    {"circle.dashed", circleDashed, Style::dashed},
    {"waveform.path.ecg", waveformPathEcg, Style::stroke},
    {"cube", cube, Style::stroke},
    {"keyboard", keyboard, Style::stroke},
    {"externaldrive", externalDrive, Style::stroke},
    {"square.and.arrow.up.on.square", squareAndArrowUpOnSquare, Style::stroke},
    {"ruler", ruler, Style::stroke},
    {"slider.horizontal.3", sliderHorizontal3, Style::stroke},
};

const Entry* entryOf(const QString& name)
{
    // Compares names exactly, case included, from the top, so of two equal names the first wins.
    // The pointer is into a constant table and stays valid.
    for (const Entry& entry : symbols)
        if (name == QLatin1String(entry.name)) return &entry;
    return nullptr;
}

}  // namespace

bool hasGlyph(const QString& name) { return entryOf(name) != nullptr; }

void drawGlyph(QPainter& painter, const QRectF& box, const QString& name, const QColor& colour)
{
    const Entry* entry = entryOf(name);
    // An unknown name draws nothing; an empty box must stop here too, since side is a divisor
    // below.
    if (!entry || box.isEmpty()) return;
    // The largest square that fits, centred: a 40 × 20 box gives side 20, starting 10 from its
    // left.
    const double side = std::min(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side, side);
    QPen pen(colour);
    // The width is in unit-square terms because the painter is scaled: at side 8 it is 1.3 / 8 =
    // 0.1625, at side 16 it is 0.12, or 1.92 px. The two meet near side 10.8.
    pen.setWidthF(std::max(1.3 / side, 0.12));  // at least 1.3 px, thicker in large boxes
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    if (entry->style == Style::fill) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
    } else {
        // Dash lengths count in pen widths. Round caps add half a width at each end, so a dash
        // shows as 2.6 widths and a gap as 1.
        if (entry->style == Style::dashed) pen.setDashPattern({1.6, 2.0});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawPath(entry->shape());
    // fillPath takes no notice of the pen and brush set above, and comes last so as to lie over
    // the strokes.
    if (entry->filled) painter.fillPath(entry->filled(), colour);
    painter.restore();
}

QIcon glyphIcon(const QString& name, const QColor& colour)
{
    QPixmap picture(32, 32);
    // 32 pixels at ratio 2 make a 16 × 16 picture, which is why the glyph is drawn in a 16-wide
    // box; set before the painter opens, so that its coordinates are scaled to match.
    picture.setDevicePixelRatio(2);
    // A new pixmap's contents are undefined until filled.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    drawGlyph(painter, QRectF(0, 0, 16, 16), name, colour);
    return QIcon(picture);
}

GlyphView::GlyphView(const QString& symbolName, QSize size, QWidget* parent)
    : QWidget(parent), symbolName_(symbolName)
{
    setFixedSize(size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    accessible::setHidden(*this, true);
}

void GlyphView::setSymbolName(const QString& name)
{
    if (name == symbolName_) return;
    symbolName_ = name;
    update();
}

void GlyphView::setColour(std::optional<QColor> colour)
{
    // An empty value goes back to the palette's text colour, which is looked up at paint time and
    // so follows a change of appearance.
    colour_ = colour;
    update();
}

void GlyphView::setOpacity(double opacity)
{
    // Clamped before the comparison, so 1.5 counts as 1 and does not repaint a view already at 1.
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

void GlyphView::paintEvent(QPaintEvent*)
{
    if (opacity_ <= 0) return;
    QPainter painter(this);
    painter.setOpacity(opacity_);
    drawGlyph(painter, QRectF(rect()), symbolName_, colour_ ? *colour_ : palette().color(QPalette::WindowText));
}

}  // namespace cardenor
