#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "dicom/ByteBuffer.h"

// The frame decoders behind Dataset::decodeFrame, with plain interfaces so
// that tests, benchmarks and the fuzzer can call them directly.
namespace cardenor {

class Dataset;

// Whether native (not encapsulated) pixel data holds exactly what its header
// asks for: Rows × Columns × Samples per Pixel × Bits Allocated, times the
// frames, plus one byte that pads an odd length. True when there is no
// native pixel data, or its layout is not whole bytes per sample (packed
// bits, subsampled colour). Reads the header only, never the pixels.
bool nativePixelLengthMatches(const Dataset& dataset);
// The same for a header read without its pixel data, whose Pixel Data
// value is `length` bytes long.
bool nativePixelLengthMatches(const Dataset& header, std::uint64_t length);

// Codec kinds of decodeCompressedFrame.
inline constexpr std::int32_t codecJPEG = 0;
inline constexpr std::int32_t codecJPEG2000 = 1;
inline constexpr std::int32_t codecJPEGLS = 2;

// Decodes one single-component JPEG, JPEG 2000 (raw codestream) or JPEG-LS
// frame of exactly width × height samples whose precision lies within
// [minimumPrecision, maximumPrecision] into output (width × height values).
// Returns 1 on success and 0 on any failure (output then unspecified); a
// corrupt-data warning counts as a failure. Owns and frees everything it
// allocates; safe to call from several threads at once.
int decodeCompressedFrame(std::int32_t kind, const std::uint8_t* bytes, std::size_t length, std::int32_t width,
                          std::int32_t height, std::int32_t minimumPrecision, std::int32_t maximumPrecision,
                          std::uint32_t* output);

// Decodes one DICOM RLE frame of bytesPerSample segments into output
// (width × height samples, or-ed in, most significant segment first).
// Throws ImportError.
void decodeRLEFrame(ByteSpan frame, int bytesPerSample, std::span<std::uint32_t> output);

}  // namespace cardenor
