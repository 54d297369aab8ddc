#include "database/DicomRewrite.h"

#include <QList>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/ImportError.h"
#include "database/DicomText.h"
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
    for (const ValueRange& range : ranges)
        std::copy(range.closing.begin(), range.closing.end(), copy.begin() + std::ptrdiff_t(range.end - range.closing.size()));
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
    std::string vr;         // empty in an implicit-VR body
    std::size_t item = 0;  // the sequence item it lies in; 0 for the top level
};

// The values a reader reports, each with its item, and each item's parent.
struct ReportedValues {
    std::vector<StoredValue> values;
    std::vector<std::size_t> parents{0};
    std::size_t current = 0;  // the item being read

    void listen(DICOMReader& reader)
    {
        reader.onValue = [this](Tag tag, ByteRange range, std::string_view vr) {
            values.push_back({tag, range, std::string(vr), current});
        };
        reader.onItemStart = [this] {
            parents.push_back(current);
            current = parents.size() - 1;
        };
        reader.onItemEnd = [this] { current = parents[current]; };
    }
};

// The decoder of each item's text: the character sets its own Specific
// Character Set names, else those of the item it lies in (nested items
// inherit them), the top level's for the top level.
std::vector<TextDecoder> itemDecoders(ByteSpan bytes, const ReportedValues& reported)
{
    std::vector<std::optional<ByteRange>> own(reported.parents.size());
    for (const StoredValue& value : reported.values)
        if (value.tag == tags::specificCharacterSet) own[value.item] = value.range;
    std::vector<TextDecoder> decoders;
    decoders.reserve(own.size());
    for (std::size_t item = 0; item < own.size(); ++item) {
        if (own[item])
            decoders.emplace_back(std::string_view(reinterpret_cast<const char*>(bytes.data()) + own[item]->begin,
                                                   own[item]->end - own[item]->begin));
        else if (item == 0) decoders.emplace_back(std::string_view());
        else decoders.push_back(decoders[reported.parents[item]]);  // a parent comes before its items
    }
    return decoders;
}

constexpr Tag patientNameTag = makeTag(0x0010, 0x0010);
constexpr Tag patientIDTag = makeTag(0x0010, 0x0020);
constexpr Tag birthDateTag = makeTag(0x0010, 0x0030);

bool isPadding(std::uint8_t c) { return c == ' ' || c == 0; }
bool isPadding(QChar c) { return c == u' ' || c == QChar(0); }

// The values an element holds (split at backslashes), without padding; a
// name also without its empty trailing components.
std::vector<QString> identifierValues(const QString& value, bool name)
{
    std::vector<QString> values;
    for (const QString& piece : value.split(u'\\')) {
        qsizetype first = 0, last = piece.size();
        while (first < last && isPadding(piece[first])) ++first;
        while (last > first && (isPadding(piece[last - 1]) || (name && piece[last - 1] == u'^'))) --last;
        if (last > first) values.push_back(piece.mid(first, last - first));
    }
    return values;
}

// Ideographs, kana and Hangul, in which names are written without spaces.
bool isIdeographic(char32_t c)
{
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul:
    case QChar::Script_Bopomofo: return true;
    // The prolonged sound marks, the voicing marks and the iteration mark.
    default: return c == 0x30FC || c == 0xFF70 || (c >= 0x3099 && c <= 0x309C) || c == 0xFF9E || c == 0xFF9F || c == 0x3005;
    }
}

bool isIdeographic(const QString& text)
{
    const QList<uint> characters = text.toUcs4();
    return !characters.isEmpty() &&
           std::all_of(characters.begin(), characters.end(), [](uint c) { return isIdeographic(char32_t(c)); });
}

bool isLetter(QChar c) { return c.isLetter() || c.isMark(); }

// Two neighbouring characters of one word or one number: a recurrence
// must not continue into them ("JANET" does not hold "JANE", "112345" not
// "12345"), while "MRN12345" holds "12345"; text in ideographs, kana or
// Hangul has no spaces between words, so a word beside it stands alone.
bool joined(QChar a, QChar b)
{
    if (a.isDigit() && b.isDigit()) return true;
    return isLetter(a) && isLetter(b) && !isIdeographic(a.unicode()) && !isIdeographic(b.unicode());
}

// One form of an identifier as it may recur, case folded.
struct Identifier {
    QString text;
    // An ID without its leading zeros: found with any number of them.
    bool zerosBefore = false;
    // Ideographs, kana or Hangul: found wherever they occur, however short.
    bool anywhere = false;
};

// A form as it is searched (see foldedText: müller reads muller) and, but
// in ideographs, kana or Hangul, in the German transliteration too
// (mueller).
QString searched(const QString& form) { return foldedText(form).text; }

