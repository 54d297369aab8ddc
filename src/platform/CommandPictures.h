#pragma once

#include <QColor>
#include <QPainterPath>
#include <QString>

class QPainter;
class QRectF;

namespace cardenor {

// Our own single-colour drawings of the command pictures ("tool-" and a
// command's name) and the menu pictures ("menu-lung", "tool-window" …,
// MenuPictures.cpp), each a path in a 30 × 30 box: `strokes` drawn 1.6 wide
// with round ends, `fills` filled. Names without a drawing here come from
// the pictures of the resources' "icons" folder.
struct CommandPicture {
    QPainterPath strokes;
    QPainterPath fills;
};

// The drawing of `asset`, or none.
const CommandPicture* commandPicture(const QString& asset);

// The patient-privacy glyph, drawn for the asset "tool-hidePatientData":
// a head, two shoulders and a strike-through, stroked 0.85 wide with round
// caps and joins in a 30 × 30 box, nothing filled.
inline const QString privacyGlyphAsset = QStringLiteral("tool-hidePatientData");
QPainterPath privacyGlyphPath();
// Strokes the glyph in the 30 × 30 box at the painter's origin.
void drawPrivacyGlyph(QPainter& painter, const QColor& colour);

// Draws the picture named `asset` in `frame` in one colour, scaled to fit
// and centred: the privacy glyph for "tool-hidePatientData", a drawing of
// ours, else the resources' picture used as a mask. A missing picture
// draws nothing.
void drawCommandPicture(QPainter& painter, const QRectF& frame, const QString& asset, const QColor& colour);

}  // namespace cardenor
