#pragma once

#include <QString>

#include <ctime>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/Date.h"
#include "support/DicomHeader.h"
#include "support/QtPrinting.h"

namespace cardenor::test {

// A UTC civil time as a Date, through the C library's timegm rather than
// the calendar code under test.
inline Date utc(int year, int month, int day, int hour = 0, int minute = 0, double second = 0)
{
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    return Date{double(timegm(&fields)) - 978307200.0 + second};
}

}  // namespace cardenor::test
