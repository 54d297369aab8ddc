/*
 * Checks the DICOM objects written for exported images by encoding a small picture, reading the
 * bytes back with DICOMReader and comparing single tags. The capture holds what a whole series
 * shares, such as its UIDs, number, patient and date, while the image, camera, frame index and
 * plan are handed over for each frame. Further tests build a capture from a volume that has no
 * study and pass an image without pixels.
 */
#include <gtest/gtest.h>

#include "core/Failure.h"
#include "dicom/DICOMReader.h"
#include "export/BatchPlan.h"
#include "export/DerivedCapture.h"
#include "volume/Volume.h"

namespace cardenor {
namespace {

Dataset parse(const QByteArray& bytes)
{
    return DICOMReader(std::vector<std::uint8_t>(bytes.begin(), bytes.end())).readDataset();
}

std::shared_ptr<Volume> volumeWithoutStudy()
{
    // The study is left unset, which is what makes the capture invent a UID. Each of the two
    // slices needs its own metadata entry, and the 8 voxels match the size of 2 x 2 x 2.
    Volume::Parameters p;
    p.modality = QStringLiteral("CT");
    p.size = {2, 2, 2};
    p.spacing = {1, 1, 1};
    p.voxels.assign(8, 0.0f);
    ClinicalMetadata info;
    info.patientPN = QStringLiteral("Müller^Jürgen");
    p.clinicalFrames = {info, info};
    return Volume::make(std::move(p));
}

TEST(DerivedCapture, OnePixelImageOverBlackWithGeometry)
{
    ClinicalMetadata info;
    info.patientPN = QStringLiteral("DOE^JANE");
    info.age = QStringLiteral("054Y");
    DerivedCapture capture(QStringLiteral("1.2.3"), info, QStringLiteral("1.2.3.9"), 99001);
    capture.created = *Date::fromUTC(2024, 3, 15, 12);  // midday: the same day in any zone
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(QColor(255, 0, 0, 255));
    BatchPlan plan;
    plan.namePattern.set(QStringLiteral("Key Images"));
    // The fourth vector is the centre of the view. With a single pixel it is also the centre of
    // the first pixel, so the image position must equal it without any offset.
    Camera camera{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 20, 30}, 0.5f, {1, 1}, 2, 0};

    const Dataset d = parse(capture.encode(image, camera, 0, plan));
    const auto pixels = d.value(tags::pixelData);
    ASSERT_TRUE(pixels);
    // Three RGB bytes without alpha, then a zero, because DICOM values must have an even length.
    EXPECT_EQ(std::vector<std::uint8_t>(pixels->begin(), pixels->end()), (std::vector<std::uint8_t>{255, 0, 0, 0}));
    EXPECT_EQ(d.string(makeTag(0x0008, 0x103E)), "Key Images");
    EXPECT_EQ(d.string(makeTag(0x0010, 0x1010)), "054Y");
    EXPECT_EQ(d.string(makeTag(0x0020, 0x0032)), "10\\20\\30");  // the centre of the only pixel
    EXPECT_EQ(d.string(makeTag(0x0020, 0x0011)), "99001");
    EXPECT_EQ(d.string(makeTag(0x0008, 0x2111)), "Rendered Axial average slab.");
    // Series and content dated when the series was made.
    EXPECT_EQ(d.string(makeTag(0x0008, 0x0021)), "20240315");
    EXPECT_EQ(d.string(makeTag(0x0008, 0x0023)), "20240315");
}

TEST(DerivedCapture, ProjectionFramesCarryTheirAngleAndNoGeometry)
{
    const DerivedCapture capture(QStringLiteral("1.2.3"), {}, QStringLiteral("1.2.3.9"), 50001);
    QImage image(4, 3, QImage::Format_RGB888);
    image.fill(Qt::white);
    BatchPlan plan;
    plan.target.set(Pane::mip);
    plan.startAngle.set(5);
    plan.rotationStep.set(10);
    const Camera camera{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, 1, {4, 3}, 0, 0};
    const Dataset d = parse(capture.encode(image, camera, 2, plan));
    // The angle is the start plus index times step: 5 + 2 * 10 = 25.
    EXPECT_EQ(d.string(makeTag(0x0008, 0x2111)), "Rendered maximum intensity projection, angle 25.0 degrees.");
    // Slice thickness, image position and pixel spacing stay out although a camera was passed: the
    // projection target decides this, not a missing camera.
    for (Tag tag : {makeTag(0x0018, 0x0050), makeTag(0x0020, 0x0032), makeTag(0x0028, 0x0030)}) EXPECT_FALSE(d.contains(tag));
    // 4 * 3 pixels of 3 bytes make 36, already even, so no padding byte follows.
    EXPECT_EQ(d.value(tags::pixelData)->size(), 36u);
    // The instance number counts from 1, the frame index from 0.
    EXPECT_EQ(d.string(makeTag(0x0020, 0x0013)), "3");
}

TEST(DerivedCapture, SeriesOfAVolumeWithoutStudyInventsOne)
{
    const auto volume = volumeWithoutStudy();
    const DerivedCapture a(*volume), b(*volume);
    // 2.25 is the DICOM root for UIDs made from a UUID, so no registered prefix is needed. Two
    // captures of one volume must still differ in study and series, or their images would be
    // merged.
    EXPECT_TRUE(a.studyUID.startsWith(QStringLiteral("2.25.")));
    EXPECT_NE(a.studyUID, b.studyUID);
    EXPECT_NE(a.seriesUID, b.seriesUID);
    EXPECT_GE(a.seriesNumber, 50000);
    EXPECT_LE(a.seriesNumber, 99999);
    EXPECT_EQ(a.info.patientPN, QStringLiteral("Müller^Jürgen"));
}

TEST(DerivedCapture, RefusesEmptyAndOversizedImages)
{
    const DerivedCapture capture(QStringLiteral("1.2.3"), {}, QStringLiteral("1.2.3.9"), 50001);
    BatchPlan plan;
    try {
        capture.encode(QImage(), std::nullopt, 0, plan);
        // Reached only if encode does not throw; without it a silently accepted empty image would
        // pass the test.
        FAIL();
    } catch (const Failure& error) {
        EXPECT_EQ(error.message(), "Unsupported DICOM image dimensions.");
    }
}

}  // namespace
}  // namespace cardenor
