/*
 * Draws the menu and tool pictures as vector paths on a square of about 30 units, with its middle
 * at (15, 15) and y growing downward. Each picture goes to the caller's add callback as a name and
 * a function that fills two paths: open lines go into the first, while the second gets closed
 * shapes only. The functions capture nothing and share no state, so they do not depend on one
 * another's order. Some assign a whole path instead of appending, which discards whatever it held
 * before. The helpers for tubes, hearts and kidneys serve several pictures.
 */
#include "platform/MenuPictures.h"

#include <QPainterPathStroker>
#include <QRectF>

#include <cmath>
#include <numbers>

namespace cardenor::pictures {

namespace {

using Path = QPainterPath;

// The outline of a tube of `width` along `centre`: vessels, airways, bowel.
Path tube(const Path& centre, qreal width)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    // Round caps reach half the width past each end: a centre line ending at y 26 with width 5 is
    // drawn down to 28.5.
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    // The stroke's outline overlaps itself where branches meet. Simplifying merges the pieces, so
    // no edges run across a junction.
    return stroker.createStroke(centre).simplified();
}

// The outline runs from the tip (15, 25) up the left side to the notch (15, 10) and back down the
// right. The two halves mirror each other about x = 15, so a change to one side needs its
// counterpart: control point (5, 18) pairs with (25, 18).
Path heart(qreal top = 0, qreal scale = 1)
{
    Path p;
    p.moveTo(15, 25);
    p.cubicTo(5, 18, 3, 12, 6, 8);
    p.cubicTo(9, 4, 14, 6, 15, 10);
    p.cubicTo(16, 6, 21, 4, 24, 8);
    p.cubicTo(27, 12, 25, 18, 15, 25);
    p.closeSubpath();
    // A point passes through these steps last to first: it is moved so that x = 15 becomes 0,
    // scaled, then moved back and down by `top`. The heart thus scales about its own axis and the
    // line y = 0. With top 4 and scale 0.5 the tip (15, 25) lands on (15, 16.5).
    QTransform placed;
    placed.translate(15, top);
    placed.scale(scale, scale);
    placed.translate(-15, 0);
    return placed.map(p);
}

// A kidney bean whose hilum faces the middle; `left` mirrors it.
Path kidney(QRectF box, bool left)
{
    // The bean is drawn in a unit square with its dent on the right, at (0.7, 0.5), and then
    // stretched to the box. Some control points lie slightly outside 0 to 1.
    Path p;
    p.moveTo(0.6, 0.05);
    p.cubicTo(0.1, -0.05, -0.05, 0.45, 0.08, 0.7);
    p.cubicTo(0.2, 1.0, 0.65, 1.05, 0.8, 0.85);
    p.cubicTo(0.9, 0.72, 0.68, 0.62, 0.7, 0.5);
    p.cubicTo(0.72, 0.38, 0.95, 0.3, 0.85, 0.15);
    p.cubicTo(0.8, 0.08, 0.7, 0.07, 0.6, 0.05);
    p.closeSubpath();
    QTransform placed;
    placed.translate(box.left(), box.top());
    if (left) {
        // The origin moves to the box's right edge before x is negated; without that the shape
        // would land left of the box. For a box from x 3 to 11, 0 maps to 11 and 1 to 3.
        placed.translate(box.width(), 0);
        placed.scale(-box.width(), box.height());
    } else {
        placed.scale(box.width(), box.height());
    }
    return placed.map(p);
}

}  // namespace

