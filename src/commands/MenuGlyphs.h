#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QString>

#include <functional>
#include <vector>

#include "scene/Palette.h"
#include "scene/PaneGridPreset.h"
#include "vrt/Tissue.h"

class QPainter;
class QPainterPath;

namespace cardenor {

// The images of the menus' items: which picture a CT window or a VRT preset
// shows, and three drawn in code, each 14 × 14 and painted when shown (never
// cached): a pane grid, a slab bar and a colour-table swatch.
namespace MenuGlyphs {

inline constexpr qreal side = 14;

// Draws in a 14 × 14 box, y downwards, in the given colour.
using Drawing = std::function<void(QPainter& painter, const QColor& colour)>;

// An icon that paints `drawing` at every size: a template (tinted with the
// menu's text colour, highlighted and disabled as the menu shows it), or
// in its own colours.
QIcon drawnIcon(Drawing drawing, bool isTemplate = true);
// A picture used as a template mask, tinted like a drawn one.
QIcon templateIcon(const QImage& mask);
// A checkable item's icon: `picture`, and a check mark in its place while
// the item is checked. The menu style shows a checked item's icon in its
// On state and draws no check of its own beside an icon.
QIcon checkable(const QIcon& picture);
bool isCheckable(const QIcon& icon);
// The check mark's stroke in the 14 × 14 box.
QPainterPath checkMark();

QString windowGlyphName(const QString& presetName);
QString tissueGlyphName(Tissue tissue);

// The cells the grid glyph strokes, in the 14 × 14 box.
std::vector<QRectF> gridCells(const PaneGridPreset& preset);
QIcon grid(const PaneGridPreset& preset);

// The height of the slab glyph's bar, centred on y 7.
qreal slabBarHeight(int millimetres);
QIcon slab(int millimetres);

// The colour table stretched into a rounded swatch with an outline; a
// palette without a table image shows only the outline.
QIcon palette(Palette palette);
QIcon swatch(const QImage& strip);

}  // namespace MenuGlyphs

}  // namespace cardenor
