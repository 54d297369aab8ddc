// libFuzzer target over the DICOM reader and the frame decoders.
//
// The first byte chooses what the rest is:
//   0, 1, 2  a compressed frame for decodeCompressedFrame of that kind (JPEG,
//            JPEG 2000, JPEG-LS), after 6 bytes: width and height (little-endian
//            16-bit, at most 2048) and the minimum and maximum precision;
//   3        an RLE frame, after 5 bytes: bytes per sample, width and height;
//   5        a DICOM file read with both position callbacks set (the reader then
//            descends into more sequences);
//   other    a DICOM file: read, its image frames described, and up to three
//            frames decoded.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/Failure.h"
#include "dicom/DICOMReader.h"
#include "dicom/FrameDecoder.h"
#include "dicom/ImageFrame.h"

using namespace cardenor;

namespace {

int dimension(const std::uint8_t* p) { return 1 + ((p[0] | p[1] << 8) & 2047); }

void readFile(const std::uint8_t* data, std::size_t size, bool callbacks)
{
    try {
        DICOMReader reader(ByteBuffer::copyOf(ByteSpan(data, size)));
        std::size_t reported = 0;
        int openItems = 0;
        if (callbacks) {
            reader.onItemStart = [&] { ++openItems; };
            reader.onItemEnd = [&] {
                if (--openItems < 0) __builtin_trap();
            };
            reader.onValue = [&](Tag, ByteRange range, std::string_view) {
                if (range.end < range.begin || range.end > size) __builtin_trap();
                ++reported;
            };
            reader.onTopLevelElement = [&](Tag, ByteRange range) {
                if (range.end < range.begin) __builtin_trap();
                ++reported;
            };
        }
        const Dataset ds = reader.readDataset();
        if (openItems != 0) __builtin_trap();  // each item that began has ended
        for (Tag tag : {tags::modality, tags::pixelSpacing, tags::rows, tags::numberOfFrames}) {
            (void)ds.string(tag);
            (void)ds.floats(tag);
            (void)ds.uint16s(tag);
        }
        std::vector<ImageFrame> frames;
        try {
            frames = ImageFrame::frames(ds);
        } catch (const Failure&) {
        }
        for (std::size_t k = 0; k < frames.size() && k < 3; ++k) {
            const ImageFrame& f = frames[k];
            try {
                (void)ds.decodeFrame(f.index, f.width, f.height, f.bits, f.stored);
            } catch (const Failure&) {
            }
        }
        // Frames of datasets the frame description refuses still go to the decoder.
        if (frames.empty()) {
            const int width = ds.uint16(tags::columns).value_or(0) & 1023, height = ds.uint16(tags::rows).value_or(0) & 1023;
            (void)ds.decodeFrame(0, width, height, ds.uint16(tags::bitsAllocated).value_or(0) & 63,
                                 ds.uint16(tags::bitsStored).value_or(0) & 63);
        }
    } catch (const Failure&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const std::uint8_t mode = data[0];
    ++data, --size;
    if (mode <= 2) {
        if (size < 6) return 0;
        const int width = dimension(data), height = dimension(data + 2);
        std::vector<std::uint32_t> output(std::size_t(width) * std::size_t(height));
        (void)decodeCompressedFrame(mode, data + 6, size - 6, width, height, data[4] & 31, data[5] & 31, output.data());
    } else if (mode == 3) {
        if (size < 5) return 0;
        const int width = dimension(data + 1), height = dimension(data + 3);
        std::vector<std::uint32_t> output(std::size_t(width) * std::size_t(height));
        try {
            decodeRLEFrame(ByteSpan(data + 5, size - 5), data[0] % 17, output);
        } catch (const Failure&) {
        }
    } else {
        readFile(data, size, mode == 5);
    }
    return 0;
}
