#include "database/DicomRewrite.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "core/ImportError.h"
#include "database/IdentifierMentions.h"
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
    // A UTF-16 space has a zero high byte.
    for (const ValueRange& range : ranges) {
        if (range.units == ValueRange::Units::bytes) continue;
        const std::size_t high = range.units == ValueRange::Units::utf16LE ? 1 : 0;
        for (std::size_t at = range.begin + high; at < range.end; at += 2) copy[at] = 0x00;
    }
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

// An ID as it is and without its leading zeros; a digits-only ID is found
// by its number instead (numberMentions).
void addIDForms(const std::string& id, std::vector<Identifier>& into)
{
    if (numericID(QString::fromLatin1(id))) return;
    into.push_back({lowered(id)});
    const std::size_t first = id.find_first_not_of('0');
    if (first != 0 && first != std::string::npos) into.push_back({lowered(id.substr(first)), true});
}

// The forms of the patient's identifiers to look for, and the birth dates
// and numeric IDs, which are found however they are written.
struct Identity {
    std::vector<Identifier> forms;
    std::vector<CalendarDate> birthDates;
    std::vector<QString> numericIDs;  // without leading zeros

    bool empty() const { return forms.empty() && birthDates.empty() && numericIDs.empty(); }
};

// The forms of one value of the patient's name, ID or birth date.
void addIdentity(Tag tag, const std::string& text, Identity& into)
{
    if (tag == patientNameTag) {
        addNameForms(text, into.forms);
    } else if (tag == patientIDTag) {
        addIDForms(text, into.forms);
        if (std::optional<QString> number = numericID(QString::fromLatin1(text))) into.numericIDs.push_back(*number);
    } else {
        // As stored, for a value that is no date.
        into.forms.push_back({lowered(text)});
        if (const std::optional<CalendarDate> date = storedDate(text)) into.birthDates.push_back(*date);
    }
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

bool isTextVR(const std::string& vr)
{
    static const std::set<std::string> text{"LO", "LT", "PN", "SH", "ST", "UC", "UT"};
    return text.count(vr) > 0;
}

bool isOtherVR(const std::string& vr)
{
    static const std::set<std::string> other{"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FD", "FL", "IS", "OB",
                                             "OD", "OF", "OL", "OV", "OW", "SL", "SQ", "SS", "SV", "TM", "UI",
                                             "UL", "UR", "US", "UV"};
    return other.count(vr) > 0;
}

// A private value whose VR says nothing of what it holds: none (an
// implicit-VR body), UN, OB or a VR unknown here. Only its creator knows
// what such bytes mean, so they are judged by what they look like, alike
// in every transfer syntax.
bool isOpaquePrivate(const StoredValue& value)
{
    return (value.tag >> 16) % 2 == 1 && !isTextVR(value.vr) && (value.vr == "OB" || !isOtherVR(value.vr));
}

// Whether a value may hold a patient's name, ID or birth date in its text:
// every value of a text VR (LO, LT, PN, SH, ST, UC, UT), whatever it looks
// like; never a code (CS, AE), a number, date, time, age or UID (the dates
// and times of the acquisition and the dose carry the uptake values), a
// standard binary value, pixel data or the file meta group. A value of no
// VR (an implicit-VR file, UN or an unknown VR) goes by the standard
// dictionary's VR for a standard element; a private one of no VR, UN or
// OB by whether it looks like text.
bool isSearched(const StoredValue& value, ByteSpan bytes)
{
    if (value.tag >> 16 == 0x0002 || value.tag == tags::pixelData) return false;
    if (isTextVR(value.vr)) return true;
    if (isOtherVR(value.vr) && !isOpaquePrivate(value)) return false;
    if ((value.tag >> 16) % 2 == 0)
        if (const std::optional<bool> standard = isStandardText(value.tag)) return *standard;
    return looksLikeText(bytes.subspan(value.range.begin, value.range.end - value.range.begin));
}

// Where a form recurs in a lowered text, in any case, as a word of its own
// (leading zeros of a shortened ID included).
std::vector<Mention> wordRecurrences(const std::string& text, const std::vector<Identifier>& identifiers)
{
    std::vector<Mention> found;
    for (const Identifier& identifier : identifiers)
        for (std::size_t at = text.find(identifier.text); at != std::string::npos;
             at = text.find(identifier.text, at + 1)) {
            std::size_t begin = at;
            if (identifier.zerosBefore)
                while (begin > 0 && text[begin - 1] == '0') --begin;
            const std::size_t end = at + identifier.text.size();
            if ((begin == 0 || !joined(text[begin - 1], text[begin])) &&
                (end == text.size() || !joined(text[end - 1], text[end])))
                found.push_back({qsizetype(begin), qsizetype(end)});
        }
    return found;
}

// Where the birth dates and numeric IDs are named in a text's characters.
void addDateAndNumberMentions(QStringView text, const Identity& identity, std::vector<Mention>& into)
{
    for (const CalendarDate& date : identity.birthDates)
        for (const Mention& mention : dateMentions(text, date)) into.push_back(mention);
    for (const QString& id : identity.numericIDs)
        for (const Mention& mention : numberMentions(text, id)) into.push_back(mention);
}

// Where the patient is named in a value of text in bytes: the forms in its
// bytes, dates and numbers in its characters, one for each byte (they are
// written in ASCII in every character set a value's bytes are searched in).
std::vector<ValueRange> byteTextRanges(ByteSpan value, std::size_t offset, const Identity& identity)
{
    const std::string_view raw(reinterpret_cast<const char*>(value.data()), value.size());
    std::vector<Mention> found = wordRecurrences(lowered(raw), identity.forms);
    addDateAndNumberMentions(QString::fromLatin1(raw.data(), qsizetype(raw.size())), identity, found);
    std::vector<ValueRange> ranges;
    for (const Mention& mention : found)
        ranges.push_back({offset + std::size_t(mention.begin), offset + std::size_t(mention.end)});
    return ranges;
}

// The same for a private value that reads as UTF-16 text: the forms are
// looked for in its text in UTF-8, and each place blanks the whole units.
std::vector<ValueRange> utf16TextRanges(const Utf16Text& value, std::size_t offset, const Identity& identity)
{
    std::string utf8;
    std::vector<Mention> unitsOf;  // for each byte of utf8, its character's units
    for (qsizetype i = 0; i < value.text.size();) {
        const qsizetype length =
            value.text[i].isHighSurrogate() && i + 1 < value.text.size() && value.text[i + 1].isLowSurrogate() ? 2 : 1;
        for (const char c : value.text.mid(i, length).toUtf8()) {
            utf8.push_back(c);
            unitsOf.push_back({i, i + length});
        }
        i += length;
    }
    std::vector<Mention> found;
    for (const Mention& mention : wordRecurrences(lowered(utf8), identity.forms))
        found.push_back({unitsOf[std::size_t(mention.begin)].begin, unitsOf[std::size_t(mention.end - 1)].end});
    addDateAndNumberMentions(value.text, identity, found);
    std::vector<ValueRange> ranges;
    const std::size_t first = offset + value.skipped;
    const auto units = value.bigEndian ? ValueRange::Units::utf16BE : ValueRange::Units::utf16LE;
    for (const Mention& mention : found)
        ranges.push_back({first + 2 * std::size_t(mention.begin), first + 2 * std::size_t(mention.end), units});
    return ranges;
}

// The values of an edited identifier as the file's character set may
// write them: in UTF-8 and, where it can hold them, in Latin-1.
std::vector<std::string> editedEncodings(const QString& edited)
{
    std::vector<std::string> encodings{edited.toStdString()};
    if (!isASCII(edited) && std::all_of(edited.begin(), edited.end(), [](QChar c) { return c.unicode() <= 0xFF; })) {
        const QByteArray latin1 = edited.toLatin1();
        encodings.emplace_back(latin1.constData(), std::size_t(latin1.size()));
    }
    return encodings;
}

// The ranges to blank: every value of a cleared tag and, when the patient's
// name, ID or birth date is cleared, each place where one of their forms
// recurs in a searched value: the file's own values and the study's edited
// values of the same elements.
std::vector<ValueRange> clearedRanges(ByteSpan bytes, const std::vector<StoredValue>& values,
                                      const std::set<Tag>& clearing, const std::map<Tag, QString>& editedValues)
{
    std::vector<ValueRange> ranges;
    Identity identity;
    const auto addValues = [&](Tag tag, ByteSpan value) {
        for (const std::string& text : identifierValues(value, tag == patientNameTag)) addIdentity(tag, text, identity);
    };
    for (const StoredValue& value : values) {
        if (!clearing.count(value.tag)) continue;
        ranges.push_back({value.range.begin, value.range.end});
        if (value.tag != patientNameTag && value.tag != patientIDTag && value.tag != birthDateTag) continue;
        addValues(value.tag, bytes.subspan(value.range.begin, value.range.end - value.range.begin));
    }
    for (const auto& [tag, edited] : editedValues)
        if (clearing.count(tag) && (tag == patientNameTag || tag == patientIDTag || tag == birthDateTag))
            for (const std::string& encoded : editedEncodings(edited))
                addValues(tag, ByteSpan(reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size()));
    if (identity.empty()) return ranges;
    for (const StoredValue& value : values) {
        if (clearing.count(value.tag)) continue;
        const ByteSpan content = bytes.subspan(value.range.begin, value.range.end - value.range.begin);
        std::vector<ValueRange> found;
        if (isSearched(value, bytes)) {
            found = byteTextRanges(content, value.range.begin, identity);
        } else if (isOpaquePrivate(value)) {
            if (const std::optional<Utf16Text> text = utf16Text(content))
                found = utf16TextRanges(*text, value.range.begin, identity);
        }
        ranges.insert(ranges.end(), found.begin(), found.end());
    }
    return ranges;
}

}  // namespace

std::shared_ptr<const ByteBuffer> anonymizedData(const std::shared_ptr<const ByteBuffer>& bytes,
                                                 const std::set<Tag>& clearing,
                                                 const std::map<Tag, QString>& editedValues)
{
    std::vector<StoredValue> values;
    const auto collect = [&](Tag tag, ByteRange range, std::string_view vr) {
        values.push_back({tag, range, std::string(vr)});
    };
    DICOMReader reader(bytes);
    reader.onValue = collect;
    reader.readDataset();
    if (reader.syntax != TransferSyntax::deflated)
        return ByteBuffer::adopt(
            blankRanges(bytes->bytes(), clearedRanges(bytes->bytes(), values, clearing, editedValues)));

    // The values of a deflated body lie in its inflated bytes: read those
    // again with the collector.
    values.clear();
    const ByteSpan all = bytes->bytes();
    const std::shared_ptr<const ByteBuffer> body = inflateDataset(all.subspan(reader.datasetStart));
    DICOMReader bodyReader(body);
    bodyReader.onValue = collect;
    bodyReader.readItems(body->size(), 0);
    const std::vector<std::uint8_t> blanked =
        blankRanges(body->bytes(), clearedRanges(body->bytes(), values, clearing, editedValues));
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
