#include "platform/views/PlainButton.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace cardenor {

PlainButton::PlainButton(QWidget* parent) : QAbstractButton(parent) { setFocusPolicy(Qt::TabFocus); }

void PlainButton::paintEvent(QPaintEvent*)
{
    if (!hasFocus()) return;
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

}  // namespace cardenor
