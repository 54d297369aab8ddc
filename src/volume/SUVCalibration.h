#pragma once

#include <optional>

#include <QString>

#include "core/Date.h"
#include "volume/Calibration.h"
#include "volume/SUVNormalizations.h"

// The body-weight SUV calibration of emission frames and the other
// normalisations, from the radiopharmaceutical and patient attributes.
// Pure functions: they never fail, whatever is missing gives the fallback.
namespace cardenor {

class Dataset;

// The injected activity of one Radiopharmaceutical Information item in MBq:
// Radionuclide Total Dose when positive and finite; classic PET objects
// store it in Bq, every other object already in MBq.
std::optional<double> radionuclideDoseMBq(const Dataset& dataset, const Dataset& item);

// The injection time of an item: its Radiopharmaceutical Start DateTime, or
// its Start Time on the reference's day (the day before when that would lie
// after the reference), in the dataset's Timezone Offset From UTC.
std::optional<Date> injectionTime(const Dataset& dataset, const Dataset& item, Date reference);

// The calibration of one frame's dataset: factor (g/Bq) and unit "SUVbw"
// for Units "BQML" with one documented administration, or factor 1 and
// unit "SUVbw" for data already in "GML" body-weight SUV; otherwise factor
// 1 with the dataset's Units ("native" when it has none). `reference` is
// the series' acquisition reference time (acquisitionReferenceTime).
Calibration suvCalibration(const Dataset& dataset, std::optional<Date> reference);

// SUL and BSA ratios from Patient's Weight, Size and Sex.
SUVNormalizations suvNormalizations(const Dataset& dataset);

// The display calibration on top of stored SUVbw values for the preferred
// normalisation ("SUVbw", "SUVlbm / SUL" or "SUVbsa"); factor 1 and the
// stored unit for any unit but "SUVbw", and SUVbw when the ratio is missing.
Calibration normalizedCalibration(const QString& preference, const QString& unit,
                                  const SUVNormalizations& normalizations);

}  // namespace cardenor
