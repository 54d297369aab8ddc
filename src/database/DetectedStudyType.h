#pragma once

#include <array>
#include <optional>

#include <QString>

#include "platform/ValueCoding.h"

namespace cardenor {

class Dataset;

// The automatic study types, in priority order: when two files of a study
// suggest different types, the earlier case wins. Records store the raw
// value text, never a case number.
enum class DetectedStudyType { psma, fdg, parathyroid, cardiac, cta, bone };

template <>
struct RawValues<DetectedStudyType> {
    static constexpr const char* typeName = "DetectedStudyType";
    static constexpr std::array<const char*, 6> values = {"PSMA", "FDG", "Parathyroid", "Cardiac", "CTA", "Bone"};
};

// The raw value of the type named by the descriptive texts of one file
// (study and series description, protocol name, radiopharmaceutical and
// its code meanings), or nothing. Pure.
std::optional<QString> detectStudyType(const Dataset& dataset);

// The same test on an already joined, lower-cased search text.
std::optional<QString> detectStudyType(const QString& searchText);

// The record's type after one more file: the higher-priority of the two
// raw values; a text that is no raw value gives way to the other, or to
// nothing.
std::optional<QString> mergeStudyTypes(const std::optional<QString>& current, const std::optional<QString>& detected);

}  // namespace cardenor
