// StackBuilder::makeVolume: one stack of image frames to one calibrated volume.
//
// The slices decode in parallel, each straight into its place in the one
// voxel array, through one raw-sample buffer per worker. Everything a slice
// can fail on is checked for that slice in the serial order (geometry and
// calibration before its decode, its decode before its rescale), and the
// earliest failing slice decides the error, so the result is exactly that
// of a build one slice after another.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <utility>

#include "core/ImportError.h"
#include "core/Parallel.h"
#include "dicom/Dataset.h"
#include "dicom/ImageFrame.h"
#include "platform/PhysicalMemory.h"
#include "volume/DicomDateTime.h"
#include "volume/PageAdvice.h"
#include "volume/StackBuilder.h"
#include "volume/SUVCalibration.h"
#include "volume/TracerAdministration.h"
#include "volume/TracerCalibration.h"
#include "volume/TracerFooter.h"
#include "volume/Volume.h"

namespace cardenor {

namespace {

constexpr std::size_t maximumSlices = 2048;
constexpr float leastStep = 0.001f;

const Dataset* firstItem(const Dataset* holder, Tag sequence)
{
    if (!holder) return nullptr;
    const std::vector<Dataset>* items = holder->items(sequence);
    return items && !items->empty() ? &items->front() : nullptr;
}

// The Frame Acquisition DateTime of a frame of an enhanced object, or empty.
std::string frameAcquisitionDateTime(const ImageFrame& frame)
{
    const std::vector<Dataset>* perFrame = frame.ds->items(tags::perFrameFunctionalGroupsSequence);
    if (!perFrame || frame.index < 0 || std::size_t(frame.index) >= perFrame->size()) return {};
    const Dataset* content = firstItem(&(*perFrame)[std::size_t(frame.index)], tags::frameContentSequence);
    return content ? content->string(tags::frameAcquisitionDateTime) : std::string();
}

// The times and acquisition key of one frame, read before anything is
// decided so that they can be read in parallel.
struct FrameTimes {
    std::optional<Date> series;      // acquisition time of the frame
    std::optional<Date> frame;       // frame acquisition time (PT and NM)
    std::string frameText;
    AcquisitionInfo acquisition;
};

FrameTimes frameTimes(const ImageFrame& f, bool emission)
{
    const Dataset& ds = *f.ds;
    FrameTimes times;
    const std::string zone = ds.string(tags::timezoneOffsetFromUTC);
    const std::string acquisitionDateTime = ds.string(tags::acquisitionDateTime);
    const std::string dayAndTime = ds.string(tags::acquisitionDate) + ds.string(tags::acquisitionTime);
    times.series = dicomDateTime(acquisitionDateTime.empty() ? dayAndTime : acquisitionDateTime, zone);
    const std::string frameDateTime = frameAcquisitionDateTime(f);
    if (emission) {
        times.frameText = !frameDateTime.empty() ? frameDateTime : !acquisitionDateTime.empty() ? acquisitionDateTime : dayAndTime;
        times.frame = dicomDateTime(times.frameText, zone);
    }
    times.acquisition = AcquisitionInfo::fromDataset(ds, frameDateTime);
    return times;
}

// Raw-sample buffers, one per worker at a time, reused across slices.
class ScratchBuffers {
public:
    explicit ScratchBuffers(std::size_t samples) : samples_(samples) {}

    std::unique_ptr<std::uint32_t[]> take()
    {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                auto buffer = std::move(free_.back());
                free_.pop_back();
                return buffer;
            }
        }
        return std::make_unique_for_overwrite<std::uint32_t[]>(samples_);
    }

    void give(std::unique_ptr<std::uint32_t[]> buffer)
    {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(buffer));
    }

private:
    std::size_t samples_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<std::uint32_t[]>> free_;
};

