/*
 * Parses JSON by pulling it from a borrowed byte range: p_ moves from begin_ to end_, and a
 * mismatch throws through fail(). A caller looks with peek() or calls the reader for the kind it
 * expects. Containers are opened with beginObject() or beginArray() and then driven by nextKey()
 * or nextElement() until that returns false, which also closes them. The stack first_ holds one
 * flag per open container and decides whether a comma is due. value() and skipValue() are
 * recursive walks built from these same calls.
 */
#include "database/JsonReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/TextColumn.h"
#include "database/JsonScan.h"

namespace cardenor {

namespace {

// Bounds the recursion of value() and skipValue(). With no enclosing depth, 512 containers can be
// open at once and opening the 513th fails.
constexpr std::size_t maximumDepth = 512;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Only p_ moves past the mark, so the offsets reported by fail() and offset() still count its
// three bytes.
JsonReader::JsonReader(QByteArrayView text, std::size_t enclosingDepth)
    : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), enclosingDepth_(enclosingDepth)
{
    // A byte-order mark, as some editors write one.
    if (text.startsWith("\xEF\xBB\xBF")) p_ += 3;
}

void JsonReader::fail(const std::string& what) const
{
    throw CodingError(what + " at byte " + std::to_string(p_ - begin_));
}

void JsonReader::skipSpaces()
{
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
}

void JsonReader::expect(char c)
{
    skipWhitespace();
    if (p_ == end_ || *p_ != c) fail(std::string("Expected '") + c + "'");
    ++p_;
}

// The pushed flag says that nothing has been read in this container yet, so its first key or
// element is taken without a comma.
void JsonReader::push()
{
    if (enclosingDepth_ + first_.size() >= maximumDepth) fail("Too deeply nested");
    first_.push_back(true);
}

void JsonReader::pop() { first_.pop_back(); }

JsonReader::Kind JsonReader::peek()
{
    skipWhitespace();
    if (p_ == end_) fail("Unexpected end of text");
    switch (*p_) {
    case '{': return Kind::object;
    case '[': return Kind::array;
    case '"': return Kind::string;
    // The first letter alone decides the kind; boolean() and skipNull() check the rest of the
    // word.
    case 't':
    case 'f': return Kind::boolean;
    case 'n': return Kind::null;
    default:
        if (*p_ == '-' || isDigit(*p_)) return Kind::number;
        fail("Unexpected character");
    }
}

bool JsonReader::skipNull()
{
    if (peek() != Kind::null) return false;
    if (end_ - p_ < 4 || std::string_view(p_, 4) != "null") fail("Invalid literal");
    p_ += 4;
    return true;
}

void JsonReader::beginObject()
{
    if (peek() != Kind::object) fail("Expected an object");
    ++p_;
    push();
}

bool JsonReader::nextKey(std::string_view& key)
{
    skipWhitespace();
    if (first_.empty()) fail("Not in an object");
    // The end is looked for before the comma, so an object may close after a member, while in
    // {"a":1,} the comma is consumed first and the brace then fails as a key.
    if (p_ < end_ && *p_ == '}') {
        ++p_;
        pop();
        return false;
    }
    if (!first_.back()) expect(',');
    first_.back() = false;
    skipWhitespace();
    if (p_ == end_ || *p_ != '"') fail("Expected a key");
    bool escaped, ascii;
    const std::string_view text = scanString(escaped, ascii);
    // The decoded key lives in keyBuffer_, which the next escaped key overwrites, even one in a
    // nested object.
    if (escaped) {
        keyBuffer_.clear();
        readString(text, true, ascii, nullptr, &keyBuffer_);
        key = keyBuffer_;
    } else {
        // Handed out where it lies.
        if (!ascii && !QByteArrayView(text.data(), qsizetype(text.size())).isValidUtf8()) fail("Invalid UTF-8 in a string");
        key = text;
    }
    expect(':');
    return true;
}

void JsonReader::beginArray()
{
    if (peek() != Kind::array) fail("Expected an array");
    ++p_;
    push();
}

bool JsonReader::nextElement()
{
    skipWhitespace();
    if (first_.empty()) fail("Not in an array");
    // As in nextKey(), the end is tested before the comma. For [1,] this returns true after the
    // comma, and the reader of the element then fails on the bracket.
    if (p_ < end_ && *p_ == ']') {
        ++p_;
        pop();
        return false;
    }
    if (!first_.back()) expect(',');
    first_.back() = false;
    return true;
}

void JsonReader::resumeArray(std::size_t offset)
{
    // An offset beyond the text is clamped to its end, where the next read fails instead of
    // running past the buffer.
    p_ = begin_ + std::min(offset, std::size_t(end_ - begin_));
    // Stands in for beginArray(), since the opening bracket lies before the offset. The fresh flag
    // means no comma is expected before the first element.
    push();
}

// Needs the cursor on the opening quote. The text comes back raw, with its escapes still in it;
// `escaped` and `ascii` let callers skip decoding and the UTF-8 check where neither is needed.
std::string_view JsonReader::scanString(bool& escaped, bool& ascii)
{
    ++p_;  // the opening quote
    const char* start = p_;
    bool nonAscii = false;
    escaped = false;
    for (;;) {
        p_ += firstSpecialJsonByte(p_, std::size_t(end_ - p_), nonAscii);
        if (p_ == end_) fail("Unterminated string");
        const unsigned char c = static_cast<unsigned char>(*p_);
        if (c == '"') break;
        if (c < 0x20) fail("Control character in a string");
        // A backslash: the escape is checked when the text is decoded.
        escaped = true;
        if (end_ - p_ < 2) fail("Unterminated string");
        // Steps over the escaped byte too, so that the quote in \" does not end the string. It
        // also guarantees the decoders a byte after each backslash.
        p_ += 2;
    }
    ascii = !nonAscii;
    // The length is taken before the increment, so the view leaves out the closing quote while the
    // cursor ends up behind it.
    return std::string_view(start, std::size_t(p_++ - start));
}

// Decodes a string's scanned text into `out` (UTF-16) or `key` (UTF-8).
void JsonReader::readString(std::string_view text, bool escaped, bool ascii, QString* out, std::string* key)
{
    const char* start = text.data();
    const char* stop = start + text.size();

    // Copies the plain bytes between two escapes. ASCII bytes mean the same in Latin-1, so they
    // take the simpler conversion and no validity check.
    auto appendRun = [&](const char* from, const char* to) {
        const QByteArrayView run(from, to - from);
        if (!ascii && !run.isValidUtf8()) fail("Invalid UTF-8 in a string");
        if (out) out->append(ascii ? QString::fromLatin1(run) : QString::fromUtf8(run));
        else key->append(from, std::size_t(to - from));
    };

    if (!escaped) {
        if (out && ascii) *out = QString::fromLatin1(start, stop - start);
        else appendRun(start, stop);
        return;
    }

    QString decoded;
    QString* target = out ? out : &decoded;
    const char* run = start;
    for (const char* q = start; q < stop;) {
        if (*q != '\\') {
            ++q;
            continue;
        }
        if (out) appendRun(run, q);
        else decoded.append(QString::fromUtf8(QByteArrayView(run, q - run)));
        // Cannot read past the text: scanString() made sure that a byte follows each backslash.
        const char e = q[1];
        q += 2;
        switch (e) {
        case '"': target->append(u'"'); break;
        case '\\': target->append(u'\\'); break;
        case '/': target->append(u'/'); break;
        case 'b': target->append(u'\b'); break;
        case 'f': target->append(u'\f'); break;
        case 'n': target->append(u'\n'); break;
        case 'r': target->append(u'\r'); break;
        case 't': target->append(u'\t'); break;
        case 'u': {
            int unit = 0;
            for (int k = 0; k < 4; ++k) {
                const int digit = q + k < stop ? hexValue(q[k]) : -1;
                if (digit < 0) fail("Invalid \\u escape");
                unit = unit * 16 + digit;
            }
            q += 4;
            target->append(QChar(char16_t(unit)));
            break;
        }
        default: fail("Invalid escape in a string");
        }
        run = q;
    }
    if (out) {
        appendRun(run, stop);
    } else {
        // The runs of a key were converted unchecked above, so the raw text is checked once as a
        // whole. Escapes are ASCII and do not hide a broken sequence.
        if (!ascii && !QByteArrayView(start, stop - start).isValidUtf8()) fail("Invalid UTF-8 in a string");
        decoded.append(QString::fromUtf8(QByteArrayView(run, stop - run)));
        *key = decoded.toStdString();
    }
}

QString JsonReader::string()
{
    if (peek() != Kind::string) fail("Expected a string");
    bool escaped, ascii;
    const std::string_view scanned = scanString(escaped, ascii);
    QString text;
    readString(scanned, escaped, ascii, &text, nullptr);
    return text;
}

std::string_view JsonReader::utf8String()
{
    if (peek() != Kind::string) fail("Expected a string");
    bool escaped, ascii;
    const std::string_view text = scanString(escaped, ascii);
    const auto checkRun = [&](std::string_view run) {
        if (!ascii && !QByteArrayView(run.data(), qsizetype(run.size())).isValidUtf8()) fail("Invalid UTF-8 in a string");
    };
    if (!escaped) {
        checkRun(text);
        return text;
    }
    // As string() reads it: each run checked before the escape after it.
    textBuffer_.clear();
    const char* stop = text.data() + text.size();
    const char* run = text.data();
    char16_t high = 0;  // a leading surrogate waiting for its trailing one
    // Zero means that no surrogate is waiting. One that turns out to have no partner is written as
    // U+FFFD.
    const auto flushHigh = [&] {
        if (high) appendUtf8(textBuffer_, 0xFFFD);
        high = 0;
    };
    for (const char* q = text.data(); q < stop;) {
        if (*q != '\\') {
            ++q;
            continue;
        }
        // Only a run that is not empty parts a waiting surrogate from the next escape; with two
        // adjacent escapes it must stay, so that they can pair.
        if (q > run) {
            flushHigh();
            checkRun(std::string_view(run, std::size_t(q - run)));
            textBuffer_.append(run, std::size_t(q - run));
        }
        const char e = q[1];
        q += 2;
        char32_t unit = 0;
        switch (e) {
        case '"': unit = u'"'; break;
        case '\\': unit = u'\\'; break;
        case '/': unit = u'/'; break;
        case 'b': unit = u'\b'; break;
        case 'f': unit = u'\f'; break;
        case 'n': unit = u'\n'; break;
        case 'r': unit = u'\r'; break;
        case 't': unit = u'\t'; break;
        case 'u':
            for (int k = 0; k < 4; ++k) {
                const int digit = q + k < stop ? hexValue(q[k]) : -1;
                if (digit < 0) fail("Invalid \\u escape");
                unit = unit * 16 + char32_t(digit);
            }
            q += 4;
            break;
        default: fail("Invalid escape in a string");
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF && high) {
            appendUtf8(textBuffer_, 0x10000 + ((char32_t(high) - 0xD800) << 10) + (unit - 0xDC00));
            high = 0;
        } else {
            flushHigh();
            // A leading surrogate is held back until the next escape or run shows whether it
            // pairs; a trailing one arriving alone becomes U+FFFD at once.
            if (unit >= 0xD800 && unit <= 0xDBFF) high = char16_t(unit);
            else appendUtf8(textBuffer_, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
        }
        run = q;
    }
    // Has to come before the last run is appended, or the replacement character would land behind
    // it.
    flushHigh();
    checkRun(std::string_view(run, std::size_t(stop - run)));
    textBuffer_.append(run, std::size_t(stop - run));
    return textBuffer_;
}

std::string_view JsonReader::numberText(bool& integral)
{
    if (peek() != Kind::number) fail("Expected a number");
    const char* start = p_;
    if (*p_ == '-') ++p_;
    // A leading zero ends the integer part. Of 012 only the 0 is taken, and the 1 left at the
    // cursor fails whatever is read next as a comma, a closing bracket or the end.
    if (p_ < end_ && *p_ == '0') {
        ++p_;
    } else if (p_ < end_ && isDigit(*p_)) {
        while (p_ < end_ && isDigit(*p_)) ++p_;
    } else {
        fail("Invalid number");
    }
    integral = true;
    if (p_ < end_ && *p_ == '.') {
        integral = false;
        ++p_;
        if (p_ == end_ || !isDigit(*p_)) fail("Invalid number");
        while (p_ < end_ && isDigit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        integral = false;
        ++p_;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
        if (p_ == end_ || !isDigit(*p_)) fail("Invalid number");
        while (p_ < end_ && isDigit(*p_)) ++p_;
    }
    return std::string_view(start, std::size_t(p_ - start));
}

std::int64_t JsonReader::integer()
{
    bool integral;
    const std::string_view text = numberText(integral);
    // Parsed directly rather than through a double, which would lose digits above 2^53:
    // 9007199254740993 would come out as 9007199254740992.
    if (integral) {
        std::int64_t value = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        if (result.ec == std::errc()) return value;
    }
    // Numbers with a fraction or an exponent are accepted when their value is whole: 1e3 gives
    // 1000, while 1.5 fails.
    double real = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), real);
    // 2^63 is exactly representable; anything from it up does not fit.
    if (result.ec != std::errc() || std::trunc(real) != real || real < -9223372036854775808.0 ||
        real >= 9223372036854775808.0)
        fail("Expected an integer");
    return std::int64_t(real);
}

double JsonReader::real()
{
    bool integral;
    const std::string_view text = numberText(integral);
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // Catches numbers too large for a double, such as 1e999.
    if (result.ec != std::errc() || !std::isfinite(value)) fail("Number out of range");
    return value;
}

bool JsonReader::boolean()
{
    if (peek() != Kind::boolean) fail("Expected a Boolean");
    if (end_ - p_ >= 4 && std::string_view(p_, 4) == "true") {
        p_ += 4;
        return true;
    }
    if (end_ - p_ >= 5 && std::string_view(p_, 5) == "false") {
        p_ += 5;
        return false;
    }
    fail("Invalid literal");
}

PlistValue JsonReader::value()
{
    switch (peek()) {
    case Kind::object: {
        beginObject();
        PlistDict dict;
        std::string_view key;
        while (nextKey(key)) {
            // Copied before the value is read, because a nested object may overwrite the buffer
            // that `key` points into.
            QString name = QString::fromUtf8(key.data(), qsizetype(key.size()));
            // The last of several equal keys decides, and a null counts: {"a":1,"a":null} leaves
            // no entry for a.
            if (skipNull()) dict.erase(name);
            else dict.insert_or_assign(std::move(name), value());
        }
        return PlistValue(std::move(dict));
    }
    case Kind::array: {
        beginArray();
        PlistArray array;
        while (nextElement()) {
            // Unlike a null member, a null element is refused, not dropped.
            if (peek() == Kind::null) fail("Unexpected null value");
            array.push_back(value());
        }
        return PlistValue(std::move(array));
    }
    case Kind::string: return PlistValue(string());
    case Kind::boolean: return PlistValue(boolean());
    case Kind::number: {
        bool integral;
        const std::string_view text = numberText(integral);
        // Whole numbers beyond 64 bits fall through and are kept as reals.
        if (integral) {
            std::int64_t whole = 0;
            if (std::from_chars(text.data(), text.data() + text.size(), whole).ec == std::errc())
                return PlistValue(whole);
        }
        double real = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), real);
        if (result.ec != std::errc() || !std::isfinite(real)) fail("Number out of range");
        // The range is tested before the cast, which is undefined for a double outside 64 bits. So
        // 2.0 becomes the integer 2 and 1e19 stays real.
        if (std::trunc(real) == real && real >= -9223372036854775808.0 && real < 9223372036854775808.0)
            return PlistValue(std::int64_t(real));
        return PlistValue(real);
    }
    case Kind::null: break;
    }
    fail("Unexpected null value");
}

// Skipping still validates: strings are decoded and numbers must fit a double, so a malformed
// value throws here just as when it is read.
void JsonReader::skipValue()
{
    switch (peek()) {
    case Kind::object: {
        beginObject();
        std::string_view key;
        while (nextKey(key)) skipValue();
        return;
    }
    case Kind::array:
        beginArray();
        while (nextElement()) skipValue();
        return;
    case Kind::string: string(); return;
    case Kind::number: real(); return;
    case Kind::boolean: boolean(); return;
    case Kind::null: skipNull(); return;
    }
}

// Called after the outermost value; it turns trailing text, as in {} x, into an error.
void JsonReader::finish()
{
    skipWhitespace();
    if (p_ != end_) fail("Unexpected text after the JSON value");
}

}  // namespace cardenor
