#pragma once

#include <array>

#include <QString>

#include "platform/ValueCoding.h"

namespace cardenor {

// The kind of lesion segmentation asked for. The raw value is the mode's
// full title (menus, the tool's mode picker) and its stored form.
enum class SegmentationMode {
    uptake,   // PET/SPECT, from a seed click
    lesion,   // CT, from a line across the target
    node,
    lung,
    contour,  // adjusting the contour of an existing lesion
};

template <>
struct RawValues<SegmentationMode> {
    static constexpr const char* typeName = "SegmentationMode";
    static constexpr std::array<const char*, 5> values = {
        "PET/SPECT Lesion Segmentation", "CT Lesion Segmentation", "CT Lymph Node Segmentation",
        "Lung Nodule Segmentation",      "Adjust Contour",
    };
};

// The label of compact controls: "PET", "Lesion", "Lymph Node", "Lung Nodule", "Adjust Contour".
QString shortTitle(SegmentationMode mode);
// The name of the mode's symbol image.
QString symbolName(SegmentationMode mode);

}  // namespace cardenor
