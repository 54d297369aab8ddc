#pragma once

#include <vector>

#include <QString>

#include "core/WidthLevel.h"
#include "platform/KeyedCoding.h"

namespace cardenor {

// A named CT window, (width, level) in Hounsfield units.
struct CTWindowPreset {
    QString name;
    WidthLevel window;

    friend bool operator==(const CTWindowPreset&, const CTWindowPreset&) = default;

    // The seven built-in windows, in menu order: Soft Tissue, Lung, Bone,
    // Brain, Mediastinum, Liver, Vascular.
    static const std::vector<CTWindowPreset>& presets();

    // {"name", "window": [width, level]}, both required.
    PlistValue encode() const;
    static CTWindowPreset decode(const PlistValue& value);
};

}  // namespace cardenor
