/*
 * Parses a DICOM stream into nested datasets by moving one shared cursor, `offset`, over the
 * bytes. readDataset reads the meta group, settles the transfer syntax and starts readItems, which
 * calls readElement for each element; a sequence goes on to readSequence, which calls readItems
 * again for its items, one level deeper. A deflated body is first unpacked by inflateDataset and
 * then parsed by a second reader. `syntax` governs byte order and header layout, so it must be set
 * before anything is read.
 */
#include "dicom/DICOMReader.h"

#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/ImportError.h"

namespace cardenor {

namespace {

constexpr std::uint32_t undefinedLength = 0xFFFFFFFF;
// Depths 0 to 31 are read and 32 is refused, which bounds the recursion between readItems and
// readSequence.
constexpr int maximumDepth = 31;

// Sequences whose items are kept in the dataset. Others may still be walked to find their end or
// to report nested values, but readSequence then drops their items.
constexpr bool isRetainedSequence(Tag tag)
{
    switch (tag) {
    case tags::radiopharmaceuticalInformationSequence:
    case tags::detectorInformationSequence:
    case tags::phaseInformationSequence:
    case tags::viewCodeSequence:
    case tags::radionuclideCodeSequence:
    case tags::radiopharmaceuticalCodeSequence:
    case tags::sharedFunctionalGroupsSequence:
    case tags::perFrameFunctionalGroupsSequence:
    case tags::frameContentSequence:
    case tags::planePositionSequence:
    case tags::planeOrientationSequence:
    case tags::pixelMeasuresSequence:
    case tags::pixelValueTransformationSequence:
        return true;
    default:
        return false;
    }
}

// Packs the letters so that a VR can be a switch label: 'O', 'B' gives 0x4F42.
constexpr std::uint16_t vrCode(char a, char b) { return std::uint16_t(std::uint8_t(a) << 8 | std::uint8_t(b)); }

// In explicit VR these carry two reserved bytes and a 32-bit length, 12 header bytes in all; other
// VRs have a 16-bit length and 8 bytes.
constexpr bool hasLongHeader(std::uint16_t vr)
{
    switch (vr) {
    case vrCode('O', 'B'): case vrCode('O', 'D'): case vrCode('O', 'F'): case vrCode('O', 'L'):
    case vrCode('O', 'V'): case vrCode('O', 'W'): case vrCode('S', 'Q'): case vrCode('S', 'V'):
    case vrCode('U', 'C'): case vrCode('U', 'N'): case vrCode('U', 'R'): case vrCode('U', 'T'):
    case vrCode('U', 'V'):
        return true;
    default:
        return false;
    }
}

// The two VR bytes as text; bytes that are not UTF-8 become U+FFFD.
std::string vrText(std::uint8_t a, std::uint8_t b)
{
    if (a < 0x80 && b < 0x80) return {char(a), char(b)};
    // Lead bytes C2 to DF start a two-byte UTF-8 character, so such a pair is valid text as it
    // stands.
    if (a >= 0xC2 && a <= 0xDF && (b & 0xC0) == 0x80) return {char(a), char(b)};
    std::string text;
    for (std::uint8_t c : {a, b}) {
        if (c < 0x80) text.push_back(char(c));
        else text += "\xEF\xBF\xBD";
    }
    return text;
}

// Faults in the pages of a grown block in one call rather than one trap
// per page as inflate writes them (kernels without it ignore the advice).
void prefault(std::uint8_t* data, std::size_t from, std::size_t to)
{
    constexpr std::uintptr_t page = 4096;
    if (to - from < (std::size_t(1) << 20)) return;
    // The start is rounded up and the end down to whole pages, as madvise wants an aligned
    // address: in an aligned block, `from` 5000 becomes 8192. Partial pages at either edge fault
    // in normally.
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + from + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + to) & ~(page - 1);
#ifdef MADV_POPULATE_WRITE
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
}

}  // namespace

// A null pointer becomes an empty buffer, so buffer_ can be dereferenced at once. bytes_ and size_
// are taken from buffer_ and need it initialised first.
DICOMReader::DICOMReader(std::shared_ptr<const ByteBuffer> data)
    : buffer_(data ? std::move(data) : ByteBuffer::adopt({})), bytes_(buffer_->data()), size_(buffer_->size())
{
}

DICOMReader::DICOMReader(std::vector<std::uint8_t> bytes) : DICOMReader(ByteBuffer::adopt(std::move(bytes))) {}

