#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QSizeF>
#include <QWidget>

#include <vector>

#include "measure/DrawTool.h"

class QPainter;

namespace cardenor {

// The small line drawing of a measure or region tool shown beside its
// title in the tool lists and menus: a line, an angle, a circle, a polygon,
// with its handles as accent dots. Designed on a 24 × 20 grid and scaled
// to the widget (unevenly when the widget is not 6 : 5). The pointer tools
// have no drawing. The outline is white, but on a light window the text
// colour, where white would vanish. Decorative.
class ShapeToolIcon : public QWidget {
    Q_OBJECT
public:
    explicit ShapeToolIcon(DrawTool tool, QWidget* parent = nullptr);

    DrawTool tool() const { return tool_; }
    QSize sizeHint() const override { return {23, 19}; }

    // The tool's outline and its handle points in grid units; both empty
    // for the pointer tools.
    static QPainterPath path(DrawTool tool);
    static std::vector<QPointF> handles(DrawTool tool);
    // Draws the icon of `tool` over a canvas of `size` at the painter's
    // origin: the outline in `ink` (white) at 0.88, 1.25 units wide, the
    // handles as dots 2.5 units across in `accent`.
    static void draw(QPainter& painter, const QSizeF& size, DrawTool tool, const QColor& accent,
                     const QColor& ink = Qt::white);
    // The icon rendered into a transparent image of `size` points at the
    // given device pixel ratio, as menus show it.
    static QImage renderImage(DrawTool tool, const QSizeF& size, qreal devicePixelRatio, const QColor& accent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DrawTool tool_;
};

}  // namespace cardenor
