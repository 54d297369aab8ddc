#include "platform/views/PlainButton.h"

#include <QPainter>

#include "platform/views/ChosenState.h"
#include "theme/Contrast.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

PlainButton::PlainButton(QWidget* parent) : QAbstractButton(parent) { setFocusPolicy(Qt::TabFocus); }

void PlainButton::paintEvent(QPaintEvent*)
{
    if (!showsFocusRing(*this)) return;
    QPainter painter(this);
    // A checked plain button stands on the accent's chosen colour: the ring
    // stands 3:1 from that.
    const QColor window = palette().color(QPalette::Window);
    paintFocusRing(painter, *this, QRectF(rect()), 4,
                   isChecked() ? chosenColours(currentAccentColor(), window).ground : window);
}

}  // namespace cardenor
