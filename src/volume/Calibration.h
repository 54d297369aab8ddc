#pragma once

#include <QString>

namespace cardenor {

// How stored voxel values map to a displayed quantity: stored × factor is
// the quantity in `unit` ("SUVbw", "SUL", "SUVbsa", the dataset's own
// Units text such as "BQML", or "native").
struct Calibration {
    float factor = 1;
    QString unit;
    // The part of factor that comes from an edited tracer administration.
    float administrationFactor = 1;

    friend bool operator==(const Calibration&, const Calibration&) = default;
};

}  // namespace cardenor