std::vector<QString> spellings(const QString& folded)
{
    std::vector<QString> forms{searched(folded)};
    if (isIdeographic(folded)) return forms;
    QString german = folded.normalized(QString::NormalizationForm_C);
    german.replace(u'ä', QStringLiteral("ae")).replace(u'ö', QStringLiteral("oe")).replace(u'ü', QStringLiteral("ue"));
    if (QString form = searched(german); form != forms.front()) forms.push_back(std::move(form));
    return forms;
}

// A name as a whole, each of its components (between "^" and "=") and each
// word of them, in each of their spellings: a word in ideographs, kana or
// Hangul however short, any other of two or more characters (initials
// stay).
void addNameForms(const QString& name, std::vector<Identifier>& into)
{
    for (const QString& form : spellings(lowered(QStringView(name)))) into.push_back({form});
    const auto addPieces = [&](auto separates) {
        for (qsizetype start = 0; start < name.size();) {
            qsizetype end = start;
            while (end < name.size() && !separates(name[end])) ++end;
            qsizetype first = start, last = end;
            while (first < last && isPadding(name[first])) ++first;
            while (last > first && isPadding(name[last - 1])) --last;
            const QString folded = lowered(QStringView(name).mid(first, last - first));
            const bool anywhere = isIdeographic(folded);
            if (anywhere || folded.size() >= 2)
                for (const QString& form : spellings(folded)) into.push_back({form, false, anywhere});
            start = end + 1;
        }
    };
    addPieces([](QChar c) { return c == u'^' || c == u'='; });
    addPieces([](QChar c) { return !(c.isLetterOrNumber() || c.isMark() || c.isSurrogate()); });
}

// An ID that is not digits only, as it is and without its leading zeros.
void addIDForms(const QString& id, std::vector<Identifier>& into)
{
    into.push_back({searched(id)});
    qsizetype first = 0;
    while (first < id.size() && id[first] == u'0') ++first;
    if (first != 0 && first != id.size()) into.push_back({searched(id.mid(first)), true});
}

// The forms of the patient's identifiers to look for, and the birth dates
// and numeric IDs, which are found however they are written.
struct Identity {
    std::vector<Identifier> forms;
    std::vector<CalendarDate> birthDates;
    std::vector<QString> numericIDs;  // without leading zeros

    bool empty() const { return forms.empty() && birthDates.empty() && numericIDs.empty(); }