ImportError DICOMReader::fault(const char* sentence, const char* what, std::size_t at)
{
    return ImportError(sentence, std::string(what) + " at byte " + std::to_string(at));
}

// There is no bounds check, so the caller must know that two bytes exist at p. The bytes 12 34
// read as 0x1234 in big endian and 0x3412 otherwise.
std::uint16_t DICOMReader::read16(std::size_t p) const
{
    const std::uint8_t a = bytes_[p], b = bytes_[p + 1];
    return syntax == TransferSyntax::bigEndian ? std::uint16_t(a << 8 | b) : std::uint16_t(b << 8 | a);
}

std::uint32_t DICOMReader::read32(std::size_t p) const
{
    const std::uint32_t first = read16(p), second = read16(p + 2);
    return syntax == TransferSyntax::bigEndian ? first << 16 | second : second << 16 | first;
}

// Group and element are swapped separately, so the group always ends up in the upper half:
// little-endian E0 7F 10 00 gives 0x7FE00010, where read32 would give 0x00107FE0.
Tag DICOMReader::readTag(std::size_t p) const { return Tag(read16(p)) << 16 | read16(p + 2); }

Dataset DICOMReader::readDataset()
{
    if (size_ < 8) throw ImportError("The file is empty or too short to be DICOM.", "Empty or truncated file");
    bool markerSeen = false;
    offset = 0;
    // The 128-byte preamble and its marker are optional; without them reading starts at byte 0.
    if (size_ >= 132 && std::memcmp(bytes_ + 128, "DICM", 4) == 0) {
        offset = 132;
        markerSeen = true;
    }

    // The meta group is explicit little endian whatever the body uses, so this must be set before
    // its first tag is read.
    syntax = TransferSyntax::explicitLE;
    Dataset meta(syntax, buffer_);
    while (size_ - offset >= 8 && read16(offset) == 0x0002) readElement(meta, size_, 0);
    const std::size_t metaEnd = offset;

    const std::string uid = meta.string(tags::transferSyntaxUID);
    std::optional<TransferSyntax> chosen = TransferSyntax::fromUID(uid);
    if (!chosen) {
        // The syntax is guessed only when no UID was found, the file has no marker and at least 8
        // bytes remain to look at.
        if (!uid.empty() || markerSeen || size_ - metaEnd < 8)
            throw ImportError("Unsupported transfer syntax " + uid);
        const std::uint8_t* b = bytes_ + metaEnd;
        // Capital letters where the VR would stand mean explicit VR. The group number then shows
        // the byte order: group 0008 is stored as 00 08 in big endian and as 08 00 in little
        // endian.
        const bool explicitVR = b[4] >= 'A' && b[4] <= 'Z' && b[5] >= 'A' && b[5] <= 'Z';
        if (!explicitVR) chosen = TransferSyntax::implicitLE;
        else if (b[0] == 0 && b[1] != 0) chosen = TransferSyntax::bigEndian;
        else chosen = TransferSyntax::explicitLE;
    }
    syntax = *chosen;
    datasetStart = metaEnd;

    if (syntax == TransferSyntax::deflated) {
        // The second reader has its own buffer, so the ranges given to onTopLevelElement count
        // from the start of the inflated bytes, not of the file.
        DICOMReader body(inflateDataset(ByteSpan(bytes_ + metaEnd, size_ - metaEnd)));
        body.onTopLevelElement = onTopLevelElement;
        return body.readItems(body.size_, 0);
    }
    offset = metaEnd;
    return readItems(size_, 0);
}

// Reads elements up to `end`. With `defined` set, reaching `end` completes the run; without it
// only the delimiter does, and running out of bytes is an error.
Dataset DICOMReader::readItems(std::size_t end, int depth, std::optional<Tag> delimiter, bool defined)
{
    if (depth > maximumDepth)
        throw fault("The file's data are nested too deeply to be read.", "Excessive sequence nesting", offset);
    end = std::min(end, size_);
    Dataset dataset(syntax, buffer_);
    while (offset < end) {
        const std::size_t p = offset;
        if (end - p < 8) throw fault(fileEndsEarly, "Truncated element", p);
        // The delimiter has to be caught here, since readElement refuses any tag of group FFFE.
        if (!defined && delimiter && readTag(p) == *delimiter && read32(p + 4) == 0) {
            offset = p + 8;
            return dataset;
        }
        readElement(dataset, end, depth);
        // The range covers header and value. With headerOnly, the one for pixel data runs to the
        // end of the buffer, because readElement moves the cursor there.
        if (depth == 0 && onTopLevelElement) onTopLevelElement(readTag(p), {p, offset});
    }
    if (!defined) throw fault(fileEndsEarly, "Missing item delimiter", offset);
    return dataset;
}

