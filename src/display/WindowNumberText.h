#pragma once

#include <QLocale>
#include <QString>

#include <optional>
#include <string>

#include "core/Decimal.h"

// Window numbers as the reader sees and types them: in the locale's decimal
// separator and minus sign, never grouped, never in exponent form.
namespace cardenor {

// A width or level as the custom window editor shows it: the shortest text
// that reads back as the same 32-bit float (at most 9 significant digits),
// in fixed notation: "400", "-600", "0.5", "0.00001".
QString windowNumberText(float value, const QLocale& locale);

// The editor's strict reading: an optional minus sign, digits and at most
// one decimal separator of the locale, nothing else (no blanks, no
// grouping, no exponent); a finite float or nothing.
std::optional<float> parseWindowNumber(const QString& text, const QLocale& locale);

// A decimal in fixed notation with exactly `decimals` fraction digits,
// rounded half to even: "12345.68" for 12345.678, "-160.00" for -160. A
// value that rounds to zero has no sign.
std::string decimalFixedText(const Decimal& value, int decimals);

// The limit text of a window bar: two fraction digits in the locale.
QString windowLimitText(const Decimal& value, const QLocale& locale);

// A typed exact limit: nothing typed, a value, or text that is no number.
struct ExactEntry {
    enum class Kind { empty, value, invalid };
    Kind kind = Kind::empty;
    Decimal value;
};

// Blanks and line breaks around the text are dropped and the locale's
// decimal separator stands for "."; then the whole text must read as a
// finite number in the C locale and as a decimal.
ExactEntry parseExactEntry(const QString& text, const QLocale& locale);

// The exact decimal text of a value with the locale's decimal separator,
// as the entry's placeholder ("2,5" in German).
QString exactEntryPlaceholder(const Decimal& value, const QLocale& locale);

}  // namespace cardenor
