/*
 * Supplies the preset gallery's texts: a picture key, the reason a tile is unavailable, and what
 * the tile announces. The badge from galleryBadge is meant to be passed on to galleryTileValue,
 * where it wins over the selection.
 */
#include "vrt/TissueGallery.h"

#include <array>

#include "volume/Volume.h"

namespace cardenor {

QString caseName(Tissue tissue)
{
    // In declaration order.
    static constexpr std::array<const char*, 33> names = {
        "bone",       "transparent",  "myocardium",     "cinematic", "muscle",       "metal",  "prosthesis",
        "uptakeWindow", "corticalRelief", "marrowMap",  "tendonFibers", "spine",     "dental", "temporal",
        "cta",        "vessels",      "cardiac",        "plaque",    "lungs",        "airway", "colon",
        "sinus",      "viscera",      "urography",      "skin",      "fat",          "mra",    "mrcp",
        "cortex",     "lesion",       "radiograph",     "depth",     "minIP",
    };
    // Compares the two sizes only; the order of the names must be kept by hand.
    static_assert(names.size() == RawValues<Tissue>::values.size());
    return QString::fromLatin1(names[std::size_t(tissue)]);
}

std::optional<QString> galleryBadge(Tissue tissue, const Volume* anatomy, bool hasLesion)
{
    // The null test comes first so that the modality is read only from an existing volume.
    if (!anatomy || !accepts(tissue, anatomy->modality()))
        return requiresMR(tissue) ? QStringLiteral("MR source required") : QStringLiteral("CT source required");
    // Reached only with a CT anatomy, since accepts has refused the lesion preset for other
    // modalities.
    if (tissue == Tissue::lesion && !hasLesion) return QStringLiteral("CT contour required");
    return std::nullopt;
}

QString galleryTileValue(const std::optional<QString>& badge, bool selected)
{
    if (badge) return *badge;
    return selected ? QStringLiteral("Selected") : QString();
}

}  // namespace cardenor
