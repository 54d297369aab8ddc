/*
 * Stores many UTF-8 texts compactly and orders them as UTF-16 would. A column keeps one shared
 * prefix, one byte buffer of suffixes, and a record of offset and size per text. Before insert or
 * assign, the caller runs fit, which shortens the prefix when the new text doesn't start with it.
 * Replaced and erased bytes stay in the buffer, counted as unused, until a rebuild copies the live
 * ones. Comparisons walk the two parts of a split text without joining them, and views handed out
 * by a column may dangle once it changes.
 */
#include "core/TextColumn.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace cardenor {

namespace {

// The index of the first byte where the two runs of `count` bytes differ,
// or `count`.
std::size_t firstDifference(const char* a, const char* b, std::size_t count)
{
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        // The XOR is zero in each equal byte, so the set bit nearest the start of memory marks the
        // first difference. On a little-endian machine that is the lowest bit: 19 trailing zeros
        // give byte 19 / 8 = 2.
        if (x != y) {
            const std::uint64_t bits = x ^ y;
            if constexpr (std::endian::native == std::endian::little) return i + std::size_t(std::countr_zero(bits) / 8);
            else return i + std::size_t(std::countl_zero(bits) / 8);
        }
    }
    while (i < count && a[i] == b[i]) ++i;
    return i;
}

// The part of `text` from byte `index` on that lies in one of its parts.
std::string_view runFrom(const SplitText& text, std::size_t index)
{
    return index < text.head.size() ? text.head.substr(index) : text.tail.substr(index - text.head.size());
}

std::size_t firstDifference(const SplitText& a, const SplitText& b)
{
    const std::size_t count = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < count) {
        const std::string_view x = runFrom(a, i), y = runFrom(b, i);
        // Stops at the nearest part boundary of either text. Since i is below both sizes, neither
        // run is empty and the loop always advances.
        const std::size_t run = std::min({x.size(), y.size(), count - i});
        const std::size_t same = firstDifference(x.data(), y.data(), run);
        i += same;
        if (same < run) break;
    }
    return i;
}

// The order of two texts that first differ in the bytes `x` and `y`. Both
// from 0xEE on are lead bytes: of U+E000 … U+FFFF (0xEE, 0xEF) or of a
// character from U+10000 on (0xF0 …), which UTF-16 orders first.
int compareBytes(unsigned char x, unsigned char y)
{
    // U+FFFF starts with 0xEF and U+10000 with 0xF0; UTF-16 puts the latter first because its
    // surrogates start at 0xD800, so (0xF0, 0xEF) gives -1.
    if (x >= 0xEE && y >= 0xEE && (x >= 0xF0) != (y >= 0xF0)) return x >= 0xF0 ? -1 : 1;
    return int(x) - int(y);
}

int compareSizes(std::size_t a, std::size_t b) { return a < b ? -1 : a > b ? 1 : 0; }

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

void appendUtf8(std::string& text, char32_t scalar)
{
    if (scalar < 0x80) {
        text.push_back(char(scalar));
        return;
    }
    if (scalar < 0x800) {
        text.push_back(char(0xC0 | scalar >> 6));
    } else if (scalar < 0x10000) {
        // U+20AC, for example, becomes E2 here, then 82, and AC from the last line that the longer
        // forms share.
        text.push_back(char(0xE0 | scalar >> 12));
        text.push_back(char(0x80 | (scalar >> 6 & 0x3F)));
    } else {
        text.push_back(char(0xF0 | scalar >> 18));
        text.push_back(char(0x80 | (scalar >> 12 & 0x3F)));
        text.push_back(char(0x80 | (scalar >> 6 & 0x3F)));
    }
    text.push_back(char(0x80 | (scalar & 0x3F)));
}

std::string SplitText::joined() const
{
    std::string text;
    text.reserve(size());
    text.append(head);
    text.append(tail);
    return text;
}

int compareUtf16Order(std::string_view a, std::string_view b)
{
    const std::size_t count = std::min(a.size(), b.size());
    const std::size_t at = firstDifference(a.data(), b.data(), count);
    if (at == count) return compareSizes(a.size(), b.size());
    return compareBytes(static_cast<unsigned char>(a[at]), static_cast<unsigned char>(b[at]));
}

int compareUtf16Order(const SplitText& a, const SplitText& b)
{
    // Texts of one column share their head, so the pointer test usually spares comparing it, and
    // only the tails decide.
    if (a.head.size() == b.head.size() && (a.head.data() == b.head.data() || a.head == b.head))
        return compareUtf16Order(a.tail, b.tail);
    const std::size_t at = firstDifference(a, b);
    if (at == std::min(a.size(), b.size())) return compareSizes(a.size(), b.size());
    return compareBytes(static_cast<unsigned char>(a[at]), static_cast<unsigned char>(b[at]));
}

