#pragma once

#include <optional>

#include "vrt/VRTMask.h"

namespace cardenor {

class Volume;

// The mask that hides the scanner couch behind the patient in a CT volume,
// along the whole length of the volume; none when no couch is found. Reads
// only the volume, so it may run on any thread.
// Completed by the sculpting work: the search itself; until then no couch
// is ever found.
std::optional<VRTMask> detectCouch(const Volume& volume);

}  // namespace cardenor
