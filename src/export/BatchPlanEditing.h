#pragma once

#include <QString>

#include <cstdint>

#include "core/Vector.h"
#include "export/ExportStack.h"

namespace cardenor {

// A patient point as "x, y, z" with six decimals and a point, whatever the
// user's locale.
QString lpsText(Float3 point);

// The level of a slice, the index brought into the stack first.
float clampedLevel(const ExportStack& stack, std::int64_t slice);

}  // namespace cardenor
