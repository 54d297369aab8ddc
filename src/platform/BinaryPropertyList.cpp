/*
 * Turns the bytes of a binary property list into a PlistValue tree and back. Reading checks the
 * trailer first, then starts at the top object and follows references through the offset table,
 * decoding a child at each place that refers to it. Writing takes two passes: the first numbers
 * the values and merges equal scalars, the second lays down their bytes, because the width of a
 * reference depends on how many objects there are. Both directions work on borrowed memory, so the
 * input must stay alive and unchanged during the call.
 */
#include "platform/BinaryPropertyList.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <deque>
#include <optional>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

// The layout: the header "bplist00", the objects, a table of the objects'
// offsets, and a 32-byte trailer (offset width, reference width, object
// count, top object, table offset). Every object starts with a marker byte:
// its kind in the high nibble, a size or a length in the low one (15: the
// length follows as an integer object). Multi-byte numbers are big-endian.
namespace cardenor::BinaryPropertyList {

namespace {

constexpr char header[] = "bplist00";
constexpr std::size_t headerSize = 8;
constexpr std::size_t trailerSize = 32;
// Depth counts from 0 at the top object, so depth 512 is still read and 513 throws. The limit
// bounds the recursion of Reader::object().
constexpr int maximumDepth = 512;

// ---- Reading -----------------------------------------------------------------

class Reader {
public:
    explicit Reader(const QByteArray& bytes)
        : data_(reinterpret_cast<const unsigned char*>(bytes.constData())), size_(std::size_t(bytes.size())),
          budget_(std::int64_t(bytes.size()) * 4 + 1024)
    {
        // The size test comes first: without it the header comparison could read past the end and
        // the trailer pointer could land before the start.
        if (size_ < headerSize + trailerSize || std::memcmp(data_, header, headerSize) != 0)
            throw CodingError("Not a property list");
        const unsigned char* trailer = data_ + size_ - trailerSize;
        offsetWidth_ = trailer[6];
        referenceWidth_ = trailer[7];
        objectCount_ = unsignedAt(trailer + 8, 8);
        top_ = unsignedAt(trailer + 16, 8);
        tableOffset_ = unsignedAt(trailer + 24, 8);
        const std::size_t tableLimit = size_ - trailerSize;
        // The object count is tested by division, because count × width could overflow. With a
        // table at 20 and a trailer at 28, one-byte offsets leave room for 8 objects. A table
        // offset of at least 9 leaves at least one object byte after the header.
        if (offsetWidth_ < 1 || offsetWidth_ > 8 || referenceWidth_ < 1 || referenceWidth_ > 8 || objectCount_ == 0 ||
            top_ >= objectCount_ || tableOffset_ < headerSize + 1 || tableOffset_ > tableLimit ||
            objectCount_ > (tableLimit - tableOffset_) / offsetWidth_)
            throw CodingError("Damaged binary property list");
    }

    PlistValue readTop() { return object(top_, 0); }

private:
    // Shifts the bytes in from the most significant end: 01 2C gives 1 × 256 + 44 = 300. Widths up
    // to 8 fit; with more, the leading bytes would be shifted out.
    static std::uint64_t unsignedAt(const unsigned char* p, int width)
    {
        std::uint64_t value = 0;
        for (int i = 0; i < width; ++i) value = (value << 8) | p[i];
        return value;
    }

    [[noreturn]] static void damaged() { throw CodingError("Damaged binary property list"); }

    // The object bytes [offset, offset + count) must lie before the table.
    const unsigned char* span(std::uint64_t offset, std::uint64_t count) const
    {
        // The count is compared with the room left, since offset + count could wrap around and
        // pass.
        if (offset > tableOffset_ || count > tableOffset_ - offset) damaged();
        return data_ + offset;
    }

    std::uint64_t offsetOf(std::uint64_t index) const
    {
        if (index >= objectCount_) damaged();
        // The constructor has checked that the whole table fits, so a valid index needs no further
        // bounds test here. The offset read from it is untrusted and is tested next, which
        // guarantees at least the marker byte.
        const std::uint64_t offset = unsignedAt(data_ + tableOffset_ + index * std::uint64_t(offsetWidth_), offsetWidth_);
        if (offset < headerSize || offset >= tableOffset_) damaged();
        return offset;
    }

