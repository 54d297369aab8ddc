/*
 * Assembles DICOM data sets byte by byte for tests, along with the files around them. Each element
 * call appends to one growing body in the builder's encoding and returns the builder, so calls
 * chain and their order is the order in the file. Nothing sorts or validates the elements, which
 * lets a test write malformed data. At the end the body is wrapped with preamble and meta group,
 * and deflated if asked.
 */
#include "DicomBuilder.h"

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace cardenor::test {

namespace {

// Types whose explicit header has two reserved bytes and a 32-bit length; any other type gets a
// 16-bit length.
bool hasLongHeader(std::string_view vr)
{
    for (std::string_view v : {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"})
        if (v == vr) return true;
    return false;
}

void append(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

}  // namespace

void DicomBuilder::put16(Bytes& out, std::uint16_t value) const
{
    if (encoding_ == Encoding::bigEndian) {
        out.push_back(std::uint8_t(value >> 8));
        out.push_back(std::uint8_t(value));
    } else {
        out.push_back(std::uint8_t(value));
        out.push_back(std::uint8_t(value >> 8));
    }
}

void DicomBuilder::put32(Bytes& out, std::uint32_t value) const
{
    if (encoding_ == Encoding::bigEndian) {
        put16(out, std::uint16_t(value >> 16));
        put16(out, std::uint16_t(value));
    } else {
        put16(out, std::uint16_t(value));
        put16(out, std::uint16_t(value >> 16));
    }
}

Bytes DicomBuilder::number16(std::uint16_t value) const
{
    Bytes out;
    put16(out, value);
    return out;
}

Bytes DicomBuilder::number32(std::uint32_t value) const
{
    Bytes out;
    put32(out, value);
    return out;
}

// Group and element are written as two 16-bit numbers, not one of 32: 0x7FE00010 in little endian
// gives E0 7F 10 00, where put32 would give 10 00 E0 7F.
Bytes DicomBuilder::tagBytes(std::uint32_t tag) const
{
    Bytes out;
    put16(out, std::uint16_t(tag >> 16));
    put16(out, std::uint16_t(tag));
    return out;
}

void DicomBuilder::header(Bytes& out, std::uint32_t tag, std::string_view vr, std::uint32_t length) const
{
    append(out, tagBytes(tag));
    // Implicit encoding writes no type, and its length is 32 bits for every element.
    if (encoding_ == Encoding::implicitLE) {
        put32(out, length);
        return;
    }
    if (vr.size() != 2) throw std::invalid_argument("explicit VR needs two letters");
    out.push_back(std::uint8_t(vr[0]));
    out.push_back(std::uint8_t(vr[1]));
    if (hasLongHeader(vr)) {
        out.push_back(0);
        out.push_back(0);
        put32(out, length);
    } else {
        // Only the low 16 bits are kept, so a value with a short header must stay below 65536
        // bytes.
        put16(out, std::uint16_t(length));
    }
}

// A given length goes into the header in place of the real one, while the value is still written
// whole. The value is not padded here.
DicomBuilder& DicomBuilder::element(std::uint32_t tag, std::string_view vr, const Bytes& value,
                                    std::optional<std::uint32_t> length)
{
    header(body_, tag, vr, length.value_or(std::uint32_t(value.size())));
    append(body_, value);
    return *this;
}

DicomBuilder& DicomBuilder::text(std::uint32_t tag, std::string_view vr, std::string_view value)
{
    Bytes bytes(value.begin(), value.end());
    // DICOM values have even length: "1.2.3" as UI grows from 5 to 6 bytes with a NUL, other types
    // get a space.
    if (bytes.size() % 2) bytes.push_back(vr == "UI" ? 0 : ' ');
    return element(tag, vr, bytes);
}

DicomBuilder& DicomBuilder::us(std::uint32_t tag, std::initializer_list<std::uint16_t> values)
{
    return us(tag, std::vector<std::uint16_t>(values));
}

DicomBuilder& DicomBuilder::us(std::uint32_t tag, const std::vector<std::uint16_t>& values)
{
    Bytes bytes;
    for (std::uint16_t v : values) put16(bytes, v);
    return element(tag, "US", bytes);
}

// Item bodies are copied as they were built, so the items must use the same encoding as this
// builder. An item with a 10-byte body takes 18 bytes with a defined length, and 26 with an
// undefined one, because of its delimiter.
DicomBuilder& DicomBuilder::sequence(std::uint32_t tag, const std::vector<DicomBuilder>& items, bool undefinedSequence,
                                     bool undefinedItems)
{
    Bytes content;
    for (const DicomBuilder& item : items) {
        append(content, tagBytes(0xFFFEE000));
        // Item and delimiter tags carry no type in any encoding, hence the bare tag and length
        // instead of header().
        put32(content, undefinedItems ? undefinedLength : std::uint32_t(item.body().size()));
        append(content, item.body());
        if (undefinedItems) {
            append(content, tagBytes(0xFFFEE00D));
            put32(content, 0);
        }
    }
    if (undefinedSequence) {
        append(content, tagBytes(0xFFFEE0DD));
        put32(content, 0);
    }
    header(body_, tag, "SQ", undefinedSequence ? undefinedLength : std::uint32_t(content.size()));
    append(body_, content);
    return *this;
}

DicomBuilder& DicomBuilder::encapsulated(const std::vector<Bytes>& fragments, const std::vector<std::uint32_t>& offsetTable,
                                         bool delimiter)
{
    header(body_, 0x7FE00010, "OB", undefinedLength);
    append(body_, tagBytes(0xFFFEE000));
    // The first item is the offset table, 4 bytes an entry; it is written with length 0 even when
    // there are no offsets.
    put32(body_, std::uint32_t(offsetTable.size() * 4));
    for (std::uint32_t entry : offsetTable) put32(body_, entry);
    for (const Bytes& fragment : fragments) {
        append(body_, tagBytes(0xFFFEE000));
        put32(body_, std::uint32_t(fragment.size()));
        append(body_, fragment);
    }
    if (delimiter) {
        append(body_, tagBytes(0xFFFEE0DD));
        put32(body_, 0);
    }
    return *this;
}

DicomBuilder& DicomBuilder::raw(const Bytes& bytes)
{
    append(body_, bytes);
    return *this;
}

Bytes DicomBuilder::file(const FileOptions& options) const
{
    Bytes out;
    if (options.preamble) {
        out.assign(128, 0);
        for (char c : std::string_view("DICM")) out.push_back(std::uint8_t(c));
    }
    if (options.includeMeta) {
        // A given UID wins over deflate, and deflate over the encoding. It changes only what the
        // file declares, not how the body is written.
        std::string uid = options.transferSyntaxUID.value_or(options.deflate                            ? "1.2.840.10008.1.2.1.99"
                                                             : encoding_ == Encoding::implicitLE ? "1.2.840.10008.1.2"
                                                             : encoding_ == Encoding::bigEndian  ? "1.2.840.10008.1.2.2"
                                                                                                 : "1.2.840.10008.1.2.1");
        // The meta group is explicit little endian whatever the body's encoding.
        DicomBuilder meta(Encoding::explicitLE);
        meta.element(0x00020001, "OB", {0, 1});
        meta.text(0x00020010, "UI", uid);
        DicomBuilder group(Encoding::explicitLE);
        // The group length counts the bytes after this element. With the implicit UID, 17
        // characters padded to 18, that is 14 + 26 = 40.
        group.element(0x00020000, "UL", {std::uint8_t(meta.body().size()), std::uint8_t(meta.body().size() >> 8), 0, 0});
        append(out, group.body());
        append(out, meta.body());
    }
    append(out, options.deflate ? deflateRaw(body_) : body_);
    return out;
}

Bytes deflateRaw(const Bytes& bytes)
{
    z_stream stream{};
    // Negative window bits make zlib write a raw stream, without its header and checksum.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // The bound is large enough for the whole result, so a single call with Z_FINISH can end the
    // stream.
    Bytes out(deflateBound(&stream, uLong(bytes.size())));
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = uInt(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    // Freed before the status check, so that the throw leaks nothing.
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Also catches a file that could not be opened, since the write then fails too.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace cardenor::test
