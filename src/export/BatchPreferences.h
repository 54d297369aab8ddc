#pragma once

#include <QString>

#include <optional>

#include "export/BatchFormat.h"

namespace cardenor {

struct StationConfiguration;

// The export settings a window remembers from one plan to the next. Owned
// by the workspace (shared pointer) and referred to by the plans of its
// batch previews.
struct BatchPreferences {
    BatchFormat format = BatchFormat::dicom;
    float thickness = 3.0f;  // mm
    bool overlays = false;
    QString namePattern = QStringLiteral("{modality} MPR");
    std::optional<double> cropWidth;  // fraction of the preview width

    // Format and overlays from the station settings ("format", "burn"); a
    // format title that names none gives DICOM.
    static BatchPreferences fromSettings(const StationConfiguration& settings);
    static BatchFormat formatNamed(const QString& title);
};

}  // namespace cardenor
