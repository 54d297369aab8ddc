/*
 * Keeps one dataset's elements and sequences in vectors sorted by tag, and turns raw bytes into
 * text and numbers when a getter asks. The setters maintain the sort order, which the binary
 * searches in the lookups depend on. string() picks the character decoding for a tag, and
 * floats(), floatValue() and frameCount() parse its result; the 16-bit getters read the bytes
 * directly in the byte order given by syntax_. Elements hold spans rather than copies, so owners_
 * must hold the buffers behind them for as long as the dataset lives.
 */
#include "dicom/Dataset.h"

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cmath>

#include "core/ImportError.h"

namespace cardenor {

namespace {

// Whitespace, newlines and control characters (Unicode Zs, tab, line and
// paragraph separators, Cc and Cf) are trimmed from both ends of a text.
bool isTrimmed(char32_t c)
{
    // For Latin-1 input this line decides alone, since a byte never exceeds 0xFF. It covers NUL
    // and space padding as well as the no-break space (0xA0) and soft hyphen (0xAD).
    if (c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) return true;
    // Nothing between 0xAE and 0x5FF is trimmed, so Latin, Greek and Cyrillic letters skip the
    // long test below.
    if (c < 0x600) return false;
    return (c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F || c == 0x890 || c == 0x891 ||
           c == 0x8E2 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x2064) || (c >= 0x2066 && c <= 0x206F) ||
           c == 0x3000 || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || c == 0x110BD || c == 0x110CD ||
           (c >= 0x13430 && c <= 0x1343F) || (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) ||
           c == 0xE0001 || (c >= 0xE0020 && c <= 0xE007F);
}

// Trims the raw bytes first, which works because a Latin-1 byte equals its code point, then
// re-encodes the rest as UTF-8.
std::string latin1Text(ByteSpan bytes)
{
    std::size_t begin = 0, end = bytes.size();
    while (begin < end && isTrimmed(bytes[begin])) ++begin;
    while (end > begin && isTrimmed(bytes[end - 1])) --end;
    std::string text;
    text.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            text.push_back(char(b));
        } else {
            // Two-byte UTF-8: 0xE9 (é) gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            text.push_back(char(0xC0 | b >> 6));
            text.push_back(char(0x80 | (b & 0x3F)));
        }
    }
    return text;
}

// Decodes one scalar at bytes[i]; returns its length, or 0 when the bytes
// there are not well-formed UTF-8.
std::size_t decodeUtf8(ByteSpan bytes, std::size_t i, char32_t& scalar)
{
    const std::uint8_t b0 = bytes[i];
    if (b0 < 0x80) {
        scalar = b0;
        return 1;
    }
    std::size_t length;
    char32_t minimum;
    // minimum is the smallest scalar that needs this length. Stray continuation bytes, 0xC0, 0xC1
    // and lead bytes above 0xF4 fall through to 0.
    if (b0 >= 0xC2 && b0 <= 0xDF) length = 2, minimum = 0x80, scalar = b0 & 0x1F;
    else if (b0 >= 0xE0 && b0 <= 0xEF) length = 3, minimum = 0x800, scalar = b0 & 0x0F;
    else if (b0 >= 0xF0 && b0 <= 0xF4) length = 4, minimum = 0x10000, scalar = b0 & 0x07;
    else return 0;
    if (bytes.size() - i < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const std::uint8_t b = bytes[i + k];
        if ((b & 0xC0) != 0x80) return 0;
        scalar = scalar << 6 | (b & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), surrogates, and values past the
    // Unicode limit (F4 90 80 80 decodes to 0x110000).
    if (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) return 0;
    return length;
}

std::string utf8Text(ByteSpan bytes)
{
    std::size_t begin = 0, end = 0;  // the untrimmed run
    bool seenKept = false;
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t scalar;
        const std::size_t length = decodeUtf8(bytes, i, scalar);
        // One malformed sequence anywhere empties the whole text, even if it lies in a margin that
        // would be trimmed.
        if (length == 0) return {};
        if (!isTrimmed(scalar)) {
            if (!seenKept) begin = i, seenKept = true;
            // end moves only past kept characters, so inner spaces survive and trailing ones fall
            // outside: two spaces, "a b" and a space give begin 2, end 5.
            end = i + length;
        }
        i += length;
    }
    if (!seenKept) return {};
    return std::string(reinterpret_cast<const char*>(bytes.data()) + begin, end - begin);
}

