/*
 * Builds JSON text in buffer_, of which the first size_ bytes are in use. Each value calls
 * separate() for a pending comma, writes itself and sets needsComma_; a key leaves the flag clear,
 * so its value follows the colon directly. Without a device the buffer grows until take() hands it
 * over; with one, reserve() empties it through flush() when room runs out, and the tail stays in
 * the buffer until flush() is called. Callers must balance the containers and put a key before
 * each member's value, as nothing here checks that.
 */
#include "database/JsonWriter.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/NumberText.h"
#include "database/JsonScan.h"

namespace cardenor {

namespace {

// The starting buffer size with a device, 1048576 bytes; text goes out in pieces of up to about
// this size unless a single item needs more.
constexpr qsizetype chunkSize = qsizetype(1) << 20;

}  // namespace

JsonWriter::JsonWriter() { buffer_.resize(4096); }

JsonWriter::JsonWriter(QIODevice* device) : device_(device) { buffer_.resize(chunkSize); }

// Makes room but does not advance size_; the caller adds what it wrote. The pointer holds only
// until the next reserve(), which may move the buffer.
char* JsonWriter::reserve(qsizetype count)
{
    if (size_ + count > buffer_.size()) {
        if (device_) flush();
        // Tested again because a flush may have made enough room. Without a device, 4000 bytes
        // used of 4096 and 200 more wanted gives 8192.
        if (size_ + count > buffer_.size()) buffer_.resize(std::max(buffer_.size() * 2, size_ + count));
    }
    return buffer_.data() + size_;
}

bool JsonWriter::flush()
{
    if (device_ && size_ > 0) {
        // After one failed write nothing more is sent, but the buffer is still emptied, so it does
        // not pile up; the failure shows in each later return value.
        if (!deviceFailed_ && device_->write(buffer_.constData(), size_) != size_) deviceFailed_ = true;
        size_ = 0;
    }
    return !deviceFailed_;
}

void JsonWriter::put(std::string_view text)
{
    std::memcpy(reserve(qsizetype(text.size())), text.data(), text.size());
    size_ += qsizetype(text.size());
}

void JsonWriter::separate()
{
    if (needsComma_) put(',');
    needsComma_ = false;
}

void JsonWriter::beginObject()
{
    separate();
    put('{');
}

void JsonWriter::endObject()
{
    put('}');
    // The closed container is itself a finished value, even when empty, so whatever follows it
    // needs a comma.
    needsComma_ = true;
}

void JsonWriter::beginArray()
{
    separate();
    put('[');
}

void JsonWriter::endArray()
{
    put(']');
    needsComma_ = true;
}

// The key is copied without escaping, so it must hold no quote, backslash or control character;
// member() takes arbitrary names. The 3 covers two quotes and the colon.
void JsonWriter::key(std::string_view key)
{
    separate();
    char* out = reserve(qsizetype(key.size()) + 3);
    *out++ = '"';
    std::memcpy(out, key.data(), key.size());
    out += key.size();
    *out++ = '"';
    *out = ':';
    size_ += qsizetype(key.size()) + 3;
}

void JsonWriter::member(const QString& name)
{
    string(name);
    put(':');
    // string() has just asked for a comma, which must not appear between the colon and the value.
    needsComma_ = false;
}

void JsonWriter::member(const SplitText& name)
{
    string(name);
    put(':');
    needsComma_ = false;
}

void JsonWriter::putEscaped(std::string_view utf8)
{
    static constexpr char hex[] = "0123456789abcdef";
    for (;;) {
        bool nonAscii = false;
        const std::size_t plain = firstSpecialJsonByte(utf8.data(), utf8.size(), nonAscii);
        put(utf8.substr(0, plain));
        if (plain == utf8.size()) return;
        const unsigned char c = static_cast<unsigned char>(utf8[plain]);
        utf8.remove_prefix(plain + 1);
        switch (c) {
        case '"': put("\\\""); break;
        case '\\': put("\\\\"); break;
        case '\n': put("\\n"); break;
        case '\r': put("\\r"); break;
        case '\t': put("\\t"); break;
        case '\b': put("\\b"); break;
        case '\f': put("\\f"); break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            put(std::string_view(escape, 6));
        }
        }
    }
}

void JsonWriter::string(const SplitText& text)
{
    separate();
    put('"');
    // The halves can be escaped separately because only single ASCII bytes are ever replaced; a
    // character split between them still comes out whole.
    putEscaped(text.head);
    putEscaped(text.tail);
    put('"');
    needsComma_ = true;
}

