/*
 * Draws a fixed illustration of an axial slice range and sets it in a widget with explanatory
 * text. The constructor puts a private canvas beside two wrapped labels and adds a caption below.
 * The canvas forwards its paint event to the static paint routine, which render also calls on an
 * image, so screen and image show the same drawing for the same size and accent.
 */
#include "guide/views/ExportGuideFigure.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "guide/views/GuideWidgets.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

namespace {

class Canvas : public QWidget {
public:
    Canvas(const QColor& accent, QWidget* parent) : QWidget(parent), accent_(accent)
    {
        setFixedSize(140, 84);
        setObjectName(QStringLiteral("exportFigureCanvas"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        ExportGuideFigure::paint(painter, QSizeF(size()), accent_);
    }

private:
    QColor accent_;
};

QLabel* text(const QString& content, const QFont& font, QWidget* parent)
{
    auto* label = new GuideLabel(content, font, parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

ExportGuideFigure::ExportGuideFigure(const QColor& accent, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("exportFigure"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(7);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new Canvas(accent, this), 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(5);
    lines->addWidget(text(QStringLiteral("Axial export on a coronal reference"), workstationHeadlineFont(), this));
    lines->addWidget(text(QStringLiteral("Top and bottom set slice limits. Side edges crop the field of view. "
                                         "The interior moves the stack."),
                          guideFont(12), this));
    row->addLayout(lines, 1);
    stack->addLayout(row);
    QLabel* caption =
        text(QStringLiteral("The highlighted slice moves through the range as you scroll the target plane."),
             workstationCaptionFont(), this);
    caption->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(caption);
}

void ExportGuideFigure::paint(QPainter& painter, const QSizeF& size, const QColor& accent)
{
    // The pen, brush and render hint set below would otherwise stay on the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.12f, 0.12f, 0.12f));
    painter.drawRoundedRect(QRectF(QPointF(0, 0), size), 5, 5);
    const QRectF range = band(size);
    QColor wash = purple();
    wash.setAlphaF(0.32f);
    painter.fillRect(range, wash);
    for (int i = 1; i <= 7; ++i) {
        // The lines stand at eighths of the height, from 1/8 to 7/8, so none falls on the outline.
        const double y = range.top() + i * range.height() * 0.125;
        QPen pen(i == 3 ? accent : purple(), i == 3 ? 2.0 : 0.75);
        painter.setPen(pen);
        painter.drawLine(QPointF(range.left(), y), QPointF(range.right(), y));
    }
    painter.setPen(QPen(purple(), 2));
    // The panel's dark brush is still set here; without this, drawRect would fill over the wash
    // and the lines.
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(range);
    painter.restore();
}

QImage ExportGuideFigure::render(const QSize& size, const QColor& accent)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the rounded panel leaves its corners unpainted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, QSizeF(size), accent);
    return image;
}

}  // namespace cardenor
