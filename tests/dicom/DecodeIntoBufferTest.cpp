// Decoding a frame into a caller's buffer gives the samples of the decoder
// that allocates, for every kind of frame, however dirty the buffer.
#include <stdexcept>

#include "DicomTestSupport.h"

namespace cardenor::test {
namespace {

TEST(DecodeIntoBuffer, SameSamplesAsTheAllocatingDecoder)
{
    for (const char* name : {"ct12.base.dcm", "ct12.bigEndian.dcm", "ct12.rle.dcm", "ct12.losslessSV1.dcm",
                             "ct12.jpegLS.dcm", "ct12.j2kLossless.dcm", "frames3.rle.dcm", "mono8.baseline.dcm"}) {
        const Dataset ds = parseFixture(name);
        const int width = *ds.uint16(tags::columns), height = *ds.uint16(tags::rows);
        const int bits = *ds.uint16(tags::bitsAllocated), stored = *ds.uint16(tags::bitsStored);
        std::vector<std::uint32_t> buffer(std::size_t(width) * std::size_t(height), 0xDEADBEEF);
        for (int frame = 0; frame < ds.frameCount(); ++frame) {
            ds.decodeFrame(frame, width, height, bits, stored, buffer);
            EXPECT_EQ(buffer, ds.decodeFrame(frame, width, height, bits, stored)) << name << " frame " << frame;
        }
        EXPECT_EQ(errorOf([&] { ds.decodeFrame(ds.frameCount(), width, height, bits, stored, buffer); }).substr(0, 7),
                  "Missing")
            << name;
        std::vector<std::uint32_t> small(buffer.size() - 1);
        EXPECT_THROW(ds.decodeFrame(0, width, height, bits, stored, small), std::invalid_argument) << name;
    }
}

}  // namespace
}  // namespace cardenor::test
