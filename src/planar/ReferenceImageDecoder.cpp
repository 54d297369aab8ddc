// Reading reference captures: projection counts, slice-mode windowing, RGB
// images, planar NM frame timing and the planar volume of a capture.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/ImportError.h"
#include "core/NumberText.h"
#include "dicom/Dataset.h"
#include "dicom/ImageFrame.h"
#include "planar/ReferenceSeries.h"
#include "platform/PhysicalMemory.h"
#include "volume/StackBuilder.h"
#include "volume/Volume.h"

namespace cardenor {

namespace {

// The DICOM linear VOI function mapped to a byte: 0 … 1 across the window,
// inverted for MONOCHROME1, rounded half away from zero.
struct LinearWindow {
    // Both places that build a window raise smaller widths to 1, so the division below is by zero
    // only at exactly 1, which has its own branch.
    double width;
    double center;
    bool inverted;

    std::uint8_t operator()(float value) const
    {
        const double v = value;
        double t;
        if (width == 1) {
            // A window of width 1 has no slope and becomes a step: black up to center - 0.5, white
            // above.
            t = v > center - 0.5 ? 1 : 0;
        } else {
            // With width 101 and center 50.5, a value of 0 gives 0, 100 gives 1, and 50 gives 0.5,
            // which becomes byte 128.
            t = (v - (center - 0.5)) / (width - 1) + 0.5;
            // Written so that NaN lands on 0.
            t = t > 0 ? std::min(t, 1.0) : 0;
        }
        // Inverting after the limits keeps t within 0 … 1. A NaN, set to 0 above, therefore turns
        // white here.
        if (inverted) t = 1 - t;
        return std::uint8_t(std::lround(t * 255));
    }
};

// Null for a null holder, a missing sequence or an empty one, so calls can be chained without
// checking each level. The result points into the holder's items and must not outlive them.
const Dataset* firstItem(const Dataset* holder, Tag sequence)
{
    if (!holder) return nullptr;
    const std::vector<Dataset>* items = holder->items(sequence);
    return items && !items->empty() ? &items->front() : nullptr;
}

// A grey or RGB image over the bytes, rows packed.
QImage displayImage(const std::vector<std::uint8_t>& bytes, int width, int height, bool rgb)
{
    QImage image(width, height, rgb ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    if (image.isNull()) throw ImportError("Cannot display reference capture");
    const std::size_t rowBytes = std::size_t(width) * (rgb ? 3 : 1);
    // Copied row by row because QImage pads its scan lines to four bytes: an RGB row of 5 pixels
    // has 15 bytes here but takes 16 in the image.
    for (int y = 0; y < height; ++y) std::memcpy(image.scanLine(y), bytes.data() + std::size_t(y) * rowBytes, rowBytes);
    return image;
}

struct ProjectionFormat {
    int bitsAllocated, bitsStored, highBit;
    bool isSigned;
    float slope, intercept;
    bool inverted;
};

ProjectionFormat projectionFormat(const Dataset& ds)
{
    const std::string photometric = ds.string(tags::photometricInterpretation);
    const auto samples = ds.uint16(tags::samplesPerPixel);
    const auto bits = ds.uint16(tags::bitsAllocated), stored = ds.uint16(tags::bitsStored);
    const auto high = ds.uint16(tags::highBit);
    // Comparing an absent optional with a value is false, so a missing samplesPerPixel is rejected
    // too. The conditions on the high bit keep the shift in projectionCounts from going negative
    // and the stored bits inside the allocated ones.
    const bool valid = (photometric == "MONOCHROME1" || photometric == "MONOCHROME2") && samples == 1 && bits &&
                       (*bits == 8 || *bits == 16 || *bits == 32) && stored && *stored >= 1 && *stored <= *bits &&
                       high && *high + 1 >= *stored && *high < *bits;
    if (!valid) throw ImportError("Unsupported projection image encoding");
    // Missing optional attributes take neutral values: unsigned, slope 1 and intercept 0.
    return {*bits,
            *stored,
            *high,
            ds.uint16(tags::pixelRepresentation) == 1,
            ds.floatValue(tags::rescaleSlope).value_or(1.0f),
            ds.floatValue(tags::rescaleIntercept).value_or(0.0f),
            photometric == "MONOCHROME1"};
}

// The stored values of a decoded frame, masked, sign-extended and rescaled.
void projectionCounts(const std::vector<std::uint32_t>& raw, const ProjectionFormat& f, std::vector<float>& counts)
{
    // The number of unused bits below the stored value: 12 stored bits with high bit 11 need no
    // shift, with high bit 15 a shift of 4.
    const int shift = f.highBit - f.bitsStored + 1;
    const std::uint64_t mask = f.bitsStored >= 32 ? 0xFFFFFFFFull : (std::uint64_t(1) << f.bitsStored) - 1;
    // For 12 signed bits the limit is 2047 and the range 4096, so a masked 0xFFF is 4095 - 4096 =
    // -1, and 2047 stays as it is.
    const std::int64_t signLimit = f.bitsStored >= 1 ? (std::int64_t(1) << (f.bitsStored - 1)) - 1 : 0;
    const std::int64_t range = std::int64_t(1) << f.bitsStored;
    counts.resize(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        std::int64_t value = shift >= 32 ? 0 : std::int64_t((std::uint64_t(raw[i]) >> shift) & mask);
        if (f.isSigned && value > signLimit) value -= range;
        counts[i] = float(value) * f.slope + f.intercept;
    }
}

// The window of a projection frame: the dataset's, else the range of the
// counts; for a single NM or PT frame, 0 to the 97th percentile of the
// positive counts.
LinearWindow projectionWindow(const Dataset& ds, const std::vector<float>& counts, bool singleFrame, bool inverted)
{
    float lowest = 0, highest = 0;
    if (!counts.empty()) {
        lowest = highest = counts.front();
        for (const float v : counts) {
            lowest = v < lowest ? v : lowest;
            highest = v > highest ? v : highest;
        }
    }
    // The added 1 matches the linear function above: counts from 0 to 99 give width 100 and center
    // 50, which map 0 to black and 99 to white exactly.
    double width = ds.floatValue(tags::windowWidth).value_or(float(double(highest) - lowest + 1));
    double center = ds.floatValue(tags::windowCenter).value_or(float((double(lowest) + highest + 1) * 0.5));
    width = std::max(width, 1.0);

    const std::string modality = ds.string(tags::modality);
    // For these frames the percentile replaces even a window given by the dataset. When no sampled
    // count is positive, the window from above stays.
    if (singleFrame && (modality == "NM" || modality == "PT")) {
        // Strides through large frames so that fewer than 32768 counts are examined: 256 × 256
        // pixels are read with step 4, giving 16384.
        const std::size_t step = std::max<std::size_t>(counts.size(), 16384) / 16384;
        std::vector<float> positive;
        positive.reserve(counts.size() / step + 1);
        for (std::size_t i = 0; i < counts.size(); i += step)
            if (counts[i] > 0) positive.push_back(counts[i]);
        if (!positive.empty()) {
            // An index from 0 in ascending order: for 200 positive counts it is 199 × 97 / 100 =
            // 193. nth_element puts just that rank in place, without a full sort.
            const std::size_t rank = (positive.size() - 1) * 97 / 100;
            std::nth_element(positive.begin(), positive.begin() + std::ptrdiff_t(rank), positive.end());
            width = std::max(positive[rank], 1.0f);
            // Half the width starts the window at about 0; counts above the percentile saturate.
            center = width * 0.5;
        }
    }
    return {width, center, inverted};
}

}  // namespace

// Start times in seconds, one entry per frame. A frame time vector of matching length decides
// alone; otherwise each time is built from the frame's phase, its place in that phase and a
// duration. Frames without a duration keep an empty entry, and a count of zero or less gives an
// empty list.
std::vector<std::optional<float>> planarFrameTimes(const Dataset& ds, int frameCount)
{
    const std::vector<std::uint16_t> phaseVector = ds.uint16s(tags::phaseVector);
    const std::vector<std::uint16_t> sliceVector = ds.uint16s(tags::timeSliceVector);
    const std::vector<float> frameTimes = ds.floats(tags::frameTimeVector);
    static const std::vector<Dataset> none;
    const std::vector<Dataset>* phaseItems = ds.items(tags::phaseInformationSequence);
    const std::vector<Dataset>& phases = phaseItems ? *phaseItems : none;

    // Phase starts in milliseconds.
    std::vector<double> phaseStarts;
    double running = 0;
    for (const Dataset& phase : phases) {
        // The delay comes before the phase, so it is added before the start is recorded.
        running += phase.floatValue(tags::phaseDelay).value_or(0);
        phaseStarts.push_back(running);
        const double f = phase.uint16(tags::numberOfFramesInPhase).value_or(1);
        const double d = phase.floatValue(tags::actualFrameDuration).value_or(0);
        const double p = phase.floatValue(tags::pauseBetweenFrames).value_or(0);
        // Pauses lie between frames, one fewer than there are frames: 10 frames of 1000 ms with
        // pauses of 100 ms take 10900 ms.
        running += std::max(f - 1, 0.0) * p + d * f;
    }

    if (frameCount <= 0) return {};
    const auto n = std::size_t(frameCount);
    std::vector<std::optional<float>> times(n);
    // A vector of any other length cannot be assigned to frames and is ignored.
    if (frameTimes.size() == n) {
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // Each entry is added before its frame is stamped, so {0, 500, 500} gives 0, 0.5 and 1
            // second.
            sum += frameTimes[i];
            times[i] = float(sum / 1000);
        }
        return times;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Phase numbers count from 1. Without a vector of matching length all frames belong to the
        // first phase; a number that fits no item leaves the frame without a phase.
        const long q = phaseVector.size() == n ? long(phaseVector[i]) - 1 : 0;
        const Dataset* phase = q >= 0 && std::size_t(q) < phases.size() ? &phases[std::size_t(q)] : nullptr;
        std::optional<float> duration;
        // The phase's own duration comes first, then the dataset's frame time, then the dataset's
        // actual duration.
        if (phase) duration = phase->floatValue(tags::actualFrameDuration);
        if (!duration) duration = ds.floatValue(tags::frameTime);
        if (!duration) duration = ds.floatValue(tags::actualFrameDuration);
        if (!duration) continue;
        // The position within the phase, or the plain frame index when no slice vector fits. In a
        // phase starting at 10900 ms, slice 3 with 1000 ms frames and 100 ms pauses starts at
        // 10900 + 2 × 1100 = 13100 ms, or 13.1 s.
        const double k = sliceVector.size() == n ? double(long(sliceVector[i]) - 1) : double(i);
        const double start = phase ? phaseStarts[std::size_t(q)] : 0;
        const double pause = phase ? phase->floatValue(tags::pauseBetweenFrames).value_or(0) : 0;
        times[i] = float((start + k * (double(*duration) + pause)) / 1000);
    }
    return times;
}

// Decodes by one of three routes: RGB, which wins over `projection`; slices, drawn through a
// volume's window; and projections, the one route that fills counts and peak. With `allFrames` the
// captures come in frame order and `frame` is ignored. Encodings that are not supported and
// oversized files throw ImportError.
std::vector<ReferenceCapture> decodeReferenceImage(const std::shared_ptr<const Dataset>& dataset, bool projection,
                                                   int frame, bool allFrames)
{
    const Dataset& ds = *dataset;
    const int n = ds.frameCount();
    const auto rows = ds.uint16(tags::rows), columns = ds.uint16(tags::columns);
    // Limits the pixels of the whole file, even when one frame is wanted, to a 32nd of the
    // memory's bytes: with 16 GiB, 512 frames of 1024 × 1024 just pass. The product is formed in
    // 64 bits.
    if (!rows || !columns || *rows == 0 || *columns == 0 ||
        std::uint64_t(*rows) * *columns * std::uint64_t(n) > (physicalMemoryBytes() >> 5))
        throw ImportError("Invalid or oversized reference capture");
    const int width = *columns, height = *rows;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);

