#pragma once

#include <QString>

#include "scene/ComputeEngine.h"

namespace cardenor {

// Whether a GL renderer name (GL_RENDERER) is a software rasteriser: Mesa's
// llvmpipe, softpipe or swrast.
bool isSoftwareRenderer(const QString& rendererName);

// The user-defaults key of the reader's explicit engine pick: true once the
// reader picked the GPU engine in the settings window, false when the CPU
// was picked there. The `computeEngine` setting keeps its own meaning.
inline const QString gpuEnginePickedKey = QStringLiteral("station.gpuEnginePicked");

// The engine projection panes use. On a software rasteriser our CPU caster
// draws projections far faster than GL, and GL frames of a turning MIP
// would queue ahead of the slice panes in the one context: there the CPU
// engine is used unless the reader explicitly picked the GPU. Elsewhere
// the configured engine is used as it is.
ComputeEngine projectionEngine(ComputeEngine configured, bool softwareRenderer, bool gpuPicked);

// Why the engine in use differs from the station's `computeEngine`: the
// tooltip of an engine picker, which shows the engine in use. Empty when
// the two agree.
QString engineChoiceNote(ComputeEngine configured, ComputeEngine inUse);

}  // namespace cardenor
