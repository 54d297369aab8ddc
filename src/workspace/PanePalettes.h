#pragma once

#include "platform/KeyedCoding.h"
#include "scene/Palette.h"
#include "scene/Pane.h"

namespace cardenor {

// The colour-table choice of a workspace: one standard table and per-pane
// overrides.
struct PanePalettes {
    Palette standard = Palette::bw;
    PaneMap<Palette> overrides;

    friend bool operator==(const PanePalettes&, const PanePalettes&) = default;

    // The pane's override; else the inverted grey table for the emission
    // pane, and for the MIP pane while the clinical grid shows; else the
    // standard table.
    Palette palette(Pane pane, bool clinicalGrid) const;

    // {"standard", "overrides": [pane, palette, pane, palette, …]}, both required.
    PlistValue encode() const;
    static PanePalettes decode(const PlistValue& value);
};

}  // namespace cardenor
