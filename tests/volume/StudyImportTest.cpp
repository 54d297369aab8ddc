// StudyImport::readFolder: visiting, cataloguing, classification, stacks,
// reference series and the issue lines.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <filesystem>

#include "support/CapturedLog.h"
#include "support/StackTesting.h"
#include "VolumeTesting.h"
#include "database/StudyImport.h"
#include "volume/Volume.h"

namespace cardenor::test {
namespace {

namespace fs = std::filesystem;

// Small DICOM files are written to a temporary folder, StudyImport::readFolder runs on it, and the
// tests compare what comes back: volumes, reference series, the catalogue and the issue lines. A
// file can be catalogued and still give no volume, so many tests check both sides. Issue lines are
// compared as whole texts, their parts joined by this separator. The slice helpers give
// predictable samples and identifiers, which lets a test trace a voxel or a stack name back to its
// file.
const QString dot = QStringLiteral(" \u00B7 ");

// A folder on disk for the length of one test. QTemporaryDir removes it with its contents when the
// object goes out of scope, so tests share no files.
class StudyFolder {
public:
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    StudyFolder() { EXPECT_TRUE(dir_.isValid()); }

    QString path() const { return dir_.path(); }
    // The path is only put together, not looked up, so tests can also name files that do not
    // exist.
    QString path(const QString& name) const { return dir_.filePath(name); }
    void write(const QString& name, const ImageFile& file) const { file.write(fs::path(path(name).toStdString())); }
    void write(const QString& name, const Bytes& bytes) const { writeFile(fs::path(path(name).toStdString()), bytes); }

private:
    QTemporaryDir dir_;
};

// k is both the position along z and the end of the instance UID, so the same series and k give
// the same instance again. After the intercept the voxels are 0, 1, 2 and 3 + k, and the last one
// tells which slice it came from.
ImageFile ctSlice(const std::string& series, int k, const std::string& description = "CT")
{
    ImageFile file = slice("CT", series + "." + std::to_string(k), k, {1024, 1025, 1026, 1027 + k}, 2, 2, series);
    file.text(tag32(tags::rescaleIntercept), "-1024")
        .text(tag32(tags::seriesNumber), "2")
        .text(tag32(tags::seriesDescription), description)
        .text(tag32(tags::studyDescription), "PET/CT");
    return file;
}

// A secondary capture of 2 × 2 pixels that claims CT as its modality, so the modality alone does
// not tell it from a CT slice. Planar configuration 0 stores the three colours of a pixel
// together: red, green, blue, then dark grey.
ImageFile rgbCapture(const std::string& sop, const std::string& series)
{
    ImageFile file;
    file.text(tag32(tags::sopClassUID), "1.2.840.10008.5.1.4.1.1.7")
        .text(tag32(tags::sopInstanceUID), sop)
        .text(tag32(tags::modality), "CT")
        .text(tag32(tags::studyInstanceUID), "1.2.3")
        .text(tag32(tags::seriesInstanceUID), series)
        .text(tag32(tags::seriesNumber), "9")
        .text(tag32(tags::seriesDescription), "Dose report")
        .us(tag32(tags::samplesPerPixel), {3})
        .text(tag32(tags::photometricInterpretation), "RGB")
        .us(tag32(tags::planarConfiguration), {0})
        .us(tag32(tags::rows), {2})
        .us(tag32(tags::columns), {2})
        .us(tag32(tags::bitsAllocated), {8})
        .us(tag32(tags::bitsStored), {8})
        .us(tag32(tags::highBit), {7})
        .us(tag32(tags::pixelRepresentation), {0})
        .pixels({255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9});
    return file;
}

// One folder with a bit of everything: two stacks, a copied slice, a colour capture, a report
// without an image, and a slice that belongs to no series.
TEST(StudyImport, ReadsAStudyFolderIntoVolumesReferencesAndIssues)
{
    StudyFolder folder;
    for (int k = 0; k < 3; ++k) folder.write(QStringLiteral("CT%1").arg(k), ctSlice("1.2.3.2", k));
    folder.write("CT1-copy", ctSlice("1.2.3.2", 1));  // a duplicate instance
    for (int k = 0; k < 2; ++k) folder.write(QStringLiteral("PT%1").arg(k), petSlice(k, 70, "", "1.2.3.3"));
    folder.write("SC", rgbCapture("1.2.3.4.1", "1.2.3.4"));
    ImageFile report;
    report.text(tag32(tags::sopClassUID), "1.2.840.10008.5.1.4.1.1.88.22")
        .text(tag32(tags::sopInstanceUID), "1.2.3.5.1")
        .text(tag32(tags::modality), "SR")
        .text(tag32(tags::studyInstanceUID), "1.2.3")
        .text(tag32(tags::seriesInstanceUID), "1.2.3.5");
    folder.write("SR", report);
    ImageFile orphan = ctSlice("1.2.3.6", 0, "Axial");
    // With the series UID gone the slice cannot join a stack, but its number and description still
    // give the issue line a title.
    orphan.erase(tag32(tags::seriesInstanceUID)).text(tag32(tags::seriesNumber), "7");
    folder.write("IM7", orphan);

    const StudyImport read = StudyImport::readFolder(folder.path());

    // The slice without a series is the sole complaint. The copied instance and the report pass
    // without one.
    EXPECT_EQ(read.issues, QStringList{QStringLiteral("Series 7 Axial") + dot + "IM7" + dot + "Missing series UID"});
    ASSERT_EQ(read.volumes.size(), 2u);
    const Volume& ct = *read.volumes[0];
    EXPECT_EQ(ct.modality(), u"CT");
    EXPECT_EQ(ct.unit(), u"HU");
    // Three slices although four files were written: the copy adds none. Two slices at one
    // position would have been refused.
    EXPECT_EQ(ct.size(), (Int3{2, 2, 3}));
    EXPECT_EQ(ct.voxels()[3], 3.0f);
    // Index 11 is the last voxel of the third slice: 1027 + 2 - 1024 = 5.
    EXPECT_EQ(ct.voxels()[11], 5.0f);
    // No known records were handed in, so the volume's annotations are filed under its own study.
    EXPECT_EQ(ct.annotationStudy(), u"1.2.3");
    const Volume& pt = *read.volumes[1];
    EXPECT_EQ(pt.unit(), u"SUVbw");
    const float activity = float(370.0 * 1e6) * std::pow(2.0f, -3600.0f / 6586.2f);
    EXPECT_EQ(pt.voxels()[1], 200.0f * (0.5f * (70 * 1000.0f / activity)));

    ASSERT_EQ(read.references.size(), 1u);
    const ReferenceSeries& capture = read.references.front();
    EXPECT_EQ(capture.id, u"1.2.3.4");
    EXPECT_EQ(capture.number, u"9");
    EXPECT_EQ(capture.name, u"Dose report");
    EXPECT_EQ(capture.study, u"1.2.3");
    ASSERT_EQ(capture.frames.size(), 1u);
    // Pixels are addressed by column and row, so (0, 0) is the first triple and (1, 1) the fourth.
    EXPECT_EQ(capture.frames[0].image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(capture.frames[0].image.pixel(1, 1), qRgb(9, 9, 9));
    // A colour image has no single value per pixel to keep as counts.
    EXPECT_FALSE(capture.frames[0].counts);
    EXPECT_FALSE(capture.frames[0].planarVolume);

    EXPECT_EQ(read.studyTitles, (std::map<QString, QString>{{"1.2.3", "PET/CT"}}));
    ASSERT_EQ(read.catalog.size(), 1u);
    const StudyRecord& record = read.catalog.at("1.2.3");
    // Three CT slices, the copy, two PET slices, the capture and the slice without a series make
    // eight. Being left out of the volumes does not take a file out of the catalogue.
    EXPECT_EQ(record.files.size(), 8u);  // every image file, the report left out
    EXPECT_FALSE(record.files.contains(folder.path("SR")));
    EXPECT_EQ(record.folder, folder.path());
    // The report's SR is absent, in line with its file being left out, and the capture counts as
    // CT.
    EXPECT_EQ(record.modalities, (std::set<QString>{"CT", "PT"}));
}

// Both series have the same gap of 1.5 mm among gaps of 1 mm. The modality decides: the emission
// stack is refused, the CT stack keeps a table of its true depths.
TEST(StudyImport, AnUnevenEmissionStackIsReportedWhileItsCTTwinKeepsItsDepths)
{
    StudyFolder folder;
    const double zs[] = {0, 1, 2, 3.5, 4.5};
    for (int k = 0; k < 5; ++k) {
        ImageFile ct = slice("CT", "1.2.3.2." + std::to_string(k), zs[k], {0, 0, 0, 0}, 2, 2, "1.2.3.2");
        folder.write(QStringLiteral("CT%1").arg(k), ct);
        ImageFile pt = slice("PT", "1.2.3.3." + std::to_string(k), zs[k], {0, 0, 0, 0}, 2, 2, "1.2.3.3");
        // The description becomes the title of the issue line, which would otherwise be the series
        // UID.
        pt.text(tag32(tags::seriesDescription), "PET AC");
        folder.write(QStringLiteral("PT%1").arg(k), pt);
    }
    const StudyImport read = StudyImport::readFolder(folder.path());
    EXPECT_EQ(read.issues, QStringList{QStringLiteral("PET AC") + dot + "Uneven emission slice spacing"});
    ASSERT_EQ(read.volumes.size(), 1u);
    // One depth per slice; an evenly spaced stack would have an empty table.
    EXPECT_EQ(read.volumes[0]->depths().size(), 5u);
}

// The same limit as for makeVolume, here met through files on disk: the stack is refused, yet its
// files remain catalogued.
TEST(StudyImport, AStackOverTheSliceLimitIsRefusedWithoutDecoding)
{
    StudyFolder folder;
    for (int k = 0; k < 2049; ++k) {
        ImageFile file = slice("CT", "1.2.3.2." + std::to_string(k), k, {}, 1, 1, "1.2.3.2");
        // Without pixel data a decode would fail with a different message, so the expected one
        // shows that the limit was tested first. It also keeps the 2049 files small.
        file.erase(0x7FE00010);
        folder.write(QStringLiteral("IM%1").arg(k, 4, 10, QChar(u'0')), file);
    }
    const StudyImport read = StudyImport::readFolder(folder.path());
    // The series has neither number nor description, so its UID serves as title.
    EXPECT_EQ(read.issues, QStringList{QStringLiteral("1.2.3.2") + dot + "Volume exceeds the 3D texture depth limit"});
    EXPECT_TRUE(read.volumes.empty());
    EXPECT_EQ(read.catalog.at("1.2.3").files.size(), 2049u);
}

// Which directory entries are read, which are skipped without a word, and which leave an issue
// line.
TEST(StudyImport, WhatIsVisitedAndWhatIsPassedOver)
{
    StudyFolder empty;
    const StudyImport none = StudyImport::readFolder(empty.path());
    // An empty folder is a valid result without issues, while a folder that cannot be opened gives
    // one.
    EXPECT_TRUE(none.issues.isEmpty());
    EXPECT_TRUE(none.catalog.empty());
    EXPECT_EQ(StudyImport::readFolder(empty.path("missing")).issues, QStringList{"Unable to open folder"});

    StudyFolder folder;
    // This file holds a good slice, so it can only be passed over because of its name. The next
    // one shows that a leading dot alone does not hide a file.
    folder.write(".DS_Store", ctSlice("1.2.3.2", 0));
    folder.write(".hidden", ctSlice("1.2.3.2", 1));
    QDir().mkpath(folder.path("sub/deeper"));
    folder.write("sub/deeper/IM2", ctSlice("1.2.3.2", 2));
    // The link leads to a slice that is also found at its real place. The catalogue below lists
    // that place and not the link.
    fs::create_symlink(folder.path("sub/deeper/IM2").toStdString(), folder.path("link").toStdString());
    folder.write("junk", Bytes{'n', 'o', 't', ' ', 'D', 'I', 'C', 'O', 'M'});
    const StudyImport read = StudyImport::readFolder(folder.path());
    ASSERT_EQ(read.issues.size(), 1);
    EXPECT_TRUE(read.issues[0].startsWith(QStringLiteral("junk") + dot)) << read.issues[0].toStdString();
    // The name and the separator take 4 + 3 characters; anything longer means that a reason
    // follows.
    EXPECT_GT(read.issues[0].size(), 7);
    EXPECT_EQ(read.catalog.at("1.2.3").files, (std::set<QString>{folder.path(".hidden"), folder.path("sub/deeper/IM2")}));
    ASSERT_EQ(read.volumes.size(), 1u);
    // The two slices come from different folders and still form one stack, as the series decides
    // and not the directory.
    EXPECT_EQ(read.volumes[0]->size().z, 2);

    // A listed file that is missing; the others are read, in the given order.
    StudyImport::ReadOptions listed;
    // A list replaces the walk through the folder: the junk file and the subfolder from above
    // leave no trace in this result.
    listed.files = std::vector<fs::path>{folder.path("a.dcm").toStdString(), folder.path(".hidden").toStdString()};
    const StudyImport some = StudyImport::readFolder(folder.path(), listed);
    EXPECT_EQ(some.issues, QStringList{"Source image unavailable: a.dcm"});
    EXPECT_EQ(some.catalog.at("1.2.3").files, (std::set<QString>{folder.path(".hidden")}));
}

// What a file that does not read, or reads without Rows, leaves behind.
TEST(StudyImport, ReadFailuresAndImagesCutBeforeRowsAreNoticed)
{
    // A slice whose header stops before Rows, as a cut file does.
    const auto cut = [](ImageFile file, std::uint32_t from) {
        // Elements of a DICOM file stand in rising tag order, so dropping the listed tags from a
        // given one upward leaves what a cut at that place would. Cut at Rows, the position in
        // group 0020 survives; cut at the position, the whole image description goes too. The file
        // is taken by value, so the caller's slice stays complete.
        for (const std::uint32_t tag : {tag32(tags::rows), tag32(tags::columns), tag32(tags::bitsAllocated),
                                        tag32(tags::bitsStored), tag32(tags::highBit), tag32(tags::pixelRepresentation),
                                        0x7FE00010u, tag32(tags::samplesPerPixel), tag32(tags::photometricInterpretation),
                                        tag32(tags::imagePositionPatient), tag32(tags::imageOrientationPatient),
                                        tag32(tags::pixelSpacing), tag32(tags::frameOfReferenceUID),
                                        tag32(tags::rescaleIntercept)})
            if (tag >= from) file.erase(tag);
        return file;
    };
    // An object that rightly has no Rows. Its last element, 0x30060002, lies beyond the place of
    // Rows, so its header does not end early as in the cut slices, and no notice is expected.
    ImageFile structures;
    structures.text(tag32(tags::sopClassUID), "1.2.840.10008.5.1.4.1.1.481.3")
        .text(tag32(tags::sopInstanceUID), "1.2.3.5.1")
        .text(tag32(tags::modality), "RTSTRUCT")
        .text(tag32(tags::studyInstanceUID), "1.2.3")
        .text(tag32(tags::seriesInstanceUID), "1.2.3.5")
        .text(0x30060002u, "CONTOURS");
    Bytes truncatedMeta = ctSlice("1.2.3.2", 1).bytes();
    // The preamble and the DICM mark take 132 bytes, so the cut falls inside the meta group that
    // follows them.
    truncatedMeta.resize(200);
    const std::string text = "Patient notes, not DICOM.";

    const struct {
        const char* name;
        Bytes bytes;
        const char* notice;  // nullptr: passed over in silence
    } cases[] = {
        {"text.txt", Bytes(text.begin(), text.end()), "text.txt \u00B7 not a DICOM file: "},
        {"zeros", Bytes(4096, 0), nullptr},
        {"cut-200", truncatedMeta, "cut-200 \u00B7 "},
        {"cut-pixel-module", cut(ctSlice("1.2.3.2", 2), tag32(tags::rows)).bytes(),
         "cut-pixel-module \u00B7 Damaged image: the header ends before Rows"},
        {"cut-position", cut(ctSlice("1.2.3.2", 3), tag32(tags::imagePositionPatient)).bytes(),
         "cut-position \u00B7 Damaged image: the header ends before Rows"},
        {"structures", structures.bytes(), nullptr},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so the issues can only come from that one file.
        StudyFolder folder;
        folder.write(c.name, c.bytes);
        const StudyImport read = StudyImport::readFolder(folder.path());
        // A failure inside the loop would otherwise not say which case it belongs to.
        SCOPED_TRACE(c.name);
        if (!c.notice) {
            EXPECT_TRUE(read.issues.isEmpty()) << read.issues.join(u'\n').toStdString();
            continue;
        }
        // Reading the first issue below needs one to exist, so a wrong count ends the test here.
        ASSERT_EQ(read.issues.size(), 1);
        // A notice given up to its separator or colon goes on with the reader's reason.
        const QString notice = QString::fromUtf8(c.notice);
        EXPECT_TRUE(read.issues[0].startsWith(notice)) << read.issues[0].toStdString();
        // A notice that ends in a space is just the start of the line and must be followed by a
        // reason; one without must be the whole line.
        if (notice.endsWith(u' ')) EXPECT_GT(read.issues[0].size(), notice.size());
        else EXPECT_EQ(read.issues[0], notice);
    }
    // A DICOM file cut inside its meta group keeps the reader's own words,
    // in a reader's language; the log keeps what the parser met, and where.
    StudyFolder folder;
    folder.write("cut-200", truncatedMeta);
    // Capturing has to begin before the folder is read, or the warning would be missed.
    const test::CapturedLog log;
    // value(0) gives an empty string for an empty list, so a lost issue shows as a failed
    // comparison and not as an access out of range.
    EXPECT_EQ(StudyImport::readFolder(folder.path()).issues.value(0).toStdString(),
              "cut-200 \u00B7 The file ends before its data does.");
    const std::vector<QString> logged = log.warnings(QStringLiteral("cardenor.database.read"));
    ASSERT_EQ(logged.size(), 1u);
    // The text is compared up to the byte position, which depends on how the test file was
    // encoded.
    EXPECT_TRUE(logged[0].startsWith("A file could not be read: Truncated value at byte ")) << logged[0].toStdString();
}

// A file whose pixel data length does not fit its image (one crafted to
// claim 256 MB, stored sparse, and one a few bytes short) is a damaged
// image: neither catalogued nor opened, while the good slices of its series
// are.
TEST(StudyImport, APixelLengthThatDoesNotFitTheImageLeavesOnlyThatFileOut)
{
    // Three good slices take positions 0 to 2, and the two damaged ones follow at 3 and 4, so
    // leaving those out opens no gap in the stack.
    StudyFolder folder;
    for (int k = 0; k < 3; ++k) folder.write(QStringLiteral("PT%1").arg(k), petSlice(k, 70));
    // Pixel data is the last element: its length field is the file's last
    // four bytes before the 8 bytes of samples.
    Bytes crafted = petSlice(3, 70).bytes();
    // 256 MB is 0x10000000, so of the four bytes written below, lowest first, the last is 0x10 and
    // the others are 0.
    const std::uint32_t claimed = 256u << 20;
    // The length field starts 12 bytes before the end of the file: 4 bytes of length and 8 of
    // samples.
    for (int i = 0; i < 4; ++i) crafted[crafted.size() - 12 + std::size_t(i)] = std::uint8_t(claimed >> (8 * i));
    folder.write("PT3", crafted);
    // The file grows to where the samples start plus the claimed length, so the claim is true of
    // the file and nothing is cut off. What remains wrong is the length against the 2 × 2 image.
    fs::resize_file(folder.path("PT3").toStdString(), crafted.size() - 8 + claimed);
    // Six bytes where four 16-bit samples need eight.
    folder.write("PT4", petSlice(4, 70).pixels({1, 2, 3, 4, 5, 6}));
    const QString damaged = dot + QStringLiteral("Damaged image: the pixel data does not match the image size");

    StudyImport::ReadOptions index;
    // The length is judged from the header, so the same two files drop out when nothing is decoded
    // and when the volumes are built.
    index.indexOnly = true;
    const StudyImport indexed = StudyImport::readFolder(folder.path(), index);
    EXPECT_EQ(indexed.issues, (QStringList{"PT3" + damaged, "PT4" + damaged}));
    // Damaged images stay out of the catalogue, unlike the slices of a stack that was refused for
    // its geometry.
    EXPECT_EQ(indexed.catalog.at("1.2.3").files,
              (std::set<QString>{folder.path("PT0"), folder.path("PT1"), folder.path("PT2")}));

    const StudyImport opened = StudyImport::readFolder(folder.path());
    EXPECT_EQ(opened.issues, (QStringList{"PT3" + damaged, "PT4" + damaged}));
    ASSERT_EQ(opened.volumes.size(), 1u);
    EXPECT_EQ(opened.volumes[0]->size().z, 3);
}

// At open, a slice whose pixels do not decode is left out of its stack with
// a notice, and the rest of the series opens.
TEST(StudyImport, ASliceThatDoesNotDecodeIsLeftOutOfItsStack)
{
    // The damage here shows only when the pixels are decoded, after the slice has been accepted
    // into its stack.
    StudyFolder folder;
    for (int k = 0; k < 4; ++k) folder.write(QStringLiteral("CT%1").arg(k), ctSlice("1.2.3.2", k));
    ImageFile broken = ctSlice("1.2.3.2", 1);
    // The native pixel data goes first, so that the encapsulated data added below takes its place.
    broken.erase(0x7FE00010);
    // The same name replaces the good second slice. An RLE frame starts with a header of 64 bytes
    // that gives the number of its segments; all zeros means no segments, which the decoder
    // refuses.
    folder.write("CT1", broken.builder()
                            .encapsulated({Bytes(64, 0)})
                            .file({.transferSyntaxUID = std::string("1.2.840.10008.1.2.5")}));
    const StudyImport read = StudyImport::readFolder(folder.path());
    // The line names the series and the file, so the reader knows which slice is gone from the
    // volume.
    EXPECT_EQ(read.issues, QStringList{"Series 2 CT" + dot + "CT1" + dot + "Damaged image: Invalid RLE header"});
    ASSERT_EQ(read.volumes.size(), 1u);
    // The slices at 0, 2 and 3 remain. The gap is now uneven, which a CT stack may be, so the rest
    // still opens.
    EXPECT_EQ(read.volumes[0]->size().z, 3);

    // Every slice undecodable: the stack is refused as before.
    StudyFolder none;
    none.write("CT1", broken.builder().encapsulated({Bytes(64, 0)}).file({.transferSyntaxUID = std::string("1.2.840.10008.1.2.5")}));
    const StudyImport nothing = StudyImport::readFolder(none.path());
    EXPECT_TRUE(nothing.volumes.empty());
    // With no slice left the refusal is that of the stack: it carries the title alone, with no
    // file name and no word of a damaged image.
    EXPECT_EQ(nothing.issues, QStringList{"CT" + dot + "Invalid RLE header"});
}

// Indexing stops at the catalogue: no volumes, no references and no titles, and no complaints
// about a file that merely cannot join a stack.
TEST(StudyImport, IndexOnlyCataloguesWithoutImages)
{
    StudyFolder folder;
    folder.write("CT0", ctSlice("1.2.3.2", 0));
    ImageFile orphan = ctSlice("1.2.3.6", 0);
    orphan.erase(tag32(tags::seriesInstanceUID));
    folder.write("IM7", orphan);
    ImageFile other = ctSlice("1.2.3.7", 0);
    // Without a study UID the file needs another key, checked below.
    other.erase(tag32(tags::studyInstanceUID));
    folder.write("NOSTUDY", other);
    folder.write("junk", Bytes{1, 2, 3});

    StudyImport::ReadOptions options;
    options.indexOnly = true;
    const StudyImport read = StudyImport::readFolder(folder.path(), options);
    // The slice without a series UID is not reported here, while a full read gives it an issue
    // line.
    ASSERT_EQ(read.issues.size(), 1);
    EXPECT_TRUE(read.issues[0].startsWith(QStringLiteral("junk") + dot));
    EXPECT_TRUE(read.volumes.empty());
    EXPECT_TRUE(read.references.empty());
    EXPECT_TRUE(read.studyTitles.empty());
    // CT0 and the slice without a series; a file needs no series UID to be catalogued.
    EXPECT_EQ(read.catalog.at("1.2.3").files.size(), 2u);
    // Without a Study Instance UID a file is catalogued under the folder.
    EXPECT_EQ(read.catalog.at(folder.path()).files, (std::set<QString>{folder.path("NOSTUDY")}));

    // The folder path also works as a study to select: asked for by that key, the read returns a
    // single record, while the first read found two.
    options.studyUID = folder.path();
    EXPECT_EQ(StudyImport::readFolder(folder.path(), options).catalog.size(), 1u);
}

// Which files share a stack, and in what order the volumes come out. The stack names at the end
// give series, first and last instance and slice count, so they show both.
TEST(StudyImport, StacksAreKeyedAndBuiltInSeriesOrder)
{
    StudyFolder folder;
    // Series 1.2.9 first met, 1.2.10 built first (text order).
    folder.write("A0", slice("CT", "9.0", 0, {0, 0, 0, 0}, 2, 2, "1.2.9"));
    folder.write("A1", slice("CT", "9.1", 1, {0, 0, 0, 0}, 2, 2, "1.2.9"));
    folder.write("B0", slice("CT", "10.0", 0, {0, 0, 0, 0}, 2, 2, "1.2.10"));
    // Alternating echoes: two stacks in the order of their first file.
    for (int k = 0; k < 4; ++k) {
        // k / 2 gives the positions 0, 0, 1, 1, so each echo gets one slice at 0 and one at 1. Put
        // together they would have repeated positions.
        ImageFile mr = slice("MR", "11." + std::to_string(k), k / 2, {0, 0, 0, 0}, 2, 2, "1.2.11");
        // Echo 2 is met first. Its stack, 11.0 to 11.2, comes out before that of echo 1, so the
        // order is by first file and not by echo number.
        mr.text(tag32(tags::echoNumbers), k % 2 ? "1" : "2");
        folder.write(QStringLiteral("C%1").arg(k), mr);
    }
    // Orientations within 0.005 of each other share a stack; beyond it, not.
    const std::pair<const char*, const char*> tilts[] = {{"D0", "1\\0\\0\\0\\1\\0"},
                                                          {"D1", "0.99999\\0.004\\0\\-0.004\\0.99999\\0"},
                                                          {"D2", "0.99998\\0.006\\0\\-0.006\\0.99998\\0"}};
    int k = 0;
    // D1 differs from D0 by 0.004 and joins it, D2 by 0.006 and does not. D2 is just 0.002 from
    // D1, so a stack does not drift along with the files added to it.
    for (const auto& [name, orientation] : tilts) {
        ImageFile file = slice("CT", "12." + std::to_string(k), k, {0, 0, 0, 0}, 2, 2, "1.2.12");
        file.text(tag32(tags::imageOrientationPatient), orientation);
        folder.write(name, file);
        ++k;
    }
    const StudyImport read = StudyImport::readFolder(folder.path());
    QStringList stacks;
    for (const auto& volume : read.volumes) stacks.push_back(volume->sourceStack());
    // As text 1.2.10, 1.2.11 and 1.2.12 come before 1.2.9, since the character 1 sorts before 9.
    // Of series 1.2.12 only D2, instance 12.2, gives a volume.
    EXPECT_EQ(stacks, (QStringList{"1.2.10/10.0/0/10.0/0/1", "1.2.11/11.0/0/11.2/0/2", "1.2.11/11.1/0/11.3/0/2",
                                   "1.2.12/12.2/0/12.2/0/1", "1.2.9/9.0/0/9.1/0/2"}));
    // D0 and D1 went to one stack, which the builder refuses as inconsistent.
    EXPECT_EQ(read.issues, QStringList{QStringLiteral("1.2.12") + dot + "Inconsistent stack geometry or calibration"});
}

// Both slices lie at z = 0. The series has no description, so the line is headed by its UID,
// followed by the builder's message.
TEST(StudyImport, RefusedStacksAreReportedUnderTheSeriesTitle)
{
    StudyFolder folder;
    folder.write("A0", slice("CT", "9.0", 0, {0, 0, 0, 0}, 2, 2, "1.2.9"));
    folder.write("A1", slice("CT", "9.1", 0, {0, 0, 0, 0}, 2, 2, "1.2.9"));
    const StudyImport read = StudyImport::readFolder(folder.path());
    EXPECT_EQ(read.issues, QStringList{QStringLiteral("1.2.9") + dot + "Overlapping slice positions"});
}

// Two files of modality OT differ in their SOP class: the capture becomes a reference series, the
// other neither a volume nor a reference.
TEST(StudyImport, ClassifiesCapturesOfOtherModalities)
{
    StudyFolder folder;
    ImageFile capture = slice("OT", "20.1", 0, {0, 100, 200, 300}, 2, 2, "1.2.20");
    capture.text(tag32(tags::sopClassUID), "1.2.840.10008.5.1.4.1.1.7.4");
    folder.write("OT1", capture);
    ImageFile other = slice("OT", "21.1", 0, {0, 0, 0, 0}, 2, 2, "1.2.21");
    other.text(tag32(tags::sopClassUID), "1.2.840.10008.5.1.4.1.1.66");
    folder.write("OT2", other);
    const StudyImport read = StudyImport::readFolder(folder.path());
    EXPECT_TRUE(read.issues.isEmpty());
    EXPECT_TRUE(read.volumes.empty());
    ASSERT_EQ(read.references.size(), 1u);
    ASSERT_EQ(read.references[0].frames.size(), 1u);
    const ReferenceCapture& frame = read.references[0].frames[0];
    ASSERT_TRUE(frame.counts);
    // A grey image keeps its sample values as numbers beside the picture, unlike the colour
    // capture.
    EXPECT_EQ(*frame.counts, (std::vector<float>{0, 100, 200, 300}));
    EXPECT_FALSE(frame.planarVolume);  // a flat image, not emission data
    // The second file shows nothing and raises no issue, but the catalogue still lists it.
    EXPECT_EQ(read.catalog.at("1.2.3").files.size(), 2u);
}

// The same two slices are read three times: with header overrides, with known records, and as a
// group.
TEST(StudyImport, TitlesOverridesGroupsAndKnownRecords)
{
    StudyFolder folder;
    ImageFile first = ctSlice("1.2.3.2", 0);
    // The first file has an empty study description, so the title expected below has to come from
    // the second.
    first.text(tag32(tags::studyDescription), "").text(tag32(tags::patientName), "DOE^JANE");
    folder.write("A", first);
    folder.write("B", ctSlice("1.2.3.2", 1));

    // Header overrides reach the clinical texts; the date is handed on separately.
    StudyImport::ReadOptions options;
    options.overrides = StudyHeaderOverrides{};
    options.overrides->patient = QStringLiteral("ROE^RICHARD");
    options.overrides->date = QStringLiteral("2024-05-06");
    StudyImport read = StudyImport::readFolder(folder.path(), options);
    EXPECT_EQ(read.studyTitles.at("1.2.3"), u"PET/CT");
    ASSERT_EQ(read.volumes.size(), 1u);
    // The carets between the parts of a name are shown as spaces.
    EXPECT_EQ(read.volumes[0]->clinicalFrames()[0].patient, u"ROE RICHARD");
    EXPECT_EQ(read.volumes[0]->clinicalFrames()[0].date, u"2024-05-06");
    EXPECT_EQ(read.catalog.at("1.2.3").patient, u"DOE JANE");  // the catalogue records the files as read

    // A known record that indexes the series files the volume under its id.
    StudyRecord known;
    known.id = QStringLiteral("1.2.3");
    known.folder = QStringLiteral("/elsewhere");
    // The series map is optional and has to be created before a series can be entered in it.
    known.series.emplace();
    (*known.series)["1.2.3.2"].id = QStringLiteral("1.2.3.2");
    // B is left out of the record on purpose; it matters in group mode below.
    known.files = {folder.path("A")};
    StudyRecord merged = known;
    // The character 0 sorts before 1, so this record comes ahead of 1.2.3 in the map, and both
    // index the same series.
    merged.id = QStringLiteral("0-MERGED");
    StudyImport::ReadOptions withKnown;
    withKnown.catalog = {{known.id, known}, {merged.id, merged}};
    read = StudyImport::readFolder(folder.path(), withKnown);
    // The record given in keeps its own folder, although the files were found in another one.
    EXPECT_EQ(read.catalog.at("1.2.3").folder, u"/elsewhere");
    EXPECT_EQ(read.volumes.at(0)->annotationStudy(), u"0-MERGED");  // the first record, by id, with the series

    // Group mode: every file must be listed by its study's record.
    withKnown.groupID = QStringLiteral("GROUP");
    // B says it belongs to 1.2.3, but that record lists only A. B is therefore refused and the
    // volume is built from A alone.
    read = StudyImport::readFolder(folder.path(), withKnown);
    EXPECT_EQ(read.issues, QStringList{QStringLiteral("B") + dot + "A source image has changed study."});
    ASSERT_EQ(read.volumes.size(), 1u);
    // In group mode the group's id stands in for the study of the files, in the volume as well as
    // in the titles.
    EXPECT_EQ(read.volumes[0]->study(), u"GROUP");
    EXPECT_TRUE(read.studyTitles.contains("GROUP"));
}

}  // namespace
}  // namespace cardenor::test
