#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dicom/ByteBuffer.h"

namespace cardenor::DatabaseFiles {

struct ValueRange;

// A text value decoded in its file's character sets, each UTF-16 unit with
// the bytes of the character it belongs to (offsets into the value; both
// units of a surrogate pair name the same bytes). For ISO 2022 text it
// also keeps the escape sequences read and the designations they left.
struct DecodedText {
    struct Bytes {
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    // The character sets designated to G0 and G1 (indices of the decoder's
    // table; 0 for none).
    struct Designations {
        std::uint8_t g0 = 0;
        std::uint8_t g1 = 0;
        friend bool operator==(const Designations&, const Designations&) = default;
    };
    struct Escape {
        Bytes bytes;
        std::uint8_t set = 0;  // the set it designates
        Designations after;
    };

    QString text;
    std::vector<Bytes> units;  // one for each unit of text
    std::vector<Escape> escapes;
    Designations initial;
};

// The character sets a file's Specific Character Set names, every one of
// them: the single-byte ISO 8859 sets, TIS-620 and JIS X 0201, UTF-8, GB18030
// and GBK, and with ISO 2022 code extensions (or none named) the escape
// sequences that designate those and JIS X 0208, JIS X 0212, KS X 1001 and
// GB 2312. Bytes a set does not define read as U+FFFD; a byte above 0x7F
// where no set is designated, and a byte of broken UTF-8, read as Latin-1.
class TextDecoder {
public:
    explicit TextDecoder(std::string_view specificCharacterSet);

    DecodedText decode(ByteSpan value) const;

private:
    enum class Mode { iso2022, utf8, gb18030, gbk };
    Mode mode_ = Mode::iso2022;
    bool escapes_ = true;
    DecodedText::Designations initial_;
};

// A half-open run of UTF-16 units of a decoded text.
struct TextRun {
    qsizetype begin = 0;
    qsizetype end = 0;
};

// The byte ranges (offsets from `offset`) that blank runs of a decoded
// value with spaces over their characters' whole bytes and the escape
// sequences between them. In ISO 2022 text the spaces are read in a
// one-byte G0 set (a range that starts in JIS X 0208 or 0212 takes in the
// earlier characters of that set and the escape sequence before them), and
// a range ends with the escape sequences that restore the designations its
// following bytes were written in, so the value stays well-formed.
std::vector<ValueRange> blankedRuns(const DecodedText& decoded, std::vector<TextRun> runs, std::size_t offset);

// Full case folding: Qt folds each character to one, so the characters
// that fold to several (ß, ŉ, the ligatures, Greek with iota subscript) go
// through their upper case, which Qt expands, and ẞ and İ are spelt out.
QString lowered(QStringView text);

// A value's text as it is searched, and for each unit of it the units of
// the value's text it comes from: each character in its compatibility
// decomposition (full-width and other compatibility letters read as the
// letters they stand for, precomposed letters as their letter and marks),
// case folded, without its diacritics. "Müller" written precomposed or
// decomposed, "MÜLLER" and "ＭＵＬＬＥＲ" all read "muller"; a mark that is
// set aside belongs to the character before it, so it is blanked with it.
struct FoldedText {
    QString text;
    std::vector<qsizetype> from;  // the first unit of the character
    std::vector<qsizetype> upto;  // past its last unit and the marks after it
};
FoldedText foldedText(const QString& text);

}  // namespace cardenor::DatabaseFiles