    // The length of a string, data, array or dictionary object whose marker
    // is at `offset`; `position` is left at its first content byte.
    std::uint64_t length(std::uint64_t offset, std::uint64_t& position) const
    {
        const unsigned info = data_[offset] & 0x0F;
        position = offset + 1;
        // Lengths 0 to 14 sit in the marker itself, and the content follows directly.
        if (info != 0x0F) return info;
        const unsigned char marker = *span(position, 1);
        // The length must be an integer object of 1, 2, 4 or 8 bytes. For 5F 10 14 the width is 1,
        // the length is 20, and the content starts 3 bytes after the string's marker.
        if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) damaged();
        const int width = 1 << (marker & 0x0F);
        const std::uint64_t value = unsignedAt(span(position + 1, std::uint64_t(width)), width);
        position += 1 + std::uint64_t(width);
        return value;
    }

    // Does no bounds check of its own: the caller must have passed the whole run of references
    // through span() first.
    std::uint64_t reference(std::uint64_t position, std::uint64_t i) const
    {
        return unsignedAt(data_ + position + i * std::uint64_t(referenceWidth_), referenceWidth_);
    }

    static double realAt(const unsigned char* p, int width)
    {
        const std::uint64_t bits = unsignedAt(p, width);
        // A four-byte real is decoded as a float and then widened, which keeps its value exactly.
        if (width == 4) return double(std::bit_cast<float>(std::uint32_t(bits)));
        return std::bit_cast<double>(bits);
    }

    static std::int64_t integerAt(const unsigned char* p, int width)
    {
        if (width <= 8) return std::int64_t(unsignedAt(p, width));  // 1, 2, 4 bytes unsigned; 8 signed
        // 128 bits: an unsigned 64-bit value (high half zero, as some writers
        // store every value above the signed range), or a negative one that
        // fits 64 bits.
        const std::uint64_t high = unsignedAt(p, 8);
        const std::uint64_t low = unsignedAt(p + 8, 8);
        if (high == 0) return std::int64_t(low);
        // A negative number that fits 64 bits has a high half of all ones and the top bit of the
        // low half set; -1 is all ones in both halves. Other high halves lie outside the range.
        if (high == ~std::uint64_t(0) && (low >> 63) != 0) return std::int64_t(low);
        throw CodingError("Integer out of the 64-bit range");
    }

    // Decodes one object and, for containers, recurses into its children. Results are not
    // remembered, so an object referenced twice is decoded twice; the depth limit and the budget
    // keep cycles and heavily shared containers finite.
    PlistValue object(std::uint64_t index, int depth)
    {
        if (depth > maximumDepth) throw CodingError("Property list nested too deeply");
        // Counts decoded objects, not bytes, and is shared by the whole traversal. A file of 100
        // bytes may expand to 100 × 4 + 1024 = 1424 objects.
        if (--budget_ < 0) throw CodingError("Property list too large when expanded");
        const std::uint64_t offset = offsetOf(index);
        const unsigned char marker = data_[offset];
        const unsigned info = marker & 0x0F;
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08) return PlistValue(false);
            if (marker == 0x09) return PlistValue(true);
            break;
        case 0x1: {
            if (info > 4) break;
            // The low nibble is the base-two logarithm of the width, so 0 to 4 give 1, 2, 4, 8 and
            // 16 bytes.
            const int width = 1 << info;
            return PlistValue(integerAt(span(offset + 1, std::uint64_t(width)), width));
        }
        case 0x2: {
            if (info != 2 && info != 3) break;
            const int width = 1 << info;
            return PlistValue(realAt(span(offset + 1, std::uint64_t(width)), width));
        }
        case 0x3:
            if (marker != 0x33) break;
            return PlistValue(Date{realAt(span(offset + 1, 8), 8)});
        case 0x4: {
            std::uint64_t position = 0;
            const std::uint64_t count = length(offset, position);
            const unsigned char* bytes = span(position, count);
            return PlistValue(QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(count)));
        }
        case 0x5: {
            std::uint64_t position = 0;
            const std::uint64_t count = length(offset, position);
            const unsigned char* bytes = span(position, count);
            return PlistValue(QString::fromLatin1(reinterpret_cast<const char*>(bytes), qsizetype(count)));
        }
        case 0x6: {
            std::uint64_t position = 0;
            const std::uint64_t count = length(offset, position);
            // Tested before doubling: a count of 2^63 times 2 would wrap to 0 and pass the span
            // check.
            if (count > std::numeric_limits<std::uint64_t>::max() / 2) damaged();
            const unsigned char* bytes = span(position, count * 2);
            // The length counts UTF-16 units, so a surrogate pair takes two. The text may start
            // uninitialised because the loop below writes each unit.
            QString text(qsizetype(count), Qt::Uninitialized);
            char16_t* units = reinterpret_cast<char16_t*>(text.data());
            for (std::uint64_t i = 0; i < count; ++i) units[i] = char16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]);
            return PlistValue(std::move(text));
        }
        case 0xA: {
            std::uint64_t position = 0;
            const std::uint64_t count = length(offset, position);
            // Eight is the widest reference, so the product on the next line cannot overflow.
            if (count > std::numeric_limits<std::uint64_t>::max() / 8) damaged();
            // Called for its check alone. It also limits the count to what the file can hold
            // before memory is reserved for it.
            span(position, count * std::uint64_t(referenceWidth_));
            PlistArray array;
            array.reserve(std::size_t(count));
            for (std::uint64_t i = 0; i < count; ++i) array.push_back(object(reference(position, i), depth + 1));
            return PlistValue(std::move(array));
        }
        case 0xD: {
            std::uint64_t position = 0;
            const std::uint64_t count = length(offset, position);
            if (count > std::numeric_limits<std::uint64_t>::max() / 16) damaged();
            // The references come as all the keys, then all the values. With 3 entries, the key at
            // reference 1 belongs to the value at reference 4.
            span(position, 2 * count * std::uint64_t(referenceWidth_));
            PlistDict dict;
            for (std::uint64_t i = 0; i < count; ++i) {
                PlistValue key = object(reference(position, i), depth + 1);
                if (!key.isString()) throw CodingError("Property-list dictionary key is not a string");
                // When a key occurs twice, the later entry replaces the earlier one.
                dict.insert_or_assign(key.stringValue(), object(reference(position, count + i), depth + 1));
            }
            return PlistValue(std::move(dict));
        }
        default:
            break;
        }
        throw CodingError("Unsupported property-list value");
    }

    // Points into the caller's byte array, which must outlive the reader.
    const unsigned char* data_;
    std::size_t size_;
    int offsetWidth_ = 0;
    int referenceWidth_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t top_ = 0;
    std::uint64_t tableOffset_ = 0;
    std::int64_t budget_;
};

