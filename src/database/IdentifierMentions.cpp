#include "database/IdentifierMentions.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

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

// One part of a date-like token: a run of digits or kanji numerals, a
// month name, or a Japanese era's year.
struct Part {
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype digits = 0;  // 0 for a month name; 4 for an era's year
    int value = 0;
    bool ordinal = false;  // digits with "st", "nd", "rd" or "th"
    bool linked = false;   // nothing or a short run of separators before it, after a part
    bool era = false;      // a year by era: "昭和37", "S37"; value the Western year
};

// The digit a kanji numeral writes (〇 and 零 zero), else -1.
int kanjiDigit(QChar c)
{
    static constexpr std::u16string_view digits = u"〇一二三四五六七八九";
    if (c == u'零') return 0;
    const std::size_t at = digits.find(c.unicode());
    return at == std::u16string_view::npos ? -1 : int(at);
}

// The ten, hundred or thousand a kanji numeral writes, else 0.
int kanjiUnit(QChar c) { return c == u'十' ? 10 : c == u'百' ? 100 : c == u'千' ? 1000 : 0; }

bool isKanjiNumeral(QChar c) { return kanjiDigit(c) >= 0 || kanjiUnit(c) > 0; }

// A run of kanji numerals read as a number, digit by digit (一九六二, 〇四)
// or by tens, hundreds and thousands (千九百六十二, 三十七, 十五), with its
// count of digits as Arabic numerals write it; -1 for neither.
int kanjiNumber(QStringView run, qsizetype& digits)
{
    if (std::none_of(run.begin(), run.end(), kanjiUnit)) {
        if (run.size() > 8) return -1;
        int value = 0;
        for (const QChar c : run) value = value * 10 + kanjiDigit(c);
        digits = run.size();
        return value;
    }
    int total = 0, pending = -1, lastUnit = 10000;
    for (const QChar c : run) {
        if (const int unit = kanjiUnit(c)) {
            if (unit >= lastUnit) return -1;
            total += (pending < 0 ? 1 : pending) * unit;
            pending = -1;
            lastUnit = unit;
        } else {
            if (pending > 0) return -1;  // two digits in a row; a zero holds a place
            pending = kanjiDigit(c);
        }
    }
    total += std::max(pending, 0);
    digits = QString::number(total).size();
    return total;
}

// The Japanese eras and the Republic of China's (民國, in Taiwan), year =
// first year + the era's year − 1: their letter, their name, its
// one-character ligature (0 for none), the name in hiragana and katakana,
// and spelt in Latin letters, lower case without the macron, also with "ou"
// for the long o (Shōwa, Showa, Shouwa).
struct Era {
    int firstYear;
    char16_t letter;
    std::u16string_view name;
    char16_t ligature;
    std::array<std::u16string_view, 2> kana;
    std::array<std::u16string_view, 2> latin;
};
constexpr std::array<Era, 7> eras{{{1868, u'M', u"明治", u'㍾', {u"めいじ", u"メイジ"}, {u"meiji", {}}},
                                   {1912, u'T', u"大正", u'㍽', {u"たいしょう", u"タイショウ"}, {u"taisho", u"taishou"}},
                                   {1926, u'S', u"昭和", u'㍼', {u"しょうわ", u"ショウワ"}, {u"showa", u"shouwa"}},
                                   {1989, u'H', u"平成", u'㍻', {u"へいせい", u"ヘイセイ"}, {u"heisei", {}}},
                                   {2019, u'R', u"令和", u'㋿', {u"れいわ", u"レイワ"}, {u"reiwa", {}}},
                                   {1912, 0, u"民國", 0, {}, {}},
                                   {1912, 0, u"民国", 0, {}, {}}}};

// In the blocks from the CJK radicals on: ideographs, kana, Hangul and the
// full-width forms, written without spaces between words (a looser test
// than the anonymiser's by script).
bool inEastAsianBlocks(QChar c) { return c.unicode() >= 0x2E80; }

// The end of the word of Latin letters (and their marks) at `at`.
qsizetype latinWordEnd(QStringView text, qsizetype at)
{
    qsizetype end = at;
    while (end < text.size() && (text[end].isLetter() || text[end].isMark()) && !inEastAsianBlocks(text[end])) ++end;
    return end;
}

// The year, month and day marks that Japanese writes in kana or spells
// ("37ねん4がつ15にち", "37-nen 4-gatsu 15-nichi"), which lie between a
// date's parts: the length of the kana mark at `at`, else 0; whether a
// word spells one.
qsizetype kanaDateMarkAt(QStringView text, qsizetype at)
{
    static constexpr std::array<std::u16string_view, 6> marks{u"ねん", u"がつ", u"にち", u"ネン", u"ガツ", u"ニチ"};
    for (const std::u16string_view mark : marks)
        if (text.mid(at).startsWith(QStringView(mark))) return qsizetype(mark.size());
    return 0;
}

bool isSpeltDateMark(QStringView word)
{
    return word.compare(u"nen", Qt::CaseInsensitive) == 0 || word.compare(u"gatsu", Qt::CaseInsensitive) == 0 ||
           word.compare(u"nichi", Qt::CaseInsensitive) == 0;
}

