#pragma once

#include <compare>
#include <optional>

namespace cardenor {

// A point in time as seconds since 2001-01-01 00:00:00 UTC, the form in
// which every file of the system stores dates (a JSON number, or the value
// of a property-list date).
struct Date {
    double secondsSinceReferenceDate = 0;

    static constexpr double unixSecondsAtReferenceDate = 978307200.0;

    static Date now();
    static Date fromUnixSeconds(double seconds) { return {seconds - unixSecondsAtReferenceDate}; }
    double unixSeconds() const { return secondsSinceReferenceDate + unixSecondsAtReferenceDate; }

    // The UTC civil time given; nothing when a field is out of its range
    // (month 1–12, day within the month, hour 0–23, minute 0–59, second in [0, 60)).
    static std::optional<Date> fromUTC(int year, int month, int day, int hour = 0, int minute = 0,
                                       double second = 0);

    struct Components {
        int year, month, day, hour, minute;
        double second;
    };
    Components utcComponents() const;

    Date operator+(double seconds) const { return {secondsSinceReferenceDate + seconds}; }
    double operator-(Date other) const { return secondsSinceReferenceDate - other.secondsSinceReferenceDate; }
    auto operator<=>(const Date&) const = default;
};

}  // namespace cardenor
