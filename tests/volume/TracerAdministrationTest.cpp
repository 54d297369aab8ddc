// The documented tracer administration, its SUV multiplier after an edit,
// the editor texts and their parsing, its stored forms, and the locked
// calibration pair.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "VolumeTesting.h"
#include "core/Failure.h"
#include "platform/PlistJson.h"
#include "volume/DicomDateTime.h"
#include "volume/TracerAdministration.h"
#include "volume/TracerCalibration.h"

namespace cardenor::test {
namespace {

// Returns the message of a Failure so a test can compare the exact text. Another exception type
// passes through and fails the test, and a call that throws nothing yields "no error", which then
// shows up as a mismatch.
std::string errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Failure& error) {
        return error.message();
    }
    return "no error";
}

// Baseline for most tests: 400 MBq injected at 09:15 UTC and scanned at 10:20 UTC, so the uptake
// is 65 minutes or 3900 s. Expected values below depend on these numbers, so a change here moves
// them too.
TracerAdministration fdg(const char* correction = "START", const char* zone = "")
{
    return {400, utc(2024, 3, 15, 9, 15), utc(2024, 3, 15, 10, 20), 6586.2, correction, zone};
}

// Wraps the given items in an otherwise complete PET header, so the number and content of the
// items decide the outcome. The header's +0100 offset applies to item times that carry no offset
// of their own.
DicomHeader petHeader(std::vector<DicomHeader> items)
{
    DicomHeader header{{tags::modality, "PT"},
                       {tags::sopClassUID, "1.2.840.10008.5.1.4.1.1.128"},
                       {tags::decayCorrection, "START"},
                       {tags::timezoneOffsetFromUTC, "+0100"}};
    header.items(tags::radiopharmaceuticalInformationSequence, std::move(items));
    return header;
}

TEST(TracerAdministration, ReadsTheOneDocumentedAdministration)
{
    // The dose is in Bq, so 370000000 reads back as 370 MBq. The start time has no date, so the
    // day has to be derived from the reference.
    const DicomHeader item{{tags::radionuclideTotalDose, "370000000"},
                           {tags::radionuclideHalfLife, "6586.2"},
                           {tags::radiopharmaceuticalStartTime, "231500"}};
    const Date reference = utc(2024, 3, 15, 23, 20);  // 00:20 on the 16th in +0100

    const auto administration = TracerAdministration::fromDataset(petHeader({item}).dataset(), reference);
    // Must stop the test here: the lines below dereference the optional, which is undefined when
    // it is empty.
    ASSERT_TRUE(administration);
    EXPECT_EQ(administration->doseMBq, 370.0);
    // 23:15 in +0100 on the day before the reference's local day.
    EXPECT_EQ(administration->injection, utc(2024, 3, 15, 22, 15));
    EXPECT_EQ(administration->acquisition, reference);
    // The expected half-life goes through float because the value is read in single precision.
    // 6586.2f widened to double is not equal to the double 6586.2, and this comparison is exact.
    EXPECT_EQ(administration->halfLife, double(6586.2f));
    EXPECT_EQ(administration->correction, u"START");
    EXPECT_EQ(administration->zone, u"+0100");

    // Neither weight, Units, half-life nor a decay correction is needed.
    const DicomHeader bare{{tags::radionuclideTotalDose, "370000000"}, {tags::radiopharmaceuticalStartTime, "231500"}};
    const auto minimal = TracerAdministration::fromDataset(
        DicomHeader(petHeader({bare})).erase(tags::decayCorrection).dataset(), reference);
    ASSERT_TRUE(minimal);
    // Absent values become 0 and an empty string instead of blocking the read. suvMultiplier
    // refuses an empty correction, and a zero half-life under START.
    EXPECT_EQ(minimal->halfLife, 0.0);
    EXPECT_EQ(minimal->correction, u"");

    // A full date and time with its own offset: 01:00 at +0100 is 00:00 UTC on the 16th, 40
    // minutes after the reference. It is rejected, since a stated date leaves no day to choose.
    const DicomHeader later{{tags::radionuclideTotalDose, "370000000"},
                            {tags::radiopharmaceuticalStartDateTime, "20240316010000+0100"}};
    const DicomHeader noDose{{tags::radiopharmaceuticalStartTime, "231500"}};
    EXPECT_FALSE(TracerAdministration::fromDataset(petHeader({item}).dataset(), std::nullopt));
    EXPECT_FALSE(TracerAdministration::fromDataset(petHeader({later}).dataset(), reference));
    EXPECT_FALSE(TracerAdministration::fromDataset(petHeader({noDose}).dataset(), reference));
    // Two items are refused even when identical, as is an empty sequence below: exactly one
    // administration must be documented.
    EXPECT_FALSE(TracerAdministration::fromDataset(petHeader({item, item}).dataset(), reference));
    EXPECT_FALSE(TracerAdministration::fromDataset(petHeader({}).dataset(), reference));
}