// Stored samples to values: shifted, masked to the stored bits,
// sign-extended, then value = s × scale + offset in single precision.
// Returns false when a value is not finite.
bool rescaleSlice(const std::uint32_t* raw, float* out, std::size_t count, int shift, int stored, bool isSigned,
                  float scale, float offset)
{
    // x − x is 0 exactly for finite x, NaN otherwise; counted as integers
    // so that the loops vectorise.
    std::uint32_t notFinite = 0;
    if (stored < 32 && shift >= 0 && shift < 32) {
        // Every sample fits a 32-bit signed integer.
        const std::uint32_t mask = (std::uint32_t(1) << stored) - 1;
        const std::int32_t half = isSigned && stored >= 1 ? std::int32_t(std::uint32_t(1) << (stored - 1)) : 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::int32_t s = std::int32_t((raw[i] >> shift) & mask);
            // (s ^ half) − half subtracts 2^stored from values at or above half.
            const float value = float((s ^ half) - half) * scale + offset;
            out[i] = value;
            notFinite |= std::uint32_t(!(value - value == 0));
        }
        return notFinite == 0;
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t r = raw[i];
        r = shift >= 64 || shift <= -64 ? 0 : shift >= 0 ? r >> shift : r << -shift;
        if (stored < 64) r &= (std::uint64_t(1) << stored) - 1;
        std::int64_t s = std::int64_t(r);
        if (isSigned && stored >= 1 && stored < 64 && r >= (std::uint64_t(1) << (stored - 1)))
            s -= std::int64_t(std::uint64_t(1) << (stored - 1)) * 2;
        const float value = float(s) * scale + offset;
        out[i] = value;
        notFinite |= std::uint32_t(!(value - value == 0));
    }
    return notFinite == 0;
}

}  // namespace

