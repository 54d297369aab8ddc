#include "database/DicomRewrite.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "core/ImportError.h"
#include "database/StandardVRs.h"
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

char lowered(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = lowered(c);
    return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// A letter of ASCII, or any byte of a character set above it.
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || std::uint8_t(c) >= 0x80; }
bool isWordCharacter(char c) { return isDigit(c) || isLetter(c); }

// Two neighbouring characters of one word or one number: a recurrence
// must not continue into them ("JANET" does not hold "JANE", "112345" not
// "12345"), while "MRN12345" holds "12345".
bool joined(char a, char b) { return (isDigit(a) && isDigit(b)) || (isLetter(a) && isLetter(b)); }

// One form of an identifier as it may recur, in lower case.
struct Identifier {
    std::string text;
    // An ID without its leading zeros: found with any number of them.
    bool zerosBefore = false;
};

// A name as a whole, each of its components (between "^" and "=") and each
// word of them with two or more characters.
void addNameForms(const std::string& name, std::vector<Identifier>& into)
{
    into.push_back({lowered(name)});
    const auto addPieces = [&](bool (*separates)(char)) {
        for (std::size_t start = 0; start < name.size();) {
            std::size_t end = start;
            while (end < name.size() && !separates(name[end])) ++end;
            std::size_t first = start, last = end;
            while (first < last && isPadding(std::uint8_t(name[first]))) ++first;
            while (last > first && isPadding(std::uint8_t(name[last - 1]))) --last;
            if (last - first >= 2) into.push_back({lowered(std::string_view(name).substr(first, last - first))});
            start = end + 1;
        }
    };
    addPieces([](char c) { return c == '^' || c == '='; });
    addPieces([](char c) { return !isWordCharacter(c); });
}

// An ID as it is and without its leading zeros.
void addIDForms(const std::string& id, std::vector<Identifier>& into)
{
    into.push_back({lowered(id)});
    const std::size_t first = id.find_first_not_of('0');
    if (first != 0 && first != std::string::npos) into.push_back({lowered(id.substr(first)), true});
}

// A birth date as stored and, when it is one, as the usual ways of writing
// a date put it.
void addDateForms(const std::string& date, std::vector<Identifier>& into)
{
    into.push_back({lowered(date)});
    std::string digits;
    for (const char c : date)
        if (isDigit(c)) digits.push_back(c);
        else if (c != '.' && c != '-' && c != '/') return;
    if (digits.size() != 8) return;
    const std::string y = digits.substr(0, 4), m = digits.substr(4, 2), d = digits.substr(6, 2);
    for (const std::string& form : {y + m + d, y + '-' + m + '-' + d, y + '.' + m + '.' + d, y + '/' + m + '/' + d,
                                    d + '.' + m + '.' + y, d + '/' + m + '/' + y, m + '/' + d + '/' + y})
        into.push_back({form});
}

// Whether bytes of no known VR are text: after its NUL and space padding
// at both ends, a value of printable characters (any byte of a character
// set above 0x7F), tabs, line ends, form feeds and escapes, with NULs
// inside only as padding between pieces of two or more characters (fixed
// fields); small binary numbers put single bytes between NULs, and most
// other binary values hold control bytes.
bool looksLikeText(ByteSpan value)
{
    std::size_t first = 0, last = value.size();
    while (first < last && isPadding(value[first])) ++first;
    while (last > first && isPadding(value[last - 1])) --last;
    if (first == last) return false;
    std::size_t piece = 0;
    bool fields = false;
    for (std::size_t i = first; i < last; ++i) {
        const std::uint8_t c = value[i];
        if (c == 0) {
            if (piece == 1) return false;
            piece = 0;
            fields = true;
            continue;
        }
        ++piece;
        if (c >= 0x20 && c != 0x7F) continue;
        if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == 0x1B) continue;
        return false;
    }
    return !fields || piece != 1;
}

// Whether a value may hold a patient's name, ID or birth date in its text:
// every value of a text VR (LO, LT, PN, SH, ST, UC, UT), whatever it looks
// like; never a code (CS, AE), a number, date, time, age or UID (the dates
// and times of the acquisition and the dose carry the uptake values), a
// binary value, pixel data or the file meta group. A value of no VR (an
// implicit-VR file, UN or an unknown VR) goes by the standard dictionary's
// VR for a standard element, else by whether it looks like text.
bool isSearched(const StoredValue& value, ByteSpan bytes)
{
    if (value.tag >> 16 == 0x0002 || value.tag == tags::pixelData) return false;
    static const std::set<std::string> text{"LO", "LT", "PN", "SH", "ST", "UC", "UT"};
    static const std::set<std::string> other{"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FD", "FL", "IS", "OB",
                                             "OD", "OF", "OL", "OV", "OW", "SL", "SQ", "SS", "SV", "TM", "UI",
                                             "UL", "UR", "US", "UV"};
    if (text.count(value.vr)) return true;
    if (other.count(value.vr)) return false;
    const bool privateElement = (value.tag >> 16) % 2 == 1;
    if (!privateElement)
        if (const std::optional<bool> standard = isStandardText(value.tag)) return *standard;
    return looksLikeText(bytes.subspan(value.range.begin, value.range.end - value.range.begin));
}

// The ranges to blank: every value of a cleared tag and, when the patient's
// name, ID or birth date is cleared, each place where one of their forms
// recurs in a searched value, in any case, as a word of its own (leading
// zeros of the ID included).
std::vector<ValueRange> clearedRanges(ByteSpan bytes, const std::vector<StoredValue>& values,
                                      const std::set<Tag>& clearing)
{
    std::vector<ValueRange> ranges;
    std::vector<Identifier> identifiers;
    for (const StoredValue& value : values) {
        if (!clearing.count(value.tag)) continue;
        ranges.push_back({value.range.begin, value.range.end});
        if (value.tag != patientNameTag && value.tag != patientIDTag && value.tag != birthDateTag) continue;
        for (const std::string& text : identifierValues(
                 bytes.subspan(value.range.begin, value.range.end - value.range.begin), value.tag == patientNameTag)) {
            if (value.tag == patientNameTag) addNameForms(text, identifiers);
            else if (value.tag == patientIDTag) addIDForms(text, identifiers);
            else addDateForms(text, identifiers);
        }
    }
    if (identifiers.empty()) return ranges;
    for (const StoredValue& value : values) {
        if (clearing.count(value.tag) || !isSearched(value, bytes)) continue;
        const std::string text = lowered(std::string_view(reinterpret_cast<const char*>(bytes.data()) + value.range.begin,
                                                          value.range.end - value.range.begin));
        for (const Identifier& identifier : identifiers)
            for (std::size_t at = text.find(identifier.text); at != std::string::npos;
                 at = text.find(identifier.text, at + 1)) {
                std::size_t begin = at;
                if (identifier.zerosBefore)
                    while (begin > 0 && text[begin - 1] == '0') --begin;
                const std::size_t end = at + identifier.text.size();
                if ((begin == 0 || !joined(text[begin - 1], text[begin])) &&
                    (end == text.size() || !joined(text[end - 1], text[end])))
                    ranges.push_back({value.range.begin + begin, value.range.begin + end});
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
