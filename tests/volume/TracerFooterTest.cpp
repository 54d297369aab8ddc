// Tracer rows of PET and NM series and their clock texts.
#include <gtest/gtest.h>

#include <clocale>

#include "VolumeTesting.h"
#include "volume/TracerAdministration.h"
#include "volume/TracerFooter.h"

namespace cardenor::test {
namespace {

// Expected rows are joined with this same text, three spaces on each side of a middle dot, so a
// changed separator shows up in the row comparisons.
const QString dot = QStringLiteral("   \u00B7   ");

// The dose is written in becquerels, the unit of a PET header: 370000000 Bq is 370 MBq, and at 37
// MBq to the millicurie that reads as 10.00 mCi. The start time stays a raw text so that a test
// can pass a shortened form such as "2350".
DicomHeader fdgItem(const char* start = "091500")
{
    DicomHeader item{{tags::radiopharmaceutical, "Fluorodeoxyglucose"},
                     {tags::radionuclideTotalDose, "370000000"},
                     {tags::radiopharmaceuticalStartTime, start}};
    item.items(tags::radionuclideCodeSequence,
               {DicomHeader{{tags::codeValue, "C-111A1"}, {tags::codeMeaning, "^18^Fluorine"}}});
    return item;
}

// With the default times the uptake is 65 minutes, from 09:15:00 to 10:20:00. The items land in
// the sequence in the order given, which is the order the rows come back in.
DicomHeader pet(std::vector<DicomHeader> items, const char* acquisitionTime = "102000")
{
    DicomHeader header{{tags::modality, "PT"},
                       {tags::sopClassUID, "1.2.840.10008.5.1.4.1.1.128"},
                       {tags::acquisitionTime, acquisitionTime}};
    header.items(tags::radiopharmaceuticalInformationSequence, std::move(items));
    return header;
}

// Neither time has a date here. Taken on one day, 23:50 to 00:30 would be a negative span, so the
// injection counts as the evening before and the uptake is 40 minutes. Clock times given without
// seconds are also shown without them.
TEST(TracerFooter, RowOfAnFdgScan)
{
    EXPECT_EQ(TracerFooter::rows(pet({fdgItem()}).dataset(), ""),
              QStringList({"Fluorodeoxyglucose" + dot + "^18^Fluorine" + dot + "Dose 370.00 MBq / 10.00 mCi" + dot +
                           "Injected 09:15:00" + dot + "Acquired 10:20:00" + dot + "Uptake 65.0 min"}));

    // Clock times of four digits, injected before midnight.
    EXPECT_EQ(TracerFooter::rows(pet({fdgItem("2350")}, "0030").dataset(), ""),
              QStringList({"Fluorodeoxyglucose" + dot + "^18^Fluorine" + dot + "Dose 370.00 MBq / 10.00 mCi" + dot +
                           "Injected 23:50" + dot + "Acquired 00:30" + dot + "Uptake 40.0 min"}));
}

// The modality decides whether there are rows at all. Without any item an emission series still
// gets one row with its acquisition time, and with neither item nor time it gets none.
TEST(TracerFooter, RowsPerItemAndOnlyForEmissionModalities)
{
    // The header keeps its tracer item and acquisition time and changes the modality alone, so the
    // empty result can come from nothing else.
    EXPECT_TRUE(TracerFooter::rows(DicomHeader(pet({fdgItem()})).set(tags::modality, "CT").dataset(), "").isEmpty());

    DicomHeader nm{{tags::modality, "NM"}, {tags::acquisitionTime, "102000"}};
    EXPECT_EQ(TracerFooter::rows(nm.dataset(), ""), QStringList({"Acquired 10:20:00"}));
    EXPECT_EQ(TracerFooter::rows(nm.items(tags::radiopharmaceuticalInformationSequence, {}).dataset(), ""),
              QStringList({"Acquired 10:20:00"}));
    EXPECT_TRUE(TracerFooter::rows(DicomHeader{{tags::modality, "NM"}}.dataset(), "").isEmpty());

    // Named by its code when the name is empty; an NM dose is in MBq.
    DicomHeader second{{tags::radionuclideTotalDose, "740"}};
    second.items(tags::radiopharmaceuticalCodeSequence, {DicomHeader{{tags::codeValue, "C-B1031"}}});
    second.items(tags::radionuclideCodeSequence, {DicomHeader{{tags::codeMeaning, "^99m^Technetium"}}});
    DicomHeader twoItems = DicomHeader(pet({fdgItem(), second})).set(tags::modality, "NM");
    const QStringList rows = TracerFooter::rows(twoItems.dataset(), "");
    ASSERT_EQ(rows.size(), 2);
    // The dose written for PET is now read under NM, where the number is already in MBq: 370000000
    // is printed unscaled instead of being divided by a million.
    EXPECT_TRUE(rows[0].startsWith("Fluorodeoxyglucose" + dot + "^18^Fluorine" + dot + "Dose 370000000.00 MBq"));
    // 740 MBq divided by 37 gives 20 mCi. This item has no start time, so the injected and uptake
    // parts are left out while the acquisition time, which belongs to the series, stays.
    EXPECT_EQ(rows[1], "C-B1031" + dot + "^99m^Technetium" + dot + "Dose 740.00 MBq / 20.00 mCi" + dot +
                           "Acquired 10:20:00");
}

TEST(TracerFooter, AcquisitionTextsAndDatedInjections)
{
    // The builder's earliest frame date-time wins over the dataset's own.
    DicomHeader withDateTime = DicomHeader(pet({fdgItem()})).set(tags::acquisitionDateTime, "20240315110000");
    EXPECT_TRUE(TracerFooter::rows(withDateTime.dataset(), "20240315103000")[0].endsWith(
        "Acquired 10:30:00" + dot + "Uptake 75.0 min"));
    // With no frame date-time passed in, the dataset's date-time comes before its plain
    // acquisition time of 10:20: 09:15 to 11:00 is 105 minutes.
    EXPECT_TRUE(TracerFooter::rows(withDateTime.dataset(), "")[0].endsWith("Acquired 11:00:00" + dot +
                                                                            "Uptake 105.0 min"));

    // A start date-time carries its own day and offset.
    DicomHeader dated{{tags::radiopharmaceuticalStartDateTime, "20240314235000+0100"}};
    // The clocks are shown as written, not converted to UTC, while the uptake is taken from the
    // full dates: 23:50 on the 14th to 00:30 on the 15th is 40 minutes.
    EXPECT_EQ(TracerFooter::rows(pet({dated}).dataset(), "20240315003000+0100"),
              QStringList({"Injected 23:50:00" + dot + "Acquired 00:30:00" + dot + "Uptake 40.0 min"}));
    // An injection a day later than the scan is not moved back when dated.
    EXPECT_EQ(TracerFooter::rows(pet({dated}).dataset(), "20240314003000"),
              QStringList({"Injected 23:50:00" + dot + "Acquired 00:30:00"}));
    // Without a start time there is no uptake.
    EXPECT_EQ(TracerFooter::rows(pet({DicomHeader{{tags::radiopharmaceutical, "FDG"}}}).dataset(), ""),
              QStringList({"FDG" + dot + "Acquired 10:20:00"}));
}

// A desktop session may run with a decimal comma; the texts must not follow it.
TEST(TracerFooter, TextsIgnoreTheProcessLocale)
{
    // The returned pointer may be overwritten by the next setlocale call, so the name is copied
    // before the locale changes.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // The locale's name is spelled differently between systems. A failed call leaves the locale as
    // it was, so skipping here needs no restoring.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.utf8"))
        GTEST_SKIP() << "no German locale installed";
    const QStringList rows = TracerFooter::rows(pet({fdgItem()}).dataset(), "");
    const TracerAdministration a{370, utc(2024, 3, 15, 9, 15), utc(2024, 3, 15, 10, 20), 6586.2, "START", ""};
    // This covers reading as well as writing: "5.4" has to be parsed with a decimal point and
    // printed with one while the process locale uses a comma.
    const QString mCi = a.applying(TracerField::dose, "5.4", "mCi").text(TracerField::dose, "mCi");
    // Restored before the first assertion, because ASSERT_EQ returns from the test on failure and
    // would leave the comma locale to the tests that run after it.
    std::setlocale(LC_NUMERIC, previous.c_str());

    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].contains("Dose 370.00 MBq / 10.00 mCi")) << rows[0].toStdString();
    EXPECT_TRUE(rows[0].endsWith("Uptake 65.0 min"));
    EXPECT_EQ(mCi, u"5.400");
}

