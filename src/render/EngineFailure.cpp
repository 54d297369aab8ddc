/*
 * Picks the sentence to show for a need that the GPU engine cannot meet; projections and reduction
 * share an ending that points to the CPU setting, while slices get a text without it.
 */
#include "render/EngineFailure.h"

namespace cardenor {

QString gpuEngineFailureSentence(GpuNeed need)
{
    // %1 takes the verb of the case: "draw" for a view, "run" for the reduction.
    const QString cpu = QStringLiteral("Choose CPU under Compute Engine in Settings \u203A 3D & VRT to %1 it.");
    switch (need) {
    case GpuNeed::projection:
        return QStringLiteral("The GPU engine did not start on this computer, so this view cannot be drawn. ") +
               cpu.arg(QStringLiteral("draw"));
    case GpuNeed::reduction:
        return QStringLiteral("The GPU engine did not start on this computer, so metal-artifact reduction cannot "
                              "run on it. ") +
               cpu.arg(QStringLiteral("run"));
    case GpuNeed::slice: break;
    }
    return QStringLiteral("The GPU engine did not start on this computer, so this slice cannot be drawn: slices "
                          "need the GPU engine. Restart Cardenor; if this is seen again, have the computer's "
                          "graphics checked.");
}

}  // namespace cardenor
