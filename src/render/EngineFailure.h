#pragma once

#include <QString>

// What a pane or control that needs the GPU engine says when the engine
// did not start, whatever stopped it, with what the reader can do there.
namespace cardenor {

// The engine's own sentence: what `GpuEngine::shared` throws.
inline const QString gpuDidNotStartSentence = QStringLiteral("The GPU engine did not start on this computer.");

enum class GpuNeed {
    slice,       // a slice pane: only the GPU engine draws it
    projection,  // a MIP or VRT pane: the CPU engine draws it too
    reduction,   // metal-artifact reduction: our CPU kernels run it too
};

QString gpuEngineFailureSentence(GpuNeed need);

}  // namespace cardenor
