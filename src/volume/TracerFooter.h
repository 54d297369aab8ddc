#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QStringList>

#include "core/Date.h"
#include "dicom/Tag.h"

// The tracer rows of a PET or NM series, as the reader sees them under the
// panes and the report templates quote them: radiopharmaceutical,
// radionuclide, dose, injection and acquisition clock times, and uptake.
namespace cardenor {

class Dataset;

namespace TracerFooter {

// The separator between the parts of a row; readers split rows at it.
inline constexpr const char* separator = "   \u00B7   ";

// One row per radiopharmaceutical item that yields at least one part; none
// unless the Modality is "PT" or "NM". `acquisition` is the DT text of the
// series' earliest frame, or empty to use the dataset's own.
QStringList rows(const Dataset& dataset, std::string_view acquisition);

// "10:15:30" for "101530.000", "10:15" for "1015"; empty for fewer than two
// leading digits.
std::string clockText(std::string_view time);

// A DA and a TM text (HHMM or HHMMSS, with an optional fraction and
// offset) as a point in time, the zone text as fallback zone.
std::optional<Date> date(std::string_view day, std::string_view time, std::string_view zone);

// The Code Meaning of the first item of a code sequence, else its Code Value.
std::string codeMeaning(Tag sequence, const Dataset& dataset);

}  // namespace TracerFooter

}  // namespace cardenor
