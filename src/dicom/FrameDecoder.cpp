/*
 * Turns the stored pixel data of one frame into 32-bit samples, and checks native pixel data
 * against the size its header implies. Dataset::decodeFrame branches on the transfer syntax:
 * encapsulated frames go to the RLE decoder or to decodeCompressedFrame, while native frames are
 * length-checked once and then read by a loop chosen for the sample width. The native readers do
 * no bounds checks of their own, so the checks in decodeFrame must come before them. Samples come
 * out as raw unsigned bit patterns, without sign extension or rescale.
 */
#include "dicom/FrameDecoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

#include "core/ImportError.h"
#include "dicom/Dataset.h"

namespace cardenor {

namespace {

static_assert(std::endian::native == std::endian::little, "sample loads assume a little-endian host");

std::uint32_t readLE32(const std::uint8_t* p) { return std::uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }

// Native samples of b bytes, combined little-endian from the first four;
// with swap the bytes are exchanged pairwise within 16-bit words.
template <int B, bool Swap>
void readNative(const std::uint8_t* pixels, std::size_t first, std::size_t count, std::uint32_t* out)
{
    // The caller has already checked that first + count samples lie within the pixel data.
    const std::uint8_t* p = pixels + first * B;
    for (std::size_t i = 0; i < count; ++i, p += B) {
        if constexpr (B == 1) {
            // Swapped single bytes come from their partner in the word.
            out[i] = Swap ? pixels[(first + i) ^ 1] : p[0];
        } else if constexpr (B == 2) {
            // One 16-bit load per sample lets the compiler widen whole vectors at once.
            std::uint16_t word;
            std::memcpy(&word, p, 2);
            if constexpr (Swap) word = std::uint16_t(word >> 8 | word << 8);
            out[i] = word;
        } else {
            // The 16-bit words stay in order, low word first, and only the bytes inside each are
            // exchanged: 01 02 03 04 becomes 0x03040102.
            out[i] = Swap ? std::uint32_t(p[1]) | std::uint32_t(p[0]) << 8 | std::uint32_t(p[3]) << 16 |
                                std::uint32_t(p[2]) << 24
                          : readLE32(p);
        }
    }
}

// Serves widths without a specialised loop, such as 3 bytes. Samples wider than four bytes keep
// just their first four, since the output has 32 bits.
void readNativeAnyWidth(const std::uint8_t* pixels, std::size_t b, std::size_t first, std::size_t count, bool swap,
                        std::uint32_t* out)
{
    const std::size_t used = b < 4 ? b : 4;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t base = (first + i) * b;
        std::uint32_t sample = 0;
        // The partner byte is found from the absolute position, because samples of odd width can
        // start in the middle of a word. With b = 3, sample 1 starts at byte 3 and takes bytes 2,
        // 5 and 4.
        for (std::size_t k = 0; k < used; ++k) sample |= std::uint32_t(pixels[swap ? (base + k) ^ 1 : base + k]) << (8 * k);
        out[i] = sample;
    }
}

}  // namespace

bool nativePixelLengthMatches(const Dataset& ds)
{
    const std::optional<ByteSpan> pixels = ds.value(tags::pixelData);
    return !pixels || nativePixelLengthMatches(ds, pixels->size());
}

bool nativePixelLengthMatches(const Dataset& ds, std::uint64_t length)
{
    if (ds.syntax().isEncapsulated()) return true;
    const std::uint64_t bits = ds.uint16(tags::bitsAllocated).value_or(0);
    if (bits == 0 || bits % 8 != 0) return true;
    const std::string photometric = ds.string(tags::photometricInterpretation);
    if (photometric.starts_with("YBR_FULL_422") || photometric.starts_with("YBR_PARTIAL_42")) return true;
    std::uint64_t frames = 1;
    try {
        // A negative count becomes 0 before the cast, which would otherwise turn it into a huge
        // unsigned number.
        frames = std::uint64_t(std::max(ds.frameCount(), 0));
    } catch (const Failure&) {
        return true;  // the decoder refuses the count itself
    }
    // Each factor is below 2^16 (frames below 2^31): the product fits.
    const unsigned __int128 expected = (unsigned __int128)ds.uint16(tags::rows).value_or(0) *
                                       ds.uint16(tags::columns).value_or(0) *
                                       ds.uint16(tags::samplesPerPixel).value_or(1) * (bits / 8) * frames;
    // A 3 × 3 frame of 8-bit samples expects 9 bytes, so 9 and 10 both match; an even expectation
    // allows no extra byte.
    return expected == length || (expected % 2 == 1 && expected + 1 == length);
}