bool operator==(const SplitText& a, const SplitText& b)
{
    return a.size() == b.size() && firstDifference(a, b) == a.size();
}

std::size_t commonPrefixSize(std::string_view prefix, const SplitText& text)
{
    // Bytes can part inside a character: C3 A9 and C3 A8 differ at byte 1, a continuation byte, so
    // the size steps back to 0.
    std::size_t size = firstDifference(SplitText{{}, prefix}, text);
    // Not inside a character: the text's next byte must start one.
    while (size > 0 && size < text.size() && isContinuation(text[size])) --size;
    return size;
}

TextColumn::TextColumn(const std::vector<SplitText>& texts, bool sorted)
{
    if (texts.empty()) return;
    const std::string first = texts.front().joined();
    std::size_t prefixSize = first.size();
    if (sorted) {
        // In sorted order, whatever the first and last texts share, those between them share too.
        prefixSize = commonPrefixSize(first, texts.back());
    } else {
        // The candidate can only shrink from text to text, so the result is a prefix of each of
        // them.
        for (const SplitText& text : texts)
            prefixSize = commonPrefixSize(std::string_view(first).substr(0, prefixSize), text);
    }
    prefix_ = first.substr(0, prefixSize);
    std::size_t total = 0;
    for (const SplitText& text : texts) total += text.size() - prefixSize;
    // Offsets and sizes are kept in 32 bits, so the sum is checked before any is narrowed.
    if (total > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("Texts too long for one column");
    bytes_.reserve(total);
    refs_.reserve(texts.size());
    for (const SplitText& text : texts) {
        const std::uint32_t offset = std::uint32_t(bytes_.size());
        // The incoming split need not match the new prefix: the cut may fall within the head or
        // within the tail.
        if (prefixSize < text.head.size()) {
            bytes_.append(text.head.substr(prefixSize));
            bytes_.append(text.tail);
        } else {
            bytes_.append(text.tail.substr(prefixSize - text.head.size()));
        }
        refs_.push_back({offset, std::uint32_t(bytes_.size() - offset)});
    }
}

TextColumn::Ref TextColumn::append(std::string_view suffix)
{
    if (bytes_.size() + suffix.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("Texts too long for one column");
    const Ref ref{std::uint32_t(bytes_.size()), std::uint32_t(suffix.size())};
    bytes_.append(suffix);
    return ref;
}

void TextColumn::fit(std::string_view text)
{
    // The insert that follows then stores an empty suffix; later texts shorten the prefix as
    // needed.
    if (refs_.empty()) {
        // A lone text is all prefix.
        prefix_.assign(text);
        bytes_.clear();
        unused_ = 0;
        return;
    }
    if (text.starts_with(prefix_)) return;
    rebuild(commonPrefixSize(prefix_, SplitText{{}, text}));
}

void TextColumn::insert(std::size_t index, std::string_view text)
{
    // The prefix is cut off by length alone, without a check that the text starts with it.
    // Position lives only in the records, so the bytes can go at the end.
    refs_.insert(refs_.begin() + std::ptrdiff_t(index), append(text.substr(prefix_.size())));
}

void TextColumn::assign(std::size_t index, std::string_view text)
{
    unused_ += refs_[index].size;
    refs_[index] = append(text.substr(prefix_.size()));
}

void TextColumn::erase(std::size_t index)
{
    unused_ += refs_[index].size;
    refs_.erase(refs_.begin() + std::ptrdiff_t(index));
    // Compacts only past both limits: 5001 unused bytes of 10000 trigger it, 4000 of 5000 do not.
    if (refs_.empty()) clear();
    else if (unused_ > 4096 && unused_ * 2 > bytes_.size()) rebuild(prefix_.size());
}

void TextColumn::clear()
{
    prefix_.clear();
    bytes_.clear();
    refs_.clear();
    unused_ = 0;
}

// The texts again, without the unused bytes and after the first
// `prefixSize` bytes of the prefix.
void TextColumn::rebuild(std::size_t prefixSize)
{
    // Bytes leaving the prefix must go in front of each suffix: cutting "scan/a" to 5 bytes turns
    // suffix "1" into "a1".
    const std::string_view moved = std::string_view(prefix_).substr(prefixSize);
    const std::size_t total = bytes_.size() - unused_ + moved.size() * refs_.size();
    if (total > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("Texts too long for one column");
    std::string bytes;
    bytes.reserve(total);
    for (Ref& ref : refs_) {
        const std::uint32_t offset = std::uint32_t(bytes.size());
        bytes.append(moved);
        bytes.append(bytes_, ref.offset, ref.size);
        ref = {offset, std::uint32_t(bytes.size() - offset)};
    }
    bytes_ = std::move(bytes);
    // Shortened last, because `moved` is a view into the prefix.
    prefix_.resize(prefixSize);
    unused_ = 0;
}

}  // namespace cardenor
