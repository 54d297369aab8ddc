/*
 * Computes the launcher's drawing values: the outline of an album tab, the colours of a toolbar
 * tile and the accent tint of a palette. The functions keep no state and depend only on their
 * arguments.
 */
#include "launcher/LauncherShapes.h"

#include "launcher/StudyStatusCell.h"
#include "theme/Contrast.h"

namespace cardenor {

QPainterPath launcherAlbumTabPath(const QRectF& rect)
{
    // Half a point in on each side, so a 1-point line centred on the path stays inside rect. For
    // 100 by 30 at the origin the cut runs from (87.5, 0.5) to (99.5, 12.5).
    const QRectF r = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.moveTo(r.left(), r.bottom());
    path.lineTo(r.left(), r.top() + 3);
    path.quadTo(QPointF(r.left(), r.top()), QPointF(r.left() + 3, r.top()));
    path.lineTo(r.right() - 12, r.top());
    path.lineTo(r.right(), r.top() + 12);
    path.lineTo(r.right(), r.bottom());
    path.closeSubpath();
    return path;
}

namespace {
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}
}  // namespace

LauncherTileLook launcherTileLook(bool active, bool pressed, bool enabled, bool dark, const QColor& accent,
                                  const QColor& primary)
{
    LauncherTileLook look;
    const float grey = dark ? 0.93f : 0.18f;
    look.ink = QColor::fromRgbF(grey, grey, grey);
    // Active wins over pressed: an active tile looks the same while held down.
    look.plate = active ? withAlpha(accent, 0.17) : withAlpha(primary, pressed ? 0.13 : 0.025);
    look.border = active ? withAlpha(accent, 0.66) : withAlpha(primary, 0.1);
    look.opacity = enabled ? 1 : 0.42;
    return look;
}

QPalette launcherTint(QPalette palette, const QColor& accent)
{
    if (!accent.isValid()) return palette;
    QColor opaque = accent;
    opaque.setAlpha(255);
    // Both groups take colours worked out from the active group, so the selection does not change
    // when the window loses focus.
    const ChosenColours selection = chosenColours(opaque, palette.color(QPalette::Active, QPalette::Base));
    const QColor link = accentText(opaque, palette.color(QPalette::Active, QPalette::Window));
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, selection.ground);
        palette.setColor(group, QPalette::HighlightedText, selection.text);
        palette.setColor(group, QPalette::Link, link);
        palette.setColor(group, QPalette::LinkVisited, link);
    }
    return palette;
}

}  // namespace cardenor
