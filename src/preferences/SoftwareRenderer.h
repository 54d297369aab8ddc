#pragma once

#include <QString>

namespace cardenor {

class StationPreferences;

// Whether a GL renderer name (GL_RENDERER) is a software rasteriser: Mesa's
// llvmpipe, softpipe or swrast.
bool isSoftwareRenderer(const QString& rendererName);

// On a software rasteriser our CPU caster draws projections far faster
// than GL, and GL frames of a turning MIP would queue ahead of the slice
// panes in the one context. So the first start on such a renderer, before
// any settings record is stored, stores the record with the CPU engine.
// A stored record is never changed (the user may choose the GPU again).
// Returns whether the record was stored. Main thread.
bool preferCPUEngineOnSoftwareRenderer(StationPreferences& preferences, const QString& rendererName);

}  // namespace cardenor
