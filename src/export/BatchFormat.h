#pragma once

#include <array>

#include "platform/ValueCoding.h"

namespace cardenor {

// The file format of a batch export; the raw values are also the titles.
enum class BatchFormat {
    dicom,
    png,
    jpeg,
    mp4,
};

template <>
struct RawValues<BatchFormat> {
    static constexpr const char* typeName = "BatchFormat";
    static constexpr std::array<const char*, 4> values = {"DICOM", "PNG", "JPEG", "MP4 Cine"};
};

}  // namespace cardenor