    const bool rgb = ds.uint16(tags::samplesPerPixel) == 3;
    int planarConfiguration = 0;
    std::vector<ImageFrame> sliceFrames;
    std::optional<ProjectionFormat> format;
    if (rgb) {
        const auto configuration = ds.uint16(tags::planarConfiguration);
        // The RGB route below copies samples straight to bytes without shift, mask or sign, so
        // anything but unsigned, unencapsulated 8-bit data has to be turned away here.
        const bool valid = ds.string(tags::photometricInterpretation) == "RGB" && !ds.syntax().isEncapsulated() &&
                           ds.uint16(tags::bitsAllocated) == 8 && ds.uint16(tags::bitsStored) == 8 &&
                           ds.uint16(tags::highBit) == 7 && ds.uint16(tags::pixelRepresentation) == 0 &&
                           configuration && *configuration <= 1;
        if (!valid) throw ImportError("Unsupported color reference encoding");
        planarConfiguration = *configuration;
    } else if (!projection) {
        sliceFrames = ImageFrame::frames(dataset);
    }

    int first = 0, last = n - 1;
    std::vector<std::optional<float>> startTimes;
    if (allFrames) {
        // Timing is worked out just for a full read of a planar NM image; otherwise the list stays
        // empty and elapsedSeconds is not set.
        if (isPlanarNMImage(ds)) startTimes = planarFrameTimes(ds, n);
    } else {
        // A number beyond either end selects the nearest frame.
        first = last = std::clamp(frame, 0, n - 1);
    }