// ---- Writing -----------------------------------------------------------------

// The number of bytes that hold `value`: 1, 2, 4 or 8.
int widthFor(std::uint64_t value)
{
    // Three-byte values are rounded up to 4, since integer markers can express powers of two
    // alone.
    if (value <= 0xFF) return 1;
    if (value <= 0xFFFF) return 2;
    if (value <= 0xFFFFFFFF) return 4;
    return 8;
}

// Flattens a value tree into numbered objects and a shared pool of references, then writes them
// out. A writer serves one call, because its tables are not cleared afterwards.
class Writer {
public:
    QByteArray write(const PlistValue& root)
    {
        // Numbers the root before anything else, which is what makes the top object 0 in the
        // trailer.
        add(root);
        const std::uint64_t count = objects_.size();
        // The width follows from the highest index, not the count: 256 objects end at index 255
        // and still need one byte.
        referenceWidth_ = widthFor(count - 1);

        // An estimate to save reallocations; the buffer grows if the objects take more.
        out_.reserve(headerSize + count * 4 + references_.size() * std::size_t(referenceWidth_));
        out_.append(header, headerSize);
        std::vector<std::uint64_t> offsets(objects_.size());
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            offsets[i] = out_.size();
            serialize(i);
        }
        const std::uint64_t tableOffset = out_.size();
        // Offsets rise in writing order, so the last one is the largest and decides the width for
        // the table.
        const int offsetWidth = widthFor(offsets.empty() ? 0 : offsets.back());
        for (std::uint64_t offset : offsets) unsignedTo(offset, offsetWidth);
        // The trailer must come to exactly 32 bytes: 6 zeros, 2 widths and three 8-byte numbers.
        // The reader finds it by counting back from the end.
        out_.append(6, '\0');
        out_.push_back(char(offsetWidth));
        out_.push_back(char(referenceWidth_));
        unsignedTo(count, 8);
        unsignedTo(0, 8);  // the top object is the first
        unsignedTo(tableOffset, 8);
        return QByteArray(out_.data(), qsizetype(out_.size()));
    }

