#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "core/WidthLevel.h"
#include "platform/KeyedCoding.h"
#include "scene/CTWindowPreset.h"

namespace cardenor {

// The window of the anatomy (CT or MR) layer of one pane, with the name of
// the preset it was chosen from; no name for a free window.
struct AnatomicalWindow {
    WidthLevel values;
    std::optional<QString> presetName;

    // Equal numbers as floats (NaN never equal) and equal preset names.
    friend bool operator==(const AnatomicalWindow&, const AnatomicalWindow&) = default;

    // The name to show for this window among `presets`: the window's own
    // preset name when a preset of exactly these numbers bears it, else the
    // first preset of these numbers, else nothing.
    std::optional<QString> matchingPresetName(const std::vector<CTWindowPreset>& presets) const;

    // {"values": [width, level], "presetName"}; the name only when present.
    PlistValue encode() const;
    static AnatomicalWindow decode(const PlistValue& value);
};

}  // namespace cardenor