    const std::string units = ds.string(tags::units);
    const QString unit = units.empty() || units == "CNTS" ? QStringLiteral("counts") : QString::fromStdString(units);
    const std::int64_t instance = parseInt64(ds.string(tags::instanceNumber)).value_or(0);
    const QString sop = QString::fromStdString(ds.string(tags::sopInstanceUID));

    std::vector<ReferenceCapture> captures;
    std::vector<std::uint32_t> raw;
    std::vector<std::uint8_t> bytes;
    for (int index = first; index <= last; ++index) {
        ReferenceCapture capture;
        if (rgb) {
            raw.resize(pixels * 3);
            // The three samples of a pixel are requested as if the image were three times as wide,
            // with one sample per column.
            ds.decodeFrame(index, width * 3, height, 8, 8, raw);
            bytes.resize(pixels * 3);
            if (planarConfiguration == 0) {
                for (std::size_t i = 0; i < raw.size(); ++i) bytes[i] = std::uint8_t(raw[i]);
            } else {
                // Whole colour planes follow one another here and are interleaved: with 2 pixels,
                // the green of pixel 1 is read from raw[3] and written to bytes[4].
                for (std::size_t i = 0; i < pixels; ++i)
                    for (std::size_t c = 0; c < 3; ++c) bytes[3 * i + c] = std::uint8_t(raw[c * pixels + i]);
            }
        } else if (!projection) {
            // A volume of this one frame supplies the default window and the inversion, so each
            // frame is windowed by itself.
            const auto volume = StackBuilder::makeVolume({sliceFrames[std::size_t(index)]});
            const WidthLevel window = volume->defaultWindow();
            const LinearWindow map{std::max(double(window.width), 1.0), window.level, volume->inverted()};
            bytes.resize(pixels);
            const VoxelArray& voxels = volume->voxels();
            for (std::size_t i = 0; i < pixels; ++i) bytes[i] = map(voxels[i]);
        } else {
            if (!format) format = projectionFormat(ds);
            raw.resize(pixels);
            ds.decodeFrame(index, width, height, format->bitsAllocated, format->bitsStored, raw);
            std::vector<float> counts;
            projectionCounts(raw, *format, counts);
            // Passing !allFrames limits the percentile window to single captures; in a full read
            // each frame uses the dataset's window or its own range.
            const LinearWindow map = projectionWindow(ds, counts, !allFrames, format->inverted);
            bytes.resize(pixels);
            // Starting at 1 gives a frame without larger counts a peak of 1, which seriesPeak can
            // then pass on as a usable scale.
            float peak = 1;
            for (std::size_t i = 0; i < pixels; ++i) {
                bytes[i] = map(counts[i]);
                peak = counts[i] > peak ? counts[i] : peak;
            }
            capture.peak = peak;
            // Moved only now, as the window and the loop above still read the counts. From here on
            // they are shared and constant.
            capture.counts = std::make_shared<const std::vector<float>>(std::move(counts));
        }
        capture.image = displayImage(bytes, width, height, rgb);
        capture.instance = instance;
        capture.sop = sop;
        capture.frame = index;
        capture.clinical = ClinicalMetadata(ds, index);
        capture.unit = unit;
        if (!startTimes.empty()) capture.elapsedSeconds = startTimes[std::size_t(index)];
        captures.push_back(std::move(capture));
    }
    return captures;
}

