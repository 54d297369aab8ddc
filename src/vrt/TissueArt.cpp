/*
 * Builds a preset's picture name from its gallery case name.
 */
#include "vrt/TissueArt.h"

#include "vrt/TissueGallery.h"

namespace cardenor {

QString artPictureName(Tissue tissue) { return QStringLiteral("vrt-art-") + caseName(tissue); }

}  // namespace cardenor
