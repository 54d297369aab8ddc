#include "database/DicomText.h"

#include <iconv.h>

#include <QHash>

#include <algorithm>
#include <array>
#include <mutex>

#include "database/DicomRewrite.h"

namespace cardenor::DatabaseFiles {

namespace {

constexpr char32_t replacement = 0xFFFD;

// One character set a DICOM file may name: its number in the defined terms
// ("ISO_IR 100", "ISO 2022 IR 100"), the escape sequence that designates
// it, the register it goes to and how iconv calls its bytes.
struct CharacterSet {
    std::string_view number;
    std::string_view escape;
    int g;
    const char* iconvName;
    bool twoBytes;
};

enum : std::uint8_t { none, ascii, romaji, katakana, firstOf96 = 4, lastOf96 = 14, jisX0208 = 15, jisX0212 = 16 };

constexpr std::array<CharacterSet, 19> characterSets{{
    {"", "", 0, nullptr, false},
    {"6", "\x1b(B", 0, nullptr, false},
    {"13", "\x1b(J", 0, nullptr, false},  // JIS X 0201 romaji
    {"13", "\x1b)I", 1, nullptr, false},  // JIS X 0201 katakana
    {"100", "\x1b-A", 1, "ISO-8859-1", false},
    {"101", "\x1b-B", 1, "ISO-8859-2", false},
    {"109", "\x1b-C", 1, "ISO-8859-3", false},
    {"110", "\x1b-D", 1, "ISO-8859-4", false},
    {"144", "\x1b-L", 1, "ISO-8859-5", false},
    {"127", "\x1b-G", 1, "ISO-8859-6", false},
    {"126", "\x1b-F", 1, "ISO-8859-7", false},
    {"138", "\x1b-H", 1, "ISO-8859-8", false},
    {"148", "\x1b-M", 1, "ISO-8859-9", false},
    {"203", "\x1b-b", 1, "ISO-8859-15", false},
    {"166", "\x1b-T", 1, "TIS-620", false},
    {"87", "\x1b$B", 0, "EUC-JP", true},
    {"159", "\x1b$(D", 0, "EUC-JP", true},
    {"149", "\x1b$)C", 1, "EUC-KR", true},
    {"58", "\x1b$)A", 1, "EUC-CN", true},
}};

// The one character iconv makes of the bytes, or U+FFFD.
char32_t convertedCharacter(iconv_t converter, const char* bytes, std::size_t size)
{
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    wchar_t out[2];
    char* in = const_cast<char*>(bytes);
    char* to = reinterpret_cast<char*>(out);
    std::size_t inLeft = size, outLeft = sizeof out;
    if (iconv(converter, &in, &inLeft, &to, &outLeft) == std::size_t(-1) || inLeft != 0 ||
        outLeft != sizeof out - sizeof(wchar_t))
        return replacement;
    return char32_t(out[0]);
}

// The characters of a set, built once: a one-byte set's for 0xA0–0xFF, a
// two-byte set's for its 94 × 94 codes (row major from 0x21 0x21).
const std::vector<char32_t>& characterTable(std::uint8_t set)
{
    static std::array<std::vector<char32_t>, characterSets.size()> tables;
    static std::array<std::once_flag, characterSets.size()> built;
    std::call_once(built[set], [set] {
        const CharacterSet& charset = characterSets[set];
        std::vector<char32_t>& table = tables[set];
        const iconv_t converter = iconv_open("WCHAR_T", charset.iconvName);
        if (converter == iconv_t(-1)) return;
        if (!charset.twoBytes) {
            for (int c = 0xA0; c <= 0xFF; ++c) {
                const char byte = char(c);
                table.push_back(convertedCharacter(converter, &byte, 1));
            }
        } else {
            for (int row = 0x21; row <= 0x7E; ++row)
                for (int column = 0x21; column <= 0x7E; ++column) {
                    const char euc[3] = {char(0x8F), char(row | 0x80), char(column | 0x80)};
                    table.push_back(set == jisX0212 ? convertedCharacter(converter, euc, 3)
                                                    : convertedCharacter(converter, euc + 1, 2));
                }
        }
        iconv_close(converter);
    });
    return tables[set];
}

char32_t tableCharacter(std::uint8_t set, std::size_t index)
{
    const std::vector<char32_t>& table = characterTable(set);
    return index < table.size() ? table[index] : replacement;
}

// The sets a defined term names ("ISO_IR 13" two of them).
std::vector<std::uint8_t> namedSets(std::string_view term)
{
    std::string_view number;
    if (term.starts_with("ISO_IR ")) number = term.substr(7);
    else if (term.starts_with("ISO 2022 IR ")) number = term.substr(12);
    else return {};
    std::vector<std::uint8_t> found;
    for (std::uint8_t set = ascii; set < characterSets.size(); ++set)
        if (characterSets[set].number == number) found.push_back(set);
    return found;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\0')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
    return text;
}

class Output {
public:
    explicit Output(DecodedText& decoded) : decoded_(decoded) {}
    void put(char32_t c, std::size_t begin, std::size_t end)
    {
        if (c > 0xFFFF) {
            decoded_.text.append(QChar(QChar::highSurrogate(c)));
            decoded_.text.append(QChar(QChar::lowSurrogate(c)));
            decoded_.units.push_back({begin, end});
        } else {
            decoded_.text.append(QChar(char16_t(c)));
        }
        decoded_.units.push_back({begin, end});
    }

private:
    DecodedText& decoded_;
};

// The length of the UTF-8 character at `at`, 0 when the bytes are not one.
std::size_t utf8Length(ByteSpan bytes, std::size_t at)
{
    const std::uint8_t c = bytes[at];
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c >= 0xE0 && c <= 0xEF) length = 3, low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4) length = 4, low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
    else return 0;
    if (at + length > bytes.size() || bytes[at + 1] < low || bytes[at + 1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (bytes[at + i] < 0x80 || bytes[at + i] > 0xBF) return 0;
    return length;
}

char32_t utf8Character(ByteSpan bytes, std::size_t at, std::size_t length)
{
    char32_t c = bytes[at] & (0x7F >> (length == 1 ? 0 : length));
    for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (bytes[at + i] & 0x3F);
    return c;
}

// The escape sequence of a known set at `at`, or none.
std::uint8_t escapeAt(ByteSpan bytes, std::size_t at, std::size_t& length)
{
    const std::string_view rest(reinterpret_cast<const char*>(bytes.data()) + at, bytes.size() - at);
    for (std::uint8_t set = ascii; set < characterSets.size(); ++set)
        if (rest.starts_with(characterSets[set].escape)) {
            length = characterSets[set].escape.size();
            return set;
        }
    if (rest.starts_with("\x1b$@")) {  // JIS C 6226, read as its successor
        length = 3;
        return jisX0208;
    }
    return none;
}

}  // namespace

TextDecoder::TextDecoder(std::string_view specificCharacterSet)
{
    std::vector<std::string_view> terms;
    for (std::size_t start = 0; start <= specificCharacterSet.size();) {
        std::size_t end = specificCharacterSet.find('\\', start);
        if (end == std::string_view::npos) end = specificCharacterSet.size();
        terms.push_back(trimmed(specificCharacterSet.substr(start, end - start)));
        start = end + 1;
    }
    if (terms.front() == "ISO_IR 192") mode_ = Mode::utf8;
    else if (terms.front() == "GB18030") mode_ = Mode::gb18030;
    else if (terms.front() == "GBK") mode_ = Mode::gbk;
    escapes_ = std::all_of(terms.begin(), terms.end(), [](std::string_view term) { return term.empty(); }) ||
               std::any_of(terms.begin(), terms.end(), [](std::string_view term) { return term.starts_with("ISO 2022"); });
    initial_ = {ascii, none};
    // The first value's sets are in force from the start; a G1 set named
    // later stands in for a missing one, as writers often leave its escape
    // sequence out.
    for (std::size_t k = 0; k < terms.size(); ++k)
        for (const std::uint8_t set : namedSets(terms[k])) {
            const CharacterSet& charset = characterSets[set];
            if (charset.g == 1 && (k == 0 || initial_.g1 == none)) initial_.g1 = set;
            else if (k == 0 && charset.g == 0 && !charset.twoBytes) initial_.g0 = set;
        }
}

namespace {

// This thread's converter from GB18030 or GBK: opening one costs more than
// decoding a value, and every text value of a file is decoded.
iconv_t gbConverter(bool gb18030)
{
    struct Converter {
        iconv_t handle;
        ~Converter()
        {
            if (handle != iconv_t(-1)) iconv_close(handle);
        }
    };
    thread_local const Converter converters[2]{{iconv_open("WCHAR_T", "GBK")}, {iconv_open("WCHAR_T", "GB18030")}};
    return converters[gb18030 ? 1 : 0].handle;
}

}  // namespace

DecodedText TextDecoder::decode(ByteSpan value) const
{
    DecodedText decoded;
    decoded.initial = initial_;
    decoded.units.reserve(value.size());
    Output out(decoded);
    const std::size_t n = value.size();
    if (mode_ == Mode::utf8) {
        for (std::size_t i = 0; i < n;) {
            const std::size_t length = value[i] < 0x80 ? 1 : utf8Length(value, i);
            if (length == 0) {
                out.put(value[i], i, i + 1);
                ++i;
            } else {
                out.put(utf8Character(value, i, length), i, i + length);
                i += length;
            }
        }
        return decoded;
    }
    if (mode_ == Mode::gb18030 || mode_ == Mode::gbk) {
        const iconv_t converter = gbConverter(mode_ == Mode::gb18030);
        for (std::size_t i = 0; i < n;) {
            std::size_t length = 1;
            if (value[i] >= 0x81 && value[i] <= 0xFE && i + 1 < n)
                length = mode_ == Mode::gb18030 && value[i + 1] >= 0x30 && value[i + 1] <= 0x39 ? 4 : 2;
            if (i + length > n) length = 1;
            char32_t c = value[i];
            if (value[i] >= 0x80)
                c = converter == iconv_t(-1) ? replacement
                                             : convertedCharacter(converter, reinterpret_cast<const char*>(&value[i]), length);
            out.put(c, i, i + length);
            i += length;
        }
        return decoded;
    }

    DecodedText::Designations state = initial_;
    const auto twoByteCode = [&](std::size_t i, std::uint8_t low, std::uint8_t high) {
        return i + 1 < n && value[i] >= low && value[i] <= high && value[i + 1] >= low && value[i + 1] <= high;
    };
    for (std::size_t i = 0; i < n;) {
        const std::uint8_t c = value[i];
        if (c == 0x1B && escapes_) {
            std::size_t length = 0;
            if (const std::uint8_t set = escapeAt(value, i, length)) {
                (characterSets[set].g == 0 ? state.g0 : state.g1) = set;
                decoded.escapes.push_back({{i, i + length}, set, state});
                i += length;
                continue;
            }
        }
        const std::uint8_t g = c < 0x80 ? state.g0 : state.g1;
        const std::size_t code = (std::size_t(value[i] & 0x7F) - 0x21) * 94 + (i + 1 < n ? value[i + 1] & 0x7F : 0) - 0x21;
        if (c < 0x80 && characterSets[g].twoBytes && c >= 0x21 && c <= 0x7E) {
            if (twoByteCode(i, 0x21, 0x7E)) out.put(tableCharacter(g, code), i, i + 2), i += 2;
            else out.put(replacement, i, i + 1), ++i;
        } else if (c >= 0x80 && characterSets[g].twoBytes) {
            if (twoByteCode(i, 0xA1, 0xFE)) out.put(tableCharacter(g, code), i, i + 2), i += 2;
            else out.put(replacement, i, i + 1), ++i;
        } else {
            // JIS X 0201 romaji reads as ASCII: its yen sign at 0x5C is the
            // value delimiter still.
            char32_t character = c;
            if (g == katakana) character = c >= 0xA1 && c <= 0xDF ? char32_t(0xFF61 + (c - 0xA1)) : replacement;
            else if (g >= firstOf96 && g <= lastOf96 && c >= 0xA0) character = tableCharacter(g, c - 0xA0);
            out.put(character, i, i + 1);
            ++i;
        }
    }
    return decoded;
}

std::vector<ValueRange> blankedRuns(const DecodedText& decoded, std::vector<TextRun> runs, std::size_t offset)
{
    std::sort(runs.begin(), runs.end(), [](const TextRun& a, const TextRun& b) { return a.begin < b.begin; });
    struct Span {
        std::size_t begin, end;
    };
    std::vector<Span> spans;
    const auto stateAt = [&](std::size_t at) {
        DecodedText::Designations state = decoded.initial;
        for (const DecodedText::Escape& escape : decoded.escapes) {
            if (escape.bytes.end > at) break;
            state = escape.after;
        }
        return state;
    };
    for (const TextRun& run : runs) {
        if (run.end <= run.begin) continue;
        Span span{decoded.units[std::size_t(run.begin)].begin, decoded.units[std::size_t(run.end - 1)].end};
        // Spaces are no character of a two-byte G0 set: start where it was
        // designated, in the one-byte set before it.
        while (characterSets[stateAt(span.begin).g0].twoBytes) {
            const auto designation = std::find_if(decoded.escapes.rbegin(), decoded.escapes.rend(), [&](const auto& escape) {
                return escape.bytes.end <= span.begin && characterSets[escape.set].g == 0;
            });
            if (designation == decoded.escapes.rend()) break;
            span.begin = designation->bytes.begin;
        }
        while (!spans.empty() && span.begin <= spans.back().end) {
            span.begin = std::min(span.begin, spans.back().begin);
            span.end = std::max(span.end, spans.back().end);
            spans.pop_back();
        }
        spans.push_back(span);
    }

    std::vector<ValueRange> ranges;
    for (std::size_t k = 0; k < spans.size(); ++k) {
        Span span = spans[k];
        const DecodedText::Designations before = stateAt(span.begin);
        // Escape sequences right after the run go with it while they change
        // what the spaces left in force.
        for (bool grown = true; grown;) {
            grown = false;
            if (stateAt(span.end) == before) break;
            for (const DecodedText::Escape& escape : decoded.escapes)
                if (escape.bytes.begin == span.end) {
                    span.end = escape.bytes.end;
                    grown = true;
                }
            for (; k + 1 < spans.size() && spans[k + 1].begin <= span.end; ++k) span.end = std::max(span.end, spans[k + 1].end);
        }
        ValueRange range{offset + span.begin, offset + span.end, {}};
        const DecodedText::Designations after = stateAt(span.end);
        if (after.g0 != before.g0) range.closing += characterSets[after.g0].escape;
        if (after.g1 != before.g1) range.closing += characterSets[after.g1].escape;
        // The run holds the escape sequences that made the difference, so
        // their like fits in it.
        if (range.closing.size() > span.end - span.begin) range.closing.clear();
        ranges.push_back(std::move(range));
    }
    return ranges;
}

QString lowered(QStringView text)
{
    return text.toString()
        .toUpper()
        .toCaseFolded()
        .replace(u'ß', QStringLiteral("ss"))
        .replace(QChar(0x0130), QStringLiteral("i\u0307"));
}

namespace {

// The diacritics a search sets aside: the non-spacing and enclosing marks,
// but for the kana voicing marks, which make other syllables.
bool isSetAside(QChar c)
{
    return (c.category() == QChar::Mark_NonSpacing || c.category() == QChar::Mark_Enclosing) && c != QChar(0x3099) &&
           c != QChar(0x309A);
}

// One character folded so, remembered: the same few recur in every value
// of a study, and folding one takes several normalisations. At most a few
// thousand are kept, whatever a file holds.
const QString& foldedCharacter(QStringView character)
{
    thread_local QHash<QString, QString> folded;
    if (folded.size() >= 4096) folded.clear();
    const QString key = character.toString();
    if (const auto known = folded.constFind(key); known != folded.cend()) return *known;
    return *folded.insert(key, lowered(QStringView(key.normalized(QString::NormalizationForm_KD)))
                                   .normalized(QString::NormalizationForm_KD));
}

}  // namespace

FoldedText foldedText(const QString& text)
{
    FoldedText folded;
    folded.text.reserve(text.size());
    folded.from.reserve(std::size_t(text.size()));
    folded.upto.reserve(std::size_t(text.size()));
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (c.unicode() < 0x80) {
            folded.text.append(c.toLower());
            folded.from.push_back(i);
            folded.upto.push_back(i + 1);
            ++i;
            continue;
        }
        const qsizetype length = c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const QString& piece = foldedCharacter(QStringView(text).mid(i, length));
        qsizetype kept = 0;
        for (const QChar unit : piece) {
            if (isSetAside(unit)) continue;
            folded.text.append(unit);
            folded.from.push_back(i);
            folded.upto.push_back(i + length);
            ++kept;
        }
        // Nothing left of it (a mark of its own): it goes with what it marks.
        if (kept == 0)
            for (auto at = folded.upto.rbegin(); at != folded.upto.rend() && *at == i; ++at) *at = i + length;
        i += length;
    }
    return folded;
}

}  // namespace cardenor::DatabaseFiles
