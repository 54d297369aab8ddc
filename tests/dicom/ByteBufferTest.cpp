// Reading files: mapped from local disks, read otherwise, clear messages.
#include <unistd.h>

#include "DicomTestSupport.h"

namespace cardenor::test {
namespace {

// Removes the folder with its contents at the end of the scope, also when a failed ASSERT returns
// early.
struct TemporaryFolder {
    std::filesystem::path path;
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "cardenor-dicom-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TemporaryFolder() { std::filesystem::remove_all(path); }
};

TEST(ByteBuffer, ReadsSmallAndLargeFilesWhole)
{
    TemporaryFolder folder;
    // The sizes lie on both sides of 65536, below which a file must not be mapped. The large one
    // is not checked for mapping, only for its contents.
    for (std::size_t size : {std::size_t(0), std::size_t(10), std::size_t(300000)}) {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t(i * 7);
        const auto path = folder.path / ("file" + std::to_string(size));
        writeFile(path, bytes);
        const auto buffer = ByteBuffer::readFile(path);
        ASSERT_EQ(buffer->size(), size);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buffer->data()));
        if (size < 65536) {
            EXPECT_FALSE(buffer->isMapped());
        }
    }
}

TEST(ByteBuffer, UnreadableFilesGiveASentence)
{
    TemporaryFolder folder;
    EXPECT_EQ(errorOf([&] { ByteBuffer::readFile(folder.path / "missing.dcm"); }),
              "The file could not be read (No such file or directory).");
    // A folder exists but cannot be read as a file, so only the system's reason in the sentence
    // differs.
    EXPECT_EQ(errorOf([&] { ByteBuffer::readFile(folder.path); }), "The file could not be read (Is a directory).");
}

// The reader ends with the inner block, so the dataset alone must keep the file's bytes alive.
// Decoding then gives one value per pixel, 64 * 48 = 3072.
TEST(ByteBuffer, ParsedFixtureKeepsItsFramesAfterTheReaderIsGone)
{
    Dataset ds;
    {
        DICOMReader reader(ByteBuffer::readFile(fixturePath("ct12.losslessSV1.dcm")));
        ds = reader.readDataset();
    }
    EXPECT_EQ(ds.decodeFrame(0, 64, 48, 16, 12).size(), 64u * 48);
}

}  // namespace
}  // namespace cardenor::test
