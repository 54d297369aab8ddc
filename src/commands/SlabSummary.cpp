/*
 * Formats a slab's thickness and mode as text, with zero thickness handled first.
 */
#include "commands/SlabSummary.h"

namespace cardenor {

QString slabSummary(SlabMode mode, float thickness)
{
    if (thickness == 0) return QStringLiteral("Single plane");
    return QString::asprintf("%.1f mm · ", double(thickness)) + rawValue(mode);
}

}  // namespace cardenor
