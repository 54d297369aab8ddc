#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/ImportError.h"
#include "dicom/ByteBuffer.h"
#include "dicom/Dataset.h"
#include "dicom/Tag.h"
#include "dicom/TransferSyntax.h"

namespace cardenor {

// A half-open range of byte offsets.
struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;

    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// What the reader is told of a file the parser cannot follow, in the
// reader's words; the ImportError's detail says what the parser met and at
// which byte.
inline constexpr const char* fileEndsEarly = "The file ends before its data does.";
inline constexpr const char* fileDamaged = "The file is damaged: its data do not fit together.";
inline constexpr const char* framesDamaged = "The file's compressed images are damaged.";

// Reads one DICOM file (PS3.10), or a bare dataset, into a Dataset. One
// reader parses one buffer once, on one thread. Every failure throws an
// ImportError with a finished sentence.
class DICOMReader {
public:
    explicit DICOMReader(std::shared_ptr<const ByteBuffer> data);
    explicit DICOMReader(std::vector<std::uint8_t> bytes);

    // Called with each stored value's byte range and its VR (empty in an
    // implicit-VR body), at every depth, in file order (group 0002
    // included); the reader then also descends into defined-length
    // sequences so that their values are reported.
    std::function<void(Tag, ByteRange, std::string_view vr)> onValue;
    // Called where each sequence item the reader descends into begins and
    // ends, so that the values reported between belong to it (an item may
    // name its own Specific Character Set).
    std::function<void()> onItemStart;
    std::function<void()> onItemEnd;
    // Called after each element of the main body (not group 0002) with the
    // range from its tag to the end of its value or closing delimiter.
    std::function<void(Tag, ByteRange)> onTopLevelElement;

    // Stop at the main body's Pixel Data element: readDataset then gives
    // everything before it and `pixelData` where its value lies, also
    // when that is beyond the bytes at hand (the start of a file).
    bool headerOnly = false;
    // With headerOnly: the value of a Pixel Data element of defined length.
    std::optional<ByteRange> pixelData;

    // After readDataset: the first byte after the file meta group.
    std::size_t datasetStart = 0;
    std::size_t offset = 0;
    // The syntax of element headers and numbers; after readDataset the
    // file's syntax (deflated for a deflated file).
    TransferSyntax syntax = TransferSyntax::explicitLE;

    const ByteBuffer& data() const { return *buffer_; }
    bool isExplicitVR() const { return syntax != TransferSyntax::implicitLE; }

    // The whole file: preamble, meta group, transfer syntax, body.
    Dataset readDataset();
    // One dataset body from offset up to end. An undefined-length item
    // passes its delimiter and defined = false.
    Dataset readItems(std::size_t end, int depth, std::optional<Tag> delimiter = std::nullopt, bool defined = true);
    // One element at offset into the dataset, not beyond end.
    void readElement(Dataset& into, std::size_t end, int depth);
    // Splits the encapsulated pixel sequence at offset into one bitstream
    // per frame of the dataset read so far; leaves offset after the
    // sequence delimiter.
    std::vector<ByteSpan> locateFrames(Dataset& dataset, std::size_t end);

private:
    // The failure `sentence`, with `what` the parser met at byte `at` for the log.
    static ImportError fault(const char* sentence, const char* what, std::size_t at);
    std::uint16_t read16(std::size_t p) const;
    std::uint32_t read32(std::size_t p) const;
    Tag readTag(std::size_t p) const;
    void readSequence(Dataset& into, Tag tag, std::size_t valueStart, std::size_t valueEnd, bool undefinedLength,
                      int depth);

    std::shared_ptr<const ByteBuffer> buffer_;
    const std::uint8_t* bytes_;
    std::size_t size_;
};

// Raw inflate (zlib, window bits −15) of a deflated dataset body; throws
// ImportError when the stream is invalid or inflates beyond 1 GiB.
std::shared_ptr<const ByteBuffer> inflateDataset(ByteSpan deflated);

}  // namespace cardenor
