#pragma once

#include <QWidget>

namespace cardenor {

// Lets pointer events through a layer to the widgets below it (Qt passes
// over such children when it looks for the widget under the pointer) and
// keeps the layer out of the focus chain.
inline void letClicksThrough(QWidget& widget)
{
    widget.setAttribute(Qt::WA_TransparentForMouseEvents);
    widget.setFocusPolicy(Qt::NoFocus);
}

}  // namespace cardenor