TEST(TracerFooter, ClockTextsAndDates)
{
    // Digits are grouped in pairs up to six and the rest is dropped. A lone fifth digit is still
    // shown, but fewer than two leading digits give an empty text.
    const std::pair<const char*, const char*> clocks[] = {
        {"101530.000", "10:15:30"}, {"1015", "10:15"}, {"10153", "10:15:3"}, {"1", ""},
        {"", ""},                   {"10", "10"},      {"1015301234", "10:15:30"}, {"x1015", ""},
    };
    for (const auto& [time, clock] : clocks) EXPECT_EQ(TracerFooter::clockText(time), clock) << time;

    EXPECT_EQ(TracerFooter::date("20240315", "1015", ""), utc(2024, 3, 15, 10, 15));
    // The offset is subtracted to reach UTC: 10:15:30.5 at +0100 is 09:15:30.5. It may also be
    // attached to the time itself, as in the next case, where 10:15 at -0200 becomes 12:15.
    EXPECT_EQ(TracerFooter::date("20240315", "101530.5", "+0100"), utc(2024, 3, 15, 9, 15, 30.5));
    EXPECT_EQ(TracerFooter::date("20240315", "1015-0200", ""), utc(2024, 3, 15, 12, 15));
    // Stricter than the clock text, which shows these five digits as 10:15:3: a time that is used
    // for arithmetic needs complete pairs, at most six digits before any fraction, and a full
    // eight-digit date.
    EXPECT_FALSE(TracerFooter::date("20240315", "10153", ""));
    EXPECT_FALSE(TracerFooter::date("20240315", "101", ""));
    EXPECT_FALSE(TracerFooter::date("2024031", "101500", ""));
    EXPECT_FALSE(TracerFooter::date("20240315", "10150000", ""));
}

}  // namespace
}  // namespace cardenor::test
