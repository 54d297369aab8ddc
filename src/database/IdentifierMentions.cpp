#include "database/IdentifierMentions.h"

#include <algorithm>
#include <array>

namespace cardenor::DatabaseFiles {

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The text with its full-width forms (U+FF01–FF5E, the ideographic space)
// read as the ASCII they stand for, one unit for one, so that what is found
// in it lies at the same places in the text: "１９７０年" is a year and
// "ＩＤ ００４７１１" an ID as surely as their narrow forms.
QString narrowed(QStringView text)
{
    QString narrow = text.toString();
    for (QChar& c : narrow) {
        if (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E) c = QChar(char16_t(c.unicode() - 0xFF01 + 0x21));
        else if (c.unicode() == 0x3000) c = u' ';
    }
    return narrow;
}

// Between the parts of a date; the year, month and day marks of Chinese,
// Japanese and Korean dates ("1962年4月15日", "1962년 4월 15일") too.
bool isDateSeparator(QChar c)
{
    return c == u' ' || c == u'.' || c == u'/' || c == u'-' || c == u',' || c == u'\u5E74' || c == u'\u6708' ||
           c == u'\u65E5' || c == u'\uB144' || c == u'\uC6D4' || c == u'\uC77C';
}

// The month an English month name or its abbreviation names, else 0.
int monthNamed(QStringView word)
{
    static const std::array<const char16_t*, 12> names{u"january", u"february", u"march",     u"april",
                                                       u"may",     u"june",     u"july",      u"august",
                                                       u"september", u"october", u"november", u"december"};
    const QString lower = word.toString().toLower();
    for (std::size_t m = 0; m < names.size(); ++m) {
        const QStringView name(names[m]);
        if (lower == name || lower == name.left(3) || (m == 8 && lower == u"sept")) return int(m) + 1;
    }
    return 0;
}

// One part of a date-like token: a run of digits or a month name.
struct Part {
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype digits = 0;  // 0 for a month name
    int value = 0;
    bool ordinal = false;  // digits with "st", "nd", "rd" or "th"
    bool linked = false;   // nothing or a short run of separators before it, after a part
};

bool isDay(const Part& p, const CalendarDate& d) { return p.digits >= 1 && p.digits <= 2 && p.value == d.day; }
bool isMonth(const Part& p, const CalendarDate& d)
{
    return !p.ordinal && p.digits <= 2 && p.value == d.month;  // digits, or a name
}
bool isYear(const Part& p, const CalendarDate& d)
{
    return !p.ordinal && ((p.digits == 4 && p.value == d.year) || (p.digits == 2 && p.value == d.year % 100));
}

// A run of digits that holds a whole date: YYYYMMDD, DDMMYYYY, MMDDYYYY and
// the same with two-digit years.
bool isCompactDate(QStringView digits, const CalendarDate& d)
{
    const qsizetype yearLength = digits.size() == 8 ? 4 : digits.size() == 6 ? 2 : 0;
    if (yearLength == 0) return false;
    const auto number = [&](qsizetype at, qsizetype length) { return digits.mid(at, length).toInt(); };
    const int year = yearLength == 4 ? d.year : d.year % 100;
    const qsizetype y = yearLength;
    return (number(0, y) == year && number(y, 2) == d.month && number(y + 2, 2) == d.day) ||
           (number(0, 2) == d.day && number(2, 2) == d.month && number(4, y) == year) ||
           (number(0, 2) == d.month && number(2, 2) == d.day && number(4, y) == year);
}

}  // namespace

std::optional<CalendarDate> storedDate(QStringView text)
{
    QString digits;
    for (const QChar c : text)
        if (isDigit(c)) digits.append(c);
        else if (c != u'.' && c != u'-' && c != u'/' && c != u' ' && c != QChar(0)) return std::nullopt;
    if (digits.size() != 8) return std::nullopt;
    const CalendarDate date{digits.left(4).toInt(), digits.mid(4, 2).toInt(), digits.mid(6, 2).toInt()};
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return std::nullopt;
    return date;
}