void DICOMReader::readElement(Dataset& into, std::size_t end, int depth)
{
    end = std::min(end, size_);
    const std::size_t p = offset;
    if (p > end || end - p < 8) throw fault(fileEndsEarly, "Truncated header", p);
    const Tag tag = readTag(p);
    if (tag >> 16 == 0xFFFE) throw fault(fileDamaged, "Unexpected delimiter", p);

    std::string vr;
    std::size_t header;
    bool explicitVR = isExplicitVR();
    if (explicitVR) {
        const std::uint16_t code = vrCode(char(bytes_[p + 4]), char(bytes_[p + 5]));
        vr = vrText(bytes_[p + 4], bytes_[p + 5]);
        header = hasLongHeader(code) ? 12 : 8;
    } else {
        header = 8;
    }
    if (end - p < header) throw fault(fileEndsEarly, "Truncated header", p);
    // Implicit VR has a 32-bit length right after the tag, the long explicit header has it after
    // two reserved bytes, and the short one has only 16 bits. A short header therefore cannot
    // express an undefined length.
    const std::uint32_t length = !explicitVR ? read32(p + 4) : header == 12 ? read32(p + 8) : read16(p + 6);

    const std::size_t valueStart = p + header;
    offset = valueStart;
    const bool undefined = length == undefinedLength;
    // This comes before the length is checked against `end`, so a buffer holding only the start of
    // a file still yields the pixel data's range, which may reach past the bytes in memory. Moving
    // the cursor to size_ ends the loop in readItems.
    if (headerOnly && depth == 0 && tag == tags::pixelData) {
        if (!undefined) pixelData = ByteRange{valueStart, valueStart + length};
        offset = size_;  // the end of the reading
        return;
    }
    std::size_t valueEnd = end;
    if (!undefined) {
        // Compared by subtraction, which cannot wrap because the header was found to fit before
        // `end`.
        if (length > end - valueStart) throw fault(fileEndsEarly, "Truncated value", p);
        valueEnd = valueStart + length;
    }

    if (tag == tags::pixelData) {
        into.setPixelVR(vr);
        // Encapsulated pixel data must have an undefined length and native pixel data a defined
        // one; either mismatch is refused.
        if (syntax.isEncapsulated() != undefined)
            throw fault("The file's pixel data are not stored the way its header says.",
                        "Pixel data conflicts with transfer syntax", p);
        if (undefined) {
            into.setCompressedFrames(locateFrames(into, end));
            return;
        }
    }

    // A value of undefined length has to be walked, as only its delimiter shows where it ends.
    // Other sequences of defined length are walked only when onValue is set, so that it sees the
    // values inside. With VR UN or implicit VR the type is not stated, so an item tag at the start
    // of the value decides.
    bool sequence = isRetainedSequence(tag) || undefined;
    if (!sequence && onValue) {
        if (vr == "SQ") sequence = true;
        else if ((vr == "UN" || !explicitVR) && tag != tags::pixelData && length >= 8 &&
                 readTag(valueStart) == tags::item)
            sequence = true;
    }
    if (sequence) {
        readSequence(into, tag, valueStart, valueEnd, undefined, depth);
        return;
    }

    if (onValue) onValue(tag, {valueStart, valueEnd}, vr);
    into.setValue(tag, ByteSpan(bytes_ + valueStart, valueEnd - valueStart));
    offset = valueEnd;
}

