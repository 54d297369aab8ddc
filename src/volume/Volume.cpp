#include "volume/Volume.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>

#include <QObject>
#include <QThread>

#include "core/Parallel.h"
#include "core/Uuid.h"
#include "preferences/SettingsTables.h"
#include "volume/SUVCalibration.h"
#include "volume/TracerCalibration.h"

namespace cardenor {

namespace {

// The window shown first: the caller's (DICOM) window, else the CT soft
// tissue window, else the full range of the samples.
WidthLevel initialWindow(const std::optional<WidthLevel>& given, const QString& modality,
                         const VoxelArray& voxels)
{
    if (given) return *given;
    if (modality == u"CT") return {400, 40};
    float lowest = 0;
    float highest = 1;
    if (!voxels.empty()) {
        // Seeded with the first sample; a false comparison keeps the current
        // extreme, so NaN samples after the first never become one.
        lowest = highest = voxels.front();
        for (const float v : voxels) {
            lowest = v < lowest ? v : lowest;
            highest = v > highest ? v : highest;
        }
    }
    return {std::max(highest - lowest, 1.0f), (lowest + highest) / 2};
}

// Column-major 4 × 4 from three directions and a point.
Float4x4 homogeneous(Float3 x, Float3 y, Float3 z, Float3 translation)
{
    return {{x.x, x.y, x.z, 0}, {y.x, y.y, y.z, 0}, {z.x, z.y, z.z, 0}, {translation.x, translation.y, translation.z, 1}};
}

// Order statistics of the numbers among samples (NaN skipped), by
// selection rather than a full sort: the same values in linear time.
//
// A histogram over the value range first finds the bin that holds each
// rank; the bins are monotone in the value, so every value of a lower bin
// is no greater than every value of a higher one. Only the values of those
// two bins are then copied and selected with nth_element, which keeps the
// scratch memory small where a full copy of a large volume would cost more
// than the selection itself.
constexpr std::size_t histogramBins = std::size_t(1) << 16;

// The values of one bin, stored only once they differ: a bin of one
// repeated value (integer samples, long runs of ties) needs no buffer.
class BinValues {
public:
    explicit BinValues(std::size_t expected) : expected_(expected) {}

    void add(float v)
    {
        if (seen_ == 0) {
            first_ = v;
        } else if (values_.empty() && v != first_) {
            values_.reserve(expected_);
            values_.assign(seen_, first_);
        }
        if (!values_.empty()) values_.push_back(v);
        ++seen_;
    }

