/*
 * Turns the representative file of a series into rows of text for a tag table. readTags reads the
 * file, chooses a text encoding from its character set, gathers the codes of elements, sequences
 * and compressed pixel data into one set and hands each code to makeTag. That tries the display
 * forms in a fixed order: frame count, byte count, item count, number, text, and the byte count
 * again as the last resort. tagMatches works on finished rows, so a filter sees the text shown and
 * not the raw value.
 */
#include "launcher/SeriesDetails.h"

#include <QStringDecoder>

#include <algorithm>

#include "core/Failure.h"
#include "dicom/Tag.h"
#include "launcher/SeriesActions.h"

namespace cardenor {

namespace {

// The shift binds tighter than the bar: code(0x0028, 0x0010) gives 0x00280010. The result is a
// signed int, so a group from 0x8000 up gives a negative code, which label() has to allow for.
constexpr int code(int group, int element) { return group << 16 | element; }
constexpr int pixelDataCode = code(0x7FE0, 0x0010);
// Longer values are never decoded as text: they cost only their byte count.
constexpr std::size_t longestText = 4096;

// Control characters count as trimmable because DICOM pads some values to an even length with a
// NUL, which isSpace alone would leave in place.
bool isTrimmed(QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; }

QString bytesText(std::size_t count) { return QString::number(qulonglong(count)) + QStringLiteral(" bytes"); }

// The text of a value, or nothing when it is not text in the encoding.
std::optional<QString> decodedText(ByteSpan bytes, SeriesDetails::Encoding encoding)
{
    const QByteArrayView view(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QString text;
    if (encoding == SeriesDetails::Encoding::utf8) {
        // Stateless makes a sequence cut off at the end of the value an error; otherwise the
        // decoder would hold it back for a next call that never comes.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = decoder.decode(view);
        if (decoder.hasError()) return std::nullopt;
    } else {
        // Latin-1 maps every byte to a character, so this branch cannot fail; only the control
        // character check in makeTag can still reject the text.
        text = QString::fromLatin1(view);
    }
    // Only the ends are trimmed: "1.2.3" followed by a NUL becomes "1.2.3", while a control
    // character in the middle stays and is found later by hasHiddenControlCharacters. A value of
    // nothing but padding gives an empty text, not nothing.
    qsizetype start = 0, end = text.size();
    while (start < end && isTrimmed(text[start])) ++start;
    while (end > start && isTrimmed(text[end - 1])) --end;
    return text.mid(start, end - start);
}

}  // namespace

QString SeriesDetails::Tag::label() const
{
    // The conversion to unsigned keeps the shift from dragging in a sign bit. Each half is padded
    // to four digits: 0x0020000E gives 20 and E, shown as "(0020,000E)".
    return QStringLiteral("(%1,%2)")
        .arg(QString::number((unsigned(code) >> 16) & 0xFFFF, 16).toUpper(), 4, QLatin1Char('0'))
        .arg(QString::number(unsigned(code) & 0xFFFF, 16).toUpper(), 4, QLatin1Char('0'));
}

const std::map<int, QString>& SeriesDetails::tagNames()
{
    static const std::map<int, QString> names{
        {code(0x0008, 0x0005), QStringLiteral("Character Set")},
        {code(0x0008, 0x0016), QStringLiteral("SOP Class UID")},
        {code(0x0008, 0x0018), QStringLiteral("SOP Instance UID")},
        {code(0x0008, 0x0020), QStringLiteral("Study Date")},
        {code(0x0008, 0x0021), QStringLiteral("Series Date")},
        {code(0x0008, 0x0022), QStringLiteral("Acquisition Date")},
        {code(0x0008, 0x0050), QStringLiteral("Accession Number")},
        {code(0x0008, 0x0060), QStringLiteral("Modality")},
        {code(0x0008, 0x0070), QStringLiteral("Manufacturer")},
        {code(0x0008, 0x0080), QStringLiteral("Institution")},
        {code(0x0008, 0x1030), QStringLiteral("Study Description")},
        {code(0x0008, 0x103E), QStringLiteral("Series Description")},
        {code(0x0010, 0x0010), QStringLiteral("Patient Name")},
        {code(0x0010, 0x0020), QStringLiteral("Patient ID")},
        {code(0x0010, 0x0040), QStringLiteral("Patient Sex")},
        {code(0x0010, 0x1010), QStringLiteral("Patient Age")},
        {code(0x0018, 0x0050), QStringLiteral("Slice Thickness")},
        {code(0x0018, 0x1030), QStringLiteral("Protocol")},
        {code(0x0020, 0x000D), QStringLiteral("Study Instance UID")},
        {code(0x0020, 0x000E), QStringLiteral("Series Instance UID")},
        {code(0x0020, 0x0013), QStringLiteral("Instance Number")},
        {code(0x0020, 0x0032), QStringLiteral("Image Position")},
        {code(0x0020, 0x0037), QStringLiteral("Image Orientation")},
        {code(0x0028, 0x0002), QStringLiteral("Samples per Pixel")},
        {code(0x0028, 0x0004), QStringLiteral("Photometric Interpretation")},
        {code(0x0028, 0x0008), QStringLiteral("Frames")},
        {code(0x0028, 0x0010), QStringLiteral("Rows")},
        {code(0x0028, 0x0011), QStringLiteral("Columns")},
        {code(0x0028, 0x0030), QStringLiteral("Pixel Spacing")},
        {code(0x0028, 0x0100), QStringLiteral("Bits Allocated")},
        {code(0x0028, 0x0101), QStringLiteral("Bits Stored")},
        {code(0x0028, 0x0102), QStringLiteral("High Bit")},
        {code(0x0028, 0x0103), QStringLiteral("Pixel Representation")},
        {code(0x0028, 0x1050), QStringLiteral("Window Center")},
        {code(0x0028, 0x1051), QStringLiteral("Window Width")},
        {code(0x0028, 0x1052), QStringLiteral("Rescale Intercept")},
        {code(0x0028, 0x1053), QStringLiteral("Rescale Slope")},
        {code(0x0054, 0x1001), QStringLiteral("Activity Units")},
        {pixelDataCode, QStringLiteral("Pixel Data")},
    };
    return names;
}

const std::set<int>& SeriesDetails::numericTags()
{
    // These elements hold binary numbers. Without its entry here, Rows = 512, stored as the bytes
    // 00 02 in little endian, would be trimmed away as control characters and shown as a dash.
    static const std::set<int> tags{code(0x0028, 0x0002), code(0x0028, 0x0010), code(0x0028, 0x0011),
                                    code(0x0028, 0x0100), code(0x0028, 0x0101), code(0x0028, 0x0102),
                                    code(0x0028, 0x0103)};
    return tags;
}

SeriesDetails::Tag SeriesDetails::makeTag(int tagCode, const Dataset& dataset, const std::set<int>& numeric,
                                          Encoding encoding, const std::map<int, QString>& names)
{
    // The qualified name is needed: inside SeriesDetails a plain Tag means the table row, not the
    // DICOM tag.
    const cardenor::Tag tag = tagCode;
    const auto found = names.find(tagCode);
    Tag row{tagCode, found == names.end() ? QString() : found->second, {}};
    // The value may be absent, as for a tag known only from a sequence or from compressed frames;
    // the length is then 0.
    const std::optional<ByteSpan> bytes = dataset.value(tag);
    const std::size_t length = bytes ? bytes->size() : 0;

    // The order of the branches matters. Pixel data is settled first, since an image of at most
    // 4096 bytes would otherwise reach the text branch. A numeric tag whose uint16 gives nothing
    // falls through to the text branch.
    if (tagCode == pixelDataCode && !dataset.compressedFrames().empty()) {
        row.value = QString::number(qulonglong(dataset.compressedFrames().size())) + QStringLiteral(" encapsulated frames");
    } else if (tagCode == pixelDataCode) {
        row.value = bytesText(length);
    } else if (const auto* items = dataset.items(tag)) {
        row.value = QStringLiteral("Sequence \u00B7 %1 items").arg(qulonglong(items->size()));
    } else if (const auto number = numeric.count(tagCode) ? dataset.uint16(tag) : std::nullopt) {
        row.value = QString::number(*number);
    } else if (const auto text = length <= longestText ? decodedText(bytes.value_or(ByteSpan{}), encoding)
                                                       : std::nullopt;
               text && !hasHiddenControlCharacters(*text)) {
        // The dash stands for an empty value, an absent one and one that held only padding.
        row.value = text->isEmpty() ? QStringLiteral("\u2014") : *text;
    } else {
        // Reached by values that are too long, invalid in the encoding or hold a hidden control
        // character.
        row.value = bytesText(length);
    }
    return row;
}

std::vector<SeriesDetails::Tag> SeriesDetails::readTags() const
{
    const std::optional<SeriesIndex::Instance> representative = series.representativeInstance();
    if (!representative) throw Failure("No representative image in this series.");
    const SeriesSource source = readSeriesSource(representative->file, series.id);
    // Borrowed from the shared pointer in source, which must stay in scope until the last row is
    // made.
    const Dataset& dataset = *source.dataset;
    // Only this exact character set selects UTF-8; a missing one or any other is read as Latin-1.
    const Encoding encoding =
        dataset.string(tags::specificCharacterSet) == "ISO_IR 192" ? Encoding::utf8 : Encoding::latin1;

    // The set merges repeats, so a code found in more than one of the lists below still gives a
    // single row.
    std::set<int> codes;
    for (const Dataset::Element& element : dataset.values()) codes.insert(int(std::uint32_t(element.tag)));
    for (const Dataset::Sequence& sequence : dataset.sequences()) codes.insert(int(std::uint32_t(sequence.tag)));
    // Compressed frames are kept in a list of their own, so the pixel data code is added here to
    // make sure of its row.
    if (!dataset.compressedFrames().empty()) codes.insert(pixelDataCode);

    std::vector<Tag> rows;
    rows.reserve(codes.size() + 1);
    // Taken from the syntax the reader used rather than from the dataset, and pushed before the
    // loop so that it stays the first row. The explicit length means the text needs no terminator.
    rows.push_back({code(0x0002, 0x0010), QStringLiteral("Transfer Syntax UID"),
                    QString::fromLatin1(source.syntax.rawValue().data(), qsizetype(source.syntax.rawValue().size()))});
    for (const int tagCode : codes) rows.push_back(makeTag(tagCode, dataset, numericTags(), encoding, tagNames()));
    return rows;
}

bool hasHiddenControlCharacters(const QString& text)
{
    // Tabs and line breaks are control characters too, but isSpace exempts them: a text with a tab
    // passes, one with the character 0x01 does not.
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control && !c.isSpace(); });
}

bool tagMatches(const SeriesDetails::Tag& tag, const QString& query)
{
    if (query.isEmpty()) return true;
    // The label is searched with its punctuation: "0028,001" finds Rows and Columns by label,
    // "00280010" does not.
    return tag.label().contains(query, Qt::CaseInsensitive) || tag.name.contains(query, Qt::CaseInsensitive) ||
           tag.value.contains(query, Qt::CaseInsensitive);
}

}  // namespace cardenor
