#pragma once

#include <functional>

#include <QFont>
#include <QString>

#include "core/Geometry.h"

namespace cardenor {

// The size in view points of a text drawn in one font. Injected where text
// is placed, so that placement is tested without the installed fonts.
using TextMeasurer = std::function<Size(const QString& text)>;

// Measures with the font's metrics (needs the GUI application).
TextMeasurer fontMeasurer(const QFont& font);

}  // namespace cardenor
