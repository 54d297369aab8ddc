#include "platform/views/ChosenState.h"

#include <QPainter>
#include <QPainterPath>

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
