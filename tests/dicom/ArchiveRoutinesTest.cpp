/*
 * Checks the unpacking of zip archives and the making of raw deflate streams. Each extraction test
 * lists its entries, packs them into an archive in a temporary folder of its own, unpacks that
 * into a subfolder and compares what is on disk. The deflate test undoes deflateRaw with zlib
 * itself.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "dicom/ArchiveRoutines.h"
#include "support/ZipWriter.h"

namespace cardenor::test {
namespace {

namespace fs = std::filesystem;

// The archive and the destination lie side by side under root, so an entry that climbed out with
// "../" would land in root, where a test can see it and TearDown removes it.
class ZipExtraction : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so it needs a writable string.
        std::string pattern = (fs::temp_directory_path() / "cardenor-zip-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        destination = root / "out";
        fs::create_directory(destination);
    }
    void TearDown() override { fs::remove_all(root); }

    int extract(const std::vector<ZipEntry>& entries)
    {
        const fs::path zip = root / "archive.zip";
        writeZip(zip.string(), entries);
        return extractZipArchive(zip.c_str(), destination.c_str());
    }

    // Every path below the destination, relative, with "/" after folders.
    std::set<std::string> written() const
    {
        std::set<std::string> paths;
        for (const auto& item : fs::recursive_directory_iterator(destination))
            paths.insert(fs::relative(item.path(), destination).string() + (item.is_directory() ? "/" : ""));
        return paths;
    }

    // A missing file reads as an empty string, so comparing with a text that is not empty also
    // proves that the file exists.
    std::string contents(const std::string& relative) const
    {
        std::ifstream in(destination / relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path root, destination;
};

TEST_F(ZipExtraction, EntriesThatWouldEscapeAreNotWritten)
{
    EXPECT_EQ(extract({{"../evil.dcm", "x"}, {"/etc/x", "x"}, {"\\\\server\\x", "x"}, {"a/../b.dcm", "x"},
                       {"link", "/etc/passwd", ZipEntry::Kind::symlink}, {"empty/", "", ZipEntry::Kind::folder},
                       {"ok/IM1", "fine"}}),
              0);
    // Refused entries are passed over without failing the call. The folder a/ is still made on the
    // way to "a/../b.dcm", while the entry for an empty folder creates nothing.
    EXPECT_EQ(written(), (std::set<std::string>{"a/", "ok/", "ok/IM1"}));
    EXPECT_EQ(contents("ok/IM1"), "fine");
    EXPECT_FALSE(fs::exists(root / "evil.dcm"));
    EXPECT_EQ(fs::status(destination / "ok").permissions() & fs::perms::all, fs::perms::owner_all);
}

// Companion names are matched in any case. Their parent folder is still made, as Study/ shows, so
// this needs a file system that tells study from Study.
TEST_F(ZipExtraction, PlatformCompanionsAreSkipped)
{
    EXPECT_EQ(extract({{"__MACOSX/._IM0001", "x"}, {"study/.DS_Store", "x"}, {"study/._IM0001", "x"},
                       {"study/IM0001", "pixels"}, {"Study/.ds_store", "x"}, {"__macosx/IM2", "x"}}),
              0);
    EXPECT_EQ(written(), (std::set<std::string>{"study/", "study/IM0001", "Study/"}));
}

// The first entry keeps its name; later ones get a running number at the top of the destination. A
// backslash separates folders, so "a\IM1" collides as well. The new name ends in .zip for a zip of
// any case, else in .dcm.
TEST_F(ZipExtraction, NameCollisionsGoBesideTheDestination)
{
    EXPECT_EQ(extract({{"a/IM1", "one"}, {"a/IM1", "two"}, {"a\\IM1", "three"}, {"x/series.ZIP", "zip"},
                       {"x/series.ZIP", "zip again"}}),
              0);
    EXPECT_EQ(contents("a/IM1"), "one");
    EXPECT_EQ(contents("import-collision-0.dcm"), "two");
    EXPECT_EQ(contents("import-collision-1.dcm"), "three");
    EXPECT_EQ(contents("x/series.ZIP"), "zip");
    EXPECT_EQ(contents("import-collision-2.zip"), "zip again");
}

TEST_F(ZipExtraction, OverlongPathsAndBadArchivesFail)
{
    EXPECT_EQ(extract({{"short", "x"}, {std::string(1100, 'a'), "x"}}), -1);
    EXPECT_EQ(contents("short"), "x");  // written before the failure, kept

    const fs::path notZip = root / "plain.zip";
    std::ofstream(notZip) << "this is not an archive";
    EXPECT_EQ(extractZipArchive(notZip.c_str(), destination.c_str()), -1);
    EXPECT_EQ(extractZipArchive((root / "missing.zip").c_str(), destination.c_str()), -1);
}

TEST_F(ZipExtraction, NonASCIINamesKeepTheirUTF8)
{
    EXPECT_EQ(extract({{"Müller/Bild 1.dcm", "x"}}), 0);
    EXPECT_TRUE(fs::exists(destination / "Müller" / "Bild 1.dcm"));
}

// Window bits of -15 mean a raw stream without zlib header or checksum. The 16 spare bytes let
// output longer than expected show up as a difference.
std::string inflate(const std::uint8_t* data, std::size_t length, std::size_t expected)
{
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
    std::string out(expected + 16, '\0');
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = uInt(length);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

TEST(DeflateRaw, RoundTripsThroughRawInflate)
{
    std::string input;
    for (int i = 0; i < 100000; ++i) input += char('A' + i % 7);
    std::uint8_t* output = nullptr;
    std::size_t length = 0;
    ASSERT_EQ(deflateRaw(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(), &output, &length), 0);
    EXPECT_LT(length, input.size() / 10);
    EXPECT_EQ(inflate(output, length, input.size()), input);
    // The buffer belongs to the caller and is released with free, even for the empty input below.
    std::free(output);

    ASSERT_EQ(deflateRaw(nullptr, 0, &output, &length), 0);
    EXPECT_EQ(length, 2u);  // one final empty block
    std::free(output);
}

}  // namespace
}  // namespace cardenor::test
