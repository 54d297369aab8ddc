#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPalette>
#include <QRectF>

namespace cardenor {

// The outline of an album tab: straight left side, a 3-point rounded top
// left corner, a flat top, a 12-point cut at the top right, straight right
// side and bottom. Built for any size, in the same order.
QPainterPath launcherAlbumTabPath(const QRectF& rect);

// The look of a toolbar tile in one state.
struct LauncherTileLook {
    QColor ink;     // the label
    QColor plate;   // the rounded plate's fill
    QColor border;  // its 1-point border, inside the edge
    double opacity; // of the whole tile
};
inline constexpr double launcherTileRadius = 11;
// `primary` is the palette's text colour, `accent` the workstation accent.
LauncherTileLook launcherTileLook(bool active, bool pressed, bool enabled, bool dark, const QColor& accent,
                                  const QColor& primary);

// The launcher's accent tint over a palette: in the active and inactive
// groups the selection and focus highlight take the accent's chosen
// colours over the palette's base (theme/Contrast), and links the accent
// as text that reads on its window. The disabled group keeps its own
// colours; an invalid accent changes nothing.
QPalette launcherTint(QPalette palette, const QColor& accent);

}  // namespace cardenor