namespace StackBuilder {

bool containsMetal(std::span<const float> samples)
{
    // The largest sample is above the threshold exactly when some sample is
    // (NaN is above nothing); an or of comparisons vectorises where a
    // floating-point maximum would not.
    std::uint32_t above = 0;
    for (const float v : samples) above |= std::uint32_t(v > minimumMetalHU);
    return above != 0;
}

std::shared_ptr<Volume> makeVolume(const std::vector<ImageFrame>& frames, const std::optional<QString>& overrideDate)
{
    if (frames.empty()) throw ImportError("Inconsistent stack geometry or calibration");
    const ImageFrame& reference = frames.front();
    const Dataset& referenceDataset = *reference.ds;
    const std::string modality = referenceDataset.string(tags::modality);
    const bool emission = modality == "PT" || modality == "NM";
    const std::size_t n = frames.size();

    // 1–3. Series and frame reference times and the acquisition key.
    std::vector<FrameTimes> times(n);
    parallelFor(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) times[i] = frameTimes(frames[i], emission);
    });
    std::optional<Date> seriesReference, frameReference;
    std::string frameReferenceText;
    AcquisitionInfo acquisition;
    for (const FrameTimes& t : times) {
        if (t.series && (!seriesReference || *t.series < *seriesReference)) seriesReference = t.series;
        if (t.frame && (!frameReference || *t.frame < *frameReference)) {
            frameReference = t.frame;
            frameReferenceText = t.frameText;
        }
        t.acquisition.mergeEarliest(acquisition);
    }
    times.clear();

    // 4. Limits, before anything is decoded.
    const std::size_t w = std::size_t(std::max(reference.width, 0));
    const std::size_t h = std::size_t(std::max(reference.height, 0));
    if (n > maximumSlices) throw ImportError("Volume exceeds the 3D texture depth limit");
    const std::uint64_t voxelCount = std::uint64_t(w) * h * n;
    if (voxelCount > 0 && voxelCount > physicalMemoryBytes() / 16)
        throw ImportError("Volume exceeds this computer\u2019s import memory budget");

    // 5. Slice order along the normal; stable, so equal positions keep their order.
    const Float3 normal = normalize(cross(reference.x, reference.y));
    std::vector<float> position(n);
    bool comparable = true;
    for (std::size_t i = 0; i < n; ++i) {
        position[i] = dot(frames[i].origin - reference.origin, normal);
        comparable &= !std::isnan(position[i]);
    }
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t(0));
    // A NaN position cannot be ordered; the geometry checks below refuse it.
    if (comparable)
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return position[a] < position[b]; });
    std::vector<const ImageFrame*> sorted(n);
    for (std::size_t k = 0; k < n; ++k) sorted[k] = &frames[order[k]];

    // 6. Slice geometry.
    std::vector<float> depths;
    Float3 sliceAxis = normal;
    float sliceSpacing = reference.thickness;
    if (n >= 2) {
        const Float3 o0 = sorted[0]->origin;
        const Float3 step = (sorted[n - 1]->origin - o0) / float(n - 1);
        const float mean = dot(step, normal);
        if (!(mean > leastStep)) throw ImportError("Overlapping slice positions");
        depths.resize(n);
        for (std::size_t k = 0; k < n; ++k) depths[k] = dot(sorted[k]->origin - o0, normal) / mean;
        const float tolerance = std::min(0.3f, 0.1f * mean);
        bool uneven = false;
        float largestDeviation = 0;
        for (std::size_t k = 1; k < n; ++k) {
            const bool apart = (depths[k] - depths[k - 1]) * mean > leastStep;
            const bool onLine = length(sorted[k]->origin - (o0 + step * depths[k])) <= tolerance;
            if (!apart || !onLine) throw ImportError("Repeated slice position or inconsistent in-plane displacement");
        }
        for (std::size_t k = 0; k < n; ++k) {
            const float deviation = std::fabs(depths[k] - float(k)) * mean;
            uneven |= deviation > leastStep;
            largestDeviation = std::max(largestDeviation, deviation);
        }
        if (uneven && modality != "CT" && modality != "MR") {
            if (largestDeviation > tolerance) throw ImportError("Uneven emission slice spacing");
            depths.clear();
        } else if (!uneven) {
            depths.clear();
        }
        sliceAxis = step / length(step);
        sliceSpacing = length(step);
    }

    // 7. Calibration of the stack.
    const Calibration calibration = suvCalibration(referenceDataset, seriesReference);
    const bool bodyWeight = calibration.unit == u"SUVbw";

    // 8. Samples: every slice decoded into its place, in parallel.
    // Every sample is written by the worker of its slice; a stack with a
    // slice not written (inconsistent, undecodable, or passed over after a
    // failure) throws below and is never kept.
    const std::size_t sliceSamples = w * h;
    VoxelArray voxels = allocateVoxels(sliceSamples * n);

    const std::string referenceFrameUID = referenceDataset.string(tags::frameOfReferenceUID);
    const std::string referenceStudyUID = referenceDataset.string(tags::studyInstanceUID);
    const std::string referencePhotometric = referenceDataset.string(tags::photometricInterpretation);
    const bool isCT = modality == "CT";

    std::vector<std::optional<SUVNormalizations>> normalizations(bodyWeight ? n : 0);
    std::vector<ClinicalMetadata> clinicalFrames(n);
    std::vector<std::uint8_t> metal(isCT ? n : 0, 0);
    std::vector<std::exception_ptr> errors(n);
    std::atomic<std::size_t> firstFailure{n};
    // A slice whose pixels do not decode does not stop the others: the
    // caller may build the stack again without it.
    std::vector<std::optional<std::string>> undecodable(n);
    ScratchBuffers scratch(sliceSamples);

    const auto buildSlice = [&](std::size_t k, std::uint32_t* raw) {
        const ImageFrame& f = *sorted[k];
        const Dataset& ds = *f.ds;
        const Calibration cal = suvCalibration(ds, seriesReference);
        const bool consistent =
            f.width == reference.width && f.height == reference.height &&
            length(f.spacing - reference.spacing) < leastStep && length(f.x - reference.x) < leastStep &&
            length(f.y - reference.y) < leastStep && ds.string(tags::frameOfReferenceUID) == referenceFrameUID &&
            ds.string(tags::studyInstanceUID) == referenceStudyUID && cal.unit == calibration.unit &&
            ds.string(tags::photometricInterpretation) == referencePhotometric;
        if (!consistent) throw ImportError("Inconsistent stack geometry or calibration");
        if (bodyWeight) normalizations[k] = suvNormalizations(ds);

        try {
            ds.decodeFrame(f.index, int(w), int(h), f.bits, f.stored, std::span<std::uint32_t>(raw, sliceSamples));
        } catch (const Failure& error) {
            undecodable[k] = error.message();
            return;
        }
        const bool shifted = !ds.syntax().isEncapsulated() || ds.syntax() == TransferSyntax::rle;
        const int shift = shifted ? f.high - f.stored + 1 : 0;
        float* out = voxels.data() + k * sliceSamples;
        if (!rescaleSlice(raw, out, sliceSamples, shift, f.stored, f.isSigned, f.slope * cal.factor,
                          f.intercept * cal.factor))
            throw ImportError("Invalid rescale");
        if (isCT) metal[k] = containsMetal(std::span<const float>(out, sliceSamples));

        clinicalFrames[k] = ClinicalMetadata(ds, f.index);
        if (overrideDate) clinicalFrames[k].setDate(*overrideDate);
    };

    parallelFor(
        n,
        [&](std::size_t begin, std::size_t end) {
            std::unique_ptr<std::uint32_t[]> raw;
            for (std::size_t k = begin; k < end; ++k) {
                // Slices after a failed one cannot change the outcome.
                if (k > firstFailure.load(std::memory_order_relaxed)) continue;
                if (!raw) raw = scratch.take();
                try {
                    buildSlice(k, raw.get());
                } catch (...) {
                    errors[k] = std::current_exception();
                    std::size_t failed = firstFailure.load();
                    while (k < failed && !firstFailure.compare_exchange_weak(failed, k)) {
                    }
                }
            }
            if (raw) scratch.give(std::move(raw));
        },
        {.grain = 1});
    if (const std::size_t failed = firstFailure.load(); failed < n) {
        // The stack fails: with the first failure in slice order.
        for (std::size_t k = 0; k < failed; ++k)
            if (undecodable[k]) throw ImportError(*undecodable[k]);
        std::rethrow_exception(errors[failed]);
    }
    errors.clear();
    std::vector<std::pair<std::size_t, std::string>> failedSlices;
    for (std::size_t k = 0; k < n; ++k)
        if (undecodable[k]) failedSlices.emplace_back(order[k], *undecodable[k]);
    if (failedSlices.size() == n) throw ImportError(failedSlices.front().second);
    if (!failedSlices.empty()) {
        std::sort(failedSlices.begin(), failedSlices.end());
        throw UndecodableFrames(std::move(failedSlices));
    }

    std::optional<SUVNormalizations> volumeNormalizations;
    if (bodyWeight) {
        SUVNormalizations running = suvNormalizations(referenceDataset);
        for (const auto& frame : normalizations) {
            if (running.sul && frame->sul != running.sul) running.sul.reset();
            if (running.bsa && frame->bsa != running.bsa) running.bsa.reset();
        }
        volumeNormalizations = running;
    }

    Volume::Parameters p;
    // 9. Default window.
    const std::optional<float> windowWidth = referenceDataset.floatValue(tags::windowWidth);
    const std::optional<float> windowCenter = referenceDataset.floatValue(tags::windowCenter);
    if (windowWidth && *windowWidth > 0 && windowCenter) p.window = WidthLevel{*windowWidth, *windowCenter};

    // 10. Name.
    p.name = decodedText(tags::seriesDescription, referenceDataset);
    if (p.name.isEmpty()) p.name = QString::fromStdString(modality) + QStringLiteral(" series");

    // 11. Stack key.
    p.sourceStack = QString::fromStdString(referenceDataset.string(tags::seriesInstanceUID) + "/" +
                                           sorted[0]->ds->string(tags::sopInstanceUID) + "/" +
                                           std::to_string(sorted[0]->index) + "/" +
                                           sorted[n - 1]->ds->string(tags::sopInstanceUID) + "/" +
                                           std::to_string(sorted[n - 1]->index) + "/" + std::to_string(n));

    // 12. Correction tokens.
    const std::string correctedImage = referenceDataset.string(tags::correctedImage);
    const std::string imageType = referenceDataset.string(tags::imageType);
    for (const QString& token : QString::fromStdString(correctedImage + "\\" + imageType).split(u'\\', Qt::SkipEmptyParts))
        p.petCorrections.insert(token);
    const QString method = QString::fromStdString(referenceDataset.string(tags::attenuationCorrectionMethod)).trimmed().toUpper();
    if (!method.isEmpty()) {
        static const QStringList uncorrected = {"NONE", "NO", "NO AC", "NOAC", "NAC", "UNCORRECTED"};
        p.petCorrections.insert(uncorrected.contains(method) ? QStringLiteral("NOAC") : QStringLiteral("ATTN"));
    }

    // 13. Tracer names, from the first frame that documents a radiopharmaceutical.
    const Dataset* tracerDataset = &referenceDataset;
    for (const ImageFrame& f : frames) {
        const std::vector<Dataset>* items = f.ds->items(tags::radiopharmaceuticalInformationSequence);
        if (items && !items->empty()) {
            tracerDataset = f.ds.get();
            break;
        }
    }
    if (const std::vector<Dataset>* items = tracerDataset->items(tags::radiopharmaceuticalInformationSequence)) {
        for (const Dataset& item : *items) {
            const QString name = QString::fromStdString(item.string(tags::radiopharmaceutical));
            if (!name.isEmpty()) p.tracerNames.push_back(name);
            if (const std::vector<Dataset>* codes = item.items(tags::radiopharmaceuticalCodeSequence))
                for (const Dataset& code : *codes) {
                    const QString meaning = QString::fromStdString(code.string(tags::codeMeaning));
                    if (!meaning.isEmpty()) p.tracerNames.push_back(meaning);
                }
        }
    }

    // 14. Unit.
    p.unit = isCT ? QStringLiteral("HU") : modality == "MR" ? QStringLiteral("a.u.") : calibration.unit;

    // 15. Geometry.
    p.modality = QString::fromStdString(modality);
    p.study = QString::fromStdString(referenceStudyUID);
    p.frame = QString::fromStdString(referenceFrameUID);
    p.size = {std::int64_t(w), std::int64_t(h), std::int64_t(n)};
    p.spacing = {reference.spacing.x, reference.spacing.y, sliceSpacing};
    p.origin = sorted[0]->origin;
    p.axes = Float3x3(reference.x, reference.y, sliceAxis);
    p.depths = std::move(depths);
    p.voxels = std::move(voxels);

    // 16. Other fields.
    p.inverted = referencePhotometric == "MONOCHROME1";
    const QString patientID = decodedText(tags::patientID, referenceDataset);
    if (!patientID.isEmpty()) p.patientKey = decodedText(tags::issuerOfPatientID, referenceDataset) + u'|' + patientID;
    p.clinicalFrames = std::move(clinicalFrames);
    p.tracerRows = TracerFooter::rows(*tracerDataset, frameReferenceText);
    p.reconstructionKernel = decodedText(tags::convolutionKernel, referenceDataset);
    p.sliceThickness = referenceDataset.floatValue(tags::sliceThickness);
    QStringList protocol;
    for (const Tag tag : {tags::sequenceName, tags::protocolName, tags::imageType}) {
        const QString text = decodedText(tag, referenceDataset);
        if (!text.isEmpty()) protocol.push_back(text);
    }
    p.protocol = protocol.join(u' ');
    if (isCT) {
        std::vector<std::int64_t> metalSlices;
        for (std::size_t k = 0; k < n; ++k)
            if (metal[k]) metalSlices.push_back(std::int64_t(k));
        p.metalSliceIndices = std::move(metalSlices);
    }
    p.acquisition = acquisition;
    p.normalizations = volumeNormalizations;

    // 17. The volume.
    auto volume = Volume::make(std::move(p));

    // 18. Tracer calibration.
    if (auto administration =
            TracerAdministration::fromDataset(*tracerDataset, seriesReference ? seriesReference : frameReference))
        volume->setTracerCalibration(std::make_shared<TracerCalibration>(*administration));
    return volume;
}

}  // namespace StackBuilder

}  // namespace cardenor
