#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <vector>

#include "core/Geometry.h"
#include "measure/Measurements.h"
#include "measure/StatisticsCard.h"

class QPainter;

namespace cardenor {

// One line of text fitted to a width: drawn at its font's size, shrunk down
// to `minimumScale` of it when too wide, then cut with an ellipsis. Never
// wraps.
struct FittedText {
    QString text;  // as drawn (elided when needed)
    QFont font;    // the font as drawn (shrunk when needed)
};
FittedText fitText(const QString& text, const QFont& font, double width, double minimumScale);
// Draws the fitted text in `box`, vertically centred, with `alignment`'s
// horizontal part.
void drawFittedText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, double minimumScale,
                    Qt::Alignment alignment, const QColor& colour);

// The dark rounded box of a card, stroked inside its edge.
void drawCardBox(QPainter& painter, const QRectF& box, double radius, const QColor& edge, double lineWidth);
// One statistics line: the label at the leading edge (shrinking, then cut,
// to leave the value its room), `spacing`, the value at the trailing edge.
void drawStatisticsRow(QPainter& painter, const QRectF& row, const QString& label, const QString& value,
                       const QFont& font, double minimumScale, const QColor& labelColour, double spacing);

// The face of a statistics card on a pane: the mark's title and one line
// per row in a dark rounded box. Plain functions, drawn by the card layer
// and the read-only segment card.
namespace cardFace {

inline constexpr double fontSize = 10.5;
inline constexpr double shrink = 0.8;  // texts shrink to this before they are cut

// The tool's title for a mark without a series number, else its label;
// " · " and the unit after it on an SUV unit ("ROI3 · SUVbw").
QString title(const ImageMeasurement& mark, const QString& unit);
// "ROI3 statistics".
QString accessibilityLabel(const ImageMeasurement& mark);
// "Collapsed · SUVbw" or "Collapsed" for a collapsed card, else the rows
// as "label value" joined by ", ".
QString accessibilityValue(const StatisticsCard& card, const QString& unit, const std::vector<Measurements::Row>& rows);
// What the region card's default action does: "Show full statistics" on a
// collapsed card, "Collapse statistics" otherwise.
QString accessibilityHint(const StatisticsCard& card);

// Where the face's lines go: the font (shrunk together by `scale`, down to
// `shrink`, when the rows would overflow the box), the height of one line
// and the top of the title line, in content coordinates.
struct Lines {
    QFont font;
    double lineHeight = 0;
    double top = 0;
    double scale = 1;
};
Lines layout(const StatisticsCard& card, std::size_t rowCount);

// The face in content coordinates (0, 0, `StatisticsCard.contentSize`).
void draw(QPainter& painter, const StatisticsCard& card, bool selected, const QString& unit,
          const std::vector<Measurements::Row>& rows);
// Sets the painter so that content coordinates of a card land scaled about
// its centre on the middle of its frame (pane coordinates).
void transformToFrame(QPainter& painter, const StatisticsCard& card);

}  // namespace cardFace
}  // namespace cardenor
