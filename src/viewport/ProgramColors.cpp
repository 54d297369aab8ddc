/*
 * Makes the fixed colours on first use and chooses among them for marks and planes; the orange has
 * one definition, which annotations, the first segment and the default plane share.
 */
#include "viewport/ProgramColors.h"

#include <QGuiApplication>
#include <QPalette>

#include "measure/ImageMeasurement.h"

namespace cardenor {

const QColor& annotationOrange()
{
    static const QColor colour = QColor::fromRgbF(1.0f, 0.65f, 0.19f);
    return colour;
}

const std::array<QColor, 6>& segmentColors()
{
    static const std::array<QColor, 6> colours{
        annotationOrange(),
        QColor::fromRgbF(0.63f, 1.0f, 0.2f),
        QColor(Qt::cyan),
        QColor(Qt::yellow),
        QColor::fromRgbF(1.0f, 0.34f, 0.94f),
        QColor::fromRgbF(1.0f, 0.48f, 0.42f),
    };
    return colours;
}

// Read at each use, like the desktop's own dynamic colour: a theme switch
// (Light Mode, Dark Mode) changes the application palette.
QColor windowBackgroundColor() { return QGuiApplication::palette().color(QPalette::Window); }

const QColor& subtleFill()
{
    static const QColor colour = QColor::fromRgbF(1, 1, 1, 0.1f);
    return colour;
}

QColor color(const ImageMeasurement& mark)
{
    if (mark.tool == DrawTool::annotate || mark.tool == DrawTool::arrow) return annotationOrange();
    const auto count = std::int64_t(segmentColors().size());
    // C++ gives a remainder the sign of its dividend, so the second step lifts a negative one into
    // range: number 0 gives -1, then 5, the sixth colour; number 7 gives 0, then 0 again, the
    // first.
    const std::int64_t index = ((mark.number - 1) % count + count) % count;
    return segmentColors()[std::size_t(index)];
}

QColor obliquePlaneColor(Pane pane)
{
    switch (pane) {
    case Pane::axial: return QColor::fromRgbF(0.73f, 0.22f, 1.0f);
    case Pane::coronal: return QColor::fromRgbF(0.12f, 0.58f, 1.0f);
    default: return annotationOrange();
    }
}

}  // namespace cardenor
