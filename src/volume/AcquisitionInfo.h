#pragma once

#include <optional>
#include <string_view>

#include <QString>

#include "platform/KeyedCoding.h"

namespace cardenor {

class Dataset;

// The acquisition a series belongs to: the day, the minute of the day and
// the phase or time-point label ("Early", "Blood Pool", "Time Point 2").
// Series of one scan share it; the browser groups them by it.
struct AcquisitionInfo {
    QString day;                // YYYYMMDD, or empty
    std::optional<int> minute;  // hour × 60 + minute, 0 … 1439
    QString label;

    friend bool operator==(const AcquisitionInfo&, const AcquisitionInfo&) = default;

    // The key of one instance. `acquisitionDateTime` is the Frame
    // Acquisition DateTime of an enhanced multi-frame object's first frame,
    // or empty to use the dataset's Acquisition DateTime. Never fails.
    static AcquisitionInfo fromDataset(const Dataset& dataset, std::string_view acquisitionDateTime = {});

    // Folds this key into the accumulator: the first non-empty label stays,
    // and the earliest (day, minute) wins; an empty day or an absent minute
    // counts as latest, and a tie keeps the accumulator.
    void mergeEarliest(AcquisitionInfo& accumulator) const;

    // "2024-01-15 · 01:05", either part alone, or empty.
    QString dateTimeText() const;

    // {"day", "minute" (only when present), "label"}.
    PlistValue encode() const;
    static AcquisitionInfo decode(const PlistValue& value);
};

}  // namespace cardenor
