/*
 * Tells a click from a drag, with the remembered press as the state that lets one press lead to at
 * most one of them.
 */
#include "browser/DragGesture.h"

#include <QLineF>

namespace cardenor {

bool DragGesture::release(bool inside)
{
    // A drag that started has already cleared the origin, so the release after it does not click.
    const bool clicks = origin_ && inside && configuration_ && configuration_->click;
    origin_.reset();
    return clicks;
}

void DragGesture::rightPress(QPointF position)
{
    if (configuration_ && configuration_->modifiedItem) origin_ = position;
}

std::optional<QByteArray> DragGesture::move(QPointF position, bool alternative)
{
    if (!origin_ || QLineF(*origin_, position).length() < threshold || !configuration_) return std::nullopt;
    QByteArray bytes = alternative && configuration_->modifiedItem ? configuration_->modifiedItem()
                                                                   : configuration_->item;
    if (bytes.isEmpty()) return std::nullopt;
    origin_.reset();
    return bytes;
}

}  // namespace cardenor