TEST(TracerAdministration, MultiplierOfAnEditAgainstTheAcquiredAdministration)
{
    // Under ADMIN the uptake adds no decay factor, so only the dose ratio counts: 400 / 200 = 2.
    // Halving the dose doubles the SUV.
    const TracerAdministration admin = fdg("ADMIN");
    TracerAdministration halfDose = admin.applying(TracerField::dose, "200", "MBq");
    EXPECT_EQ(halfDose.doseMBq, 200.0);
    EXPECT_EQ(halfDose.suvMultiplier(admin), 2.0f);
    EXPECT_EQ(admin.suvMultiplier(admin), 1.0f);

    // START: an injection 60 minutes earlier adds an hour of decay.
    const TracerAdministration start = fdg("START");
    // The uptake grows from 3900 s to 7500 s. The extra 3600 s is about 0.547 half-lives, giving a
    // factor of about 1.46.
    const TracerAdministration earlier = start.applying(TracerField::injected, "08:15", "MBq");
    EXPECT_EQ(earlier.injection, utc(2024, 3, 15, 8, 15));
    EXPECT_FLOAT_EQ(earlier.suvMultiplier(start), float(std::pow(2.0, 3600.0 / 6586.2)));
    // Dose and uptake together.
    const TracerAdministration both = earlier.applying(TracerField::dose, "200", "MBq");
    EXPECT_FLOAT_EQ(both.suvMultiplier(start), float(2.0 * std::pow(2.0, 3600.0 / 6586.2)));

    TracerAdministration noHalfLife = start;
    noHalfLife.halfLife = 0;
    EXPECT_EQ(errorOf([&] { noHalfLife.suvMultiplier(start); }), "Missing radionuclide half-life.");
    // NaN compares false with everything, so a plain "not above zero" check would let it through.
    // It has to give the same error as zero.
    noHalfLife.halfLife = NAN;
    EXPECT_EQ(errorOf([&] { noHalfLife.suvMultiplier(start); }), "Missing radionuclide half-life.");
    // Both sides are identical here and still no multiplier of 1 comes back: the correction is
    // checked first. The lowercase "start" shows that the match is case-sensitive.
    for (const char* correction : {"", "NONE", "start"})
        EXPECT_EQ(errorOf([&] { fdg(correction).suvMultiplier(fdg(correction)); }),
                  "SUV editing requires a documented decay correction reference.")
            << correction;
    TracerAdministration zeroDose = admin;
    zeroDose.doseMBq = 0;
    EXPECT_EQ(errorOf([&] { zeroDose.suvMultiplier(admin); }), "Dose or uptake interval is outside the calculation range.");
    TracerAdministration decades = start;
    // More than 34 years of uptake is roughly 164,000 half-lives, and two to that power overflows
    // a double.
    decades.injection = utc(1990, 1, 1);
    EXPECT_EQ(errorOf([&] { decades.suvMultiplier(start); }), "Dose or uptake interval is outside the calculation range.");
}