// A year by era at `at`: the era's name, its ligature or its name in kana,
// spaces, then the year in digits, in kanji numerals or 元 (its first); its
// name spelt in Latin letters, as a word, spaces and the year in digits
// ("Shōwa 37"); or, at the start of a word, its letter with or without a
// "." and the year in digits ("S37", "S.37"), which counts only as the
// start of a date, before its month and day.
std::optional<Part> eraYear(QStringView text, qsizetype at)
{
    const bool wordStart = at == 0 || !text[at - 1].isLetterOrNumber() || inEastAsianBlocks(text[at - 1]);
    // The Latin word here, read only where an era's spelling may begin.
    qsizetype wordEnd = at;
    QString word;
    if (wordStart && !inEastAsianBlocks(text[at]) && text[at].isLetter()) {
        const QChar base = text[at].decomposition().isEmpty() ? text[at] : text[at].decomposition()[0];
        if (QStringView(u"mtshrMTSHR").contains(base)) {
            wordEnd = latinWordEnd(text, at);
            word = foldedText(text.mid(at, wordEnd - at).toString()).text;  // "Shōwa" reads "showa"
        }
    }
    const auto startsWith = [&](std::u16string_view name) {
        return !name.empty() && text.mid(at).startsWith(QStringView(name));
    };
    enum class Form { written, spelt, letter };
    for (const Era& era : eras) {
        std::vector<std::pair<qsizetype, Form>> ends;  // where the era's name may end, and how it is written
        if (startsWith(era.name)) ends.push_back({at + qsizetype(era.name.size()), Form::written});
        if (era.ligature && text[at] == QChar(era.ligature)) ends.push_back({at + 1, Form::written});
        for (const std::u16string_view kana : era.kana)
            if (startsWith(kana)) ends.push_back({at + qsizetype(kana.size()), Form::written});
        for (const std::u16string_view latin : era.latin)
            if (!latin.empty() && word == QStringView(latin))
                ends.push_back({wordEnd, Form::spelt});
        if (era.letter && wordStart && text[at].toUpper() == QChar(era.letter)) {
            qsizetype i = at + 1;
            if (i < text.size() && text[i] == u'.') ++i;
            ends.push_back({i, Form::letter});
        }
        for (auto [i, form] : ends) {
            if (form != Form::letter)
                while (i < text.size() && text[i] == u' ') ++i;
            const qsizetype start = i;
            int year = -1;
            if (i < text.size() && isDigit(text[i])) {
                while (i < text.size() && isDigit(text[i])) ++i;
                if (i - start <= 2) year = text.mid(start, i - start).toInt();
            } else if (form == Form::written && i < text.size() && text[i] == u'元') {
                year = 1;
                ++i;
            } else if (form == Form::written) {
                while (i < text.size() && isKanjiNumeral(text[i])) ++i;
                qsizetype digits = 0;
                if (i > start) year = kanjiNumber(text.mid(start, i - start), digits);
            }
            if (year >= 1 && year <= 99) return Part{at, i, 4, era.firstYear + year - 1, false, false, true};
        }
    }
    return std::nullopt;
}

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
        if (std::optional<Part> year = eraYear(text, i)) {
            year->linked = previousEnd >= 0;
            parts.push_back(*year);
            previousEnd = i = year->end;
        } else if (isKanjiNumeral(text[i])) {
            while (i < text.size() && isKanjiNumeral(text[i])) ++i;
            Part part{begin, i};
            part.value = kanjiNumber(text.mid(begin, i - begin), part.digits);
            part.linked = previousEnd >= 0;
            parts.push_back(part);
            previousEnd = i;
        } else if (isDigit(text[i])) {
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
        } else if (const qsizetype mark = kanaDateMarkAt(text, i)) {
            i += mark;  // between the parts, as 年, 月 and 日 are
        } else if (inEastAsianBlocks(text[i]) && !isDateSeparator(text[i])) {
            // One ideograph, kana or Hangul syllable: their words have no
            // spaces between them, so an era may follow any.
            ++i;
            previousEnd = -1;
        } else if (text[i].isLetter() && !isDateSeparator(text[i])) {
            i = latinWordEnd(text, i);
            const QStringView word = text.mid(begin, i - begin);
            if (const int month = monthNamed(word)) {
                parts.push_back({begin, i, 0, month, false, previousEnd >= 0});
                previousEnd = i;
            } else if (!isSpeltDateMark(word)) {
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
        if (a.digits > 0 && !a.ordinal && !a.era && isCompactDate(text.mid(a.begin, a.end - a.begin), date))
            mentions.push_back({a.begin, a.end});
        if (k + 2 >= parts.size() || !parts[k + 1].linked || !parts[k + 2].linked) continue;
        const Part &b = parts[k + 1], &c = parts[k + 2];
        // A year by era comes first.
        if ((isDay(a, date) && isMonth(b, date) && isYear(c, date) && !c.era) ||
            (isMonth(a, date) && isDay(b, date) && isYear(c, date) && !c.era) ||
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
