#pragma once

#include <QString>

#include "vrt/Tissue.h"

namespace cardenor {

// The name of the preset's picture, "vrt-art-" and the case name
// ("vrt-art-uptakeWindow"): the manual and the preset gallery show the same
// resource, rendered by tools/make_vrt_art into resources/vrt-art.
QString artPictureName(Tissue tissue);

}  // namespace cardenor