std::vector<std::uint32_t> Dataset::decodeFrame(int index, int width, int height, int bitsAllocated,
                                                int bitsStored) const
{
    const std::size_t w = width > 0 ? std::size_t(width) : 0;
    const std::size_t h = height > 0 ? std::size_t(height) : 0;
    // Negative dimensions count as 0 here and in the overload below, so both arrive at the same
    // output size.
    std::vector<std::uint32_t> output(w * h, 0);
    decodeFrame(index, width, height, bitsAllocated, bitsStored, output);
    return output;
}

void Dataset::decodeFrame(int index, int width, int height, int bitsAllocated, int bitsStored,
                          std::span<std::uint32_t> output) const
{
    const std::size_t w = width > 0 ? std::size_t(width) : 0;
    const std::size_t h = height > 0 ? std::size_t(height) : 0;
    const std::size_t samples = w * h;
    const std::size_t b = bitsAllocated > 0 ? std::size_t(bitsAllocated) / 8 : 0;
    // The decoders write width × height values through this span or its bare pointer, so its size
    // has to be exact.
    if (output.size() != samples) throw std::invalid_argument("decodeFrame: output of the wrong size");

    if (syntax_.isEncapsulated()) {
        if (index < 0 || std::size_t(index) >= compressedFrames_.size()) throw ImportError("Missing compressed frame");
        const ByteSpan frame = compressedFrames_[std::size_t(index)];
        if (syntax_ == TransferSyntax::rle) {
            // The segments are or-ed into the samples.
            std::fill(output.begin(), output.end(), 0u);
            decodeRLEFrame(frame, int(b), output);
            return;
        }
        // Every encapsulated syntax not named here goes to the JPEG codec, which reports failure
        // if it cannot read the frame.
        const std::int32_t kind = syntax_ == TransferSyntax::jpegLS || syntax_ == TransferSyntax::jpegLSNear ? codecJPEGLS
                                  : syntax_ == TransferSyntax::j2kLossless || syntax_ == TransferSyntax::j2k
                                      ? codecJPEG2000
                                      : codecJPEG;
        // Bits Stored and Bits Allocated bound the precision accepted from the bitstream: a
        // 12-in-16 image takes streams of 12 to 16 bits.
        if (!decodeCompressedFrame(kind, frame.data(), frame.size(), width, height, bitsStored, bitsAllocated,
                                   output.data()))
            throw ImportError("Cannot decode frame " + std::to_string(index + 1) + " with transfer syntax " +
                              std::string(syntax_.rawValue()));
        return;
    }

    const std::size_t n = std::size_t(frameCount());
    const std::optional<ByteSpan> pixels = value(tags::pixelData);
    // Frame count ≤ 2048 and width, height < 2^31, so only the byte width can overflow.
    const unsigned __int128 expected = (unsigned __int128)n * samples * b;
    const std::size_t length = pixels ? pixels->size() : 0;
    if (!pixels || !(expected == length || (expected % 2 == 1 && expected + 1 == length)))
        throw ImportError("Native pixel length mismatch");
    // Big-endian OW data is a run of 16-bit words, so even 8-bit samples sit swapped in pairs.
    // With any other VR the bytes are read in their stored order.
    const bool swap = syntax_ == TransferSyntax::bigEndian && pixelVR_ == "OW";
    // The swapped readers fetch each byte's partner. In a 3-byte value the partner of byte 2 is
    // byte 3, which lies past the end.
    if (swap && length % 2 == 1) throw ImportError("Truncated big-endian pixel word");
    // Frame indexes past the pixel data would read outside it.
    if (index < 0 || std::size_t(index) >= n) throw ImportError("Missing native frame");

    if (samples == 0) return;
    // Fewer than 8 allocated bits give a byte width of 0, and only an empty value passes the
    // length check above; the frame is then all zeros.
    if (b == 0) {
        std::fill(output.begin(), output.end(), 0u);
        return;
    }
    const std::uint8_t* data = pixels->data();
    const std::size_t first = std::size_t(index) * samples;
    std::uint32_t* out = output.data();
    switch (b) {
    case 1: swap ? readNative<1, true>(data, first, samples, out) : readNative<1, false>(data, first, samples, out); break;
    case 2: swap ? readNative<2, true>(data, first, samples, out) : readNative<2, false>(data, first, samples, out); break;
    case 4: swap ? readNative<4, true>(data, first, samples, out) : readNative<4, false>(data, first, samples, out); break;
    default: readNativeAnyWidth(data, b, first, samples, swap, out); break;
    }
}