// An unnamed parameter in a picture's function marks a path that the picture leaves untouched.
void addMenuPictures(const Add& add)
{
    // ---- Image display and fusion ----------------------------------------
    add("tool-fusion", [](Path& s, Path& f) {  // two series laid over each other
        s.addEllipse(QPointF(11, 15), 7.5, 7.5);
        s.addEllipse(QPointF(19, 15), 7.5, 7.5);
        // The circles are built again as separate paths because an intersection needs two
        // operands, and the first path already holds both. They overlap from x 11.5 to 18.5, and
        // that lens becomes the second path.
        Path left, right;
        left.addEllipse(QPointF(11, 15), 7.5, 7.5);
        right.addEllipse(QPointF(19, 15), 7.5, 7.5);
        f = left.intersected(right);
    });
    add("tool-crosshair", [](Path& s, Path& f) {
        s.addEllipse(QPointF(15, 15), 8, 8);
        // Each arm starts outside the circle, whose edge is 8 from the middle, and stops 5 short
        // of the middle, leaving a gap around the dot.
        line(s, 15, 3, 15, 10);
        line(s, 15, 20, 15, 27);
        line(s, 3, 15, 10, 15);
        line(s, 20, 15, 27, 15);
        f.addEllipse(QPointF(15, 15), 1.5, 1.5);
    });
    add("tool-window", [](Path& s, Path& f) {  // contrast: half dark, half light
        s.addEllipse(QPointF(15, 15), 10, 10);
        f.moveTo(15, 5);
        // Qt counts angles counter-clockwise from three o'clock, so 90 is the top and a sweep of
        // -180 runs clockwise through the right side to the bottom. Closing the path adds the
        // straight diameter, which gives the right half.
        f.arcTo(QRectF(5, 5, 20, 20), 90, -180);
        f.closeSubpath();
    });
    add("tool-hideText", [](Path& s, Path&) {  // lines of text, struck through
        line(s, 6, 9, 24, 9);
        line(s, 6, 15, 20, 15);
        line(s, 6, 21, 22, 21);
        line(s, 5, 26, 25, 4);
    });
    add("tool-ctWindow", [](Path& s, Path& f) {  // the grey ramp between level ± width / 2
        s.addRoundedRect(QRectF(4, 7, 22, 16), 2, 2);
        // The ramp climbs from x 10 to x 20, as for a level of 15 and a width of 10: 15 ± 5. To
        // its right the shape keeps full height, and to its left only the base line is drawn.
        f.moveTo(10, 23);
        f.lineTo(20, 7);
        f.lineTo(26, 7);
        f.lineTo(26, 23);
        f.closeSubpath();
        line(s, 4, 23, 10, 23);
    });
    add("tool-lut", [](Path& s, Path& f) {  // a colour bar in steps
        s.addRoundedRect(QRectF(4, 9, 22, 12), 2, 2);
        // The bar's 22 units are cut into four steps of 5.5; the two rightmost also go into the
        // second path.
        for (qreal x : {9.5, 15.0, 20.5}) line(s, x, 9, x, 21);
        f.addRect(QRectF(15, 9, 5.5, 12));
        f.addRect(QRectF(20.5, 9, 5.5, 12));
    });
    add("tool-ct", [](Path& s, Path&) {  // the gantry and its table
        s.addEllipse(QPointF(15, 13), 9.5, 9.5);
        s.addEllipse(QPointF(15, 13), 4, 4);
        line(s, 3, 26, 27, 26);
        line(s, 8, 26, 8, 22);
        line(s, 22, 26, 22, 22);
    });

    // ---- Layout and custom -------------------------------------------------
    add("menu-gridPlus", [](Path& s, Path&) {
        s.addRoundedRect(QRectF(3, 3, 17, 17), 1.5, 1.5);
        line(s, 11.5, 3, 11.5, 20);
        line(s, 3, 11.5, 20, 11.5);
        // The plus is centred on (23.5, 22.5), so both its strokes stay clear of the grid, which
        // ends at 20.
        line(s, 23.5, 17, 23.5, 28);
        line(s, 18, 22.5, 29, 22.5);
    });
    add("menu-custom", [](Path& s, Path& f) {  // three sliders
        // One knob position for each slider: the loop count must match this array. The sliders lie
        // at y 8, 15 and 22.
        const qreal knobs[] = {10, 20, 13};
        for (int i = 0; i < 3; ++i) {
            const qreal y = 8 + 7 * i;
            line(s, 4, y, 26, y);
            f.addEllipse(QPointF(knobs[i], y), 2.8, 2.8);
        }
    });
    add("menu-eye", [](Path& s, Path& f) {
        s.moveTo(3, 15);
        // A quadratic curve reaches only halfway to its control point, so the lids peak at y 9 and
        // 21 rather than 3 and 27. The circle of radius 4.5 fits between them.
        s.quadTo(15, 3, 27, 15);
        s.quadTo(15, 27, 3, 15);
        s.closeSubpath();
        s.addEllipse(QPointF(15, 15), 4.5, 4.5);
        f.addEllipse(QPointF(15, 15), 2, 2);
    });

    // ---- Organs and regions -------------------------------------------------
    add("menu-torso", [](Path& s, Path&) {
        s.moveTo(8, 27);
        s.cubicTo(9, 20, 6, 15, 6, 10);
        s.quadTo(6, 7, 10, 6);
        s.lineTo(12, 5.5);
        s.quadTo(15, 8, 18, 5.5);
        s.lineTo(20, 6);
        s.quadTo(24, 7, 24, 10);
        s.cubicTo(24, 15, 21, 20, 22, 27);
        line(s, 12, 5.5, 12, 3);
        line(s, 18, 5.5, 18, 3);
        line(s, 15, 14, 15, 22);
    });
    add("menu-lung", [](Path& s, Path&) {
        line(s, 15, 3, 15, 11);
        s.moveTo(11, 14);
        s.lineTo(15, 11);
        s.lineTo(19, 14);
        for (int side : {-1, 1}) {
            // Mirrors a distance from the middle line, so one outline serves both lungs: a
            // distance of 11 gives x 4 on one side and 26 on the other.
            auto x = [side](qreal dx) { return 15 + side * dx; };
            s.moveTo(x(2.5), 9);
            s.cubicTo(x(8), 6, x(11), 15, x(11), 23);
            s.quadTo(x(11), 26, x(7), 25);
            s.lineTo(x(2.5), 23);
            s.closeSubpath();
        }
    });
    add("menu-bone", [](Path& s, Path&) {
        Path shape;
        shape.addPolygon(QPolygonF({{9.6, 6.8}, {23.2, 20.4}, {20.4, 23.2}, {6.8, 9.6}}));
        shape.closeSubpath();
        for (const QPointF& knob : {QPointF(5.6, 9.4), QPointF(9.4, 5.6), QPointF(20.6, 24.4), QPointF(24.4, 20.6)}) {
            Path circle;
            circle.addEllipse(knob, 3.2, 3.2);
            // Uniting the knobs with the shaft removes the edges inside the overlap; merely adding
            // the circles would leave their arcs across the bone.
            shape = shape.united(circle);
        }
        s = shape.simplified();
    });
    add("menu-brain", [](Path& s, Path&) {
        s.addEllipse(QRectF(4, 5, 22, 17));
        s.moveTo(15, 5);
        s.cubicTo(12, 9, 18, 12, 15, 16);
        s.moveTo(7.5, 11);
        s.quadTo(10.5, 9.5, 11.5, 13.5);
        s.moveTo(19, 18);
        s.quadTo(20.5, 13.5, 23.5, 14.5);
        line(s, 16, 22, 17, 27);
    });
    add("menu-heart", [](Path& s, Path&) { s = heart(); });
    add("menu-kidney", [](Path& s, Path&) {
        s = kidney(QRectF(5, 3, 18, 24), false);
        // This is where the dent of the kidney falls in its box: 5 + 0.7 * 18 = 17.6 and 3 + 0.5 *
        // 24 = 15. If the box changes, this point must follow.
        s.moveTo(17.6, 15);
        s.quadTo(22, 17, 23, 27);  // the ureter
    });
    add("menu-vessel", [](Path& s, Path&) {
        Path centre;
        centre.moveTo(15, 28);
        centre.lineTo(15, 15);
        centre.quadTo(15, 10, 8, 4);
        // Goes back to the fork to start the second branch as its own subpath; tube then merges
        // both into one outline.
        centre.moveTo(15, 15);
        centre.quadTo(15, 10, 22, 4);
        s = tube(centre, 5);
    });
    add("menu-cta", [](Path& s, Path& f) {  // the aortic arch filled with contrast
        Path centre;
        centre.moveTo(8, 27);
        centre.lineTo(8, 15);
        centre.cubicTo(8, 6, 22, 6, 22, 15);
        centre.lineTo(22, 27);
        for (qreal x : {11.5, 15.0, 18.5}) {
            centre.moveTo(x, 9.5);
            // The branches fan out by 0.4 of their distance from the middle: those at 11.5 and
            // 18.5 end at 10.1 and 19.9, and the middle one stays upright. They start inside the
            // arch's tube, so they join it without a seam.
            centre.lineTo(x + (x - 15) * 0.4, 3);
        }
        f = tube(centre, 3.6);
    });
    add("menu-coronary", [](Path& s, Path&) {
        s = heart();
        // The main artery starts at the heart's notch and stops just above its tip, so these
        // points depend on the default placement of heart().
        s.moveTo(15, 10);
        s.cubicTo(13, 14, 13, 18, 15, 24);
        s.moveTo(13.8, 15);
        s.quadTo(10, 15, 8, 12);
        s.moveTo(14, 19);
        s.quadTo(18, 18, 21, 13);
    });
    add("menu-plaque", [](Path& s, Path& f) {  // a vessel narrowed by plaque
        line(s, 3, 9, 27, 9);
        line(s, 3, 21, 27, 21);
        f.moveTo(9, 21);
        // The curve rises only to y 15.75, three quarters of the way to its control points,
        // leaving 6.75 of the vessel's 12 units open.
        f.cubicTo(11, 14, 19, 14, 21, 21);
        f.closeSubpath();
    });
    add("menu-myocardium", [](Path&, Path& f) {  // the left ventricle's wall in short axis
        f.addEllipse(QPointF(15, 15), 10.5, 10.5);
        // Under QPainterPath's default odd-even fill rule the inner circle becomes a hole, leaving
        // a ring 5 units thick.
        f.addEllipse(QPointF(15, 15), 5.5, 5.5);
    });
    add("menu-branch", [](Path& s, Path&) {  // the airway tree
        line(s, 15, 3, 15, 12);
        s.moveTo(6, 26);
        s.lineTo(9, 18);
        s.lineTo(15, 12);
        s.lineTo(21, 18);
        s.lineTo(24, 26);
        line(s, 9, 18, 12, 25);
        line(s, 21, 18, 18, 25);
        line(s, 7.5, 22, 3.5, 22);
        line(s, 22.5, 22, 26.5, 22);
    });
    add("menu-colon", [](Path& s, Path&) {
        Path centre;
        centre.moveTo(7.5, 26);
        centre.lineTo(7.5, 9);
        centre.quadTo(7.5, 6, 10.5, 6);
        centre.lineTo(19.5, 6);
        centre.quadTo(22.5, 6, 22.5, 9);
        centre.lineTo(22.5, 22);
        centre.quadTo(22.5, 26, 17, 25);
        s = tube(centre, 5);
    });
    add("menu-viscera", [](Path& s, Path&) {  // the stomach
        Path centre;
        centre.moveTo(11, 2.5);
        centre.lineTo(12, 8);
        centre.cubicTo(4, 12, 6, 25, 15, 23.5);
        centre.cubicTo(23, 22, 25, 15, 21, 13);
        s = tube(centre, 5);
    });
    add("menu-uro", [](Path& s, Path&) {  // kidneys, ureters and bladder
        // The kidneys are appended with addPath, since assigning the second would discard the
        // first. The curves below end at y 21, on the top edge of the rounded box.
        s.addPath(kidney(QRectF(3, 3, 8, 11), true));
        s.addPath(kidney(QRectF(19, 3, 8, 11), false));
        s.moveTo(9, 10);
        s.quadTo(11, 16, 13, 21);
        s.moveTo(21, 10);
        s.quadTo(19, 16, 17, 21);
        s.addRoundedRect(QRectF(10, 21, 10, 6), 3, 3);
    });
    add("menu-sinus", [](Path& s, Path& f) {  // the face with its air-filled sinuses
        s.addEllipse(QRectF(6, 3, 18, 24));
        f.addEllipse(QPointF(11.5, 17), 2.5, 3.5);
        f.addEllipse(QPointF(18.5, 17), 2.5, 3.5);
        f.addEllipse(QPointF(15, 9), 2.5, 1.6);
    });
    add("menu-mrcp", [](Path& s, Path& f) {  // bile ducts joining the common duct
        s.moveTo(5, 6);
        s.lineTo(11, 12);
        s.lineTo(8, 3);
        s.moveTo(25, 6);
        s.lineTo(18, 12);
        s.lineTo(22, 3);
        // Each pair of ducts above bends at one point, (11, 12) or (18, 12). This stroke links
        // those two points through (14.5, 15), where the common duct begins.
        s.moveTo(11, 12);
        s.lineTo(14.5, 15);
        s.lineTo(18, 12);
        line(s, 14.5, 15, 15, 27);
        line(s, 15, 24, 26, 22);
        f.addEllipse(QPointF(9, 20), 2.5, 3.5);
    });
    add("menu-mra", [](Path& s, Path&) {  // arteries inside the head
        s.addEllipse(QPointF(15, 15), 11.5, 11.5);
        s.moveTo(12, 26);
        s.lineTo(12, 17);
        s.lineTo(8, 9);
        s.moveTo(18, 26);
        s.lineTo(18, 17);
        s.lineTo(22, 9);
        line(s, 12, 17, 18, 17);
        line(s, 12, 17, 14, 8);
        line(s, 18, 17, 16, 8);
    });
    add("menu-spine", [](Path& s, Path&) {
        for (int i = 0; i < 4; ++i) {
            // A body 4.5 high every 6.5 units leaves gaps of 2, and the fourth ends at y 27. The
            // offset of 2.25 puts the side processes at half height.
            const qreal y = 3 + 6.5 * i;
            s.addRoundedRect(QRectF(10, y, 10, 4.5), 1.5, 1.5);
            line(s, 7, y + 2.25, 10, y + 2.25);
            line(s, 20, y + 2.25, 23, y + 2.25);
        }
    });
    add("menu-tooth", [](Path& s, Path&) {
        s.moveTo(7, 9);
        s.cubicTo(7, 3, 12, 3, 15, 5);
        s.cubicTo(18, 3, 23, 3, 23, 9);
        s.cubicTo(23, 14, 21, 16, 21, 20);
        s.lineTo(20, 26);
        s.quadTo(18, 27, 17.5, 25);
        s.lineTo(16, 18);
        s.quadTo(15, 16.5, 14, 18);
        s.lineTo(12.5, 25);
        s.quadTo(12, 27, 10, 26);
        s.lineTo(9, 20);
        s.cubicTo(9, 16, 7, 14, 7, 9);
        s.closeSubpath();
    });
    add("menu-thinBone", [](Path& s, Path&) {  // the cochlea of the temporal bone
        constexpr int steps = 64;
        constexpr qreal turns = 2.6;
        // The loop includes i = steps so that t reaches 1 and the spiral its full length. With 64
        // chords over 2.6 turns, each spans about 14.6 degrees, small enough to look curved.
        for (int i = 0; i <= steps; ++i) {
            const qreal t = qreal(i) / steps;
            const qreal angle = t * turns * 2 * std::numbers::pi;
            // The radius grows evenly from 1.5 to 11.5, which keeps the spiral on the canvas.
            // Subtracting the sine makes it wind counter-clockwise on screen, as y grows downward.
            const qreal radius = 1.5 + 10 * t;
            const QPointF p(15 + radius * std::cos(angle), 15 - radius * std::sin(angle));
            if (i == 0)
                s.moveTo(p);
            else
                s.lineTo(p);
        }
    });
    add("menu-skull", [](Path& s, Path& f) {
        s.moveTo(7, 20);
        s.cubicTo(3, 13, 6, 3, 15, 3);
        s.cubicTo(24, 3, 27, 13, 23, 20);
        s.lineTo(21, 21);
        s.lineTo(21, 26);
        s.lineTo(9, 26);
        s.lineTo(9, 21);
        s.closeSubpath();
        f.addEllipse(QPointF(11, 14), 2.8, 2.8);
        f.addEllipse(QPointF(19, 14), 2.8, 2.8);
        f.moveTo(15, 17);
        f.lineTo(16.5, 20);
        f.lineTo(13.5, 20);
        f.closeSubpath();
        line(s, 13, 23, 13, 26);
        line(s, 17, 23, 17, 26);
    });
    add("menu-skin", [](Path& s, Path&) {  // the body's surface
        s.addEllipse(QPointF(15, 8.5), 4.5, 4.5);
        s.moveTo(5, 27);
        s.cubicTo(5, 16, 25, 16, 25, 27);
    });
    add("menu-fat", [](Path& s, Path&) {  // a droplet
        s.moveTo(15, 3);
        s.cubicTo(11, 10, 7, 14, 7, 19);
        s.cubicTo(7, 24, 11, 27, 15, 27);
        s.cubicTo(19, 27, 23, 24, 23, 19);
        s.cubicTo(23, 14, 19, 10, 15, 3);
        s.closeSubpath();
    });
    add("menu-fiber", [](Path& s, Path&) {  // tendon fibres
        for (int i = 0; i < 4; ++i) {
            // The fibres are the same curve shifted by 5 units, each ending 3 units higher than it
            // starts.
            const qreal y = 9 + 5 * i;
            s.moveTo(3, y);
            s.cubicTo(11, y - 5, 19, y + 3, 27, y - 3);
        }
    });
    add("menu-marrow", [](Path& s, Path& f) {  // a long bone with its marrow
        s.addRoundedRect(QRectF(9, 3, 12, 24), 6, 6);
        f.addRoundedRect(QRectF(12.5, 8, 5, 14), 2.5, 2.5);
    });
    add("menu-lesion", [](Path& s, Path& f) {
        s.moveTo(15, 6);
        s.cubicTo(21, 5, 24, 10, 23, 15);
        s.cubicTo(22, 21, 17, 24, 12, 23);
        s.cubicTo(7, 22, 5, 17, 7, 12);
        s.cubicTo(8, 9, 11, 6, 15, 6);
        s.closeSubpath();
        f.addEllipse(QPointF(15, 14.5), 3.5, 3.5);
        line(s, 15, 1.5, 15, 4);
        line(s, 15, 25, 15, 28.5);
        line(s, 1.5, 15, 4, 15);
        line(s, 26, 15, 28.5, 15);
    });

    // ---- Looks of the rendering ------------------------------------------------
    add("menu-transparent", [](Path& s, Path&) {  // one square seen through another
        // Both outlines are kept whole rather than united, so the edges stay visible in the
        // overlap from 11 to 19.
        s.addRoundedRect(QRectF(4, 4, 15, 15), 2, 2);
        s.addRoundedRect(QRectF(11, 11, 15, 15), 2, 2);
    });
    add("menu-film", [](Path& s, Path& f) {  // cinematic: a strip of film
        s.addRoundedRect(QRectF(6, 3, 18, 24), 1.5, 1.5);
        line(s, 10.5, 3, 10.5, 27);
        line(s, 19.5, 3, 19.5, 27);
        line(s, 10.5, 15, 19.5, 15);
        for (int i = 0; i < 4; ++i) {
            // The holes sit in the margins outside the two vertical lines. Their tops are at y 5,
            // 11, 17 and 23, so the last ends at 25.2, inside the strip's edge at 27.
            f.addRect(QRectF(7.4, 5 + 6 * i, 1.8, 2.2));
            f.addRect(QRectF(20.8, 5 + 6 * i, 1.8, 2.2));
        }
    });
    add("menu-metal", [](Path& s, Path&) {  // a screw
        s.addRoundedRect(QRectF(8, 3, 14, 5), 1.5, 1.5);
        s.moveTo(11.5, 8);
        s.lineTo(11.5, 22);
        s.lineTo(15, 27);
        s.lineTo(18.5, 22);
        s.lineTo(18.5, 8);
        // Each thread slopes, its left end 2.5 lower than its right: the first runs from y 12.5 to
        // y 10.
        for (qreal y : {10.0, 14.0, 18.0}) line(s, 11.5, y + 2.5, 18.5, y);
    });
    add("menu-ghost", [](Path& s, Path& f) {  // the prosthesis look: bone gone faint
        s.moveTo(7, 26);
        s.lineTo(7, 13);
        s.cubicTo(7, 3, 23, 3, 23, 13);
        s.lineTo(23, 26);
        s.lineTo(20.5, 23.5);
        s.lineTo(18, 26);
        s.lineTo(15, 23.5);
        s.lineTo(12, 26);
        s.lineTo(9.5, 23.5);
        s.closeSubpath();
        f.addEllipse(QPointF(12, 13), 1.6, 2);
        f.addEllipse(QPointF(18, 13), 1.6, 2);
    });
    add("menu-uptake", [](Path& s, Path& f) {  // a hot spot
        s.addEllipse(QPointF(15, 15), 11, 11);
        s.addEllipse(QPointF(15, 15), 7, 7);
        f.addEllipse(QPointF(15, 15), 3.5, 3.5);
    });
    add("menu-relief", [](Path& s, Path&) {  // the bone's surface in relief
        s.moveTo(3, 24);
        s.lineTo(9, 13);
        s.lineTo(13, 18);
        s.lineTo(19, 7);
        s.lineTo(27, 24);
        s.closeSubpath();
        line(s, 19, 7, 17, 15);
        line(s, 9, 13, 8.5, 19);
    });
    add("menu-gradient", [](Path& s, Path& f) {  // depth: bands fading with distance
        s.addRoundedRect(QRectF(4, 4, 22, 22), 2, 2);
        const qreal heights[] = {3.5, 2.4, 1.5, 0.8};
        qreal y = 6.5;
        for (qreal h : heights) {
            f.addRect(QRectF(6.5, y, 17, h));
            // The gap stays at 2.6 while the bands get thinner: they start at y 6.5, 12.6, 17.6
            // and 21.7, and the last ends at 22.5, inside the frame.
            y += h + 2.6;
        }
    });
    add("menu-minIP", [](Path& s, Path&) {  // the projection of the darkest: air
        s.addEllipse(QRectF(9, 3, 12, 24));
        // Both circles lie wholly inside the oval and share its path, so they show as separate
        // outlines within it.
        s.addEllipse(QPointF(15, 11), 2.5, 2.5);
        s.addEllipse(QPointF(13, 19), 2, 2);
    });
}

}  // namespace cardenor::pictures
