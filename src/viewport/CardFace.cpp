/*
 * Fits text to a width and paints the face of a statistics card with it. fitText settles the font
 * and the string, drawFittedText and drawStatisticsRow paint what it returns, and layout picks one
 * font and line height for all lines before draw places title and rows from top to bottom. Drawing
 * uses content coordinates with the origin at the card's top left corner, so to put a card on a
 * pane transformToFrame has to act on the painter before draw.
 */
#include "viewport/CardFace.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <algorithm>
#include <cmath>

#include "preferences/SettingsTables.h"
#include "theme/WorkstationTheme.h"
#include "viewport/ProgramColors.h"

namespace cardenor {

FittedText fitText(const QString& text, const QFont& font, double width, double minimumScale)
{
    QFont fitted = font;
    const double natural = QFontMetricsF(font).horizontalAdvance(text);
    if (natural > width && natural > 0) {
        // A QFont holds its size either in pixels or in points and answers -1 for the other, so
        // the size is scaled in the unit the font was made with. Whole pixels are rounded down,
        // but not below 1, since a pixel size of zero is not valid.
        const auto scaled = [&](double scale) {
            if (font.pixelSize() > 0)
                fitted.setPixelSize(std::max(1, int(std::floor(font.pixelSize() * scale))));
            else
                fitted.setPointSizeF(font.pointSizeF() * scale);
        };
        // A text 120 wide in a box of 100 with a smallest scale of 0.8 starts at 0.833. One 200
        // wide starts at 0.8, skips the loop and is cut.
        double scale = std::max(minimumScale, width / natural);
        scaled(scale);
        // Advances do not shrink exactly with the size: a text that the
        // proportion should fit is shrunk a little further, never past the
        // smallest scale, before its tail is cut.
        while (scale > minimumScale && QFontMetricsF(fitted).horizontalAdvance(text) > width) {
            // The clamp lets the scale reach the smallest one exactly, which ends the loop.
            scale = std::max(minimumScale, scale - 0.005);
            scaled(scale);
        }
    }
    const QFontMetricsF metrics(fitted);
    // Measured again with the final font, because a text at the smallest scale can still be too
    // wide.
    return {metrics.horizontalAdvance(text) > width ? metrics.elidedText(text, Qt::ElideRight, width) : text, fitted};
}

void drawFittedText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, double minimumScale,
                    Qt::Alignment alignment, const QColor& colour)
{
    const FittedText fitted = fitText(text, font, box.width(), minimumScale);
    // Font and pen stay set on the painter afterwards; a caller that needs the old ones saves and
    // restores them.
    painter.setFont(fitted.font);
    painter.setPen(colour);
    painter.drawText(box, int((alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine),
                     fitted.text);
}

void drawCardBox(QPainter& painter, const QRectF& box, double radius, const QColor& edge, double lineWidth)
{
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    painter.fillPath(shape, QColor::fromRgbF(0, 0, 0, 0.88f));
    // A pen paints half its width on either side of the path. Moving the path in by that half
    // keeps the stroke inside the box, and the radius shrinks with it so that both curves share a
    // centre: a line of 1.3 on radius 4 runs 0.65 further in with radius 3.35.
    const double half = lineWidth / 2;
    QPainterPath border;
    border.addRoundedRect(box.adjusted(half, half, -half, -half), radius - half, radius - half);
    painter.strokePath(border, QPen(edge, lineWidth));
}

void drawStatisticsRow(QPainter& painter, const QRectF& row, const QString& label, const QString& value,
                       const QFont& font, double minimumScale, const QColor& labelColour, double spacing)
{
    // The family's digits are all one width.
    const FittedText valueText = fitText(value, font, row.width(), minimumScale);
    // The value is fitted first against the whole row, and the label gets what remains: in a row
    // of 120 with a value of 40 and spacing 4, the label has 76. The two are fitted separately and
    // may end at different sizes.
    const double valueWidth = QFontMetricsF(valueText.font).horizontalAdvance(valueText.text);
    drawFittedText(painter, row.adjusted(0, 0, -(valueWidth + spacing), 0), label, font, minimumScale, Qt::AlignLeft,
                   labelColour);
    painter.setFont(valueText.font);
    painter.setPen(Qt::white);
    painter.drawText(row, int(Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine), valueText.text);
}

namespace cardFace {

QString title(const ImageMeasurement& mark, const QString& unit)
{
    QString base = mark.seriesNumber < 1 ? rawValue(mark.tool) : mark.label();
    if (isSUVUnit(unit)) base += QStringLiteral(" · ") + unit;
    return base;
}

QString accessibilityLabel(const ImageMeasurement& mark) { return mark.label() + QStringLiteral(" statistics"); }

QString accessibilityValue(const StatisticsCard& card, const QString& unit, const std::vector<Measurements::Row>& rows)
{
    if (card.isCollapsed()) return isSUVUnit(unit) ? QStringLiteral("Collapsed · ") + unit : QStringLiteral("Collapsed");
    QStringList parts;
    for (const auto& [label, value] : rows) parts << label + u' ' + value;
    return parts.join(QStringLiteral(", "));
}

QString accessibilityHint(const StatisticsCard& card)
{
    return card.isCollapsed() ? QStringLiteral("Show full statistics") : QStringLiteral("Collapse statistics");
}

Lines layout(const StatisticsCard& card, std::size_t rowCount)
{
    const Size size = card.contentSize();
    const QFont base = workstationFont(fontSize);
    Lines lines{base, std::ceil(QFontMetricsF(base).height()), 0, 1};
    // The title plus the rows, with a gap of 1 before each row: six rows at line height 13 take 7
    // × 13 + 6 = 97. It reads the line height by reference, so the loop below sees each change.
    const auto stackHeight = [&] { return lines.lineHeight * double(1 + rowCount) + double(rowCount); };
    // Every line shrinks together, down to `shrink`, so that the last row
    // stays inside the box rather than being cut by its edge.
    if (!card.isCollapsed())
        while (stackHeight() > size.height - 8 && lines.scale > shrink) {
            lines.scale = std::max(shrink, lines.scale - 0.02);
            // Scaled from the base size at each step, so the steps do not compound.
            lines.font.setPointSizeF(base.pointSizeF() * lines.scale);
            lines.lineHeight = std::ceil(QFontMetricsF(lines.font).height());
        }
    // Top-aligned in its frame; centred when collapsed.
    lines.top = card.isCollapsed() ? (size.height - stackHeight()) / 2 : 4;
    return lines;
}

void draw(QPainter& painter, const StatisticsCard& card, bool selected, const QString& unit,
          const std::vector<Measurements::Row>& rows)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const Size size = card.contentSize();
    const QColor colour = color(card.mark);
    const QRectF box(0, 0, size.width, size.height);

    QColor edge = colour;
    if (!selected) edge.setAlphaF(0.8f);
    drawCardBox(painter, box, 4, edge, selected ? 1.3 : 0.75);

    const bool collapsed = card.isCollapsed();
    // With no rows counted, layout centres the title alone and the row loop below does not run.
    const std::size_t count = collapsed ? 0 : rows.size();
    const Lines lines = layout(card, count);
    const QFont& font = lines.font;
    const double lineHeight = lines.lineHeight;
    // `rest` is relative to the font already shrunk: at a common scale of 0.9 it is 0.889, which
    // multiplies back to 0.8. At a common scale of 0.8 it is 1, and a line that is too wide is cut
    // at once.
    const double inner = size.width - 14;
    // A line shrunk with the others may shrink on by what is left of `shrink`.
    const double rest = shrink / lines.scale;
    double y = lines.top;
    drawFittedText(painter, QRectF(7, y, inner, lineHeight), title(card.mark, unit), font, rest, Qt::AlignHCenter,
                   colour);
    const QColor labelColour = QColor::fromRgbF(0.85f, 0.85f, 0.85f);
    for (std::size_t i = 0; i < count; ++i) {
        // The same line height plus 1 that layout counts in its stack; changing one without the
        // other moves the last row out of the box.
        y += lineHeight + 1;
        drawStatisticsRow(painter, QRectF(7, y, inner, lineHeight), rows[i].first, rows[i].second, font, rest,
                          i == 0 ? colour : labelColour, 4);
    }
    painter.restore();
}

void transformToFrame(QPainter& painter, const StatisticsCard& card)
{
    const Size content = card.contentSize();
    const Point centre = card.frame().center();
    const double s = card.scale();
    // Painter transforms act on points in reverse order of the calls: the content's centre goes to
    // the origin, is scaled there, then moves to the frame's centre. The change stays on the
    // painter, so the caller saves and restores it.
    painter.translate(centre.x, centre.y);
    painter.scale(s, s);
    painter.translate(-content.width / 2, -content.height / 2);
}

}  // namespace cardFace
}  // namespace cardenor
