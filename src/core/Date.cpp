/*
 * Converts between UTC civil fields and seconds since the reference day, counting whole calendar
 * days of exactly 86400 seconds, so leap seconds have no place.
 */
#include "core/Date.h"

#include <chrono>
#include <cmath>

namespace cardenor {

namespace {

using namespace std::chrono;

constexpr sys_days referenceDay = sys_days(year(2001) / January / 1);

}  // namespace

Date Date::now()
{
    const auto since = system_clock::now().time_since_epoch();
    return fromUnixSeconds(duration<double>(since).count());
}

std::optional<Date> Date::fromUTC(int y, int m, int d, int hour, int minute, double second)
{
    const year_month_day date{year(y), month(unsigned(m)), day(unsigned(d))};
    if (m < 1 || m > 12 || d < 1 || !date.ok()) return std::nullopt;
    // The negated test on seconds also rejects NaN, which fails both comparisons.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || !(second >= 0 && second < 60)) return std::nullopt;
    const double days = double((sys_days(date) - referenceDay).count());
    // 2001-01-02 01:00 gives 1 * 86400 + 3600 = 90000.
    return Date{days * 86400.0 + hour * 3600.0 + minute * 60.0 + second};
}

Date::Components Date::utcComponents() const
{
    // Floor, not truncation, keeps the remainder non-negative before 2001: -1 becomes day -1 and
    // second 86399, that is 2000-12-31 23:59:59.
    const double dayCount = std::floor(secondsSinceReferenceDate / 86400.0);
    double secondOfDay = secondsSinceReferenceDate - dayCount * 86400.0;
    const year_month_day date{referenceDay + days(static_cast<long>(dayCount))};
    const int hour = int(secondOfDay / 3600.0);
    secondOfDay -= hour * 3600.0;
    const int minute = int(secondOfDay / 60.0);
    secondOfDay -= minute * 60.0;
    return {int(date.year()), int(unsigned(date.month())), int(unsigned(date.day())), hour, minute, secondOfDay};
}

}  // namespace cardenor
