#include "database/DicomRewrite.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "core/ImportError.h"
#include "database/StudyHeaderOverrides.h"
#include "dicom/ArchiveRoutines.h"
#include "dicom/DICOMReader.h"
#include "dicom/ElementEncoder.h"

namespace cardenor::DatabaseFiles {

namespace {

const char* const anonymizeFailure = "Could not encode the anonymized dataset.";
const char* const editFailure = "Could not encode the edited DICOM dataset.";

// The prefix, then the deflated body, then one 0x00 when the compressed
// length is odd.
std::shared_ptr<const ByteBuffer> deflatedFile(ByteSpan prefix, ByteSpan body, const char* failure)
{
    std::uint8_t* compressed = nullptr;
    std::size_t length = 0;
    if (deflateRaw(body.data(), body.size(), &compressed, &length) != 0 || !compressed) throw ImportError(failure);
    std::vector<std::uint8_t> file;
    file.reserve(prefix.size() + length + 1);
    file.insert(file.end(), prefix.begin(), prefix.end());
    file.insert(file.end(), compressed, compressed + length);
    std::free(compressed);
    if (length % 2 != 0) file.push_back(0x00);
    return ByteBuffer::adopt(std::move(file));
}

bool isASCII(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

}  // namespace

std::vector<std::uint8_t> blankRanges(ByteSpan bytes, const std::vector<ValueRange>& ranges)
{
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    for (const ValueRange& range : ranges)
        std::fill(copy.begin() + std::ptrdiff_t(range.begin), copy.begin() + std::ptrdiff_t(range.end), 0x20);
    return copy;
}

namespace {

// One value as the reader reported it.
struct StoredValue {
    Tag tag;
    ByteRange range;
    std::string vr;  // empty in an implicit-VR body
};

constexpr Tag patientNameTag = makeTag(0x0010, 0x0010);
constexpr Tag patientIDTag = makeTag(0x0010, 0x0020);
constexpr Tag birthDateTag = makeTag(0x0010, 0x0030);

bool isPadding(std::uint8_t c) { return c == ' ' || c == 0; }

// The values an element holds (split at backslashes), without padding; a
// name also without its empty trailing components.
std::vector<std::string> identifierValues(ByteSpan value, bool name)
{
    std::vector<std::string> values;
    const std::string text(value.begin(), value.end());
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\\', start);
        if (end == std::string::npos) end = text.size();
        std::size_t first = start, last = end;
        while (first < last && isPadding(std::uint8_t(text[first]))) ++first;
        while (last > first && (isPadding(std::uint8_t(text[last - 1])) || (name && text[last - 1] == '^'))) --last;
        if (last > first) values.push_back(text.substr(first, last - first));
        start = end + 1;
    }
    return values;
}

// Whether the bytes are text: printable characters (any byte of a
// character set above 0x7F), tabs, line ends, form feeds and escapes, and
// a NUL only as the last, padding byte.
bool looksLikeText(ByteSpan value)
{
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::uint8_t c = value[i];
        if (c >= 0x20 && c != 0x7F) continue;
        if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == 0x1B) continue;
        if (c == 0 && i + 1 == value.size()) continue;
        return false;
    }
    return true;
}

