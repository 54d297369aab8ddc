#pragma once

#include <optional>

#include <QString>

#include "vrt/Tissue.h"

namespace cardenor {

class Volume;

// The preset's name in the code ("uptakeWindow", "minIP"): its gallery
// picture is "vrt-art-" followed by it.
QString caseName(Tissue tissue);

// Why the gallery cannot use the preset now, or none: without an anatomy,
// or with one of a modality the preset does not take, "MR source required"
// for the MR presets and "CT source required" for the others; then the
// segmented-lesion preset without a chosen lesion, "CT contour required".
std::optional<QString> galleryBadge(Tissue tissue, const Volume* anatomy, bool hasLesion);

// What a tile announces: its badge, else "Selected" for the current preset,
// else nothing.
QString galleryTileValue(const std::optional<QString>& badge, bool selected);

}  // namespace cardenor
