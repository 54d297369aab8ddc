#pragma once

#include "export/BatchFormat.h"

namespace cardenor {

// The export defaults of a viewer window, shared by its export plans.
// Completed by the export work: the defaults read from the settings.
struct BatchPreferences {
    BatchFormat format = BatchFormat::dicom;
    bool overlays = false;
};

}  // namespace cardenor
