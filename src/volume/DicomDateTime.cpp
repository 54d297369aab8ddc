/*
 * Reads DICOM date-time text into a point in time and writes points back as a day or a clock time
 * in a given zone. Reading takes the fields as UTC and then subtracts the offset; writing adds the
 * offset and takes the UTC fields, so the two directions mirror each other. They treat a malformed
 * zone differently: reading gives nothing if it has to rely on that zone, while writing falls back
 * to UTC.
 */
#include "volume/DicomDateTime.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/NumberText.h"
#include "dicom/Dataset.h"

namespace cardenor {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True for an empty text as well, so callers that need digits must check the length themselves.
bool allDigits(std::string_view text)
{
    for (char c : text)
        if (!isDigit(c)) return false;
    return true;
}

// The value of a run of ASCII digits (the caller has checked them).
int digitsValue(std::string_view digits)
{
    // Callers pass two or four digits, so the value cannot overflow.
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

// "+HHMM" or "-HHMM" in seconds; nothing for any other text.
std::optional<int> parseOffset(std::string_view text)
{
    // The length is tested first, which makes the reads of the sign and the digits valid.
    if (text.size() != 5 || (text[0] != '+' && text[0] != '-') || !allDigits(text.substr(1))) return std::nullopt;
    const int hours = digitsValue(text.substr(1, 2));
    const int minutes = digitsValue(text.substr(3, 2));
    if (hours > 23 || minutes > 59) return std::nullopt;
    const int seconds = hours * 3600 + minutes * 60;
    // "-0530" gives 5 × 3600 + 30 × 60 = 19800, returned as −19800.
    return text[0] == '-' ? -seconds : seconds;
}

Date::Components localComponents(Date date, std::string_view zone)
{
    // The shifted date serves only to read off local fields; it is no longer the same point in
    // time.
    return (date + zoneOffsetSeconds(zone)).utcComponents();
}

}  // namespace

int zoneOffsetSeconds(std::string_view zone)
{
    if (zone.size() != 5) return 0;
    const auto hours = parseInt64(zone.substr(1, 2));
    const auto minutes = parseInt64(zone.substr(3, 2));
    if (!hours || !minutes) return 0;
    const int sign = zone[0] == '-' ? -1 : 1;
    return sign * int(*hours * 3600 + *minutes * 60);
}

std::optional<Date> dicomDateTime(std::string_view text, std::string_view zone)
{
    // The date and time part holds no sign, so the first "+" or "-" starts the offset. Without
    // one, the whole text is date and time.
    const std::size_t signAt = text.find_first_of("+-");
    const std::string_view dateTime = text.substr(0, signAt);
    std::string_view offsetText = signAt == std::string_view::npos ? std::string_view() : text.substr(signAt);

    std::vector<std::string_view> pieces;
    for (std::size_t begin = 0; begin <= dateTime.size();) {
        std::size_t end = dateTime.find('.', begin);
        if (end == std::string_view::npos) end = dateTime.size();
        // Empty pieces are dropped, so a trailing "." after the seconds does no harm.
        if (end > begin) pieces.push_back(dateTime.substr(begin, end - begin));
        begin = end + 1;
    }
    if (pieces.empty() || pieces[0].size() != 14 || !allDigits(pieces[0])) return std::nullopt;

    // An offset in the text itself takes precedence over the fallback zone.
    if (offsetText.empty()) offsetText = zone.empty() ? std::string_view("+0000") : zone;
    const std::optional<int> offset = parseOffset(offsetText);
    if (!offset) return std::nullopt;

    const std::string_view digits = pieces[0];
    const int second = digitsValue(digits.substr(12, 2));
    // A leap second written as 60 is rejected too.
    if (second > 59) return std::nullopt;
    const std::optional<Date> civil =
        Date::fromUTC(digitsValue(digits.substr(0, 4)), digitsValue(digits.substr(4, 2)),
                      digitsValue(digits.substr(6, 2)), digitsValue(digits.substr(8, 2)),
                      digitsValue(digits.substr(10, 2)), second);
    if (!civil) return std::nullopt;
    // Local time minus offset is UTC: 13:05:00 at "+0100" becomes 12:05:00.
    Date result = *civil + double(-*offset);

    // A fraction of a second counts only as plain digits after a single ".".
    if (pieces.size() == 2 && allDigits(pieces[1])) {
        // The digits become a decimal fraction, so "25" adds 0.25 s and not 25 units of some fixed
        // size.
        if (auto fraction = parseDouble("0." + std::string(pieces[1]))) result = result + *fraction;
    }
    return result;
}

std::string studyDay(Date date, std::string_view zone)
{
    const Date::Components c = localComponents(date, zone);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d", c.year, c.month, c.day);
    return text;
}

std::string clockTime(Date date, std::string_view zone)
{
    const Date::Components c = localComponents(date, zone);
    char text[32];
    // Seconds are cut, not rounded: 59.9 prints as 59, where rounding would give the impossible
    // 60.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", c.hour, c.minute, int(std::floor(c.second)));
    return text;
}

std::optional<Date> acquisitionReferenceTime(const Dataset& dataset)
{
    std::string text = dataset.string(tags::acquisitionDateTime);
    // The fallback applies only to an empty date-time; a malformed one gives nothing. The joined
    // text also needs all 14 digits, so a time without seconds yields no result.
    if (text.empty()) text = dataset.string(tags::acquisitionDate) + dataset.string(tags::acquisitionTime);
    return dicomDateTime(text, dataset.string(tags::timezoneOffsetFromUTC));
}

}  // namespace cardenor
