/*
 * Packs rendered images into the byte form of a derived DICOM series. Constructing the object
 * fixes the series identity once, so files encoded from the same object share their UIDs, number,
 * clinical text and creation time. Encoding then flattens one image to packed RGB, gathers
 * identity, plan values and optional camera geometry into plain structures, and hands them to the
 * encoder. It changes no member and returns the bytes without writing a file.
 */
#include "export/DerivedCapture.h"

#include <QPainter>

#include <random>

#include "core/Failure.h"
#include "dicom/DerivedCaptureEncoder.h"
#include "export/BatchPlan.h"
#include "volume/Volume.h"

namespace cardenor {

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

std::int64_t randomSeriesNumber()
{
    // One engine per thread, seeded on first use, so concurrent callers need no lock. The draw is
    // not checked against numbers already in use.
    thread_local std::mt19937 engine{std::random_device{}()};
    return 50000 + std::uniform_int_distribution<std::int64_t>(0, 49999)(engine);
}

}  // namespace

// `frameUID` stays empty with this constructor; only the volume constructor fills it.
DerivedCapture::DerivedCapture(QString study, ClinicalMetadata metadata, QString series, std::int64_t number)
    : seriesUID(std::move(series)), seriesNumber(number), studyUID(std::move(study)), info(std::move(metadata))
{
}

DerivedCapture::DerivedCapture(const Volume& volume)
    : seriesUID(makeUID()),
      seriesNumber(randomSeriesNumber()),
      studyUID(volume.study().isEmpty() ? makeUID() : volume.study()),
      frameUID(volume.frame().isEmpty() ? makeUID() : volume.frame()),
      info(volume.clinicalMetadata(volume.worldCenter()))
{
}

QString DerivedCapture::makeUID() { return QString::fromStdString(makeDerivedUID()); }

QByteArray DerivedCapture::encode(const QImage& image, const std::optional<Camera>& camera, int index,
                                  const BatchPlan& plan, const std::optional<QString>& derivationDescription) const
{
    const std::int64_t width = image.width(), height = image.height();
    // Width and height must fit 16 bits each. At three bytes per pixel the area limit gives at
    // most 4294967292 bytes, which still fits an unsigned 32-bit length. The product is taken in
    // 64 bits, so the test itself cannot overflow.
    if (width < 1 || height < 1 || width > 65535 || height > 65535 || width * height > 1431655764)
        throw Failure("Unsupported DICOM image dimensions.");

    // Any pixel format, drawn over black into four bytes per pixel.
    QImage canvas(int(width), int(height), QImage::Format_RGBX8888);
    if (canvas.isNull()) throw Failure("Cannot encode DICOM pixels.");
    canvas.fill(Qt::black);
    {
        // The painter must be gone before the rows are read, hence the inner scope.
        QPainter painter(&canvas);
        painter.drawImage(QRect(0, 0, int(width), int(height)), image);
    }
    std::vector<std::uint8_t> rgb;
    rgb.reserve(std::size_t(width * height * 3));
    for (int y = 0; y < height; ++y) {
        const uchar* row = canvas.constScanLine(y);
        // Copies the first three of every four bytes and drops the filler. Going row by row also
        // leaves out any padding at the end of a scan line.
        for (int x = 0; x < width; ++x) rgb.insert(rgb.end(), row + 4 * x, row + 4 * x + 3);
    }

    CaptureSeries series;
    series.seriesUID = utf8(seriesUID);
    series.seriesNumber = seriesNumber;
    series.studyUID = utf8(studyUID);
    series.frameUID = utf8(frameUID);
    // These values are matched by position, so their order must agree with CaptureSeries.
    series.texts = {utf8(info.studyDate), utf8(info.studyTime), utf8(info.accession), utf8(info.referringPN),
                    utf8(info.patientPN), utf8(info.id),        utf8(info.birthDate), utf8(info.sex),
                    utf8(info.age),       utf8(info.studyID),   utf8(info.bodyPart),  utf8(info.laterality)};
    series.created = created;

    CapturePlan capturePlan;
    capturePlan.projection = plan.target() == Pane::mip;
    capturePlan.targetTitle = utf8(rawValue(plan.target()));
    capturePlan.thickness = plan.thickness();
    capturePlan.burnedInOverlays = plan.overlays();
    capturePlan.seriesName = utf8(plan.seriesName());
    // The angle follows from the index rather than a running sum: start 0, step 10 and index 3
    // give 30. Files can therefore be encoded in any order.
    capturePlan.angle = plan.startAngle() + float(std::int64_t(index) * plan.rotationStep());

    std::optional<CaptureGeometry> geometry;
    if (camera) geometry = CaptureGeometry{camera->worldPoint({0.5, 0.5}), camera->right, camera->down, camera->scale};

    std::optional<std::string> derivation;
    if (derivationDescription) derivation = utf8(*derivationDescription);
    const std::vector<std::uint8_t> bytes =
        encodeDerivedCapture(series, {rgb, int(width), int(height)}, geometry, index, capturePlan, derivation);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

}  // namespace cardenor
