// decodeCompressedFrame: chooses the codec library for a frame and checks
// its size, component count and precision on every path.
#include <openjpeg.h>
#include <charls/charls.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "dicom/CodecLibraries.h"
#include "dicom/FrameDecoder.h"

namespace cardenor {

namespace codec {

namespace {

// The two facts on which decodeJpeg bases its choice of library.
struct FrameHeader {
    int precision = 0;
    bool lossless = false;
};

// Finds the frame header (SOFn) of a JPEG stream: its sample precision and
// whether the process is lossless (SOF3, SOF7, SOF11, SOF15).
bool readFrameHeader(const std::uint8_t* bytes, std::size_t length, FrameHeader& header)
{
    if (length < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
    std::size_t p = 2;
    for (;;) {
        while (p < length && bytes[p] != 0xFF) ++p;  // tolerate stray bytes between segments
        while (p < length && bytes[p] == 0xFF) ++p;  // fill bytes
        if (p >= length) return false;
        const std::uint8_t marker = bytes[p++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (marker == 0xD9 || marker == 0xDA || p + 2 > length) return false;  // no frame header before the scan
        // The big-endian length counts its own two bytes but not the marker: 00 11 means 17, and
        // adding it to p lands on the next marker. A value below 2 could not cover the length
        // field itself.
        const std::size_t segment = std::size_t(bytes[p]) << 8 | bytes[p + 1];
        if (segment < 2) return false;
        // C4, C8 and CC lie within the SOF range but are the Huffman table, a reserved code and
        // the arithmetic conditioning table.
        const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            if (p + 3 > length) return false;
            // In an SOF segment the sample precision is the byte right after the length.
            header.precision = bytes[p + 2];
            header.lossless = marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF;
            return true;
        }
        // This may pass the end of the data; both scanning loops then stop at once and the check
        // after them returns false.
        p += segment;
    }
}

// Above 8 bits the precision alone decides, lossless or not: 10 and 12 go to the 12-bit library,
// 14 and 16 to the 16-bit one. At 8 bits or less the process matters, so the lossless test has to
// come first.
int decodeJpeg(const FrameRequest& request)
{
    FrameHeader header;
    if (!readFrameHeader(request.bytes, request.length, header)) return 0;
    if (header.lossless && header.precision <= 8) return decodeJpegIjg8(request);
    if (header.precision <= 8) return decodeJpegTurbo(request);
    if (header.precision <= 12) return decodeJpegIjg12(request);
    if (header.precision <= 16) return decodeJpegIjg16(request);
    return 0;
}

// A memory input stream for OpenJPEG.
struct MemoryStream {
    const std::uint8_t* bytes;
    std::size_t length;
    // Stays between 0 and length, which keeps the subtraction in readStream from wrapping.
    std::size_t position;
};

OPJ_SIZE_T readStream(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* stream = static_cast<MemoryStream*>(user);
    const std::size_t n = std::min<std::size_t>(count, stream->length - stream->position);
    // OpenJPEG takes the all-ones value as the end of the stream, so a count of zero is not
    // returned.
    if (n == 0) return OPJ_SIZE_T(-1);
    std::memcpy(buffer, stream->bytes + stream->position, n);
    stream->position += n;
    return n;
}

OPJ_OFF_T skipStream(OPJ_OFF_T count, void* user)
{
    auto* stream = static_cast<MemoryStream*>(user);
    const auto position = OPJ_OFF_T(stream->position);
    // Checked before anything moves: at position 10 of 100 bytes, counts from −10 to 90 are
    // accepted. Otherwise the position stays as it was.
    if (count < -position || count > OPJ_OFF_T(stream->length) - position) return -1;
    stream->position = std::size_t(position + count);
    return count;
}

OPJ_BOOL seekStream(OPJ_OFF_T target, void* user)
{
    auto* stream = static_cast<MemoryStream*>(user);
    // A target equal to the length is allowed; the next read then reports the end.
    if (target < 0 || target > OPJ_OFF_T(stream->length)) return OPJ_FALSE;
    stream->position = std::size_t(target);
    return OPJ_TRUE;
}

// Swallows the library's messages, as a failure is reported only through the return value.
void quiet(const char*, void*) {}

// The stream ends with the end-of-image marker, after which only padding
// to an even length may follow. CharLS refuses a stream without it, but
// only once it has decoded up to the end of the data, and a scan that runs
// out mid-image keeps it counting missing bits for seconds; with the
// marker after the scan it stops at the marker.
bool endsWithEndOfImage(const std::uint8_t* bytes, std::size_t length)
{
    while (length > 0 && bytes[length - 1] == 0) --length;
    // After zero padding is dropped, FF D9 00 passes and FF D9 01 does not.
    return length >= 2 && bytes[length - 2] == 0xFF && bytes[length - 1] == 0xD9;
}

}  // namespace

int decodeJpeg2000(const FrameRequest& request)
{
    MemoryStream memory{request.bytes, request.length, 0};
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    opj_image_t* image = nullptr;
    int result = 0;
    if (codec && stream) {
        opj_set_info_handler(codec, quiet, nullptr);
        opj_set_warning_handler(codec, quiet, nullptr);
        opj_set_error_handler(codec, quiet, nullptr);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        opj_stream_set_read_function(stream, readStream);
        opj_stream_set_skip_function(stream, skipStream);
        opj_stream_set_seek_function(stream, seekStream);
        // No release function is given, because `memory` lives on this stack frame and outlasts
        // the stream.
        opj_stream_set_user_data(stream, &memory, nullptr);
        opj_stream_set_user_data_length(stream, request.length);
        const auto width = OPJ_UINT32(request.width), height = OPJ_UINT32(request.height);
        // The order of this chain matters. The header read creates the image, then size, single
        // component and precision are checked before the costly decode. Negative precision limits
        // are refused before the casts, which would turn them into huge unsigned values. The size
        // is checked again after decoding because the copy below reads width × height samples. Any
        // failure leaves result at 0 and the output untouched.
        if (request.width > 0 && request.height > 0 && opj_setup_decoder(codec, &parameters) &&
            opj_read_header(stream, codec, &image) && image && image->numcomps == 1 &&
            image->comps[0].w == width && image->comps[0].h == height &&
            request.minimumPrecision >= 0 && image->comps[0].prec >= OPJ_UINT32(request.minimumPrecision) &&
            request.maximumPrecision >= 0 && image->comps[0].prec <= OPJ_UINT32(request.maximumPrecision) &&
            opj_decode(codec, stream, image) && opj_end_decompress(codec, stream) && image->comps[0].data &&
            image->comps[0].w == width && image->comps[0].h == height) {
            const OPJ_INT32* data = image->comps[0].data;
            const std::size_t count = std::size_t(width) * height;
            // A negative sample keeps its bit pattern: −1 becomes 0xFFFFFFFF.
            for (std::size_t i = 0; i < count; ++i) request.output[i] = std::uint32_t(data[i]);
            result = 1;
        }
    }
    // Success and failure both come through here, and each handle may still be null.
    if (image) opj_image_destroy(image);
    if (stream) opj_stream_destroy(stream);
    if (codec) opj_destroy_codec(codec);
    return result;
}

int decodeJpegLS(const FrameRequest& request)
{
    if (!endsWithEndOfImage(request.bytes, request.length)) return 0;
    charls_jpegls_decoder* decoder = charls_jpegls_decoder_create();
    if (!decoder) return 0;
    int result = 0;
    charls_frame_info frame{};
    // CharLS needs the source before the header and the header before the frame info. All limits
    // are checked before the destination is allocated, so a frame of the wrong size costs no
    // memory.
    if (charls_jpegls_decoder_set_source_buffer(decoder, request.bytes, request.length) == charls::jpegls_errc::success &&
        charls_jpegls_decoder_read_header(decoder) == charls::jpegls_errc::success &&
        charls_jpegls_decoder_get_frame_info(decoder, &frame) == charls::jpegls_errc::success &&
        frame.component_count == 1 && request.width >= 0 && request.height >= 0 &&
        frame.width == std::uint32_t(request.width) && frame.height == std::uint32_t(request.height) &&
        frame.bits_per_sample >= request.minimumPrecision && frame.bits_per_sample <= request.maximumPrecision) {
        const std::size_t count = std::size_t(frame.width) * frame.height;
        // CharLS stores samples above 8 bits in two bytes each: 512 × 512 samples at 12 bits need
        // 524288 bytes, at 8 bits 262144.
        const bool wide = frame.bits_per_sample >= 9;
        try {
            std::vector<std::uint8_t> destination(count * (wide ? 2 : 1));
            if (charls_jpegls_decoder_decode_to_buffer(decoder, destination.data(), destination.size(), 0) ==
                charls::jpegls_errc::success) {
                if (wide) {
                    for (std::size_t i = 0; i < count; ++i) {
                        std::uint16_t sample;
                        // Reads the pair in the machine's own byte order without casting the byte
                        // pointer to another type.
                        std::memcpy(&sample, destination.data() + 2 * i, 2);
                        request.output[i] = sample;
                    }
                } else {
                    for (std::size_t i = 0; i < count; ++i) request.output[i] = destination[i];
                }
                result = 1;
            }
        } catch (const std::bad_alloc&) {
            // A failed allocation becomes an ordinary decoding failure, and the decoder below is
            // still destroyed.
            result = 0;
        }
    }
    charls_jpegls_decoder_destroy(decoder);
    return result;
}

}  // namespace codec

int decodeCompressedFrame(std::int32_t kind, const std::uint8_t* bytes, std::size_t length, std::int32_t width,
                          std::int32_t height, std::int32_t minimumPrecision, std::int32_t maximumPrecision,
                          std::uint32_t* output)
{
    // The codec functions dereference these pointers without checking them, so they rely on this
    // test.
    if (!bytes || !output || width <= 0 || height <= 0) return 0;
    const codec::FrameRequest request{bytes, length, width, height, minimumPrecision, maximumPrecision, output};
    switch (kind) {
    case codecJPEG: return codec::decodeJpeg(request);
    case codecJPEG2000: return codec::decodeJpeg2000(request);
    case codecJPEGLS: return codec::decodeJpegLS(request);
    default: return 0;
    }
}

}  // namespace cardenor
