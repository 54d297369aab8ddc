/*
 * Derives the HU window and search radius for a CT segmentation from a line drawn across the
 * target, and converts the result to and from a property-list value. make tests modality, length
 * and end points first, then takes the window from the first source that applies: the adjustment,
 * the station's lung window, or statistics sampled along the line. decode does not call check, so
 * the finite-number test is a separate step for the caller.
 */
#include "segmentation/CTLineInitialization.h"

#include <cmath>

#include "platform/RecordChecks.h"
#include "platform/ValueCoding.h"
#include "preferences/StationConfiguration.h"
#include "segmentation/SegmentationError.h"
#include "volume/Volume.h"

namespace cardenor {

CTLineInitialization CTLineInitialization::make(const LesionLine& line, const Volume& volume, SegmentationMode mode,
                                                const std::optional<SegmentationAdjustment>& adjustment,
                                                const StationConfiguration& station)
{
    if (volume.modality() != u"CT" || mode == SegmentationMode::uptake)
        throw SegmentationError("Draw a line across the target on a CT slice.");
    const float length = line.length();
    // The negated test also turns away a NaN length, which a plain "less than" would let through.
    if (!(std::isfinite(length) && length >= 0.5f * volume.minimumSpacing()))
        throw SegmentationError("Draw a line across the target on a CT slice.");
    if (!volume.sample(line.a) || !volume.sample(line.b))
        throw SegmentationError("Keep both ends of the line inside the CT volume.");

    CTLineInitialization result;
    result.line = line;
    result.radius = adjustment ? adjustment->radius : 1.35f * length;
    // An adjustment may carry a radius without a window; its radius still applies while the window
    // comes from the mode.
    if (adjustment && adjustment->hu) {
        result.hu = *adjustment->hu;
    } else if (mode == SegmentationMode::lung) {
        const auto lower = float(station.lungMin);
        const auto upper = float(station.lungMax);
        // A reversed window would grow nothing and blame the line.
        if (!(lower <= upper)) throw SegmentationError("Set the lung window minimum below its maximum.");
        result.hu = {lower, upper};
    } else {
        // Mean ± 1.8 SD of the central 80 % of the line, by Welford's update.
        const auto n = std::max<std::int64_t>(2, std::int64_t(std::ceil(0.8f * length / (0.5f * volume.minimumSpacing()))));
        // n counts steps of half the finest spacing and n + 1 samples are read: a 20 mm line at
        // 0.5 mm gives 16 / 0.25 = 64 steps, 65 samples.
        double mean = 0;
        double squares = 0;
        for (std::int64_t i = 0; i <= n; ++i) {
            const float t = 0.1f + 0.8f * float(i) / float(n);
            const std::optional<float> sample = volume.sample(line.a + (line.b - line.a) * t);
            if (!sample || !std::isfinite(*sample)) throw SegmentationError("The line crosses missing CT data.");
            const double delta = double(*sample) - mean;
            // delta holds the distance to the old mean, and the next line needs the new one, so
            // the order of the two matters.
            mean += delta / double(i + 1);
            squares += delta * (double(*sample) - mean);
        }
        const double sd = std::sqrt(std::max(squares / double(n + 1), 0.0));
        const bool node = mode == SegmentationMode::node;
        const float floor = node ? -50.0f : -150.0f;
        const float cap = node ? 150.0f : 300.0f;
        // Mean 40 with SD 60 gives -68 to 148; node mode raises the lower end to -50, the other
        // modes keep it.
        const float lower = std::max(floor, float(mean - 1.8 * sd));
        const float upper = std::min(float(mean + 1.8 * sd), cap);
        // Mean 500 with SD 10 ends here outside node mode: the lower bound is 482, the upper is
        // capped at 300.
        if (upper < lower)
            throw SegmentationError("The profile is outside the soft-tissue HU range. Redraw across the target.");
        result.hu = {lower, upper};
    }
    return result;
}

PlistValue CTLineInitialization::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("line", line.encode());
    encoder.encode("hu", toPlist(hu));
    encoder.encode("radius", radius);
    return std::move(encoder).finish();
}

CTLineInitialization CTLineInitialization::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    CTLineInitialization initialization;
    initialization.line = decoder.decode<LesionLine>("line");
    initialization.hu = decoder.decode<ClosedRange<float>>("hu");
    initialization.radius = decoder.decode<float>("radius");
    return initialization;
}

void CTLineInitialization::check() const
{
    checkNested("line", [&] { line.check(); });
    checkFinite("hu", Float2{hu.lowerBound, hu.upperBound});
    checkFinite("radius", radius);
}

}  // namespace cardenor
