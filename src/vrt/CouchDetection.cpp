/*
 * Returns an empty optional for any volume, without reading it.
 */
#include "vrt/CouchDetection.h"

namespace cardenor {

std::optional<VRTMask> detectCouch(const Volume&)
{
    return std::nullopt;
}

}  // namespace cardenor
