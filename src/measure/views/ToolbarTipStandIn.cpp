/*
 * Mirrors a text and an enabled flag onto a widget's ordinary tool tip, applying both after each
 * change. Disabling empties the tool tip but keeps the text, so enabling brings it back.
 */
#include "measure/views/ToolbarTipStandIn.h"

#include <QWidget>

namespace cardenor {

StationaryToolbarTip::StationaryToolbarTip(QWidget* control, const QString& text, bool enabled)
    : QObject(control), control_(control), text_(text), enabled_(enabled)
{
    apply();
}

void StationaryToolbarTip::setText(const QString& text)
{
    text_ = text;
    apply();
}

void StationaryToolbarTip::setEnabled(bool enabled)
{
    enabled_ = enabled;
    apply();
}

void StationaryToolbarTip::apply()
{
    if (control_) control_->setToolTip(enabled_ ? text_ : QString());
}

}  // namespace cardenor
