// Body-weight SUV calibration against the QIBA formula, its fallbacks, the
// SUL and BSA ratios against the published formulas, and the DICOM
// date-time rules underneath.
#include <gtest/gtest.h>

#include <cmath>

#include "VolumeTesting.h"
#include "volume/DicomDateTime.h"
#include "volume/SUVCalibration.h"

namespace cardenor::test {
namespace {

using Attributes = std::vector<std::pair<Tag, std::string>>;

// The SOP class and the modality together decide whether a dose is read in Bq or MBq.
// emissionHeader puts in the classic class by default, so a case that names no class writes its
// dose in Bq.
const std::string classicPET = "1.2.840.10008.5.1.4.1.1.128";
const std::string enhancedPET = "1.2.840.10008.5.1.4.1.1.130";
const std::string legacyEnhancedPET = "1.2.840.10008.5.1.4.1.1.128.1";

// Takes the header by value, so a shared base such as `documented` stays as it was and each case
// changes its own copy. The cases rely on a later value for a tag replacing an earlier one.
DicomHeader with(DicomHeader header, const Attributes& attributes)
{
    for (const auto& [tag, value] : attributes) header.set(tag, value);
    return header;
}

// A PET or NM header with one radiopharmaceutical item.
DicomHeader emissionHeader(const Attributes& attributes, const Attributes& item)
{
    // The defaults go in first and the case's attributes over them. The NM case depends on this
    // order: its modality and SOP class replace "PT" and the classic class, while "BQML" stays.
    DicomHeader header = with(DicomHeader{{tags::modality, "PT"}, {tags::sopClassUID, classicPET}, {tags::units, "BQML"}},
                              attributes);
    header.items(tags::radiopharmaceuticalInformationSequence, {with(DicomHeader{}, item)});
    return header;
}

// The series' reference time as the stack builder forms it: the earliest
// frame acquisition time.
std::optional<Date> seriesReference(const std::vector<Dataset>& frames)
{
    // Frames without an acquisition time are passed over, and the result stays empty if no frame
    // has one. The ADMIN case with a single empty frame runs that way and must still calibrate.
    std::optional<Date> earliest;
    // `time` is tested before it is dereferenced, and the first time found is taken without a
    // comparison. For frames at 10:15:00, 10:05:00.5 and 10:20:00 the second one wins, so the
    // order of the frames doesn't matter.
    for (const Dataset& frame : frames)
        if (auto time = acquisitionReferenceTime(frame); time && (!earliest || *time < *earliest)) earliest = time;
    return earliest;
}

// Holds each case twice: as the DICOM text the code reads, and as plain numbers for the formula.
// The numbers are not computed from the text, so a wrong unit, zone or day shows up as a mismatch.
// The rows are filled by position, so a new field must keep to this order.
struct QibaCase {
    const char* name;
    Attributes attributes;               // common to every frame
    Attributes item;                     // the radiopharmaceutical item
    std::vector<Attributes> frames;      // each frame's acquisition attributes
    // The same header read by hand: weight in kg, dose in Bq, half-life in
    // seconds (0: no decay term), and the instants in UTC.
    double weightKg;
    // In Bq whatever the item's own unit: the enhanced PET row has the text "250", read as MBq,
    // and 250e6 here.
    double doseBq;
    // The ADMIN rows give 0 even where the item documents a half-life, because the dose is then
    // used undecayed. Their two instants are left as Date{} and not read.
    double halfLife;
    // Local times are already shifted: a start time of 09:15 in a "+0100" dataset is written as
    // 08:15.
    Date injection;
    Date reference;
};

// SUVbw = pixel × weight[g] / (dose[Bq] × 2^(−Δt / half-life)), QIBA.
double qibaSUV(double pixel, const QibaCase& c)
{
    // The first case has 3900 s between 09:15 and 10:20. 3900 / 6586.2 is about 0.592 half-lives,
    // which leaves about 0.663 of 370 MBq, or 245 MBq. The test on halfLife also keeps the ADMIN
    // rows from dividing by zero.
    const double decayed = c.halfLife > 0 ? c.doseBq * std::pow(2.0, -(c.reference - c.injection) / c.halfLife) : c.doseBq;
    // The 1000 turns kg into g. In the first case the factor is 70000 / 2.454e8, about 2.85e-4 SUV
    // per Bq/mL.
    return pixel * c.weightKg * 1000.0 / decayed;
}

// Compares the whole path, from header text through reference time to factor, with qibaSUV, which
// works from the numbers read by hand.
TEST(SUVCalibration, BodyWeightFactorEqualsTheQibaFormula)
{
    // A start time without a date takes its day from the acquisition, in local time. An injection
    // at 23:15 before a scan at 00:20 on the 16th belongs to the 15th, 65 minutes earlier. In the
    // "-0800" row, 23:30 on the 15th is 07:30 UTC on the 16th, yet 22:15 still means the local
    // 15th, which is 06:15 UTC on the 16th.
    const QibaCase cases[] = {
        {"START, classic PET dose in Bq",
         {{tags::patientWeight, "70"}, {tags::decayCorrection, "START"}},
         {{tags::radionuclideTotalDose, "370000000"}, {tags::radionuclideHalfLife, "6586.2"},
          {tags::radiopharmaceuticalStartTime, "091500"}},
         {{{tags::acquisitionDate, "20240315"}, {tags::acquisitionTime, "102000"}}},
         70, 370e6, 6586.2, utc(2024, 3, 15, 9, 15), utc(2024, 3, 15, 10, 20)},
        {"ADMIN, enhanced PET dose in MBq, no times at all",
         {{tags::sopClassUID, enhancedPET}, {tags::patientWeight, "82.5"}, {tags::decayCorrection, "ADMIN"}},
         {{tags::radionuclideTotalDose, "250"}},
         {{}},
         82.5, 250e6, 0, Date{}, Date{}},
        {"START, injected before midnight, scanned after it",
         {{tags::patientWeight, "64.3"}, {tags::decayCorrection, "START"}},
         {{tags::radionuclideTotalDose, "412000000"}, {tags::radionuclideHalfLife, "6586.2"},
          {tags::radiopharmaceuticalStartTime, "231500"}},
         {{{tags::acquisitionDate, "20240316"}, {tags::acquisitionTime, "002000"}}},
         64.3, 412e6, 6586.2, utc(2024, 3, 15, 23, 15), utc(2024, 3, 16, 0, 20)},
        {"START, acquisition date-time with its own UTC offset",
         {{tags::patientWeight, "91"}, {tags::decayCorrection, "START"}, {tags::timezoneOffsetFromUTC, "+0100"}},
         {{tags::radionuclideTotalDose, "350000000"}, {tags::radionuclideHalfLife, "6586.2"},
          {tags::radiopharmaceuticalStartTime, "091500"}},
         {{{tags::acquisitionDateTime, "20240315103000+0200"}}},
         91, 350e6, 6586.2, utc(2024, 3, 15, 8, 15), utc(2024, 3, 15, 8, 30)},
        {"START, start date-time with its own offset over the dataset's zone",
         {{tags::patientWeight, "58"}, {tags::decayCorrection, "START"}, {tags::timezoneOffsetFromUTC, "+0100"}},
         {{tags::radionuclideTotalDose, "300000000"}, {tags::radionuclideHalfLife, "6586.2"},
          {tags::radiopharmaceuticalStartDateTime, "20240101091500+0200"}},
         {{{tags::acquisitionDate, "20240101"}, {tags::acquisitionTime, "101500"}}},
         58, 300e6, 6586.2, utc(2024, 1, 1, 7, 15), utc(2024, 1, 1, 9, 15)},
        {"START, earliest of three frames, fractions of a second",
         {{tags::patientWeight, "75.4"}, {tags::decayCorrection, "START"}},
         {{tags::radionuclideTotalDose, "3.8e8"}, {tags::radionuclideHalfLife, "6586.2"},
          {tags::radiopharmaceuticalStartTime, "090000.25"}},
         {{{tags::acquisitionDateTime, "20240315101500"}},
          {{tags::acquisitionDateTime, "20240315100500.500000"}},
          {{tags::acquisitionDateTime, "20240315102000"}}},
         75.4, 3.8e8, 6586.2, utc(2024, 3, 15, 9, 0, 0.25), utc(2024, 3, 15, 10, 5, 0.5)},
        {"START, NM dose in MBq, Ga-68, zone west of UTC",
         {{tags::modality, "NM"}, {tags::sopClassUID, "1.2.840.10008.5.1.4.1.1.20"}, {tags::patientWeight, "102"},
          {tags::decayCorrection, "START"}, {tags::timezoneOffsetFromUTC, "-0500"}},
         {{tags::radionuclideTotalDose, "185"}, {tags::radionuclideHalfLife, "4062.6"},
          {tags::radiopharmaceuticalStartDateTime, "20240315081000"}},
         {{{tags::acquisitionDate, "20240315"}, {tags::acquisitionTime, "091000"}}},
         102, 185e6, 4062.6, utc(2024, 3, 15, 13, 10), utc(2024, 3, 15, 14, 10)},
        {"ADMIN with documented times: no decay term",
         {{tags::patientWeight, "68"}, {tags::decayCorrection, "ADMIN"}},
         {{tags::radionuclideTotalDose, "300000000"}, {tags::radionuclideHalfLife, "6586.2"},
          {tags::radiopharmaceuticalStartTime, "080000"}},
         {{{tags::acquisitionDate, "20240315"}, {tags::acquisitionTime, "100000"}}},
         68, 300e6, 0, Date{}, Date{}},
        {"START, evening scan west of UTC, on the next UTC day",
         {{tags::patientWeight, "80"}, {tags::decayCorrection, "START"}, {tags::timezoneOffsetFromUTC, "-0800"}},
         {{tags::radionuclideTotalDose, "370000000"}, {tags::radionuclideHalfLife, "6586.2"},
          {tags::radiopharmaceuticalStartTime, "221500"}},
         {{{tags::acquisitionDateTime, "20240315233000"}}},
         80, 370e6, 6586.2, utc(2024, 3, 16, 6, 15), utc(2024, 3, 16, 7, 30)},
    };
    for (const QibaCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DicomHeader header = emissionHeader(c.attributes, c.item);
        std::vector<Dataset> frames;
        // Each frame is the common header plus its own acquisition attributes, so weight, dose and
        // units are the same in all frames of a case.
        for (const Attributes& frame : c.frames) frames.push_back(with(header, frame).dataset());

        // The header values come from the first frame, but the reference time comes from all of
        // them. In the three-frame case the first frame is not the earliest, so using its own
        // 10:15:00 instead of 10:05:00.5 would miss the expected value.
        const Calibration calibration = suvCalibration(frames.front(), seriesReference(frames));
        // Checked apart from the factor, because a fallback would keep the dataset's units and so
        // name the failure more clearly than a wrong number.
        EXPECT_EQ(calibration.unit, u"SUVbw");
        EXPECT_EQ(calibration.administrationFactor, 1.0f);
        for (double pixel : {1.0, 15234.7, 2.5e5}) {
            const double expected = qibaSUV(pixel, c);
            // The tolerance scales with the expected value, so the same relative bound holds for a
            // pixel of 1 and one of 250000.
            EXPECT_NEAR(pixel * calibration.factor, expected, 1e-6 * expected) << pixel;
        }
    }
}

// Starts from a header that calibrates and spoils it case by case. The outcome must be the
// dataset's units with a factor of 1, not a partly corrected SUV.
TEST(SUVCalibration, FallsBackToTheDatasetsUnitsWhateverIsMissing)
{
    const Attributes start = {{tags::patientWeight, "70"}, {tags::decayCorrection, "START"}};
    const Attributes item = {{tags::radionuclideTotalDose, "370000000"}, {tags::radionuclideHalfLife, "6586.2"},
                             {tags::radiopharmaceuticalStartTime, "091500"}};
    const Attributes acquired = {{tags::acquisitionDate, "20240315"}, {tags::acquisitionTime, "102000"}};
    // The baseline for most rows. It is const, so the rows that erase or replace something work on
    // an explicit copy.
    const DicomHeader documented = with(emissionHeader(start, item), acquired);
    const Calibration bqml{1, "BQML", 1};

    struct Case {
        const char* name;
        DicomHeader header;
        Calibration expected;
    };
    // A start date-time of 11:00 against a 10:20 scan is refused, since its full date leaves no
    // room for moving it to the day before. Two radiopharmaceutical items give no single dose to
    // use. "GML" values are already SUVs, so they need neither weight nor dose: without an SUV
    // Type they count as body weight, while type BSA keeps the "GML" label. Counts stay counts
    // even with everything else documented.
    const std::vector<Case> cases = {
        {"decay correction NONE", with(documented, {{tags::decayCorrection, "NONE"}}), bqml},
        {"no decay correction", DicomHeader(documented).erase(tags::decayCorrection), bqml},
        {"only the Series Time",
         with(DicomHeader(documented).erase(tags::acquisitionDate).erase(tags::acquisitionTime),
              {{tags::seriesDate, "20240315"}, {tags::seriesTime, "102000"}}),
         bqml},
        {"start time without seconds", emissionHeader(start, {{tags::radionuclideTotalDose, "370000000"},
                                                              {tags::radionuclideHalfLife, "6586.2"},
                                                              {tags::radiopharmaceuticalStartTime, "0915"}}),
         bqml},
        {"injection after the acquisition",
         with(emissionHeader(start, {{tags::radionuclideTotalDose, "370000000"},
                                     {tags::radionuclideHalfLife, "6586.2"},
                                     {tags::radiopharmaceuticalStartDateTime, "20240315110000"}}),
              acquired),
         bqml},
        {"no half-life", with(emissionHeader(start, {{tags::radionuclideTotalDose, "370000000"},
                                                     {tags::radiopharmaceuticalStartTime, "091500"}}),
                              acquired),
         bqml},
        {"weight 0", with(documented, {{tags::patientWeight, "0"}}), bqml},
        {"no weight", DicomHeader(documented).erase(tags::patientWeight), bqml},
        {"no dose", with(emissionHeader(start, {{tags::radionuclideHalfLife, "6586.2"},
                                                {tags::radiopharmaceuticalStartTime, "091500"}}),
                         acquired),
         bqml},
        {"no radiopharmaceutical item", DicomHeader(documented).erase(tags::radiopharmaceuticalInformationSequence),
         bqml},
        {"two radiopharmaceutical items",
         DicomHeader(documented).items(tags::radiopharmaceuticalInformationSequence,
                                       {with(DicomHeader{}, item), with(DicomHeader{}, item)}),
         bqml},
        {"GML with SUV Type BW", DicomHeader{{tags::units, "GML"}, {tags::suvType, "BW"}}, {1, "SUVbw", 1}},
        {"GML without SUV Type", DicomHeader{{tags::units, "GML"}}, {1, "SUVbw", 1}},
        {"GML with SUV Type BSA", DicomHeader{{tags::units, "GML"}, {tags::suvType, "BSA"}}, {1, "GML", 1}},
        {"counts", with(documented, {{tags::units, "CNTS"}}), {1, "CNTS", 1}},
        {"no Units", DicomHeader(documented).erase(tags::units), {1, "native", 1}},
    };
    for (const Case& c : cases) {
        // Each case is a single frame, so its own acquisition time serves as the series'
        // reference.
        const Dataset dataset = c.header.dataset();
        EXPECT_EQ(suvCalibration(dataset, acquisitionReferenceTime(dataset)), c.expected) << c.name;
    }
    // The documented header itself calibrates, and without a reference time it cannot.
    const Dataset dataset = documented.dataset();
    // The control for the rows above: if the baseline itself failed to calibrate, the "BQML" rows
    // would pass without proving anything.
    EXPECT_EQ(suvCalibration(dataset, acquisitionReferenceTime(dataset)).unit, u"SUVbw");
    // This dataset does hold an acquisition date and time. The fallback shows that the reference
    // has to be passed in and is not looked up again from the header.
    EXPECT_EQ(suvCalibration(dataset, std::nullopt), bqml);
}

// radionuclideDoseMBq returns MBq throughout, so a dose in Bq is divided by a million and one
// already in MBq is passed on unchanged.
TEST(SUVCalibration, DoseIsInBecquerelsOnlyForClassicPET)
{
    const DicomHeader item{{tags::radionuclideTotalDose, "370000000"}};
    const DicomHeader small{{tags::radionuclideTotalDose, "370"}};
    struct Case {
        const char* modality;
        std::string sopClass;
        // The last three rows bind this to temporaries. Brace initialization of the array keeps
        // them alive as long as the array itself; a std::vector of cases would copy the rows and
        // leave the references dangling.
        const DicomHeader& item;
        std::optional<double> expected;
    };
    // Bq needs both modality PT and the classic class, where an empty class counts as classic:
    // 370000000 becomes 370. An NM dataset is read in MBq even with the classic PET class. A dose
    // that is zero, negative or absent gives no value.
    const Case cases[] = {
        {"PT", classicPET, item, 370.0},
        {"PT", "", item, 370.0},
        {"PT", enhancedPET, small, 370.0},
        {"PT", legacyEnhancedPET, small, 370.0},
        {"NM", classicPET, small, 370.0},
        {"PT", classicPET, DicomHeader{{tags::radionuclideTotalDose, "0"}}, std::nullopt},
        {"PT", classicPET, DicomHeader{{tags::radionuclideTotalDose, "-5"}}, std::nullopt},
        {"PT", classicPET, DicomHeader{}, std::nullopt},
    };
    for (const Case& c : cases) {
        const Dataset dataset = DicomHeader{{tags::modality, c.modality}, {tags::sopClassUID, c.sopClass}}.dataset();
        EXPECT_EQ(radionuclideDoseMBq(dataset, c.item.dataset()), c.expected) << c.modality << " " << c.sopClass;
    }
}

// Published forms, in their own units: Janmahasatian lean body mass in kg,
// DuBois body surface area in m².
double janmahasatianLBM(double weightKg, double heightM, bool male)
{
    // For a man of 70 kg and 1.75 m the index is 22.86, the divisor about 11617 and the lean mass
    // about 55.9 kg, so the SUL ratio is about 0.798.
    const double bmi = weightKg / (heightM * heightM);
    return male ? 9270.0 * weightKg / (6680.0 + 216.0 * bmi) : 9270.0 * weightKg / (8780.0 + 244.0 * bmi);
}

double duBoisBSA(double weightKg, double heightM)
{
    // The formula wants the height in cm, hence the 100. For 70 kg and 1.75 m it gives about 1.85
    // m², which is a ratio of 18480 cm² / 70000 g, about 0.264.
    return 0.007184 * std::pow(weightKg, 0.425) * std::pow(heightM * 100.0, 0.725);
}

// Both results are ratios to apply to a body-weight SUV: the dose cancels out, so only weight,
// height and sex are needed.
TEST(SUVCalibration, SulAndBsaRatiosFollowThePublishedFormulas)
{
    struct Case {
        std::string weight, height, sex;
    };
    // The rows with "O", an empty sex and a lower-case "m" must give a BSA ratio but no SUL ratio,
    // since only the lean mass formula depends on sex.
    const Case cases[] = {
        {"70", "1.75", "M"}, {"55.5", "1.62", "F"}, {"120", "1.80", "M"}, {"45", "1.50", "F"},
        {"3.2", "0.5", "F"}, {"80", "1.70", "O"},   {"64", "1.66", ""},    {"90", "1.85", "m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight + " kg, " + c.height + " m, sex \"" + c.sex + "\"");
        const SUVNormalizations n = suvNormalizations(
            DicomHeader{{tags::patientWeight, c.weight}, {tags::patientSize, c.height}, {tags::patientSex, c.sex}}
                .dataset());
        const double w = std::stod(c.weight), h = std::stod(c.height);

        // SUVbsa = activity concentration × BSA[cm²] / dose, SUVbw uses weight[g].
        const double bsa = duBoisBSA(w, h) * 10000.0 / (w * 1000.0);
        // An ASSERT, since the next line dereferences the value. A failure here leaves the test,
        // so the remaining cases don't run.
        ASSERT_TRUE(n.bsa);
        EXPECT_NEAR(*n.bsa, bsa, 1e-6 * bsa);
        if (c.sex == "M" || c.sex == "F") {
            const double sul = janmahasatianLBM(w, h, c.sex == "M") / w;
            ASSERT_TRUE(n.sul);
            EXPECT_NEAR(*n.sul, sul, 1e-6 * sul);
        } else {
            EXPECT_FALSE(n.sul);
        }
    }

    const SUVNormalizations none;
    // Without a positive weight and a positive height neither ratio is formed, even where the sex
    // is known.
    for (const DicomHeader& header : {
             DicomHeader{{tags::patientWeight, "70"}, {tags::patientSex, "M"}},
             DicomHeader{{tags::patientSize, "1.75"}, {tags::patientSex, "F"}},
             DicomHeader{{tags::patientWeight, "0"}, {tags::patientSize, "1.75"}, {tags::patientSex, "M"}},
             DicomHeader{{tags::patientWeight, "70"}, {tags::patientSize, "-1.75"}, {tags::patientSex, "M"}},
             DicomHeader{{tags::patientWeight, "70"}, {tags::patientSize, "0"}, {tags::patientSex, "F"}},
         })
        EXPECT_EQ(suvNormalizations(header.dataset()), none);
}

// normalizedCalibration applies a ratio only on top of "SUVbw". Where the ratio is absent it stays
// with body weight rather than leaving the pixels uncalibrated.
TEST(SUVCalibration, NormalizedCalibrationFallsBackToBodyWeight)
{
    const SUVNormalizations both{0.75f, 0.0271f};
    // What suvNormalizations yields for a patient whose sex is neither "M" nor "F".
    const SUVNormalizations bsaOnly{std::nullopt, 0.0271f};
    struct Case {
        const char* preference;
        const char* unit;
        const SUVNormalizations& normalizations;
        Calibration expected;
    };
    // The preference is matched by its full text, so "SUL" alone selects nothing and gives body
    // weight. A dataset in "BQML" or "native" keeps that unit whatever the preference, because the
    // ratios are relative to a body-weight SUV.
    const Case cases[] = {
        {"SUVbw", "SUVbw", both, {1, "SUVbw", 1}},
        {"SUVlbm / SUL", "SUVbw", both, {0.75f, "SUL", 1}},
        {"SUVbsa", "SUVbw", both, {0.0271f, "SUVbsa", 1}},
        {"SUVlbm / SUL", "SUVbw", bsaOnly, {1, "SUVbw", 1}},
        {"SUVbsa", "BQML", both, {1, "BQML", 1}},
        {"SUVlbm / SUL", "native", both, {1, "native", 1}},
        {"SUL", "SUVbw", both, {1, "SUVbw", 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalizedCalibration(c.preference, c.unit, c.normalizations), c.expected) << c.preference;
}

TEST(DicomDateTime, ParsesFourteenDigitsWithFractionAndOffset)
{
    struct Case {
        const char* text;
        const char* zone;
        std::optional<Date> expected;
    };
    // An offset in the text wins over the zone argument, and with neither the time is UTC. The
    // offset is subtracted: 10:15 at "+0100" is 09:15 UTC, and 10:15 at "-0330" is 13:45. Dates
    // and clock times out of range, such as 29 February 2023 or second 60, are refused rather than
    // carried over. A malformed offset, in the text or as the zone, refuses the whole value.
    const Case cases[] = {
        {"20240101101500", "", utc(2024, 1, 1, 10, 15)},
        {"20240101101500", "+0100", utc(2024, 1, 1, 9, 15)},
        {"20240101101500.25+0100", "-0500", utc(2024, 1, 1, 9, 15, 0.25)},
        {"20240101101500-0330", "", utc(2024, 1, 1, 13, 45)},
        {"20240101091500+0200", "+0100", utc(2024, 1, 1, 7, 15)},
        {"20240229235959.999999", "", utc(2024, 2, 29, 23, 59, 59.999999)},
        {"20240101101500.", "", utc(2024, 1, 1, 10, 15)},
        {"20240101101500.1.2", "", utc(2024, 1, 1, 10, 15)},  // three pieces: no fraction
        {"202401011015", "", std::nullopt},                    // no seconds
        {"20240101101500123", "", std::nullopt},
        {"2024010110150X", "", std::nullopt},
        {"20241301101500", "", std::nullopt},
        {"20230229101500", "", std::nullopt},
        {"20240101241500", "", std::nullopt},
        {"20240101106000", "", std::nullopt},
        {"20240101101560", "", std::nullopt},
        {"20240101101500", "+01:00", std::nullopt},
        {"20240101101500+1", "", std::nullopt},
        {"", "", std::nullopt},
        {".5", "", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Date> parsed = dicomDateTime(c.text, c.zone);
        // Comparing presence first means that both optionals hold a value wherever they are
        // dereferenced below.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text << " " << c.zone;
        if (parsed) {
            // Compared to a microsecond, the finest fraction in the table, because the fractions
            // pass through floating point.
            EXPECT_NEAR(parsed->secondsSinceReferenceDate, c.expected->secondsSinceReferenceDate, 1e-6) << c.text;
        }
    }
}

TEST(DicomDateTime, ZoneOffsetsDaysAndClockTimes)
{
    EXPECT_EQ(zoneOffsetSeconds("+0100"), 3600);
    // The sign covers the minutes too: -(5 × 3600 + 30 × 60).
    EXPECT_EQ(zoneOffsetSeconds("-0530"), -19800);
    // A missing sign, a colon, a stray letter or empty text all yield 0. Here a malformed zone
    // counts as UTC, whereas dicomDateTime refuses "+01:00".
    EXPECT_EQ(zoneOffsetSeconds("0100"), 0);
    EXPECT_EQ(zoneOffsetSeconds("+01:00"), 0);
    EXPECT_EQ(zoneOffsetSeconds("+01x0"), 0);
    EXPECT_EQ(zoneOffsetSeconds(""), 0);

    // Chosen half an hour before midnight with a fraction of a second: an hour's offset changes
    // the day, and the 0.75 must be cut off and not rounded up.
    const Date lateEvening = utc(2024, 3, 15, 23, 30, 15.75);
    EXPECT_EQ(studyDay(lateEvening, ""), "20240315");
    EXPECT_EQ(studyDay(lateEvening, "+0100"), "20240316");
    EXPECT_EQ(studyDay(lateEvening, "+01:00"), "20240315");
    // 02:00 UTC less five hours is 21:00 on the previous day, here across the turn of the year.
    EXPECT_EQ(studyDay(utc(2024, 1, 1, 2, 0), "-0500"), "20231231");
    EXPECT_EQ(clockTime(lateEvening, ""), "23:30:15");
    EXPECT_EQ(clockTime(lateEvening, "+0100"), "00:30:15");
    // 23:30:15 less nine and a half hours: the half hour of the offset must reach the minutes.
    EXPECT_EQ(clockTime(lateEvening, "-0930"), "14:00:15");
}

}  // namespace
}  // namespace cardenor::test
