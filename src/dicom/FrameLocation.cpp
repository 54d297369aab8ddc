// Splits encapsulated Pixel Data into one compressed bitstream per frame.
#include <algorithm>
#include <cstring>

#include "core/ImportError.h"
#include "dicom/DICOMReader.h"

namespace cardenor {

namespace {

// One item of the encapsulated value. The position counts from the same origin as offset table
// entries, so the two can be compared directly.
struct Fragment {
    std::size_t position;  // from the first fragment's item tag
    ByteSpan bytes;
};

bool endsWith(ByteSpan bytes, std::initializer_list<std::uint8_t> tail)
{
    // The size test comes first, as stepping back from the end of a shorter fragment would leave
    // its bytes.
    return bytes.size() >= tail.size() && std::equal(tail.begin(), tail.end(), bytes.end() - tail.size());
}

// Whether fragment i ends a JPEG frame: an end-of-image marker at its end
// (a pad byte may follow), or split from the previous fragment's FF.
bool endsFrame(const std::vector<Fragment>& fragments, std::size_t i)
{
    const ByteSpan bytes = fragments[i].bytes;
    if (endsWith(bytes, {0xFF, 0xD9}) || endsWith(bytes, {0xFF, 0xD9, 0x00})) return true;
    // A marker split across fragments leaves only D9, or D9 and a pad byte, in this one, so
    // fragments of three or more bytes cannot be such a remainder.
    if (i == 0 || bytes.size() >= 3 || !endsWith(fragments[i - 1].bytes, {0xFF})) return false;
    return (bytes.size() == 1 && bytes[0] == 0xD9) || (bytes.size() == 2 && bytes[0] == 0xD9 && bytes[1] == 0x00);
}

}  // namespace

// Starts with the member offset at the Basic Offset Table item and leaves it just past the
// sequence delimiter. It collects all fragments, finds the first fragment of each frame, and
// returns one span per frame in order. Damage throws a fault that carries the position where it
// was found.
std::vector<ByteSpan> DICOMReader::locateFrames(Dataset& dataset, std::size_t end)
{
    end = std::min(end, size_);
    const std::size_t n = std::size_t(dataset.frameCount());

    // Basic Offset Table.
    const std::size_t p = offset;
    // p > end is tested first because end - p is unsigned and would wrap.
    if (p > end || end - p < 8) throw fault(fileEndsEarly, "Missing basic offset table", p);
    if (readTag(p) != tags::item) throw fault(framesDamaged, "Missing basic offset table", p);
    const std::size_t tableLength = read32(p + 4);
    offset = p + 8;
    if (tableLength > end - offset) throw fault(fileEndsEarly, "Invalid basic offset table", p);
    // The table is either empty or holds one 32-bit offset per frame, so 3 frames need exactly 12
    // bytes.
    if (tableLength != 0 && tableLength != 4 * n) throw fault(framesDamaged, "Invalid basic offset table", p);
    const std::size_t t = offset + tableLength;
    std::vector<std::uint64_t> table;
    table.reserve(tableLength / 4);
    for (std::size_t q = offset; q + 4 <= t; q += 4) table.push_back(read32(q));
    offset = t;

    // Extended Offset Table: little-endian 64-bit offsets whatever the syntax.
    if (auto extended = dataset.value(tags::extendedOffsetTable)) {
        // The extended table is accepted only beside an empty basic table, so the entries never
        // mix.
        if (tableLength != 0 || extended->size() != 8 * n) throw fault(framesDamaged, "Invalid extended offset table", p);
        for (std::size_t k = 0; k < n; ++k) {
            std::uint64_t entry = 0;
            for (int b = 7; b >= 0; --b) entry = entry << 8 | (*extended)[8 * k + std::size_t(b)];
            if (entry > end) throw fault(framesDamaged, "Frame offset outside file", p);
            table.push_back(entry);
        }
    }

    // Fragments up to the sequence delimiter.
    std::vector<Fragment> fragments;
    std::size_t q = t;
    bool delimited = false;
    // q never passes end, since each length is checked before q moves on; the subtraction cannot
    // wrap.
    while (end - q >= 8) {
        const Tag tag = readTag(q);
        const std::uint32_t length = read32(q + 4);
        if (tag == tags::item) {
            if (length == 0) throw fault(framesDamaged, "Invalid pixel fragment", q);
            if (length > end - (q + 8)) throw fault(fileEndsEarly, "Invalid pixel fragment", q);
            fragments.push_back({q - t, ByteSpan(bytes_ + q + 8, length)});
            q += 8 + std::size_t(length);
            // Keeps offset after the last complete fragment if a later one throws.
            offset = q;
        } else if (tag == tags::sequenceDelimitation && length == 0) {
            delimited = true;
            break;
        } else {
            throw fault(framesDamaged, "Invalid pixel fragment", q);
        }
    }
    if (!delimited) throw fault(fileEndsEarly, "Missing pixel sequence delimiter", q);
    if (fragments.empty()) throw fault(framesDamaged, "Missing pixel sequence delimiter", q);
    offset = q + 8;

    // The first fragment of every frame.
    std::vector<std::size_t> starts;
    // The frame starts come from the best evidence available: an offset table, then a single frame
    // owning all fragments, then one fragment per frame, and last the JPEG end markers.
    if (!table.empty()) {
        for (std::uint64_t entry : table) {
            // Fragments were collected in file order, so their positions ascend and can be
            // searched by bisection. An entry that hits no fragment start is dropped, and the
            // count check below then rejects the table.
            auto found = std::lower_bound(fragments.begin(), fragments.end(), entry,
                                          [](const Fragment& f, std::uint64_t key) { return f.position < key; });
            if (found != fragments.end() && found->position == entry)
                starts.push_back(std::size_t(found - fragments.begin()));
        }
    } else if (n == 1) {
        starts.push_back(0);
    } else if (fragments.size() == n) {
        for (std::size_t k = 0; k < n; ++k) starts.push_back(k);
    } else if (syntax == TransferSyntax::rle) {
        throw fault(framesDamaged, "RLE requires one fragment per frame", t);
    } else {
        starts.push_back(0);
        // The last fragment is not tested, because no frame can start after it.
        for (std::size_t i = 0; i + 1 < fragments.size(); ++i)
            if (endsFrame(fragments, i)) starts.push_back(i + 1);
    }
    // The size comparison also guards front() against an empty list.
    if (starts.size() != n || starts.front() != 0) throw fault(framesDamaged, "Cannot locate all compressed frames", t);
    // The end sentinel lets frame k cover fragments starts[k] up to starts[k + 1]. Five fragments
    // with starts 0, 2, 5 give frames of two and three.
    starts.push_back(fragments.size());
    // Repeated or descending table entries would give empty or negative ranges.
    for (std::size_t k = 0; k < n; ++k)
        if (starts[k + 1] <= starts[k]) throw fault(framesDamaged, "Unordered frame offsets", t);

    // Frames of several fragments are joined into one buffer that the
    // dataset keeps; single fragments stay slices of the file.
    std::size_t joinedSize = 0;
    for (std::size_t k = 0; k < n; ++k)
        if (starts[k + 1] - starts[k] > 1)
            for (std::size_t i = starts[k]; i < starts[k + 1]; ++i) joinedSize += fragments[i].bytes.size();
    std::shared_ptr<std::vector<std::uint8_t>> joined;
    if (joinedSize > 0) {
        // The buffer gets its full size at once, as growing it later could move bytes that earlier
        // frame spans point to.
        joined = std::make_shared<std::vector<std::uint8_t>>(joinedSize);
        dataset.keepAlive(joined);
    }
    std::vector<ByteSpan> frames;
    frames.reserve(n);
    std::size_t written = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (starts[k + 1] - starts[k] == 1) {
            frames.push_back(fragments[starts[k]].bytes);
            continue;
        }
        // joined is set whenever this is reached: a frame of several fragments has a nonzero size,
        // because empty fragments were refused.
        std::uint8_t* first = joined->data() + written;
        for (std::size_t i = starts[k]; i < starts[k + 1]; ++i) {
            std::memcpy(joined->data() + written, fragments[i].bytes.data(), fragments[i].bytes.size());
            written += fragments[i].bytes.size();
        }
        frames.push_back(ByteSpan(first, std::size_t(joined->data() + written - first)));
    }
    return frames;
}

}  // namespace cardenor