std::vector<TextRun> dateMentions(QStringView written, const CalendarDate& date)
{
    const QString narrow = narrowed(written);
    const QStringView text(narrow);
    // The text's parts in order; a word that names no month, or anything
    // else than a few separators, parts them.
    std::vector<Part> parts;
    qsizetype previousEnd = -1;  // the end of the part before, while it may link to the next
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype begin = i;
        if (isDigit(text[i])) {
            while (i < text.size() && isDigit(text[i])) ++i;
            Part part{begin, i, i - begin, i - begin <= 8 ? text.mid(begin, i - begin).toInt() : -1};
            qsizetype letters = i;
            while (letters < text.size() && text[letters].isLetter()) ++letters;
            const QString suffix = text.mid(i, letters - i).toString().toLower();
            if (suffix == u"st" || suffix == u"nd" || suffix == u"rd" || suffix == u"th") {
                part.ordinal = true;
                part.end = i = letters;
            }
            part.linked = previousEnd >= 0;
            parts.push_back(part);
            previousEnd = part.end;
        } else if (text[i].isLetter() && !isDateSeparator(text[i])) {
            while (i < text.size() && text[i].isLetter() && !isDateSeparator(text[i])) ++i;
            if (const int month = monthNamed(text.mid(begin, i - begin))) {
                parts.push_back({begin, i, 0, month, false, previousEnd >= 0});
                previousEnd = i;
            } else {
                previousEnd = -1;
            }
        } else {
            while (i < text.size() && isDateSeparator(text[i])) ++i;
            if (i == begin) {
                ++i;
                previousEnd = -1;
            } else if (i - begin > 3) {
                previousEnd = -1;
            }
        }
    }

    std::vector<TextRun> mentions;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const Part& a = parts[k];
        if (a.digits > 0 && !a.ordinal && isCompactDate(text.mid(a.begin, a.end - a.begin), date))
            mentions.push_back({a.begin, a.end});
        if (k + 2 >= parts.size() || !parts[k + 1].linked || !parts[k + 2].linked) continue;
        const Part &b = parts[k + 1], &c = parts[k + 2];
        if ((isDay(a, date) && isMonth(b, date) && isYear(c, date)) ||
            (isMonth(a, date) && isDay(b, date) && isYear(c, date)) ||
            (isYear(a, date) && isMonth(b, date) && isDay(c, date)))
            mentions.push_back({a.begin, c.end});
    }
    return mentions;
}

std::optional<QString> numericID(QStringView id)
{
    if (id.isEmpty() || !std::all_of(id.begin(), id.end(), isDigit)) return std::nullopt;
    qsizetype first = 0;
    while (first < id.size() && id[first] == u'0') ++first;
    return id.mid(first).toString();
}

std::vector<TextRun> numberMentions(QStringView written, QStringView idWithoutZeros)
{
    const QString narrow = narrowed(written);
    const QStringView text(narrow);
    std::vector<TextRun> mentions;
    for (qsizetype i = 0; i < text.size();) {
        if (!isDigit(text[i])) {
            ++i;
            continue;
        }
        const qsizetype begin = i;
        qsizetype significant = -1;
        for (; i < text.size() && isDigit(text[i]); ++i)
            if (significant < 0 && text[i] != u'0') significant = i;
        const QStringView number = significant < 0 ? QStringView() : text.mid(significant, i - significant);
        if (number == idWithoutZeros) mentions.push_back({begin, i});
    }
    return mentions;
}

std::optional<Utf16Text> utf16Text(ByteSpan value)
{
    if (value.size() < 4 || value.size() % 2 != 0) return std::nullopt;
    std::size_t skipped = 0;
    bool bigEndian;
    if (value[0] == 0xFF && value[1] == 0xFE) {
        skipped = 2, bigEndian = false;
    } else if (value[0] == 0xFE && value[1] == 0xFF) {
        skipped = 2, bigEndian = true;
    } else {
        std::size_t highFirst = 0, highSecond = 0;
        for (std::size_t i = 0; i < value.size(); i += 2) {
            highFirst += value[i] == 0;
            highSecond += value[i + 1] == 0;
        }
        const std::size_t units = value.size() / 2;
        if (highSecond * 2 >= units && highSecond > highFirst) bigEndian = false;
        else if (highFirst * 2 >= units && highFirst > highSecond) bigEndian = true;
        else return std::nullopt;
    }
    QString text;
    for (std::size_t i = skipped; i < value.size(); i += 2)
        text.append(QChar(bigEndian ? char16_t(value[i] << 8 | value[i + 1]) : char16_t(value[i + 1] << 8 | value[i])));
    qsizetype last = text.size();
    while (last > 0 && (text[last - 1] == QChar(0) || text[last - 1] == u' ')) --last;
    bool letter = false;
    for (qsizetype i = 0; i < last; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < last && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c == u'\t' || c == u'\n' || c == u'\r') continue;
        if (!c.isPrint() || c.isSurrogate()) return std::nullopt;
        letter = letter || c.isLetter();
    }
    if (!letter) return std::nullopt;
    return Utf16Text{text, skipped, bigEndian};
}

}  // namespace cardenor::DatabaseFiles