    // Each form once: a word that is a whole component, and the edited
    // values that equal the file's, would be searched again for nothing.
    void removeRepeats()
    {
        const auto removeFrom = [](auto& list, auto key) {
            std::sort(list.begin(), list.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
            list.erase(std::unique(list.begin(), list.end(), [&](const auto& a, const auto& b) { return key(a) == key(b); }),
                       list.end());
        };
        removeFrom(forms, [](const Identifier& f) { return std::tuple(f.text, f.zerosBefore, f.anywhere); });
        removeFrom(birthDates, [](const CalendarDate& d) { return std::tuple(d.year, d.month, d.day); });
        removeFrom(numericIDs, [](const QString& id) { return id; });
    }
};

// The forms of one value of the patient's name, ID or birth date.
void addIdentity(Tag tag, const QString& text, Identity& into)
{
    if (tag == patientNameTag) {
        addNameForms(text, into.forms);
    } else if (tag == patientIDTag) {
        // A digits-only ID is found by its number (numberMentions).
        if (std::optional<QString> number = numericID(text)) into.numericIDs.push_back(*number);
        else addIDForms(text, into.forms);
    } else {
        // As stored, which finds a value that is no date too, and as the
        // date it names however it is written.
        into.forms.push_back({searched(text)});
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

// The runs of a value's decoded text in which a form of an identifier
// recurs, in any case: as a word or number of its own (a shortened ID with
// the leading zeros before it), a form in ideographs, kana or Hangul
// wherever it occurs; and where the birth dates and numeric IDs are named
// in it, however they are written.
std::vector<TextRun> recurrences(const QString& value, const Identity& identity)
{
    const FoldedText folded = foldedText(value);
    const QString& text = folded.text;
    std::vector<TextRun> runs;
    for (const Identifier& identifier : identity.forms) {
        if (identifier.text.isEmpty()) continue;
        for (qsizetype at = text.indexOf(identifier.text); at >= 0; at = text.indexOf(identifier.text, at + 1)) {
            qsizetype begin = at;
            if (identifier.zerosBefore)
                while (begin > 0 && text[begin - 1] == u'0') --begin;
            const qsizetype end = at + identifier.text.size();
            if (identifier.anywhere || ((begin == 0 || !joined(text[begin - 1], text[begin])) &&
                                        (end == text.size() || !joined(text[end - 1], text[end]))))
                runs.push_back({folded.from[std::size_t(begin)], folded.upto[std::size_t(end - 1)]});
        }
    }
    for (const CalendarDate& date : identity.birthDates)
        for (const TextRun& run : dateMentions(value, date)) runs.push_back(run);
    for (const QString& id : identity.numericIDs)
        for (const TextRun& run : numberMentions(value, id)) runs.push_back(run);
    return runs;
}

// A private value read as UTF-16 text, each unit its own two bytes.
DecodedText utf16Decoded(const Utf16Text& value)
{
    DecodedText decoded;
    decoded.text = value.text;
    decoded.units.reserve(std::size_t(value.text.size()));
    for (qsizetype i = 0; i < value.text.size(); ++i)
        decoded.units.push_back({value.skipped + 2 * std::size_t(i), value.skipped + 2 * std::size_t(i) + 2});
    return decoded;
}

// The ranges to blank: every value of a cleared tag and, when the patient's
// name, ID or birth date is cleared, each place where one of their forms
// recurs in a searched value, compared as text in the character sets that
// hold for each value (a private value that reads as UTF-16 in UTF-16):
// the file's own values and the study's edited values of the same elements.
std::vector<ValueRange> clearedRanges(ByteSpan bytes, const ReportedValues& reported, const std::set<Tag>& clearing,
                                      const std::map<Tag, QString>& editedValues)
{
    const std::vector<StoredValue>& values = reported.values;
    const std::vector<TextDecoder> decoders = itemDecoders(bytes, reported);
    const auto valueBytes = [&](const StoredValue& value) {
        return bytes.subspan(value.range.begin, value.range.end - value.range.begin);
    };
    std::vector<ValueRange> ranges;
    Identity identity;
    const auto addValues = [&](Tag tag, const QString& value) {
        for (const QString& text : identifierValues(value, tag == patientNameTag)) addIdentity(tag, text, identity);
    };
    for (const StoredValue& value : values) {
        if (!clearing.count(value.tag)) continue;
        ranges.push_back({value.range.begin, value.range.end});
        if (value.tag != patientNameTag && value.tag != patientIDTag && value.tag != birthDateTag) continue;
        addValues(value.tag, decoders[value.item].decode(valueBytes(value)).text);
    }
    for (const auto& [tag, edited] : editedValues)
        if (clearing.count(tag) && (tag == patientNameTag || tag == patientIDTag || tag == birthDateTag))
            addValues(tag, edited);
    if (identity.empty()) return ranges;
    identity.removeRepeats();
    for (const StoredValue& value : values) {
        if (clearing.count(value.tag)) continue;
        const ByteSpan content = valueBytes(value);
        std::vector<ValueRange> blanked;
        // Text in UTF-16 without a byte order mark has NULs between its
        // ASCII letters, so it never passes for text in bytes; with one it
        // may.
        const std::optional<Utf16Text> wide = isOpaquePrivate(value) ? utf16Text(content) : std::nullopt;
        const bool searched = isSearched(value, bytes);
        if (wide && (wide->skipped > 0 || !searched)) {
            const DecodedText decoded = utf16Decoded(*wide);
            blanked = blankedRuns(decoded, recurrences(decoded.text, identity), value.range.begin);
            for (ValueRange& range : blanked)
                range.units = wide->bigEndian ? ValueRange::Units::utf16BE : ValueRange::Units::utf16LE;
        } else if (searched) {
            const DecodedText decoded = decoders[value.item].decode(content);
            blanked = blankedRuns(decoded, recurrences(decoded.text, identity), value.range.begin);
        }
        ranges.insert(ranges.end(), std::make_move_iterator(blanked.begin()), std::make_move_iterator(blanked.end()));
    }
    return ranges;
}

}  // namespace

std::shared_ptr<const ByteBuffer> anonymizedData(const std::shared_ptr<const ByteBuffer>& bytes,
                                                 const std::set<Tag>& clearing,
                                                 const std::map<Tag, QString>& editedValues)
{
    ReportedValues reported;
    DICOMReader reader(bytes);
    reported.listen(reader);
    reader.readDataset();
    if (reader.syntax != TransferSyntax::deflated)
        return ByteBuffer::adopt(
            blankRanges(bytes->bytes(), clearedRanges(bytes->bytes(), reported, clearing, editedValues)));

    // The values of a deflated body lie in its inflated bytes: read those
    // again with the collector.
    ReportedValues inBody;
    const ByteSpan all = bytes->bytes();
    const std::shared_ptr<const ByteBuffer> body = inflateDataset(all.subspan(reader.datasetStart));
    DICOMReader bodyReader(body);
    inBody.listen(bodyReader);
    bodyReader.readItems(body->size(), 0);
    const std::vector<std::uint8_t> blanked =
        blankRanges(body->bytes(), clearedRanges(body->bytes(), inBody, clearing, editedValues));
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
