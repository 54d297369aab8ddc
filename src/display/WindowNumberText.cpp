/*
 * Converts window numbers to and from locale text. Output starts as plain C text whose point and
 * minus sign are then replaced; input is rewritten to plain C text before a number parser reads
 * it. Floats serve the custom window's width and level, decimals the limits of a window bar, whose
 * rounding is done on the digits of the text and not in binary.
 */
#include "display/WindowNumberText.h"

#include <charconv>
#include <cmath>

#include "core/NumberText.h"

namespace cardenor {

namespace {

QString decimalSeparator(const QLocale& locale)
{
    const QString point = locale.decimalPoint();
    return point.isEmpty() ? QStringLiteral(".") : point;
}

// Plain C text ("-12.5") in the locale's separator and minus sign.
QString localized(const std::string& text, const QLocale& locale)
{
    QString shown;
    for (char c : text) {
        if (c == '.')
            shown += decimalSeparator(locale);
        else if (c == '-')
            shown += locale.negativeSign();
        else
            shown += QLatin1Char(c);
    }
    return shown;
}

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

}  // namespace

QString windowNumberText(float value, const QLocale& locale)
{
    if (!std::isfinite(value)) return QString::fromStdString(shortestText(value));
    // Enough for any finite float in fixed notation: the largest has 39 digits before the point,
    // the smallest about 45 after it.
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc()) return QString::fromStdString(shortestText(value));
    return localized(std::string(buffer, end), locale);
}

std::optional<float> parseWindowNumber(const QString& text, const QLocale& locale)
{
    QStringView rest(text);
    std::string plain;
    // The locale's sign is tried first, then the ASCII hyphen, for locales that write another
    // character. One sign at most is taken, so "--5" fails in the loop below.
    for (const QString& minus : {locale.negativeSign(), QStringLiteral("-")}) {
        if (!minus.isEmpty() && rest.startsWith(minus)) {
            plain = "-";
            rest = rest.mid(minus.size());
            break;
        }
    }
    const QString separator = decimalSeparator(locale);
    // At least one digit is required, which refuses "-" and "." alone, while ".5" and "5." go on
    // to the parser.
    bool digits = false;
    bool fraction = false;
    while (!rest.isEmpty()) {
        if (isAsciiDigit(rest.front())) {
            plain += char(rest.front().unicode());
            digits = true;
            rest = rest.mid(1);
        } else if (!fraction && rest.startsWith(separator)) {
            plain += '.';
            fraction = true;
            rest = rest.mid(separator.size());
        } else {
            return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    const std::optional<float> value = parseFloat(plain);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::string decimalFixedText(const Decimal& value, int decimals)
{
    std::string text = value.text();
    // The sign is set aside, so that rounding works on the magnitude alone.
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.erase(0, 1);
    const std::size_t point = text.find('.');
    std::string whole = point == std::string::npos ? text : text.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);

    bool roundUp = false;
    if (int(fraction.size()) > decimals) {
        // With two decimals, 2.345 drops exactly half after an even 4 and stays 2.34; 2.355
        // follows an odd 5 and becomes 2.36; 2.3451 is beyond half and becomes 2.35.
        const std::string dropped = fraction.substr(std::size_t(decimals));
        fraction.resize(std::size_t(decimals));
        const char first = dropped.front();
        const bool beyondHalf = dropped.find_first_not_of('0', 1) != std::string::npos;
        // With no fraction digits kept, the last whole digit decides a tie: 2.5 gives 2 and 3.5
        // gives 4.
        const char last = fraction.empty() ? whole.back() : fraction.back();
        roundUp = first > '5' || (first == '5' && (beyondHalf || (last - '0') % 2 == 1));
    }
    fraction.append(std::size_t(decimals) - fraction.size(), '0');

    std::string digits = whole + fraction;
    // The carry runs through whole part and fraction as one number: 9.996 with two decimals leaves
    // 999, which turns into 1000 and reads 10.00.
    if (roundUp) {
        std::size_t i = digits.size();
        while (i > 0) {
            --i;
            if (digits[i] == '9') {
                digits[i] = '0';
            } else {
                ++digits[i];
                break;
            }
            if (i == 0) {
                digits.insert(digits.begin(), '1');
                break;
            }
        }
    }
    // Counted from the end, because a carry may have added a whole digit.
    const std::size_t wholeDigits = digits.size() - std::size_t(decimals);
    std::string result = digits.substr(0, wholeDigits);
    if (decimals > 0) result += '.' + digits.substr(wholeDigits);
    // Tested after rounding, so that -0.004 with two decimals gives "0.00".
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    return negative && !zero ? '-' + result : result;
}

QString windowLimitText(const Decimal& value, const QLocale& locale)
{
    return localized(decimalFixedText(value, 2), locale);
}

ExactEntry parseExactEntry(const QString& text, const QLocale& locale)
{
    QString entry = text.trimmed();
    entry.replace(decimalSeparator(locale), QStringLiteral("."));
    if (entry.isEmpty()) return {};
    const std::string plain = entry.toStdString();
    const std::optional<double> number = parseDouble(plain);
    const std::optional<Decimal> decimal = Decimal::parse(plain);
    if (number && std::isfinite(*number) && decimal) return {ExactEntry::Kind::value, *decimal};
    return {ExactEntry::Kind::invalid, {}};
}

QString exactEntryPlaceholder(const Decimal& value, const QLocale& locale)
{
    return QString::fromStdString(value.text()).replace(QLatin1Char('.'), decimalSeparator(locale));
}

}  // namespace cardenor
