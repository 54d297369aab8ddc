/*
 * Builds export preferences from the station settings; only format and overlays are taken over,
 * while thickness, name pattern and crop width keep the struct's defaults.
 */
#include "export/BatchPreferences.h"

#include "preferences/StationConfiguration.h"

namespace cardenor {

BatchFormat BatchPreferences::formatNamed(const QString& title)
{
    return fromRawValue<BatchFormat>(title).value_or(BatchFormat::dicom);
}

BatchPreferences BatchPreferences::fromSettings(const StationConfiguration& settings)
{
    BatchPreferences preferences;
    preferences.format = formatNamed(settings.format);
    preferences.overlays = settings.burn;
    return preferences;
}

}  // namespace cardenor
