#pragma once

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dicom/ByteBuffer.h"
#include "dicom/Tag.h"

namespace cardenor {

struct StudyHeaderOverrides;

// Byte-level rewrites of catalogued DICOM files for the study export. Both
// keep the preamble, the "DICM" marker, the file meta group and the transfer
// syntax, re-deflate deflated bodies, and leave every byte they are not
// asked to change as it was. They never touch the source file.
namespace DatabaseFiles {

// A half-open byte range of a value to blank, and the bytes that end it in
// place of its last spaces (the escape sequences that restore the ISO 2022
// designations in force after it).
struct ValueRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string closing;
    // Text in UTF-16: each unit becomes a space in the value's byte order.
    enum class Units { bytes, utf16LE, utf16BE } units = Units::bytes;
};

// Clears the values of the given tags, at every nesting depth, in place
// with spaces: lengths and offsets stay valid. When Patient Name, Patient ID
// or Patient's Birth Date is among them, each of their values, and each
// edited value given for them (the study's corrections), is also cleared
// wherever it recurs in a text value (LO, LT, PN, SH, ST, UC, UT, unknown
// values that look like text, and private values of no VR, UN or OB that
// look like text in bytes or in UTF-16), private elements and sequence
// items included, compared as text decoded in the file's character sets
// (DicomText.h) in any case (full Unicode case folding) and as a word of
// its own: the name whole, by component and by word of two or more
// characters, each also without its diacritics and in German
// transliteration, a component or word in ideographs, kana or Hangul
// wherever it occurs and however short; a digits-only ID as any run of
// digits equal to it once leading zeros are set aside, another ID also
// without its leading zeros; the birth date however a date is written
// (IdentifierMentions.h). Blanked characters become spaces over their
// whole bytes (UTF-16 spaces in UTF-16 text), an ISO 2022 value staying
// well-formed. Codes (CS, AE), numbers, dates, times, ages and UIDs,
// standard binary values and pixel data are never touched. Throws
// ImportError (the reader's and inflater's messages, or "Could not encode
// the anonymized dataset.").
std::shared_ptr<const ByteBuffer> anonymizedData(const std::shared_ptr<const ByteBuffer>& bytes,
                                                 const std::set<Tag>& clearing,
                                                 const std::map<Tag, QString>& editedValues = {});

// Writes the study's header corrections (except tags in `excluding`) and a
// replacement Study Instance UID into the top level, in tag order, dropping
// group length elements. Returns the very same buffer when there is nothing
// to write. Throws ImportError (the reader's and inflater's messages, "An
// edited value cannot be written in this DICOM file’s character set.", "The
// edited DICOM value is too long." or "Could not encode the edited DICOM
// dataset.").
std::shared_ptr<const ByteBuffer> editedData(const std::shared_ptr<const ByteBuffer>& bytes,
                                             const std::optional<StudyHeaderOverrides>& overrides,
                                             const std::set<Tag>& excluding,
                                             const std::optional<QString>& studyUID);

// A copy of the bytes with every byte of every range set to a space (every
// unit of a UTF-16 range), and then each range's closing bytes written at
// its end.
std::vector<std::uint8_t> blankRanges(ByteSpan bytes, const std::vector<ValueRange>& ranges);

// One complete element in the file's form, its text encoded in the
// character set in force ("ISO_IR 192": UTF-8, "ISO_IR 100": Latin-1,
// anything else: ASCII). Throws ImportError with the two encoding messages.
std::vector<std::uint8_t> encodeElement(Tag tag, const QString& vr, const QString& value, const QString& characterSet,
                                        bool bigEndian, bool explicitVR);

}  // namespace DatabaseFiles

}  // namespace cardenor
