#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

#include "database/DicomText.h"
#include "dicom/ByteBuffer.h"

// Where a patient's birth date and numeric ID are written in a text value,
// however they are written: the anonymiser blanks these places.
namespace cardenor::DatabaseFiles {

struct CalendarDate {
    int year = 0;
    int month = 0;
    int day = 0;
};

// The date a stored DA value names (YYYYMMDD, also with ".", "-" or "/"
// between its parts), when it is a date.
std::optional<CalendarDate> storedDate(QStringView text);

// The date-like tokens of a text that name the date: day, month and year in
// the orders dates are written (D M Y, M D Y, Y M D), with ".", "/", "-",
// "," or spaces between them or nothing, with or without zero padding, a
// four- or two-digit year, the month in digits or as an English name or
// its three-letter abbreviation, the day with an ordinal ending ("15th"),
// or with the year, month and day marks of Chinese, Japanese and Korean
// ("1962年4月15日"); the numbers also in kanji numerals (一九六二, 千九百六十二,
// 十五); the year also by Japanese era, or the Republic of China's (民國51年),
// before its month and day (昭和37年, 平成元年, ㍼37, S37.4.15, S.37.4.15); and
// runs of six or eight digits in those orders. Digits in their full-width
// forms count as digits.
std::vector<TextRun> dateMentions(QStringView text, const CalendarDate& date);

// Whether an ID is digits only, and that ID without its leading zeros.
std::optional<QString> numericID(QStringView id);

// The runs of digits of a text that equal a numeric ID once leading zeros
// are set aside on both sides ("0004711" for 4711, not "14711" or "47110"),
// full-width digits too.
std::vector<TextRun> numberMentions(QStringView text, QStringView idWithoutZeros);

// A value that reads as UTF-16 text, and the bytes before its first unit
// (a byte order mark): unit i lies at bytes skipped + 2i and the next.
struct Utf16Text {
    QString text;
    std::size_t skipped = 0;
    bool bigEndian = false;
};

// The value as UTF-16 text: after a byte order mark, or without one in the
// byte order in which most units have a zero high byte; printable
// characters, with NULs only as trailing padding, at least one of them a
// letter. Small binary numbers have no letters; other binary values hold
// control characters or broken surrogates.
std::optional<Utf16Text> utf16Text(ByteSpan value);

}  // namespace cardenor::DatabaseFiles
