// Clinical metadata of a slice: character sets, the frame's day, thickness
// and the patient corner lines.
#include <gtest/gtest.h>

#include "VolumeTesting.h"
#include "volume/ClinicalMetadata.h"

namespace cardenor::test {
namespace {

constexpr Tag acquisitionDateTime = tags::acquisitionDateTime;

// "Müller^Jürgen" in UTF-8 and in ISO Latin-1.
const std::string utf8Name = "M\xC3\xBCller^J\xC3\xBCrgen";
// A hex escape swallows all hex digits that follow it, so these literals work because "l" and "r"
// are not hex digits. A letter from a to f in that place would need the literal split.
const std::string latin1Name = "M\xFCller^J\xFCrgen";

// The same bytes are read under different character sets; the expected names also have the "^"
// between the name parts turned into a space.
TEST(ClinicalMetadata, NamesDecodeInTheDatasetsCharacterSet)
{
    struct Case {
        const char* characterSet;  // null: absent
        std::string name;
        // Marks the patient name as UTF-8 whatever the character set says.
        bool utf8Override;
        QString patient;
    };
    // "\\ISO_IR 192" is a single backslash in the data, so the first of its two values is empty
    // and UTF-8 is only the second. That alone still gives the Latin-1 reading; the override on
    // the tag changes it.
    const Case cases[] = {
        {"ISO_IR 192", utf8Name, false, QStringLiteral("Müller Jürgen")},
        // UTF-8 bytes read as ISO Latin-1 when the set does not say UTF-8.
        {nullptr, utf8Name, false, QStringLiteral("MÃ¼ller JÃ¼rgen")},
        {"ISO_IR 100", latin1Name, false, QStringLiteral("Müller Jürgen")},
        {"\\ISO_IR 192", utf8Name, false, QStringLiteral("MÃ¼ller JÃ¼rgen")},
        {"\\ISO_IR 192", utf8Name, true, QStringLiteral("Müller Jürgen")},
        // Not valid UTF-8: the dataset's own (Latin-1) reading.
        {"ISO_IR 192", latin1Name, false, QStringLiteral("Müller Jürgen")},
        {"ISO_IR 192", "M\xC0\xAFller", false, QStringLiteral("MÀ¯ller")},  // overlong "/"
    };
    for (const Case& c : cases) {
        DicomHeader header{{tags::patientName, c.name}};
        // Skipped for null, so that row has no character set element at all, not an empty one.
        if (c.characterSet) header.set(tags::specificCharacterSet, c.characterSet);
        Dataset dataset = header.dataset();
        // The override belongs to the dataset and to this one tag, so it must be in place before
        // the metadata is read from it.
        if (c.utf8Override) dataset.insertUtf8Override(tags::patientName);
        const ClinicalMetadata metadata(dataset, 0);
        EXPECT_EQ(metadata.patient, c.patient) << c.name;
    }
}

TEST(ClinicalMetadata, Utf8TextIsTrimmedLikeTheDatasetsOwnText)
{
    // A no-break space and an ideographic space around the name, a zero-width space inside.
    const Dataset dataset = DicomHeader{{tags::specificCharacterSet, "ISO_IR 192"},
                                        {tags::institutionName, "\xC2\xA0St. J\xC3\xBCrgen\xE2\x80\x8BHospital\xE3\x80\x80"}}
                                .dataset();
    // U+00A0 and U+3000 are trimmed at the ends, but the zero-width space U+200B stays where it
    // is, inside the text.
    EXPECT_EQ(decodedText(tags::institutionName, dataset), QStringLiteral("St. Jürgen\u200BHospital"));
    // An absent element reads as empty text. QString compares null and empty as equal, so this
    // does not tell the two apart.
    EXPECT_EQ(decodedText(tags::accessionNumber, dataset), QString());
}

// The acquisition and study dates differ by a day, so a mix-up of the two would show. Only the
// display date gets dashes; birth and study dates keep their stored form.
TEST(ClinicalMetadata, ReadsEveryFieldOfTheRecord)
{
    const Dataset dataset = DicomHeader{
        {tags::institutionName, "Mercy Hospital"},
        {tags::seriesDescription, "PET WB AC"},
        {tags::acquisitionDate, "20240315"},
        {tags::patientName, "DOE^JOHN^^"},
        {tags::patientID, "12345"},
        {tags::patientAge, "054Y"},
        {tags::patientSex, "M"},
        {tags::patientBirthDate, "19700101"},
        {tags::studyDate, "20240314"},
        {tags::studyTime, "083000"},
        {tags::studyID, "S1"},
        {tags::accessionNumber, "ACC9"},
        {tags::referringPhysicianName, "SMITH^ANNE"},
        {tags::sliceThickness, "5.0"},
        {tags::bodyPartExamined, "WHOLEBODY"},
        {tags::laterality, "L"},
    }.dataset();
    const ClinicalMetadata m(dataset, 0);
    EXPECT_EQ(m.institution, u"Mercy Hospital");
    EXPECT_EQ(m.series, u"PET WB AC");
    EXPECT_EQ(m.date, u"2024-03-15");
    EXPECT_EQ(m.patient, u"DOE JOHN  ");  // each "^" a space, nothing trimmed after
    // The raw name keeps its carets, including the trailing ones, beside the display form above.
    EXPECT_EQ(m.patientPN, u"DOE^JOHN^^");
    EXPECT_EQ(m.id, u"12345");
    EXPECT_EQ(m.age, u"054Y");
    EXPECT_EQ(m.sex, u"M");
    EXPECT_EQ(m.birthDate, u"19700101");
    EXPECT_EQ(m.studyDate, u"20240314");
    EXPECT_EQ(m.studyTime, u"083000");
    EXPECT_EQ(m.studyID, u"S1");
    EXPECT_EQ(m.accession, u"ACC9");
    EXPECT_EQ(m.referringPN, u"SMITH^ANNE");
    EXPECT_EQ(m.thickness, 5.0f);
    EXPECT_EQ(m.bodyPart, u"WHOLEBODY");
    EXPECT_EQ(m.laterality, u"L");

    // A dataset without any elements reads as the default record, and a missing thickness is
    // unset, not zero.
    EXPECT_EQ(ClinicalMetadata(), ClinicalMetadata(Dataset(), 0));
    EXPECT_FALSE(ClinicalMetadata().thickness);
}

// An enhanced multi-frame object: per-frame items with a Frame Content and
// a Pixel Measures item each, and a shared Pixel Measures item.
DicomHeader enhanced(const std::vector<std::string>& frameDateTimes, const std::string& perFrameThickness,
                     const std::string& sharedThickness)
{
    std::vector<DicomHeader> frames;
    for (const std::string& dateTime : frameDateTimes) {
        DicomHeader frame;
        // Added even for an empty date-time, so the position of an item in the sequence matches
        // the index of its frame.
        frame.items(tags::frameContentSequence, {DicomHeader{{tags::frameAcquisitionDateTime, dateTime}}});
        // An empty thickness leaves the whole Pixel Measures sequence out, which is how callers
        // ask for the next fallback.
        if (!perFrameThickness.empty())
            frame.items(tags::pixelMeasuresSequence, {DicomHeader{{tags::sliceThickness, perFrameThickness}}});
        frames.push_back(frame);
    }
    DicomHeader shared;
    if (!sharedThickness.empty())
        shared.items(tags::pixelMeasuresSequence, {DicomHeader{{tags::sliceThickness, sharedThickness}}});
    // The top-level thickness is fixed at 5.0, so a result of 5.0 shows that neither functional
    // group supplied one.
    DicomHeader header{{tags::sliceThickness, "5.0"}};
    header.items(tags::perFrameFunctionalGroupsSequence, frames);
    header.items(tags::sharedFunctionalGroupsSequence, {shared});
    return header;
}

TEST(ClinicalMetadata, DateIsTheFramesAcquisitionDay)
{
    const Dataset multiFrame =
        enhanced({"20240314120000", "", "", "20240315093012.000000"}, "", "").dataset();
    // Frame indexes start at 0, so 3 selects the fourth item, from the 15th, and not the first one
    // from the 14th.
    EXPECT_EQ(ClinicalMetadata(multiFrame, 3).date, u"2024-03-15");
    EXPECT_EQ(ClinicalMetadata(multiFrame, 0).date, u"2024-03-14");
    EXPECT_EQ(ClinicalMetadata(multiFrame, 1).date, u"");  // empty, and no other candidate
    EXPECT_EQ(ClinicalMetadata(multiFrame, 4).date, u"");  // no such frame item

    struct Case {
        DicomHeader header;
        QString date;
    };
    // The second row gives the two tags different days to show that a valid acquisition date goes
    // before the date-time. Seven digits, or eight characters with a letter among them, give no
    // date.
    const Case cases[] = {
        // Ten characters with dashes is not a candidate; the date-time is.
        {{{tags::acquisitionDate, "2024-03-15"}, {acquisitionDateTime, "20240315101500"}}, "2024-03-15"},
        {{{tags::acquisitionDate, "20240316"}, {acquisitionDateTime, "20240315101500"}}, "2024-03-16"},
        {{{acquisitionDateTime, "2024031"}}, ""},
        {{{tags::acquisitionDate, "2024031A"}}, ""},
        {{{tags::studyDate, "20240315"}, {tags::patientName, "DOE^JANE"}}, ""},  // Study Date is not a candidate
    };
    // These headers have no per-frame items, so frame 0 is dated from the top-level tags.
    for (const Case& c : cases) EXPECT_EQ(ClinicalMetadata(c.header.dataset(), 0).date, c.date);
}

TEST(ClinicalMetadata, ThicknessPrefersPerFrameThenSharedThenTopLevel)
{
    EXPECT_EQ(ClinicalMetadata(enhanced({"", ""}, "2.0", "3.0").dataset(), 1).thickness, 2.0f);
    EXPECT_EQ(ClinicalMetadata(enhanced({"", ""}, "", "3.0").dataset(), 1).thickness, 3.0f);
    // Frame 7 of a two-frame object has no item of its own, so the shared 3.0 is used and the
    // per-frame 2.0 of the others is not.
    EXPECT_EQ(ClinicalMetadata(enhanced({"", ""}, "2.0", "3.0").dataset(), 7).thickness, 3.0f);
    EXPECT_EQ(ClinicalMetadata(enhanced({""}, "", "").dataset(), 0).thickness, 5.0f);
    // A thickness that is not a number is treated as absent, not as 0.
    EXPECT_EQ(ClinicalMetadata(DicomHeader{{tags::sliceThickness, "x"}}.dataset(), 0).thickness, std::nullopt);
}

// The record is changed in steps to show that the lines follow its current fields. Age and sex
// share one line, and the dot between them goes when either is empty. An empty identifier drops
// its line together with the "ID" prefix.
TEST(ClinicalMetadata, OverlayLinesLeaveOutEmptyParts)
{
    ClinicalMetadata m;
    EXPECT_TRUE(m.overlayLines().isEmpty());
    m.patient = "DOE JOHN";
    m.id = "12345";
    m.age = "054Y";
    EXPECT_EQ(m.overlayLines(), QStringList({"DOE JOHN", "ID 12345", "054Y"}));
    m.date = "2024-03-15";
    m.sex = "M";
    EXPECT_EQ(m.overlayLines(), QStringList({"2024-03-15", "DOE JOHN", "ID 12345", "054Y \u00B7 M"}));
    m.age.clear();
    m.id.clear();
    EXPECT_EQ(m.overlayLines(), QStringList({"2024-03-15", "DOE JOHN", "M"}));
}

TEST(ClinicalMetadata, SetDateOverridesBothDates)
{
    ClinicalMetadata m(DicomHeader{{tags::studyDate, "20240101"}, {tags::acquisitionDate, "20240102"}}.dataset(), 0);
    // The dashed date is kept as given for display and stored without dashes as the study date.
    // Both start from other days, so a date left unchanged would be noticed.
    m.setDate("2023-12-01");
    EXPECT_EQ(m.date, u"2023-12-01");
    EXPECT_EQ(m.studyDate, u"20231201");
}

}  // namespace
}  // namespace cardenor::test