void DICOMReader::readSequence(Dataset& into, Tag tag, std::size_t valueStart, std::size_t valueEnd,
                               bool undefinedLengthSequence, int depth)
{
    const bool retained = isRetainedSequence(tag);
    std::vector<Dataset> items;
    // `q` marks the current item header, while readItems moves `offset`; the two are brought
    // together after each item.
    std::size_t q = valueStart;
    while (valueEnd - q >= 8) {
        const Tag itemTag = readTag(q);
        const std::uint32_t itemLength = read32(q + 4);
        offset = q + 8;
        if (undefinedLengthSequence && itemTag == tags::sequenceDelimitation && itemLength == 0) {
            into.setItems(tag, std::move(items));
            return;
        }
        if (itemTag != tags::item) throw fault(fileDamaged, "Invalid sequence item", q);
        const bool undefinedItem = itemLength == undefinedLength;
        // An item reaching past the whole buffer means the file was cut short; one that only
        // overruns its sequence means the file is damaged.
        if (!undefinedItem && itemLength > valueEnd - (q + 8))
            throw fault(itemLength > size_ - (q + 8) ? fileEndsEarly : fileDamaged, "Truncated sequence", q);
        // An item of undefined length is bounded by its sequence and must find its own delimiter
        // before that; a defined one ends exactly here.
        const std::size_t itemEnd = undefinedItem ? valueEnd : q + 8 + itemLength;
        if (onItemStart) onItemStart();
        Dataset item = undefinedItem ? readItems(itemEnd, depth + 1, tags::itemDelimitation, false)
                                     : readItems(itemEnd, depth + 1, std::nullopt, true);
        if (onItemEnd) onItemEnd();
        // Items that are not kept are still parsed, since the callbacks must run and the cursor
        // must find the item's end.
        if (retained) items.push_back(std::move(item));
        q = offset;
    }
    // The loop also ends when fewer than 8 bytes are left. A defined length must then be used up
    // exactly, so 3 stray bytes are an error; an undefined one should have returned at its
    // delimiter.
    if (undefinedLengthSequence || q != valueEnd)
        throw fault(undefinedLengthSequence && valueEnd == size_ ? fileEndsEarly : fileDamaged, "Truncated sequence", q);
    into.setItems(tag, std::move(items));
    offset = valueEnd;
}

std::shared_ptr<const ByteBuffer> inflateDataset(ByteSpan deflated)
{
    constexpr std::size_t chunk = 65536;
    constexpr std::size_t maximum = std::size_t(1) << 30;

    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK)
        throw ImportError("The file's compressed data could not be unpacked.", "Cannot initialize deflate decoder");
    // A malloc block grows by realloc, which large blocks do by remapping
    // pages instead of copying; it never grows past one byte over the limit.
    struct State {
        z_stream* stream;
        std::uint8_t* data = nullptr;
        ~State()
        {
            inflateEnd(stream);
            std::free(data);
        }
    } state{&stream};
    // avail_in is a 32-bit count, so a longer input could not be passed in one piece.
    if (deflated.size() > 0xFFFFFFFFull)
        throw ImportError("The file's compressed data are too large to read.", "Deflated dataset too large");

    stream.next_in = const_cast<Bytef*>(deflated.data());
    stream.avail_in = uInt(deflated.size());
    std::size_t size = 0, capacity = 0;
    for (;;) {
        // The one byte beyond the limit tells an output of exactly 1 GiB, which is accepted, from
        // a longer one.
        const std::size_t room = std::min(chunk, maximum + 1 - size);
        if (capacity - size < room) {
            // At least doubles the block, and starts from four times the input: 1,000,000 deflated
            // bytes give 4,000,000 first and 8,000,000 next.
            const std::size_t wanted = std::min(maximum + 1, std::max({capacity * 2, size + room, deflated.size() * 4}));
            auto* grown = static_cast<std::uint8_t*>(std::realloc(state.data, wanted));
            // After a failed realloc the old block is still valid and held by `state`, which frees
            // it.
            if (!grown) throw std::bad_alloc();
            prefault(grown, capacity, wanted);
            state.data = grown;
            capacity = wanted;
        }
        stream.next_out = state.data + size;
        stream.avail_out = uInt(room);
        const int status = inflate(&stream, Z_NO_FLUSH);
        size += room - stream.avail_out;
        // Input that stops early ends here too: once inflate can make no progress it returns
        // Z_BUF_ERROR, so the loop cannot spin.
        if (status != Z_OK && status != Z_STREAM_END)
            throw ImportError("The file's compressed data are damaged.", "Invalid deflated dataset");
        if (size > maximum)
            throw ImportError("The file's compressed data are too large to read.", "Inflated dataset too large");
        if (status == Z_STREAM_END) break;
    }
    if (size < capacity) {
        // Gives back the unused tail. If shrinking fails the larger block is kept, and the minimum
        // of 1 avoids a realloc to zero bytes, which might free it.
        if (auto* shrunk = static_cast<std::uint8_t*>(std::realloc(state.data, std::max<std::size_t>(size, 1))))
            state.data = shrunk;
    }
    auto buffer = ByteBuffer::adoptMallocBlock(state.data, size);
    // The buffer owns the block now; without this the destructor of `state` would free it as well.
    state.data = nullptr;
    return buffer;
}

}  // namespace cardenor
