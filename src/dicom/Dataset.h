#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dicom/ByteBuffer.h"
#include "dicom/Tag.h"
#include "dicom/TransferSyntax.h"

namespace cardenor {

// One parsed DICOM object. Values are the raw bytes of each element as they
// stand in the file, slices of the file's buffer, which the dataset keeps
// alive; copying a dataset copies its containers, never the bytes. Nothing
// interprets a VR: each getter decides how to read the bytes, on every call.
class Dataset {
public:
    struct Element {
        Tag tag;
        ByteSpan bytes;
    };
    struct Sequence {
        Tag tag;
        std::vector<Dataset> items;
    };

    Dataset() = default;
    // An empty dataset of the given syntax whose values will point into buffer.
    Dataset(TransferSyntax syntax, std::shared_ptr<const ByteBuffer> buffer);

    TransferSyntax syntax() const { return syntax_; }
    // The VR written in front of Pixel Data in explicit-VR files; empty otherwise.
    const std::string& pixelVR() const { return pixelVR_; }
    // Tags whose value is UTF-8 text (ascending); the reader leaves it empty.
    const std::vector<Tag>& utf8Overrides() const { return utf8Overrides_; }
    // One complete bitstream per frame of encapsulated Pixel Data.
    const std::vector<ByteSpan>& compressedFrames() const { return compressedFrames_; }
    // Every stored element, in ascending tag order.
    const std::vector<Element>& values() const { return values_; }
    // Every parsed sequence with its retained items, in ascending tag order.
    const std::vector<Sequence>& sequences() const { return sequences_; }

    std::optional<ByteSpan> value(Tag tag) const;
    bool contains(Tag tag) const { return find(tag) != nullptr; }
    // The items of a parsed sequence, or null when the tag was not parsed as one.
    const std::vector<Dataset>* items(Tag tag) const;

    // Text of the value: UTF-8 for tags in utf8Overrides (invalid bytes give
    // the empty text), ISO Latin-1 otherwise; trimmed at both ends of
    // whitespace, newlines and control characters. Absent → empty.
    std::string string(Tag tag) const;
    // Backslash-separated decimal numbers; parts that do not parse, or are
    // infinite or NaN, are skipped.
    std::vector<float> floats(Tag tag) const;
    // The first of floats(tag).
    std::optional<float> floatValue(Tag tag) const;
    // The bytes two at a time in the dataset's byte order; odd length → empty.
    std::vector<std::uint16_t> uint16s(Tag tag) const;
    std::optional<std::uint16_t> uint16(Tag tag) const;
    // Number of Frames: 1 when empty or absent; throws ImportError "Invalid or
    // oversized frame count" unless it is an integer in 1 … 2048.
    int frameCount() const;

    // The stored samples of one frame (width × height, row by row), neither
    // masked, sign-extended nor rescaled. Throws ImportError.
    std::vector<std::uint32_t> decodeFrame(int index, int width, int height, int bitsAllocated,
                                           int bitsStored) const;
    // The same samples written into output, which must hold exactly width ×
    // height values: a caller decoding many frames reuses one buffer and
    // allocates nothing per frame. Safe to call from several threads at once.
    void decodeFrame(int index, int width, int height, int bitsAllocated, int bitsStored,
                     std::span<std::uint32_t> output) const;

    // Building (the reader, the catalogue's header overrides, tests).
    void setSyntax(TransferSyntax syntax) { syntax_ = syntax; }
    void setPixelVR(std::string vr) { pixelVR_ = std::move(vr); }
    // bytes must lie in a buffer this dataset keeps alive (see keepAlive).
    void setValue(Tag tag, ByteSpan bytes);
    // Stores a copy of bytes.
    void setValue(Tag tag, const std::vector<std::uint8_t>& bytes);
    void setValue(Tag tag, std::string_view bytes);
    void insertUtf8Override(Tag tag);
    void setItems(Tag tag, std::vector<Dataset> items);
    void setCompressedFrames(std::vector<ByteSpan> frames) { compressedFrames_ = std::move(frames); }
    void keepAlive(std::shared_ptr<const void> owner);

private:
    const Element* find(Tag tag) const;

    TransferSyntax syntax_ = TransferSyntax::explicitLE;
    std::string pixelVR_;
    std::vector<Tag> utf8Overrides_;
    std::vector<ByteSpan> compressedFrames_;
    std::vector<Element> values_;
    std::vector<Sequence> sequences_;
    std::vector<std::shared_ptr<const void>> owners_;
};

}  // namespace cardenor
