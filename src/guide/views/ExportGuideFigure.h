#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

class QPainter;

namespace cardenor {

// The small picture of an axial export range over a coronal reference,
// with its two lines of explanation and a caption: under the manual's
// topic on the export range. Its only input is the accent colour.
class ExportGuideFigure : public QWidget {
    Q_OBJECT
public:
    explicit ExportGuideFigure(const QColor& accent, QWidget* parent = nullptr);

    // The purple of the export range (the export panel's purple).
    static QColor purple() { return QColor(0xAF, 0x52, 0xDE); }
    // The drawing, 140 × 84: a dark panel, the translucent range, seven
    // slice lines of which the third is the current slice in the accent.
    static void paint(QPainter& painter, const QSizeF& size, const QColor& accent);
    // The drawing on a transparent image of `size` (tests).
    static QImage render(const QSize& size, const QColor& accent);
    // The band the slice lines cross, in a drawing of `size`.
    static QRectF band(const QSizeF& size) { return QRectF(QPointF(0, 0), size).adjusted(18, 12, -18, -12); }
};

}  // namespace cardenor
