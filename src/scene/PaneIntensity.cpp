/*
 * Stores a pane's anatomical window and emission range, and restores them with the range checked.
 * The emission bounds travel as an array whose position alone tells lower from upper, so both
 * directions must keep the same order.
 */
#include "scene/PaneIntensity.h"

#include "platform/ValueCoding.h"

namespace cardenor {

PlistValue PaneIntensity::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("anatomicalSetting", anatomicalSetting.encode());
    encoder.encode("emission", PlistArray{toPlist(emission.lowerBound), toPlist(emission.upperBound)});
    return std::move(encoder).finish();
}

PaneIntensity PaneIntensity::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    PaneIntensity intensity;
    intensity.anatomicalSetting = decoder.decode<AnatomicalWindow>("anatomicalSetting");
    const auto bounds = decoder.decode<std::vector<Decimal>>("emission");
    // The count is checked first because the lines below index both entries. Equal bounds are
    // accepted.
    if (bounds.size() != 2) throw CodingError("Key \"emission\": Expected a lower and an upper bound");
    if (bounds[1] < bounds[0]) throw CodingError("Key \"emission\": The lower bound is above the upper bound");
    intensity.emission = {bounds[0], bounds[1]};
    return intensity;
}

}  // namespace cardenor