TEST(TracerAdministration, EditorTexts)
{
    const TracerAdministration a = fdg("START", "+0100");
    EXPECT_EQ(a.text(TracerField::dose, "MBq"), u"400.000");
    // One mCi is 37 MBq, so 400 / 37 gives 10.811. On the next line the unit "Bq" still shows the
    // MBq figure: only mCi converts here.
    EXPECT_EQ(a.text(TracerField::dose, "mCi"), u"10.811");
    EXPECT_EQ(a.text(TracerField::dose, "Bq"), u"400.000");
    EXPECT_EQ(a.text(TracerField::injected, "MBq"), u"10:15:00");
    EXPECT_EQ(a.text(TracerField::acquired, "MBq"), u"11:20:00");
    // The offset with a colon is not accepted, so the text falls back to UTC and shows 09:15
    // rather than 10:15.
    EXPECT_EQ(fdg("START", "+01:00").text(TracerField::injected, "MBq"), u"09:15:00");

    // The typed value is converted to MBq for storage: 5.4 × 37 = 199.8. The product may be off by
    // a rounding step, hence the tolerance.
    const TracerAdministration mCi = a.applying(TracerField::dose, "5.4", "mCi");
    EXPECT_NEAR(mCi.doseMBq, 199.8, 1e-9);
    EXPECT_EQ(mCi.text(TracerField::dose, "mCi"), u"5.400");
}

TEST(TracerAdministration, EditedTextsAreCheckedBeforeAnythingChanges)
{
    const TracerAdministration a = fdg("START");
    struct Case {
        TracerField field;
        const char* text;
        const char* error;
    };
    // Against the baseline, 10:20:01 is one second past the scan and fails, while 09:05:60 has the
    // right shape but an impossible second and so gets a different message. 1e400 exceeds the
    // range of a double.
    const Case cases[] = {
        {TracerField::dose, " 200", "Enter a positive injected dose."},
        {TracerField::dose, "200 ", "Enter a positive injected dose."},
        {TracerField::dose, "0", "Enter a positive injected dose."},
        {TracerField::dose, "-5", "Enter a positive injected dose."},
        {TracerField::dose, "abc", "Enter a positive injected dose."},
        {TracerField::dose, "", "Enter a positive injected dose."},
        {TracerField::dose, "inf", "Enter a positive injected dose."},
        {TracerField::dose, "nan", "Enter a positive injected dose."},
        {TracerField::dose, "1e400", "Enter a positive injected dose."},
        {TracerField::dose, "2,5", "Enter a positive injected dose."},
        {TracerField::injected, "24:00", "Enter time as HH:mm:ss."},
        {TracerField::injected, "09-05", "Enter time as HH:mm:ss."},
        {TracerField::injected, "09:05:", "Enter time as HH:mm:ss."},
        {TracerField::injected, "09:60", "Enter time as HH:mm:ss."},
        {TracerField::injected, "9", "Enter time as HH:mm:ss."},
        {TracerField::injected, "1:2:3:4", "Enter time as HH:mm:ss."},
        {TracerField::injected, "009:05", "Enter time as HH:mm:ss."},
        {TracerField::injected, " 9:05", "Enter time as HH:mm:ss."},
        {TracerField::injected, "+9:05", "Enter time as HH:mm:ss."},
        {TracerField::injected, "09:05:60", "Invalid time."},
        {TracerField::acquired, "09:00", "Acquisition must follow injection. Check both dates and times."},
        {TracerField::injected, "10:20:01", "Acquisition must follow injection. Check both dates and times."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { a.applying(c.field, c.text, "MBq"); }), c.error) << c.text;

    // A malformed zone cannot place an edited time.
    EXPECT_EQ(errorOf([&] { fdg("START", "+01:00").applying(TracerField::injected, "09:00", "MBq"); }), "Invalid time.");

    // Single digits are accepted and missing seconds count as zero, so "9:5" means 09:05:00.
    // Editing one time leaves the other alone.
    const TracerAdministration short_ = a.applying(TracerField::injected, "9:5", "MBq");
    EXPECT_EQ(short_.injection, utc(2024, 3, 15, 9, 5));
    EXPECT_EQ(short_.acquisition, a.acquisition);
    EXPECT_EQ(a.applying(TracerField::acquired, "10:20:00", "MBq"), a);  // same as acquired: unchanged
    // Injection and scan at the same instant are allowed; the order check rejects only a scan
    // before the injection.
    EXPECT_EQ(a.applying(TracerField::injected, "10:20", "MBq").injection, a.acquisition);
}

