#pragma once

#include <cstddef>
#include <cstdint>

// Internal to the dicom library: one decoder per codec library, each with
// the contract of decodeCompressedFrame (1 on success, 0 on any failure).
namespace cardenor::codec {

struct FrameRequest {
    const std::uint8_t* bytes;
    std::size_t length;
    std::int32_t width;
    std::int32_t height;
    std::int32_t minimumPrecision;
    std::int32_t maximumPrecision;
    std::uint32_t* output;
};

// libjpeg-turbo: 8-bit lossy JPEG.
int decodeJpegTurbo(const FrameRequest& request);
// The IJG 6b libraries of GDCM at 8, 12 and 16 bits: lossless JPEG and 12-bit lossy JPEG.
int decodeJpegIjg8(const FrameRequest& request);
int decodeJpegIjg12(const FrameRequest& request);
int decodeJpegIjg16(const FrameRequest& request);
// OpenJPEG: raw JPEG 2000 codestreams.
int decodeJpeg2000(const FrameRequest& request);
// CharLS: JPEG-LS.
int decodeJpegLS(const FrameRequest& request);

}  // namespace cardenor::codec