    // The values of ranks lowRank <= highRank within the bin.
    std::pair<float, float> select(std::size_t lowRank, std::size_t highRank)
    {
        if (values_.empty()) return {first_, first_};
        const auto first = values_.begin();
        std::nth_element(first, first + std::ptrdiff_t(highRank), values_.end());
        if (lowRank < highRank) std::nth_element(first, first + std::ptrdiff_t(lowRank), first + std::ptrdiff_t(highRank));
        return {values_[lowRank], values_[highRank]};
    }

private:
    std::size_t expected_;
    std::size_t seen_ = 0;
    float first_ = 0;
    std::vector<float> values_;
};

// Both ranks selected in a copy of all the numbers.
std::pair<float, float> selectFromCopy(std::span<const float> samples, std::size_t n, std::size_t low, std::size_t high)
{
    auto numbers = std::make_unique_for_overwrite<float[]>(n);
    std::size_t count = 0;
    for (const float v : samples)
        if (!std::isnan(v)) numbers[count++] = v;
    float* const first = numbers.get();
    std::nth_element(first, first + high, first + n);
    // Everything before `high` is now no greater than it, so the low
    // statistic lies among those.
    if (low < high) std::nth_element(first, first + low, first + high);
    return {first[low], first[high]};
}

// The low-th and high-th smallest (0-based, low <= high) of the n numbers
// in samples, whose extremes are lowest and highest.
std::pair<float, float> orderStatistics(std::span<const float> samples, std::size_t n, float lowest, float highest,
                                        std::size_t low, std::size_t high)
{
    // Small inputs, and a range with an infinite end, which cannot be
    // divided into bins.
    const double range = double(highest) - double(lowest);
    if (n <= histogramBins || !std::isfinite(range)) return selectFromCopy(samples, n, low, high);

    // In double precision the bin is monotone in the value for any finite
    // float range, however narrow.
    const double origin = lowest;
    const double scale = range > 0 ? double(histogramBins) / range : 0;
    const auto binOf = [origin, scale](float v) {
        return std::min(histogramBins - 1, std::size_t((double(v) - origin) * scale));
    };
    std::vector<std::uint64_t> histogram(histogramBins, 0);
    for (const float v : samples)
        if (!std::isnan(v)) ++histogram[binOf(v)];

    // The bins holding the two ranks, and how many numbers lie below each.
    std::size_t lowBin = 0, highBin = 0, belowLow = 0, belowHigh = 0;
    std::size_t below = 0;
    for (std::size_t bin = 0; bin < histogramBins; ++bin) {
        const std::size_t through = below + histogram[bin];
        if (low >= below && low < through) lowBin = bin, belowLow = below;
        if (high >= below && high < through) highBin = bin, belowHigh = below;
        below = through;
    }

    BinValues lowValues(histogram[lowBin]);
    if (lowBin == highBin) {
        for (const float v : samples)
            if (!std::isnan(v) && binOf(v) == lowBin) lowValues.add(v);
        return lowValues.select(low - belowLow, high - belowLow);
    }
    BinValues highValues(histogram[highBin]);
    for (const float v : samples) {
        if (std::isnan(v)) continue;
        const std::size_t bin = binOf(v);
        if (bin == lowBin)
            lowValues.add(v);
        else if (bin == highBin)
            highValues.add(v);
    }
    return {lowValues.select(low - belowLow, low - belowLow).first,
            highValues.select(high - belowHigh, high - belowHigh).second};
}

}  // namespace

std::shared_ptr<Volume> Volume::make(Parameters parameters)
{
    return std::make_shared<Volume>(Token{}, std::move(parameters));
}

Volume::Volume(Token, Parameters&& p)
    : id_(QString::fromStdString(makeUuidText())),
      annotationStudy_(p.study),
      acquisition_(std::move(p.acquisition)),
      clinicalFrames_(std::move(p.clinicalFrames)),
      tracerRows_(std::move(p.tracerRows)),
      tracerNames_(std::move(p.tracerNames)),
      patientKey_(std::move(p.patientKey)),
      sourceStack_(std::move(p.sourceStack)),
      name_(std::move(p.name)),
      modality_(std::move(p.modality)),
      study_(std::move(p.study)),
      frame_(std::move(p.frame)),
      unit_(std::move(p.unit)),
      size_(p.size),
      spacing_(p.spacing),
      origin_(p.origin),
      axes_(p.axes),
      inverseAxes_(p.axes.inverse()),
      depths_(std::move(p.depths)),
      normalizations_(p.normalizations),
      voxels_(std::move(p.voxels)),
      metalSliceIndices_(std::move(p.metalSliceIndices)),
      reconstructionKernel_(std::move(p.reconstructionKernel)),
      petCorrections_(std::move(p.petCorrections)),
      inverted_(p.inverted),
      lastIndex_(toFloat3(p.size) - Float3{1, 1, 1})
{
    assert(size_.x >= 1 && size_.y >= 1 && size_.z >= 1);
    assert(voxels_.empty() || voxels_.size() == std::size_t(size_.x * size_.y * size_.z));
    assert(depths_.empty() || depths_.size() == std::size_t(size_.z));

    nominalThickness_ = p.sliceThickness && *p.sliceThickness > 0 ? *p.sliceThickness : spacing_.z;
    if (modality_ == u"MR") {
        mrSeriesKind_ = mrSeriesKindOf(name_ + u' ' + p.protocol);
        if (!voxels_.empty()) percentileWindow_ = percentileWindowOf(voxels_);
    }
    defaultWindow_ = initialWindow(p.window, modality_, voxels_);

    const Float3 (&a)[3] = axes_.columns;
    const Float3 corner = origin_ - 0.5f * (a[0] * spacing_.x + a[1] * spacing_.y + a[2] * spacing_.z);
    worldToTexture_ = homogeneous(a[0] * (float(size_.x) * spacing_.x), a[1] * (float(size_.y) * spacing_.y),
                                  a[2] * (float(size_.z) * spacing_.z), corner)
                          .inverse();
}

Volume::~Volume() = default;

void Volume::MainThreadRelease::operator()(QObject* state) const
{
    // The last holder of a volume may be a background task; the reduction
    // state lives on the main thread and is deleted there.
    if (state->thread() == QThread::currentThread())
        delete state;
    else
        state->deleteLater();
}

std::shared_ptr<Volume> Volume::withVoxels(VoxelArray voxels) const
{
    assert(voxels.size() == voxels_.size());
    return make({
        .name = name_,
        .modality = modality_,
        .study = study_,
        .size = size_,
        .spacing = spacing_,
        .origin = origin_,
        .axes = axes_,
        .frame = frame_,
        .unit = unit_,
        .voxels = std::move(voxels),
        .inverted = inverted_,
        .window = defaultWindow_,
        .depths = depths_,
        .petCorrections = petCorrections_,
        .sourceStack = sourceStack_,
        .acquisition = acquisition_,
        .patientKey = patientKey_,
        .clinicalFrames = clinicalFrames_,
        .tracerRows = tracerRows_,
        .tracerNames = tracerNames_,
        .normalizations = normalizations_,
        .reconstructionKernel = reconstructionKernel_,
        // The initializer keeps a positive thickness and else takes spacing.z.
        .sliceThickness = nominalThickness_,
        .protocol = {},
        .metalSliceIndices = std::nullopt,
    });
}

const QString& Volume::seriesKey() const
{
    return detectorView_ && detectorView_->dynamic ? frame_ : sourceStack_;
}

bool Volume::hasSmoothKernel() const
{
    const QString kernel = reconstructionKernel_.toUpper();
    for (const char16_t* smooth : {u"B30", u"BR30", u"STANDARD", u"SOFT", u"SMOOTH"})
        if (kernel.contains(QStringView(smooth))) return true;
    return false;
}

Float3 Volume::worldCenter() const
{
    return origin_ + axes_ * (lastIndex_ * spacing_ / 2.0f);
}

std::array<Float3, 8> Volume::worldCorners() const
{
    const Float3 center = worldCenter();
    const Float3 half = physicalExtent() / 2.0f;
    std::array<Float3, 8> corners;
    for (int i = 0; i < 8; ++i) {
        const float sx = (i & 1) ? half.x : -half.x;
        const float sy = (i & 2) ? half.y : -half.y;
        const float sz = (i & 4) ? half.z : -half.z;
        corners[std::size_t(i)] = center + axes_.columns[0] * sx + axes_.columns[1] * sy + axes_.columns[2] * sz;
    }
    return corners;
}

Calibration Volume::suvDisplay(const QString& normalization) const
{
    if (!normalizations_) return {1, unit_, 1};
    const Calibration normalized = normalizedCalibration(normalization, unit_, *normalizations_);
    const float multiplier = isSUVUnit(normalized.unit) && tracerCalibration_ ? tracerCalibration_->multiplier() : 1.0f;
    return {normalized.factor * multiplier, normalized.unit, multiplier};
}

float Volume::largestSample() const
{
    std::call_once(largestSampleOnce_, [this] {
        std::mutex lock;
        float top = -INFINITY;
        parallelFor(voxels_.size(), [&](std::size_t begin, std::size_t end) {
            // Eight running maxima, so that the loop vectorises into a
            // compare, a select and a max per vector: a NaN or an infinity
            // becomes −∞ before it is compared.
            constexpr std::size_t lanes = 8;
            float local[lanes];
            std::fill(std::begin(local), std::end(local), -INFINITY);
            const float* samples = voxels_.data();
            std::size_t i = begin;
            for (; i + lanes <= end; i += lanes)
                for (std::size_t k = 0; k < lanes; ++k) {
                    const float v = samples[i + k] < INFINITY ? samples[i + k] : -INFINITY;
                    local[k] = local[k] < v ? v : local[k];
                }
            for (; i < end; ++i) {
                const float v = samples[i] < INFINITY ? samples[i] : -INFINITY;
                local[0] = local[0] < v ? v : local[0];
            }
            const float found = *std::max_element(std::begin(local), std::end(local));
            const std::lock_guard<std::mutex> guard(lock);
            top = std::max(top, found);
        });
        largestSample_ = top;
    });
    return largestSample_;
}

std::optional<QString> Volume::mrSeriesKindOf(const QString& text)
{
    const QString upper = text.toUpper();
    const auto any = [&upper](std::initializer_list<const char16_t*> needles) {
        for (const char16_t* needle : needles)
            if (upper.contains(QStringView(needle))) return true;
        return false;
    };
    if (any({u"ADC", u"APPARENT DIFFUSION"})) return QStringLiteral("ADC");
    if (any({u"FLAIR"})) return QStringLiteral("FLAIR");
    if (any({u"DWI", u"DIFFUSION", u"TRACEW"})) return QStringLiteral("DWI");
    if (any({u"T1"})) return QStringLiteral("T1");
    if (any({u"T2"})) return QStringLiteral("T2");
    return std::nullopt;
}

std::optional<WidthLevel> Volume::percentileWindowOf(std::span<const float> samples)
{
    // NaN has no place in an order (and would break the selection's
    // comparisons): n counts the numbers only.
    std::size_t n = 0;
    float lowest = INFINITY;
    float highest = -INFINITY;
    for (const float v : samples) {
        if (std::isnan(v)) continue;
        ++n;
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    if (n == 0) return std::nullopt;
    const auto low = std::size_t(std::round(0.02 * double(n - 1)));
    const auto high = std::size_t(std::round(0.98 * double(n - 1)));
    const auto [lo, hi] = orderStatistics(samples, n, lowest, highest, low, high);
    if (!(hi > lo)) return std::nullopt;
    return WidthLevel{hi - lo, (lo + hi) / 2};
}

}  // namespace cardenor
