#pragma once

#include <optional>

#include "platform/KeyedCoding.h"
#include "segmentation/SegmentationMode.h"

namespace cardenor {

// The parameters of the segmentation tool; the defaults are those of a new
// workspace. A mask keeps the settings actually used.
struct SegmentationSettings {
    SegmentationMode mode = SegmentationMode::uptake;
    std::optional<float> fixedSUV;  // absolute threshold in the source's unit; replaces `fraction`
    float fraction = 0.41f;         // of the peak above background
    bool adaptive = false;          // estimate a local background first
    float radius = 40;              // search radius around the seed, mm

    friend bool operator==(const SegmentationSettings&, const SegmentationSettings&) = default;

    // {"mode", "fixedSUV" when present, "fraction", "adaptive", "radius"};
    // the mode must be a full title.
    PlistValue encode() const;
    static SegmentationSettings decode(const PlistValue& value);
    // Throws CodingError when a number is not finite (a file that was not
    // written by us).
    void check() const;
};

}  // namespace cardenor
