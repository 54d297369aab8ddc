#include "preferences/SoftwareRenderer.h"

#include "preferences/StationPreferences.h"

namespace cardenor {

bool isSoftwareRenderer(const QString& rendererName)
{
    for (const char* name : {"llvmpipe", "softpipe", "swrast"})
        if (rendererName.contains(QLatin1String(name), Qt::CaseInsensitive)) return true;
    return false;
}

bool preferCPUEngineOnSoftwareRenderer(StationPreferences& preferences, const QString& rendererName)
{
    if (!isSoftwareRenderer(rendererName) || preferences.hasStoredRecord()) return false;
    StationConfiguration record = preferences.configuration();
    record.computeEngine = ComputeEngine::cpu;
    preferences.update(record);
    return true;
}

}  // namespace cardenor
