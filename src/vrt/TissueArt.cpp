#include "vrt/TissueArt.h"

#include <array>

namespace cardenor {

QString artPictureName(Tissue tissue)
{
    static constexpr std::array<const char*, 33> caseNames = {
        "bone",       "transparent", "myocardium", "cinematic", "muscle",    "metal",   "prosthesis",
        "uptakeWindow", "corticalRelief", "marrowMap", "tendonFibers", "spine", "dental", "temporal",
        "cta",        "vessels",     "cardiac",    "plaque",    "lungs",     "airway",  "colon",
        "sinus",      "viscera",     "urography",  "skin",      "fat",       "mra",     "mrcp",
        "cortex",     "lesion",      "radiograph", "depth",     "minIP",
    };
    static_assert(caseNames.size() == RawValues<Tissue>::values.size());
    return QStringLiteral("vrt-art-") + QLatin1String(caseNames[std::size_t(tissue)]);
}

}  // namespace cardenor