// Wraps the counts of this capture in a volume one slice deep. It relies on image, counts, sop,
// frame, clinical and unit being filled in already, as decodeReferenceImage does, and leaves
// planarVolume as it was when the capture does not qualify.
void ReferenceCapture::attachPlanarVolume(const Dataset& ds)
{
    // Only planar NM frames are emission data; radiographs and secondary
    // captures stay flat images.
    if (!counts || !isPlanarNMImage(ds)) return;

    const bool dynamic = imageTypeHolds(ds, "DYNAMIC", true);
    const std::string seriesUID = ds.string(tags::seriesInstanceUID);
    const QString series = QString::fromStdString(seriesUID);
    // Series, instance and frame number together tell this capture from the others of its series.
    const QString planarKey = series + QStringLiteral("/planar/") + sop + u'/' + QString::number(frame);

    const std::vector<float> spacing = ds.floats(tags::pixelSpacing);
    const bool calibrated = spacing.size() == 2 && spacing[0] > 0 && spacing[1] > 0;

    const std::vector<std::uint16_t> detectors = ds.uint16s(tags::detectorVector);
    // Detector numbers count from 1. A frame the vector does not cover falls to the first
    // detector, and a number without a matching item leaves `detector` null.
    const long detectorIndex = frame >= 0 && std::size_t(frame) < detectors.size() ? long(detectors[std::size_t(frame)]) - 1 : 0;
    const std::vector<Dataset>* detectorItems = ds.items(tags::detectorInformationSequence);
    const Dataset* detector = detectorIndex >= 0 && detectorItems && std::size_t(detectorIndex) < detectorItems->size()
                                  ? &(*detectorItems)[std::size_t(detectorIndex)]
                                  : nullptr;
    QString label;
    // The detector's own view code names the view; without a detector or a code item, the
    // dataset's view position does.
    if (const Dataset* view = firstItem(detector, tags::viewCodeSequence))
        label = decodedText(tags::codeMeaning, *view);
    else
        label = decodedText(tags::viewPosition, ds);

    const int width = image.width(), height = image.height();
    // Orientation and position are read from the detector's item when there is one, else from the
    // dataset itself.
    const Dataset& geometry = detector ? *detector : ds;
    const QString geometryKey = QString::number(width) + u'/' + QString::number(height) + u'/' +
                                QString::fromStdString(ds.string(tags::pixelSpacing)) + u'/' +
                                QString::fromStdString(geometry.string(tags::imageOrientationPatient)) + u'/' +
                                QString::fromStdString(geometry.string(tags::imagePositionPatient));
    // Dynamic frames leave out instance and frame number, so those with the same detector, view
    // and geometry share one key. Any other capture keeps a key of its own.
    const QString seriesKey = dynamic ? series + QStringLiteral("/dynamic/") + QString::number(detectorIndex) + u'/' +
                                            label + u'/' + geometryKey
                                      : planarKey;

    Volume::Parameters p;
    p.name = decodedText(tags::seriesDescription, ds);
    p.modality = QStringLiteral("NM");
    p.study = QString::fromStdString(ds.string(tags::studyInstanceUID));
    p.size = {width, height, 1};
    // DICOM gives the distance between rows first, which is the y spacing, so the two are swapped:
    // a pixel spacing of 2 and 3 becomes x 3, y 2. Without a usable pair a spacing of 1 stands in.
    p.spacing = calibrated ? Float3{spacing[1], spacing[0], 1} : Float3{1, 1, 1};
    p.frame = seriesKey;
    p.unit = unit;
    // Copied, since the counts are constant and the capture goes on using them.
    p.voxels.assign(counts->begin(), counts->end());
    p.inverted = ds.string(tags::photometricInterpretation) == "MONOCHROME1";
    // The capture's own key even for dynamic frames, so volumes that share p.frame can still be
    // told apart.
    p.sourceStack = planarKey;
    p.acquisition = AcquisitionInfo::fromDataset(ds);
    p.clinicalFrames = {clinical};
    planarVolume = Volume::make(std::move(p));
    // Hands on `calibrated` as well, because the spacing alone does not show whether 1 was
    // measured or filled in.
    planarVolume->setDetectorView(Volume::DetectorView{series, label, calibrated, dynamic});
}

}  // namespace cardenor
