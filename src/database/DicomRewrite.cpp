#include "database/DicomRewrite.h"

#include <QList>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "core/ImportError.h"
#include "database/DicomText.h"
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

// Full case folding: Qt folds each character to one, so the characters
// that fold to several (ß, ŉ, the ligatures, Greek with iota subscript) go
// through their upper case, which Qt expands, and ẞ and İ are spelt out.
QString lowered(QStringView text)
{
    return text.toString()
        .toUpper()
        .toCaseFolded()
        .replace(u'ß', QStringLiteral("ss"))
        .replace(QChar(0x0130), QStringLiteral("i\u0307"));
}

QString lowered(std::string_view utf8) { return lowered(QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))); }

// A value's text folded, and for each unit of it the unit of the value's
// text it was folded from.
struct FoldedText {
    QString text;
    std::vector<qsizetype> from;
};

FoldedText foldedText(const QString& text)
{
    FoldedText folded{lowered(QStringView(text)), {}};
    folded.from.reserve(std::size_t(folded.text.size()));
    if (folded.text.size() == text.size()) {
        for (qsizetype i = 0; i < text.size(); ++i) folded.from.push_back(i);
        return folded;
    }
    folded.text.clear();
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const QString piece = lowered(QStringView(text).mid(i, length));
        for (qsizetype k = 0; k < piece.size(); ++k) folded.from.push_back(i + (piece.size() == length ? k : 0));
        folded.text += piece;
        i += length;
    }
    return folded;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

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

// A folded form as written, without its diacritics (müller: muller) and
// in the German transliteration (mueller); a form in ideographs, kana or
// Hangul only as written, and kana keep their voicing marks, which
// decompose too.
std::vector<QString> spellings(const QString& folded)
{
    std::vector<QString> forms{folded};
    if (isIdeographic(folded)) return forms;
    const auto withoutMarks = [](const QString& text) {
        QString bare;
        for (const QChar c : text.normalized(QString::NormalizationForm_D))
            if ((c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing) || c == QChar(0x3099) ||
                c == QChar(0x309A))
                bare.append(c);
        return bare.normalized(QString::NormalizationForm_C);
    };
    const QString composed = folded.normalized(QString::NormalizationForm_C);
    QString german = composed;
    german.replace(u'ä', QStringLiteral("ae")).replace(u'ö', QStringLiteral("oe")).replace(u'ü', QStringLiteral("ue"));
    for (const QString& form : {withoutMarks(composed), withoutMarks(german)})
        if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(form);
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
        into.push_back({lowered(form)});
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

// The runs of a value's decoded text in which a form of an identifier
// recurs, in any case: as a word or number of its own (a shortened ID with
// the leading zeros before it), a form in ideographs, kana or Hangul
// wherever it occurs.
std::vector<TextRun> recurrences(const QString& value, const std::vector<Identifier>& identifiers)
{
    const FoldedText folded = foldedText(value);
    const QString& text = folded.text;
    std::vector<TextRun> runs;
    for (const Identifier& identifier : identifiers) {
        if (identifier.text.isEmpty()) continue;
        for (qsizetype at = text.indexOf(identifier.text); at >= 0; at = text.indexOf(identifier.text, at + 1)) {
            qsizetype begin = at;
            if (identifier.zerosBefore)
                while (begin > 0 && text[begin - 1] == u'0') --begin;
            const qsizetype end = at + identifier.text.size();
            if (identifier.anywhere || ((begin == 0 || !joined(text[begin - 1], text[begin])) &&
                                        (end == text.size() || !joined(text[end - 1], text[end]))))
                runs.push_back({folded.from[std::size_t(begin)], folded.from[std::size_t(end - 1)] + 1});
        }
    }
    return runs;
}

// The ranges to blank: every value of a cleared tag and, when the patient's
// name, ID or birth date is cleared, each place where one of their forms
// recurs in a searched value, compared as text in the file's character sets.
std::vector<ValueRange> clearedRanges(ByteSpan bytes, const std::vector<StoredValue>& values,
                                      const std::set<Tag>& clearing, const TextDecoder& decoder)
{
    const auto valueBytes = [&](const StoredValue& value) {
        return bytes.subspan(value.range.begin, value.range.end - value.range.begin);
    };
    std::vector<ValueRange> ranges;
    std::vector<Identifier> identifiers;
    for (const StoredValue& value : values) {
        if (!clearing.count(value.tag)) continue;
        ranges.push_back({value.range.begin, value.range.end});
        if (value.tag != patientNameTag && value.tag != patientIDTag && value.tag != birthDateTag) continue;
        for (const QString& text : identifierValues(decoder.decode(valueBytes(value)).text, value.tag == patientNameTag)) {
            if (value.tag == patientNameTag) addNameForms(text, identifiers);
            else if (value.tag == patientIDTag) addIDForms(text.toStdString(), identifiers);
            else addDateForms(text.toStdString(), identifiers);
        }
    }
    if (identifiers.empty()) return ranges;
    for (const StoredValue& value : values) {
        if (clearing.count(value.tag) || !isSearched(value, bytes)) continue;
        const DecodedText decoded = decoder.decode(valueBytes(value));
        std::vector<ValueRange> blanked = blankedRuns(decoded, recurrences(decoded.text, identifiers), value.range.begin);
        ranges.insert(ranges.end(), std::make_move_iterator(blanked.begin()), std::make_move_iterator(blanked.end()));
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
    const Dataset dataset = reader.readDataset();
    const std::optional<ByteSpan> characterSet = dataset.value(tags::specificCharacterSet);
    const TextDecoder decoder(characterSet ? std::string_view(reinterpret_cast<const char*>(characterSet->data()),
                                                              characterSet->size())
                                           : std::string_view());
    if (reader.syntax != TransferSyntax::deflated)
        return ByteBuffer::adopt(blankRanges(bytes->bytes(), clearedRanges(bytes->bytes(), values, clearing, decoder)));

    // The values of a deflated body lie in its inflated bytes: read those
    // again with the collector.
    values.clear();
    const ByteSpan all = bytes->bytes();
    const std::shared_ptr<const ByteBuffer> body = inflateDataset(all.subspan(reader.datasetStart));
    DICOMReader bodyReader(body);
    bodyReader.onValue = collect;
    bodyReader.readItems(body->size(), 0);
    const std::vector<std::uint8_t> blanked = blankRanges(body->bytes(), clearedRanges(body->bytes(), values, clearing, decoder));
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