// A number, a date, a time or a UID: digits with signs, points, exponents,
// spaces and backslashes.
bool looksLikeNumbers(ByteSpan value)
{
    bool digit = false;
    for (const std::uint8_t c : value) {
        if (c >= '0' && c <= '9') digit = true;
        else if (!(c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E' || c == ':' || isPadding(c) || c == '\\'))
            return false;
    }
    return digit;
}

// Whether a value may hold a patient's name, ID or birth date in its text:
// no file meta element and no pixel data; no binary, numeric, UID or age
// VR; text; and, for a standard element, not a number, date or UID (an
// instance number equal to a patient ID is no identifier).
bool isSearched(const StoredValue& value, ByteSpan bytes)
{
    if (value.tag >> 16 == 0x0002 || value.tag == tags::pixelData) return false;
    static const std::set<std::string> untouched{"OB", "OD", "OF", "OL", "OV", "OW", "SL", "SS", "SV", "UL", "US",
                                                 "UV", "FL", "FD", "AT", "IS", "DS", "UI", "AS", "SQ"};
    if (untouched.count(value.vr)) return false;
    const ByteSpan text = bytes.subspan(value.range.begin, value.range.end - value.range.begin);
    if (!looksLikeText(text)) return false;
    const bool privateElement = (value.tag >> 16) % 2 == 1;
    return privateElement || !looksLikeNumbers(text);
}

// What separates a component of a text value from the next.
bool isSeparator(char c)
{
    static const std::string_view separators = " \t\r\n\f^\\=,;:.!?/|()[]{}<>\"'";
    return c == 0 || separators.find(c) != std::string_view::npos;
}

// The ranges to blank: every value of a cleared tag and, when the patient's
// name, ID or birth date is cleared, each place where one of their values
// recurs in another value as the whole value or as a component of its text.
std::vector<ValueRange> clearedRanges(ByteSpan bytes, const std::vector<StoredValue>& values,
                                      const std::set<Tag>& clearing)
{
    std::vector<ValueRange> ranges;
    std::set<std::string> identifiers;
    for (const StoredValue& value : values) {
        if (!clearing.count(value.tag)) continue;
        ranges.push_back({value.range.begin, value.range.end});
        if (value.tag == patientNameTag || value.tag == patientIDTag || value.tag == birthDateTag)
            for (std::string& text : identifierValues(
                     bytes.subspan(value.range.begin, value.range.end - value.range.begin), value.tag == patientNameTag))
                identifiers.insert(std::move(text));
    }
    if (identifiers.empty()) return ranges;
    for (const StoredValue& value : values) {
        if (clearing.count(value.tag) || !isSearched(value, bytes)) continue;
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()) + value.range.begin,
                                    value.range.end - value.range.begin);
        for (const std::string& identifier : identifiers)
            for (std::size_t at = text.find(identifier); at != std::string_view::npos;
                 at = text.find(identifier, at + 1)) {
                const std::size_t end = at + identifier.size();
                if ((at == 0 || isSeparator(text[at - 1])) && (end == text.size() || isSeparator(text[end])))
                    ranges.push_back({value.range.begin + at, value.range.begin + end});
            }
    }
    return ranges;
}

}  // namespace

std::shared_ptr<const ByteBuffer> anonymizedData(const std::shared_ptr<const ByteBuffer>& bytes,
                                                 const std::set<Tag>& clearing)
{
    std::vector<StoredValue> values;
    const auto collect = [&](Tag tag, ByteRange range, std::string_view vr) {
        values.push_back({tag, range, std::string(vr)});
    };
    DICOMReader reader(bytes);
    reader.onValue = collect;
    reader.readDataset();
    if (reader.syntax != TransferSyntax::deflated)
        return ByteBuffer::adopt(blankRanges(bytes->bytes(), clearedRanges(bytes->bytes(), values, clearing)));

    // The values of a deflated body lie in its inflated bytes: read those
    // again with the collector.
    values.clear();
    const ByteSpan all = bytes->bytes();
    const std::shared_ptr<const ByteBuffer> body = inflateDataset(all.subspan(reader.datasetStart));
    DICOMReader bodyReader(body);
    bodyReader.onValue = collect;
    bodyReader.readItems(body->size(), 0);
    const std::vector<std::uint8_t> blanked = blankRanges(body->bytes(), clearedRanges(body->bytes(), values, clearing));
    return deflatedFile(all.first(reader.datasetStart), blanked, anonymizeFailure);
}