private:
    struct Children {
        std::size_t first = 0;
        std::size_t count = 0;  // references: elements, or keys then values
    };

    std::uint32_t newObject(const PlistValue& value)
    {
        // Object indices are kept in 32 bits, so numbering stops with an error before it could
        // wrap.
        if (objects_.size() >= std::numeric_limits<std::uint32_t>::max())
            throw CodingError("The property list could not be written");
        objects_.push_back(&value);
        children_.emplace_back();
        return std::uint32_t(objects_.size() - 1);
    }

    template <typename Map, typename Key>
    std::uint32_t unique(Map& map, const Key& key, const PlistValue& value)
    {
        // One lookup serves both finding and adding. The 0 is a placeholder, replaced at once when
        // the key is new.
        const auto [found, added] = map.try_emplace(key, 0);
        if (added) found->second = newObject(value);
        return found->second;
    }

    // Returns the index of the value's object, creating it if needed. Equal scalars share an
    // index, while each array and dictionary gets its own, even when its content repeats.
    std::uint32_t add(const PlistValue& value)
    {
        switch (value.kind()) {
        case PlistValue::Kind::boolean: {
            std::optional<std::uint32_t>& slot = booleans_[value.boolValue() ? 1 : 0];
            if (!slot) slot = newObject(value);
            return *slot;
        }
        case PlistValue::Kind::integer: {
            const std::int64_t v = value.integerValue();
            // Values 0 to 255 are looked up by position, without hashing; others, negatives
            // included, use the map.
            if (v >= 0 && v < std::int64_t(smallIntegers_.size())) {
                std::optional<std::uint32_t>& slot = smallIntegers_[std::size_t(v)];
                if (!slot) slot = newObject(value);
                return *slot;
            }
            return unique(integers_, v, value);
        }
        case PlistValue::Kind::real:
            // Keyed by bit pattern, so 0.0 and -0.0 stay distinct and a NaN matches itself, which
            // comparing doubles would not give.
            return unique(reals_, std::bit_cast<std::uint64_t>(value.realValue()), value);
        case PlistValue::Kind::date:
            return unique(dates_, std::bit_cast<std::uint64_t>(value.dateValue().secondsSinceReferenceDate), value);
        case PlistValue::Kind::string:
            return unique(strings_, value.stringValue(), value);
        case PlistValue::Kind::data:
            return unique(data_, value.dataValue(), value);
        case PlistValue::Kind::array: {
            const std::uint32_t index = newObject(value);
            const PlistArray& array = value.arrayValue();
            // Scalars add no references of their own: theirs go straight
            // into the pool (the pixels of a cut mask).
            const bool flat = std::none_of(array.begin(), array.end(), [](const PlistValue& element) {
                return element.isArray() || element.isDict();
            });
            if (flat) {
                const std::size_t first = references_.size();
                for (const PlistValue& element : array) references_.push_back(add(element));
                // Set after the loop and by index, because adding the elements can reallocate the
                // vector.
                children_[index] = {first, array.size()};
                return index;
            }
            // Nested containers put their own runs into the pool while being added, so this
            // array's references wait here to stay contiguous. For [[1], 2] the inner array adds
            // index 2 to the pool first; then 1 and 3 follow as the outer run, starting at 1 with
            // length 2.
            std::vector<std::uint32_t> refs;
            refs.reserve(array.size());
            for (const PlistValue& element : array) refs.push_back(add(element));
            children_[index] = {references_.size(), refs.size()};
            references_.insert(references_.end(), refs.begin(), refs.end());
            return index;
        }
        case PlistValue::Kind::dict: {
            const std::uint32_t index = newObject(value);
            const PlistDict& dict = value.dictValue();
            std::vector<std::uint32_t> refs;
            refs.reserve(dict.size() * 2);
            for (const auto& [key, item] : dict) {
                // Keys share the table of string values, so a key seen before needs no new
                // PlistValue.
                if (const auto known = strings_.find(key); known != strings_.end()) {
                    refs.push_back(known->second);
                    continue;
                }
                keys_.emplace_back(key);  // kept alive for the serialisation
                refs.push_back(add(keys_.back()));
            }
            // A second walk in the same order puts the values behind the keys. For {a: 1, b: 2} as
            // the root, the run is 1, 2 for the keys and 3, 4 for the values.
            for (const auto& [key, item] : dict) refs.push_back(add(item));
            children_[index] = {references_.size(), refs.size()};
            references_.insert(references_.end(), refs.begin(), refs.end());
            return index;
        }
        }
        throw CodingError("The property list could not be written");
    }

    void unsignedTo(std::uint64_t value, int width)
    {
        for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) out_.push_back(char((value >> shift) & 0xFF));
    }

    void markerWithLength(unsigned kind, std::uint64_t length)
    {
        // Fifteen is the mark for a separate length, so 14 is the longest that fits the marker. A
        // 20-character ASCII string starts 5F 10 14.
        if (length < 15) {
            out_.push_back(char(kind << 4 | unsigned(length)));
            return;
        }
        out_.push_back(char(kind << 4 | 0x0F));
        integer(std::int64_t(length));
    }

    void integer(std::int64_t v)
    {
        // Negatives take the full 8 bytes, because shorter integers are read back as unsigned: a
        // one-byte FF would return as 255.
        if (v < 0) {
            out_.push_back(char(0x13));
            unsignedTo(std::uint64_t(v), 8);
            return;
        }
        const int width = widthFor(std::uint64_t(v));
        // The count of trailing zero bits turns the width 1, 2, 4 or 8 into 0, 1, 2 or 3. The
        // value 300 is written 11 01 2C.
        out_.push_back(char(0x10 | std::countr_zero(unsigned(width))));
        unsignedTo(std::uint64_t(v), width);
    }

    void serialize(std::size_t index)
    {
        const PlistValue& value = *objects_[index];
        switch (value.kind()) {
        case PlistValue::Kind::boolean:
            out_.push_back(char(value.boolValue() ? 0x09 : 0x08));
            return;
        case PlistValue::Kind::integer:
            integer(value.integerValue());
            return;
        case PlistValue::Kind::real:
            out_.push_back(char(0x23));
            unsignedTo(std::bit_cast<std::uint64_t>(value.realValue()), 8);
            return;
        case PlistValue::Kind::date:
            out_.push_back(char(0x33));
            unsignedTo(std::bit_cast<std::uint64_t>(value.dateValue().secondsSinceReferenceDate), 8);
            return;
        case PlistValue::Kind::data: {
            const QByteArray& bytes = value.dataValue();
            markerWithLength(0x4, std::uint64_t(bytes.size()));
            out_.append(bytes.constData(), std::size_t(bytes.size()));
            return;
        }
        case PlistValue::Kind::string: {
            const QString& text = value.stringValue();
            // One character from 0x80 up switches the whole string to two bytes per unit. An empty
            // string counts as ASCII.
            const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
            markerWithLength(ascii ? 0x5 : 0x6, std::uint64_t(text.size()));
            for (QChar c : text) {
                if (!ascii) out_.push_back(char(c.unicode() >> 8));
                out_.push_back(char(c.unicode() & 0xFF));
            }
            return;
        }
        case PlistValue::Kind::array:
        case PlistValue::Kind::dict: {
            const Children& children = children_[index];
            const bool isArray = value.kind() == PlistValue::Kind::array;
            // The pool holds two references per dictionary entry, but the format wants the number
            // of entries.
            markerWithLength(isArray ? 0xA : 0xD, isArray ? children.count : children.count / 2);
            const std::uint32_t* refs = references_.data() + children.first;
            // The narrow widths are written inline to keep large arrays quick; the last branch
            // handles the wider ones.
            if (referenceWidth_ == 1) {
                for (std::size_t i = 0; i < children.count; ++i) out_.push_back(char(refs[i]));
            } else if (referenceWidth_ == 2) {
                for (std::size_t i = 0; i < children.count; ++i) {
                    out_.push_back(char(refs[i] >> 8));
                    out_.push_back(char(refs[i] & 0xFF));
                }
            } else {
                for (std::size_t i = 0; i < children.count; ++i) unsignedTo(refs[i], referenceWidth_);
            }
            return;
        }
        }
    }

    // Borrowed addresses, into the caller's tree or keys_; both must hold still until serialize()
    // has run.
    std::vector<const PlistValue*> objects_;
    // Runs parallel to objects_; scalars keep an empty entry so that one index serves both.
    std::vector<Children> children_;
    std::vector<std::uint32_t> references_;
    std::array<std::optional<std::uint32_t>, 2> booleans_;
    std::array<std::optional<std::uint32_t>, 256> smallIntegers_;
    std::unordered_map<std::int64_t, std::uint32_t> integers_;
    std::unordered_map<std::uint64_t, std::uint32_t> reals_;
    std::unordered_map<std::uint64_t, std::uint32_t> dates_;
    std::unordered_map<QString, std::uint32_t> strings_;
    std::unordered_map<QByteArray, std::uint32_t> data_;
    // Dictionary keys as values of their own; a deque keeps their addresses.
    std::deque<PlistValue> keys_;
    int referenceWidth_ = 1;
    std::string out_;
};

}  // namespace

bool isBinary(const QByteArray& bytes) { return bytes.startsWith(header); }

PlistValue read(const QByteArray& bytes) { return Reader(bytes).readTop(); }

QByteArray write(const PlistValue& value) { return Writer().write(value); }

}  // namespace cardenor::BinaryPropertyList
