#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/Date.h"

// The DICOM date-time rules of the tracer administration: texts are read
// by hand, digit by digit, so that no process locale or calendar setting
// can shift an injection or acquisition time.
namespace cardenor {

class Dataset;

// The offset of a zone text such as "+0100" or "-0530" in seconds: exactly
// five characters, hours from characters 2–3 and minutes from 4–5, negative
// only for a leading "-". Any other text is UTC (0).
int zoneOffsetSeconds(std::string_view zone);

// A DT text (or a DA and a TM text put together): 14 digits
// YYYYMMDDHHMMSS, an optional fraction of a second after ".", and an
// optional UTC offset "+HHMM" or "-HHMM". Without an offset the fallback
// zone text applies, and UTC when that is empty. Nothing when the text has
// fewer than 14 digits before the fraction, or any field is out of range.
std::optional<Date> dicomDateTime(std::string_view text, std::string_view zone);

// The calendar day "yyyyMMdd" of a point in time in the zone of a zone text.
std::string studyDay(Date date, std::string_view zone);

// The clock time "HH:mm:ss" of a point in time in the zone of a zone text.
std::string clockTime(Date date, std::string_view zone);

// One frame's acquisition time: Acquisition DateTime (0008,002A), or else
// Acquisition Date followed by Acquisition Time, in the frame's Timezone
// Offset From UTC. A series' reference time is the earliest of its frames'.
std::optional<Date> acquisitionReferenceTime(const Dataset& dataset);

}  // namespace cardenor
