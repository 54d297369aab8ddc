/*
 * Recognises software GL renderers by a case-insensitive part of their name, so "llvmpipe (LLVM,
 * 256 bits)" counts, and picks the projection engine from that. Just a configured GPU engine can
 * be replaced; a CPU setting passes through unchanged.
 */
#include "preferences/SoftwareRenderer.h"

namespace cardenor {

bool isSoftwareRenderer(const QString& rendererName)
{
    for (const char* name : {"llvmpipe", "softpipe", "swrast"})
        if (rendererName.contains(QLatin1String(name), Qt::CaseInsensitive)) return true;
    return false;
}

ComputeEngine projectionEngine(ComputeEngine configured, bool softwareRenderer, bool gpuPicked)
{
    if (configured == ComputeEngine::gpu && softwareRenderer && !gpuPicked) return ComputeEngine::cpu;
    return configured;
}

QString engineChoiceNote(ComputeEngine configured, ComputeEngine inUse)
{
    // A software rasteriser is the one reason the two differ.
    if (configured == inUse) return {};
    return QStringLiteral("The GPU engine is used only when picked here: this computer renders OpenGL in software.");
}

}  // namespace cardenor