// A decimal number in the C locale: optional sign, digits with optional
// fraction and exponent, the whole text consumed. Overflow to infinity and
// NaN give nothing; underflow gives zero or a subnormal, as strtof would.
std::optional<float> parseDecimalFloat(std::string_view text)
{
    // from_chars accepts no leading plus sign, so it is removed here. "+-5" must then be refused,
    // or it would parse as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    const char* first = text.data();
    const char* last = first + text.size();
    float value = 0;
    auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    // from_chars reports overflow and underflow with the same error. Parsing again as double
    // separates them: 1e39 exceeds FLT_MAX and gives nothing, while 1e-50 narrows to zero.
    if (error == std::errc::result_out_of_range) {
        double wide = 0;
        auto [wideEnd, wideError] = std::from_chars(first, last, wide, std::chars_format::general);
        if (wideError != std::errc() || wideEnd != last) return std::nullopt;
        if (std::fabs(wide) > double(FLT_MAX)) return std::nullopt;
        return float(wide);
    }
    if (error != std::errc() || end != last) return std::nullopt;
    // from_chars also accepts the words "inf" and "nan" without an error, so they are dropped
    // here.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// string() trims only the ends of the whole value; blanks around inner backslashes remain, and
// from_chars does not skip them.
std::string_view trimSpacesAndTabs(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

template <class Entry>
auto lowerBound(std::vector<Entry>& entries, Tag tag)
{
    return std::lower_bound(entries.begin(), entries.end(), tag,
                            [](const Entry& entry, Tag key) { return entry.tag < key; });
}

}  // namespace

Dataset::Dataset(TransferSyntax syntax, std::shared_ptr<const ByteBuffer> buffer) : syntax_(syntax)
{
    if (buffer) owners_.push_back(std::move(buffer));
}

// The pointer leads into values_, so a later setValue that inserts an element may invalidate it.
const Dataset::Element* Dataset::find(Tag tag) const
{
    auto found = std::lower_bound(values_.begin(), values_.end(), tag,
                                  [](const Element& element, Tag key) { return element.tag < key; });
    return found != values_.end() && found->tag == tag ? &*found : nullptr;
}

// An element of zero length gives an empty span, which differs from the nullopt of an absent one.
std::optional<ByteSpan> Dataset::value(Tag tag) const
{
    const Element* element = find(tag);
    if (!element) return std::nullopt;
    return element->bytes;
}

// Sequences live apart from values_, so contains() does not see a tag stored through setItems
// alone.
const std::vector<Dataset>* Dataset::items(Tag tag) const
{
    auto found = std::lower_bound(sequences_.begin(), sequences_.end(), tag,
                                  [](const Sequence& sequence, Tag key) { return sequence.tag < key; });
    return found != sequences_.end() && found->tag == tag ? &found->items : nullptr;
}

std::string Dataset::string(Tag tag) const
{
    const Element* element = find(tag);
    if (!element) return {};
    if (!utf8Overrides_.empty() && std::binary_search(utf8Overrides_.begin(), utf8Overrides_.end(), tag))
        return utf8Text(element->bytes);
    return latin1Text(element->bytes);
}

// Skipped parts leave no gap, so a result's index may differ from its position in the value:
// "1\x\3" gives {1, 3}.
std::vector<float> Dataset::floats(Tag tag) const
{
    std::vector<float> result;
    if (!contains(tag)) return result;
    const std::string text = string(tag);
    std::string_view rest = text;
    for (;;) {
        const std::size_t separator = rest.find('\\');
        // Without a further separator, substr takes all that remains, so the last part is parsed
        // before the loop ends.
        if (auto value = parseDecimalFloat(trimSpacesAndTabs(rest.substr(0, separator)))) result.push_back(*value);
        if (separator == std::string_view::npos) break;
        rest.remove_prefix(separator + 1);
    }
    return result;
}

std::optional<float> Dataset::floatValue(Tag tag) const
{
    const std::vector<float> values = floats(tag);
    if (values.empty()) return std::nullopt;
    return values.front();
}

std::vector<std::uint16_t> Dataset::uint16s(Tag tag) const
{
    const Element* element = find(tag);
    if (!element || element->bytes.size() % 2 != 0) return {};
    const ByteSpan bytes = element->bytes;
    std::vector<std::uint16_t> result(bytes.size() / 2);
    // The byte order is looked up on each call, so setSyntax also changes how values already
    // stored are read. Bytes 34 12 give 0x1234 in little endian and 0x3412 in big endian.
    const bool big = syntax_ == TransferSyntax::bigEndian;
    for (std::size_t i = 0; i < result.size(); ++i) {
        const std::uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
        result[i] = big ? std::uint16_t(a << 8 | b) : std::uint16_t(b << 8 | a);
    }
    return result;
}

std::optional<std::uint16_t> Dataset::uint16(Tag tag) const
{
    const Element* element = find(tag);
    // An odd length is refused here too, so this getter agrees with the first entry of uint16s().
    if (!element || element->bytes.size() < 2 || element->bytes.size() % 2 != 0) return std::nullopt;
    const std::uint8_t a = element->bytes[0], b = element->bytes[1];
    return syntax_ == TransferSyntax::bigEndian ? std::uint16_t(a << 8 | b) : std::uint16_t(b << 8 | a);
}

int Dataset::frameCount() const
{
    const std::string text = string(tags::numberOfFrames);
    if (text.empty()) return 1;
    std::string_view digits = text;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw ImportError("Invalid or oversized frame count");
    long value = 0;
    // Capping at each step keeps a long run of digits from overflowing: the largest intermediate
    // is 10000009, which fits a 32-bit long.
    for (char c : digits) value = std::min(value * 10 + (c - '0'), 1000000L);  // saturates far above 2048
    if (negative) value = -value;
    if (value < 1 || value > 2048) throw ImportError("Invalid or oversized frame count");
    return int(value);
}

// Tags arriving in ascending order are simply appended; others need a search. A repeated tag
// replaces the earlier bytes.
void Dataset::setValue(Tag tag, ByteSpan bytes)
{
    if (values_.empty() || values_.back().tag < tag) {
        values_.push_back({tag, bytes});
        return;
    }
    auto position = lowerBound(values_, tag);
    if (position != values_.end() && position->tag == tag) position->bytes = bytes;
    else values_.insert(position, {tag, bytes});
}

void Dataset::setValue(Tag tag, const std::vector<std::uint8_t>& bytes)
{
    auto copy = ByteBuffer::copyOf(bytes);
    setValue(tag, copy->bytes());
    // Moving the shared pointer does not move the buffer, so the span stored just above stays
    // valid.
    owners_.push_back(std::move(copy));
}

void Dataset::setValue(Tag tag, std::string_view bytes)
{
    setValue(tag, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// Keeps the list sorted and free of duplicates, as the binary_search in string() requires.
void Dataset::insertUtf8Override(Tag tag)
{
    auto position = std::lower_bound(utf8Overrides_.begin(), utf8Overrides_.end(), tag);
    if (position == utf8Overrides_.end() || *position != tag) utf8Overrides_.insert(position, tag);
}

// Follows the same order rule as setValue; a repeated tag replaces the whole item list rather than
// extending it.
void Dataset::setItems(Tag tag, std::vector<Dataset> items)
{
    if (sequences_.empty() || sequences_.back().tag < tag) {
        sequences_.push_back({tag, std::move(items)});
        return;
    }
    auto position = lowerBound(sequences_, tag);
    if (position != sequences_.end() && position->tag == tag) position->items = std::move(items);
    else sequences_.insert(position, {tag, std::move(items)});
}

// Owners are compared by address, so handing in the same buffer repeatedly stores it once.
void Dataset::keepAlive(std::shared_ptr<const void> owner)
{
    if (std::find(owners_.begin(), owners_.end(), owner) == owners_.end()) owners_.push_back(std::move(owner));
}

}  // namespace cardenor
