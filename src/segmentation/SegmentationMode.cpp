/*
 * Gives a segmentation mode its short label and symbol name by using the enumerator's ordinal as a
 * table index, so both tables must keep the order and length of the enum.
 */
#include "segmentation/SegmentationMode.h"

namespace cardenor {

QString shortTitle(SegmentationMode mode)
{
    static constexpr std::array<const char*, 5> titles = {"PET", "Lesion", "Lymph Node", "Lung Nodule",
                                                          "Adjust Contour"};
    return QString::fromUtf8(titles[std::size_t(mode)]);
}

QString symbolName(SegmentationMode mode)
{
    static constexpr std::array<const char*, 5> names = {"scope", "circle.dotted", "oval", "lungs",
                                                         "pencil.and.outline"};
    return QString::fromUtf8(names[std::size_t(mode)]);
}

}  // namespace cardenor