std::vector<std::uint8_t> encodeElement(Tag tag, const QString& vr, const QString& value, const QString& characterSet,
                                        bool bigEndian, bool explicitVR)
{
    QByteArray encoded;
    if (characterSet == u"ISO_IR 192") {
        encoded = value.toUtf8();
    } else if (characterSet == u"ISO_IR 100") {
        if (!std::all_of(value.begin(), value.end(), [](QChar c) { return c.unicode() <= 0xFF; }))
            throw ImportError("An edited value cannot be written in this DICOM file’s character set.");
        encoded = value.toLatin1();
    } else {
        if (!isASCII(value)) throw ImportError("An edited value cannot be written in this DICOM file’s character set.");
        encoded = value.toLatin1();
    }
    std::vector<std::uint8_t> out;
    const QByteArray vrText = vr.toLatin1();
    const bool written = appendElement(out, tag, std::string_view(vrText.constData(), std::size_t(vrText.size())),
                                       std::string_view(encoded.constData(), std::size_t(encoded.size())),
                                       {bigEndian, explicitVR});
    if (!written) throw ImportError("The edited DICOM value is too long.");
    return out;
}

std::shared_ptr<const ByteBuffer> editedData(const std::shared_ptr<const ByteBuffer>& bytes,
                                             const std::optional<StudyHeaderOverrides>& overrides,
                                             const std::set<Tag>& excluding,
                                             const std::optional<QString>& studyUID)
{
    std::map<Tag, StudyHeaderOverrides::TagEdit> edits;
    if (overrides) edits = overrides->tagEdits();
    for (Tag tag : excluding) edits.erase(tag);
    if (studyUID) edits[makeTag(0x0020, 0x000D)] = {QStringLiteral("UI"), *studyUID};
    if (edits.empty()) return bytes;

    struct Element {
        Tag tag;
        ByteRange range;
    };
    std::vector<Element> elements;
    DICOMReader reader(bytes);
    reader.onTopLevelElement = [&](Tag tag, ByteRange range) { elements.push_back({tag, range}); };
    const Dataset dataset = reader.readDataset();

    const ByteSpan all = bytes->bytes();
    const bool deflated = reader.syntax == TransferSyntax::deflated;
    std::shared_ptr<const ByteBuffer> inflated;
    if (deflated) inflated = inflateDataset(all.subspan(reader.datasetStart));
    const ByteSpan body = deflated ? inflated->bytes() : all;

    QString characterSet = QString::fromStdString(dataset.string(makeTag(0x0008, 0x0005)));
    if (characterSet.isEmpty() &&
        std::any_of(edits.begin(), edits.end(), [](const auto& edit) { return !isASCII(edit.second.text); })) {
        edits[makeTag(0x0008, 0x0005)] = {QStringLiteral("CS"), QStringLiteral("ISO_IR 192")};
        characterSet = QStringLiteral("ISO_IR 192");
    }
    std::set<Tag> editedTags;
    for (const auto& edit : edits) editedTags.insert(edit.first);
    const bool bigEndian = reader.syntax == TransferSyntax::bigEndian;
    const bool explicitVR = reader.syntax != TransferSyntax::implicitLE;

    std::vector<std::uint8_t> output;
    output.reserve(body.size() + 256);
    const auto append = [&](Tag tag) {
        const auto found = edits.find(tag);
        const std::vector<std::uint8_t> element =
            encodeElement(tag, found->second.vr, found->second.text, characterSet, bigEndian, explicitVR);
        output.insert(output.end(), element.begin(), element.end());
        edits.erase(found);
    };
    auto cursor = editedTags.begin();
    for (const Element& element : elements) {
        for (; cursor != editedTags.end() && *cursor < element.tag; ++cursor)
            if (edits.count(*cursor)) append(*cursor);
        if (edits.count(element.tag)) {
            append(element.tag);
        } else if ((element.tag & 0xFFFF) != 0 && !editedTags.count(element.tag)) {
            const auto range = body.subspan(element.range.begin, element.range.end - element.range.begin);
            output.insert(output.end(), range.begin(), range.end());
        }
        // Otherwise dropped: group lengths, and repeats of an edited tag.
    }
    while (!edits.empty()) append(edits.begin()->first);

    const ByteSpan prefix = all.first(reader.datasetStart);
    if (deflated) return deflatedFile(prefix, output, editFailure);
    std::vector<std::uint8_t> file;
    file.reserve(prefix.size() + output.size());
    file.insert(file.end(), prefix.begin(), prefix.end());
    file.insert(file.end(), output.begin(), output.end());
    return ByteBuffer::adopt(std::move(file));
}

}  // namespace cardenor::DatabaseFiles
