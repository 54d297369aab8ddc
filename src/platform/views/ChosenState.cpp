#include "platform/views/ChosenState.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "theme/Contrast.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

bool paintChosen(QAbstractButton& button, QPainter& painter)
{
    if (!button.isChecked() || !button.isEnabled()) return false;
    const ChosenColours chosen = chosenColours(currentAccentColor(), button.palette().color(QPalette::Button));
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath face;
    face.addRoundedRect(QRectF(button.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    painter.fillPath(face, chosen.ground);
    painter.setPen(chosen.text);
    painter.setFont(button.font());
    painter.drawText(button.rect(), Qt::AlignCenter | Qt::TextShowMnemonic, button.text());
    return true;
}

QColor focusRingColour(const QColor& ground) { return chosenColours(currentAccentColor(), ground).ground; }

void paintFocusRing(QPainter& painter, const QWidget& widget, const QRectF& box, double radius)
{
    if (!widget.hasFocus()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(focusRingColour(widget.palette().color(QPalette::Window)), 2));
    painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), std::max(radius - 1, 0.0), std::max(radius - 1, 0.0));
    painter.restore();
}

void ChosenSegment::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (!paintChosen(*this, painter)) {
        painter.end();
        QToolButton::paintEvent(event);
    }
}

void ChosenToggle::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (!paintChosen(*this, painter)) {
        painter.end();
        QPushButton::paintEvent(event);
    }
}

}  // namespace cardenor
