/*
 * Turns stored PET activity into body-weight SUV and derives the ratios that lead on to SUL and
 * SUVbsa. The frame calibration works through units, weight, dose and decay in turn, and the first
 * value it cannot use ends it with factor 1 and the dataset's own units. The ratios are computed
 * separately from weight, height and sex, and are applied later, on top of values already in
 * SUVbw. The functions share no state.
 */
#include "volume/SUVCalibration.h"

#include <cmath>
#include <string>

#include "dicom/Dataset.h"
#include "volume/DicomDateTime.h"

namespace cardenor {

namespace {

constexpr const char* enhancedPETStorage = "1.2.840.10008.5.1.4.1.1.130";
constexpr const char* legacyEnhancedPETStorage = "1.2.840.10008.5.1.4.1.1.128.1";

bool positiveFinite(float value) { return std::isfinite(value) && value > 0; }

// The single Radiopharmaceutical Information item, or null when there is
// none or more than one (which administration would apply is unknown).
const Dataset* singleTracerItem(const Dataset& dataset)
{
    const std::vector<Dataset>* items = dataset.items(tags::radiopharmaceuticalInformationSequence);
    return items && items->size() == 1 ? &items->front() : nullptr;
}

}  // namespace

std::optional<double> radionuclideDoseMBq(const Dataset& dataset, const Dataset& item)
{
    const std::optional<float> dose = item.floatValue(tags::radionuclideTotalDose);
    if (!dose || !positiveFinite(*dose)) return std::nullopt;
    const std::string sopClass = dataset.string(tags::sopClassUID);
    // Both enhanced PET classes also have modality PT, so they are excluded by class. A classic
    // dose of 370000000 becomes 370.
    if (dataset.string(tags::modality) == "PT" && sopClass != enhancedPETStorage && sopClass != legacyEnhancedPETStorage)
        return double(*dose) / 1'000'000.0;
    return double(*dose);
}

std::optional<Date> injectionTime(const Dataset& dataset, const Dataset& item, Date reference)
{
    const std::string zone = dataset.string(tags::timezoneOffsetFromUTC);
    const std::string startDateTime = item.string(tags::radiopharmaceuticalStartDateTime);
    // A Start DateTime that is present decides alone: if it does not parse, Start Time is not
    // tried.
    if (!startDateTime.empty()) return dicomDateTime(startDateTime, zone);
    // With a reference at 00:30 and a start time of 23:50, the same-day result lies after the
    // scan, so a day is taken off and the injection is 40 minutes before it.
    const std::string text = studyDay(reference, zone) + item.string(tags::radiopharmaceuticalStartTime);
    std::optional<Date> injection = dicomDateTime(text, zone);
    // A start time later in the day than the scan was the evening before.
    if (injection && *injection > reference) injection = *injection + -86400.0;
    return injection;
}

Calibration suvCalibration(const Dataset& dataset, std::optional<Date> reference)
{
    const std::string units = dataset.string(tags::units);
    const Calibration fallback{1, units.empty() ? QStringLiteral("native") : QString::fromStdString(units), 1};

    // GML with another SUV type falls through to the fallback and keeps GML as its unit, so it is
    // not taken for SUVbw.
    if (units == "GML") {
        const std::string suvType = dataset.string(tags::suvType);
        if (suvType.empty() || suvType == "BW") return {1, QStringLiteral("SUVbw"), 1};
    }
    if (units != "BQML") return fallback;

    const std::optional<float> weight = dataset.floatValue(tags::patientWeight);
    // Written as a negated comparison so that NaN is refused too.
    if (!weight || !(*weight > 0)) return fallback;
    const Dataset* item = singleTracerItem(dataset);
    if (!item) return fallback;
    const std::optional<double> dose = radionuclideDoseMBq(dataset, *item);
    if (!dose) return fallback;
    // Back to Bq, to match voxels in Bq/mL.
    float activity = float(*dose * 1'000'000.0);

    const std::string correction = dataset.string(tags::decayCorrection);
    // START means the voxels are decay-corrected to the scan, so the dose must be decayed to the
    // same moment: 370 MBq injected one half-life earlier counts as 185 MBq. ADMIN voxels already
    // refer to the administration, so the dose stays whole.
    if (correction == "START") {
        const std::optional<float> halfLife = item->floatValue(tags::radionuclideHalfLife);
        if (!halfLife || !(*halfLife > 0) || !reference) return fallback;
        const std::optional<Date> injection = injectionTime(dataset, *item, *reference);
        if (!injection) return fallback;
        const double interval = *reference - *injection;
        // A Start DateTime is not moved back a day, so it can still lie after the reference.
        if (!(interval >= 0)) return fallback;
        activity *= std::pow(2.0f, -float(interval) / *halfLife);
    } else if (correction != "ADMIN") {
        return fallback;
    }

    // 70 kg and 185 MBq give 70000 / 185000000, about 0.000378 g/Bq, so 5000 Bq/mL reads as SUV
    // 1.89. The check below also catches an activity that has decayed to zero, which would make
    // the factor infinite.
    const float factor = *weight * 1000.0f / activity;
    if (!positiveFinite(factor)) return fallback;
    return {factor, QStringLiteral("SUVbw"), 1};
}

SUVNormalizations suvNormalizations(const Dataset& dataset)
{
    const std::optional<float> weightValue = dataset.floatValue(tags::patientWeight);
    const std::optional<float> heightValue = dataset.floatValue(tags::patientSize);
    if (!weightValue || !heightValue || !positiveFinite(*weightValue) || !positiveFinite(*heightValue)) return {};
    const double w = *weightValue;  // kg
    const double h = *heightValue;  // m

    SUVNormalizations result;
    // DuBois: BSA in m²; × 10⁴ cm² / (w × 10³ g).
    const double bsa = 0.007184 * std::pow(w, 0.425) * std::pow(100.0 * h, 0.725);
    // For 70 kg and 1.75 m, bsa is about 1.85 m² and the ratio 0.264.
    const float bsaRatio = float(bsa * 10.0 / w);
    if (positiveFinite(bsaRatio)) result.bsa = bsaRatio;

    // Janmahasatian lean body mass divided by the body weight.
    const double bmi = w / (h * h);
    const std::string sex = dataset.string(tags::patientSex);
    // Stays empty for a sex other than M or F, while the BSA ratio is kept. At a BMI of 22.86 the
    // ratio is about 0.80 for M and 0.65 for F.
    std::optional<double> sul;
    if (sex == "M") sul = 9270.0 / (6680.0 + 216.0 * bmi);
    else if (sex == "F") sul = 9270.0 / (8780.0 + 244.0 * bmi);
    if (sul) {
        const float sulRatio = float(*sul);
        if (positiveFinite(sulRatio)) result.sul = sulRatio;
    }
    return result;
}

Calibration normalizedCalibration(const QString& preference, const QString& unit,
                                  const SUVNormalizations& normalizations)
{
    // The ratios hold only for body-weight SUV, so other units pass through whatever the
    // preference.
    if (unit != u"SUVbw") return {1, unit, 1};
    if (preference == u"SUVlbm / SUL" && normalizations.sul) return {*normalizations.sul, QStringLiteral("SUL"), 1};
    if (preference == u"SUVbsa" && normalizations.bsa) return {*normalizations.bsa, QStringLiteral("SUVbsa"), 1};
    return {1, QStringLiteral("SUVbw"), 1};
}

}  // namespace cardenor
