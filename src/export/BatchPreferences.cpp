#include "export/BatchPreferences.h"

#include "preferences/StationPreferences.h"

namespace cardenor {

BatchFormat BatchPreferences::formatNamed(const QString& title)
{
    return fromRawValue<BatchFormat>(title).value_or(BatchFormat::dicom);
}

BatchPreferences BatchPreferences::fromStationSettings()
{
    return fromSettings(StationPreferences::snapshot());
}

BatchPreferences BatchPreferences::fromSettings(const StationConfiguration& settings)
{
    BatchPreferences preferences;
    preferences.format = formatNamed(settings.format);
    preferences.overlays = settings.burn;
    return preferences;
}

}  // namespace cardenor