TEST(TracerAdministration, EditedTimesKeepTheirDayInTheAdministrationsZone)
{
    // Injected 23:50 and scanned 00:40 local (+0100), both on the 15th in UTC.
    const TracerAdministration a{370, utc(2024, 3, 14, 22, 50), utc(2024, 3, 14, 23, 40), 6586.2, "START", "+0100"};
    EXPECT_EQ(a.text(TracerField::acquired, "MBq"), u"00:40:00");
    // 00:10 on the scan's local day, the 15th: 23:10 UTC on the 14th.
    EXPECT_EQ(a.applying(TracerField::acquired, "00:10", "MBq").acquisition, utc(2024, 3, 14, 23, 10));
    // The injection keeps its own local day, the 14th.
    EXPECT_EQ(a.applying(TracerField::injected, "23:00", "MBq").injection, utc(2024, 3, 14, 22, 0));
    // Days cannot move: 00:30 lands on the injection's day, a day before the scan.
    EXPECT_EQ(a.applying(TracerField::injected, "00:30", "MBq").injection, utc(2024, 3, 13, 23, 30));
}

TEST(TracerAdministration, StoredFormsRoundTrip)
{
    TracerAdministration a = fdg("START", "+0100");
    // A quarter second has an exact binary form, so the round trips can be compared for equality
    // while still proving that fractions survive.
    a.injection = a.injection + 0.25;
    const PlistValue stored = a.encode();
    EXPECT_EQ(stored.dictValue().size(), 6u);
    EXPECT_TRUE(stored.dictValue().at("injection").isDate());

    EXPECT_EQ(TracerAdministration::decode(PropertyList::read(PropertyList::writeBinary(stored))), a);
    // XML dates keep whole seconds.
    EXPECT_EQ(TracerAdministration::decode(PropertyList::read(PropertyList::writeXML(fdg().encode()))), fdg());

    // JSON keeps a point in time as seconds since 2001-01-01 UTC.
    const QByteArray json = writeJson(stored);
    // From 2001-01-01 to 2024-03-15 is 8474 days, or 732153600 s; 10:20 adds 37200 s.
    EXPECT_TRUE(json.contains("\"acquisition\":732190800")) << json.toStdString();
    EXPECT_EQ(TracerAdministration::decode(parseJson(json)), a);

    // Each of the six keys is required on its own; decoding fills in no default, unlike reading
    // from a dataset.
    for (const char* key : {"doseMBq", "injection", "acquisition", "halfLife", "correction", "zone"}) {
        PlistValue missing = stored;
        missing.dictValue().erase(key);
        EXPECT_THROW(TracerAdministration::decode(missing), CodingError) << key;
    }
    PlistValue wrongKind = stored;
    wrongKind.dictValue()["injection"] = PlistValue("yesterday");
    EXPECT_THROW(TracerAdministration::decode(wrongKind), CodingError);
}

TEST(TracerCalibration, CurrentAndMultiplierChangeTogether)
{
    const TracerAdministration acquired = fdg("ADMIN");
    const auto calibration = std::make_shared<TracerCalibration>(acquired);
    EXPECT_EQ(calibration->original, acquired);
    EXPECT_EQ(calibration->current(), acquired);
    EXPECT_EQ(calibration->multiplier(), 1.0f);

    const TracerAdministration edited = acquired.applying(TracerField::dose, "200", "MBq");
    std::atomic<bool> done = false;
    std::atomic<int> unexpected = 0;
    std::thread reader([&] {
        while (!done) {
            // The two getters are separate calls, so an update may land between them and 1.0 may
            // be seen with 200. Each value is therefore checked against its own two allowed
            // values, not as a pair.
            const float m = calibration->multiplier();
            const double dose = calibration->current().doseMBq;
            if ((m != 1.0f && m != 2.0f) || (dose != 400.0 && dose != 200.0)) ++unexpected;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        calibration->update(edited, edited.suvMultiplier(acquired));
        calibration->update(acquired, 1);
    }
    // The loop ends on the acquired state, so this last update gives the checks below a different
    // state to find.
    calibration->update(edited, 2);
    // Must come before the join, or the reader would loop forever. The join in turn must precede
    // the checks, so that the count is final and the reader no longer uses these locals.
    done = true;
    reader.join();
    EXPECT_EQ(unexpected, 0);
    EXPECT_EQ(calibration->current(), edited);
    EXPECT_EQ(calibration->multiplier(), 2.0f);
    // Updates replace the current administration and multiplier but leave the original as the
    // fixed basis of comparison.
    EXPECT_EQ(calibration->original, acquired);
}

}  // namespace
}  // namespace cardenor::test