void JsonWriter::string(const QString& text)
{
    separate();
    static constexpr char hex[] = "0123456789abcdef";
    const qsizetype length = text.size();
    // At most six bytes per UTF-16 unit (an escaped control character).
    char* const start = reserve(6 * length + 2);
    char* out = start;
    *out++ = '"';
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = units[i];
        if (c < 0x80) {
            if (c >= 0x20 && c != u'"' && c != u'\\') {
                *out++ = char(c);
                continue;
            }
            *out++ = '\\';
            switch (c) {
            case u'"': *out++ = '"'; break;
            case u'\\': *out++ = '\\'; break;
            case u'\n': *out++ = 'n'; break;
            case u'\r': *out++ = 'r'; break;
            case u'\t': *out++ = 't'; break;
            case u'\b': *out++ = 'b'; break;
            case u'\f': *out++ = 'f'; break;
            default:
                *out++ = 'u', *out++ = '0', *out++ = '0';
                *out++ = hex[c >> 4], *out++ = hex[c & 0xF];
            }
            continue;
        }
        char32_t scalar = c;
        if (c >= 0xD800 && c <= 0xDFFF) {
            // A leading surrogate pairs only with a trailing one right after it, which ++i then
            // consumes. D83D DE00 gives the bytes F0 9F 98 80; a lone surrogate is written as
            // U+FFFD.
            const bool paired = c < 0xDC00 && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
            scalar = paired ? 0x10000 + ((char32_t(c) - 0xD800) << 10) + (units[++i] - 0xDC00) : 0xFFFD;
        }
        if (scalar < 0x800) {
            *out++ = char(0xC0 | scalar >> 6);
        } else if (scalar < 0x10000) {
            *out++ = char(0xE0 | scalar >> 12);
            *out++ = char(0x80 | (scalar >> 6 & 0x3F));
        } else {
            *out++ = char(0xF0 | scalar >> 18);
            *out++ = char(0x80 | (scalar >> 12 & 0x3F));
            *out++ = char(0x80 | (scalar >> 6 & 0x3F));
        }
        *out++ = char(0x80 | (scalar & 0x3F));
    }
    *out++ = '"';
    size_ += out - start;
    needsComma_ = true;
}

void JsonWriter::integer(std::int64_t value)
{
    separate();
    // The longest value, -9223372036854775808, takes 20 characters.
    char* out = reserve(24);
    size_ += std::to_chars(out, out + 24, value).ptr - out;
    needsComma_ = true;
}

void JsonWriter::real(double value)
{
    // Checked before separate(), so that a throw leaves no stray comma in the output.
    if (!std::isfinite(value)) throw CodingError("A number that is not finite cannot be written as JSON");
    separate();
    put(shortestText(value));
    needsComma_ = true;
}

void JsonWriter::boolean(bool value)
{
    separate();
    put(value ? std::string_view("true") : std::string_view("false"));
    needsComma_ = true;
}

void JsonWriter::value(const PlistValue& value)
{
    switch (value.kind()) {
    case PlistValue::Kind::boolean: boolean(value.boolValue()); break;
    case PlistValue::Kind::integer: integer(value.integerValue()); break;
    case PlistValue::Kind::real: real(value.realValue()); break;
    case PlistValue::Kind::string: string(value.stringValue()); break;
    // Data and dates lose their kind: JsonReader::value() reads them back as a string and a
    // number.
    case PlistValue::Kind::data: string(QString::fromLatin1(value.dataValue().toBase64())); break;
    case PlistValue::Kind::date: real(value.dateValue().secondsSinceReferenceDate); break;
    case PlistValue::Kind::array:
        beginArray();
        for (const PlistValue& element : value.arrayValue()) this->value(element);
        endArray();
        break;
    case PlistValue::Kind::dict:
        beginObject();
        for (const auto& [name, element] : value.dictValue()) {
            member(name);
            this->value(element);
        }
        endObject();
        break;
    }
}

// Drops the text not yet flushed but keeps the buffer's capacity for the next document.
void JsonWriter::clear()
{
    size_ = 0;
    needsComma_ = false;
}

QByteArray JsonWriter::take()
{
    // Cuts off the unused room before the buffer is moved out; reserve() makes new room if writing
    // goes on.
    buffer_.resize(size_);
    size_ = 0;
    needsComma_ = false;
    return std::move(buffer_);
}

}  // namespace cardenor