// Each segment holds one byte plane of the whole frame, and each plane is or-ed into its place in
// the samples. The output must therefore be zeroed beforehand, as decodeFrame does.
void decodeRLEFrame(ByteSpan frame, int bytesPerSample, std::span<std::uint32_t> output)
{
    const std::size_t length = frame.size();
    const std::uint8_t* bytes = frame.data();
    const std::size_t b = bytesPerSample > 0 ? std::size_t(bytesPerSample) : 0;
    // The 64-byte header has room for 15 segment offsets only.
    if (length < 64 || readLE32(bytes) != b || readLE32(bytes + 4) != 64 || b > 15)
        throw ImportError("Invalid RLE header");
    const std::size_t total = output.size();
    for (std::size_t s = 0; s < b; ++s) {
        const std::size_t start = readLE32(bytes + 4 * (s + 1));
        // A segment ends where the next one starts, and the last ends with the frame. The check
        // below thus also forces the offsets to increase.
        const std::size_t end = s + 1 < b ? readLE32(bytes + 4 * (s + 2)) : length;
        if (start < 64 || end > length || start >= end) throw ImportError("Invalid RLE segment offsets");
        // With two bytes per sample, segment 0 is shifted by 8 and segment 1 by 0.
        const std::size_t shift = (b - 1 - s) * 8;
        std::uint32_t* out = output.data();
        std::size_t produced = 0, p = start;
        // Decoding stops once every sample has its byte, so padding left at the end of a segment
        // is ignored.
        while (produced < total) {
            if (p >= end) throw ImportError("Truncated RLE segment");
            const int control = std::int8_t(bytes[p++]);
            // The control byte -128 is a no-op in PackBits coding and has no data after it.
            if (control == -128) continue;
            if (control < 0) {
                // A negative control repeats the next byte: 0xFE is -2 and gives 3 copies.
                const std::size_t run = std::size_t(1 - control);
                if (p >= end || run > total - produced) throw ImportError("Invalid RLE run");
                // Planes above bit 31 do not fit the output, and shifting by 32 or more would be
                // undefined. Their runs are still walked and checked.
                if (shift < 32) {
                    const std::uint32_t v = std::uint32_t(bytes[p]) << shift;
                    for (std::size_t i = 0; i < run; ++i) out[produced + i] |= v;
                }
                ++p;
                produced += run;
            } else {
                // A control of 0 or more copies literal bytes: 2 means the next 3 bytes.
                const std::size_t run = std::size_t(control) + 1;
                if (run > end - p || run > total - produced) throw ImportError("Invalid RLE run");
                if (shift < 32)
                    for (std::size_t i = 0; i < run; ++i) out[produced + i] |= std::uint32_t(bytes[p + i]) << shift;
                p += run;
                produced += run;
            }
        }
    }
}

}  // namespace cardenor
