/*
 * Checks how the record of a DICOM study is built from file headers and then changed. Headers made
 * in memory go through the StudyRecord constructor, addInstance and indexSeries, and the tests
 * compare the modalities, series, instances and detected study type that result. Later tests
 * change a finished record in two ways, with keepPatient from an earlier record and with apply
 * from header overrides. The last ones turn the same overrides into tag edits and write them into
 * a Dataset.
 */
#include <gtest/gtest.h>

#include "database/DetectedStudyType.h"
#include "database/StudyHeaderOverrides.h"
#include "database/StudyRecord.h"
#include "database/DatabaseTesting.h"

namespace cardenor {
namespace {

using test::DicomHeader;

// Header of one CT instance in study 1.2.3. The extra values are set last, so one for a tag that
// is already there replaces it, as modality "CR" does further down.
DicomHeader file(std::string series, std::string sop, std::map<Tag, std::string> more = {})
{
    DicomHeader h{{tags::studyInstanceUID, "1.2.3"}, {tags::seriesInstanceUID, series}, {tags::sopInstanceUID, sop},
                  {tags::modality, "CT"}};
    for (auto& [tag, text] : more) h.set(tag, text);
    return h;
}

// The type comes from a ranking of the keywords found across the texts. "FDG cardiac viability"
// holds FDG and Cardiac and gives FDG, and PSMA in the study description beats FDG in the series
// description. Letters inside a word do not count: "Lactate" contains "cta" and still gives no
// type.
TEST(StudyType, KeywordsByTypePriorityNotTextOrder)
{
    const struct {
        std::map<Tag, std::string> texts;
        std::optional<QString> expected;
    } cases[] = {
        {{{tags::studyDescription, "PET/CT PSMA"}, {tags::seriesDescription, "FDG"}}, "PSMA"},
        {{{tags::studyDescription, "PSMA PET/CT bone metastases"}}, "PSMA"},
        {{{tags::studyDescription, "FDG cardiac viability"}}, "FDG"},
        {{{tags::seriesDescription, "Tc99m-MDP whole body"}}, "Bone"},
        {{{tags::protocolName, "CT Angiography Chest"}}, "CTA"},
        {{{tags::protocolName, "ANGIOGRAPHY CT"}}, "CTA"},
        {{{tags::studyDescription, "CTA thorax"}}, "CTA"},
        {{{tags::studyDescription, "Lactate"}}, std::nullopt},
        {{{tags::studyDescription, "Parathyroid SPECT"}}, "Parathyroid"},
        {{{tags::studyDescription, "Myocardial perfusion"}}, "Cardiac"},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        DicomHeader h;
        for (const auto& [tag, text] : c.texts) h.set(tag, text);
        EXPECT_EQ(detectStudyType(h.dataset()), c.expected) << c.texts.begin()->second;
    }
}

// The agent may be named only by a code meaning two sequences down. Fludeoxyglucose is matched as
// FDG there, although the header has no description at all.
TEST(StudyType, RadiopharmaceuticalCodeMeaningInNestedSequence)
{
    const DicomHeader code{{tags::codeMeaning, "Fludeoxyglucose F^18^"}};
    DicomHeader info;
    info.items(tags::radiopharmaceuticalCodeSequence, {code});
    DicomHeader h;
    h.items(tags::radiopharmaceuticalInformationSequence, {info});
    EXPECT_EQ(detectStudyType(h.dataset()), QStringLiteral("FDG"));
}

// Raw values must match to the letter, so "fdg" is refused. Bone and FDG merge to FDG whichever of
// them comes first.
TEST(StudyType, RawValuesAreExactAndMergeKeepsHigherPriority)
{
    EXPECT_FALSE(fromRawValue<DetectedStudyType>(QStringLiteral("fdg")));
    EXPECT_FALSE(fromRawValue<DetectedStudyType>(QStringLiteral("pet")));
    EXPECT_EQ(fromRawValue<DetectedStudyType>(QStringLiteral("Bone")), DetectedStudyType::bone);

    EXPECT_EQ(mergeStudyTypes(QStringLiteral("Bone"), QStringLiteral("FDG")), QStringLiteral("FDG"));
    EXPECT_EQ(mergeStudyTypes(QStringLiteral("FDG"), QStringLiteral("Bone")), QStringLiteral("FDG"));
    EXPECT_EQ(mergeStudyTypes(QStringLiteral("FDG"), std::nullopt), QStringLiteral("FDG"));
    // A stored text that is no type gives way.
    EXPECT_EQ(mergeStudyTypes(QStringLiteral("Other"), QStringLiteral("CTA")), QStringLiteral("CTA"));
    EXPECT_EQ(mergeStudyTypes(QStringLiteral("Other"), std::nullopt), std::nullopt);
}

// The type must not depend on the order in which files are read, so both orders are tried.
TEST(StudyType, IndexingBoneThenFdgThenNothingLeavesFdg)
{
    for (bool boneFirst : {true, false}) {
        StudyRecord r = test::record("1.2.3");
        const Dataset bone = file("1.1", "1.1.1", {{tags::seriesDescription, "Bone scan"}}).dataset();
        const Dataset fdg = file("1.2", "1.2.1", {{tags::seriesDescription, "PET FDG WB"}}).dataset();
        r.indexSeries(boneFirst ? bone : fdg, "/a");
        r.indexSeries(boneFirst ? fdg : bone, "/b");
        EXPECT_EQ(r.detectedType, QStringLiteral("FDG"));
        // This header has no description and detects nothing, which must not erase the FDG found
        // earlier.
        r.indexSeries(file("1.3", "1.3.1").dataset(), "/c");
        EXPECT_EQ(r.detectedType, QStringLiteral("FDG"));
    }
}

// An override that is set but empty still wins over the detected type. Only an unset one lets PSMA
// show, and with neither the text is empty.
TEST(StudyRecord, StudyTypeKeepsAnEmptyOverride)
{
    StudyRecord r;
    EXPECT_EQ(r.studyType(), QString());
    r.detectedType = QStringLiteral("PSMA");
    EXPECT_EQ(r.studyType(), QStringLiteral("PSMA"));
    r.typeOverride = QString();
    EXPECT_EQ(r.studyType(), QString());
}

// The constructor fills the study's own fields: the caret in the name becomes a space, the date
// gains dashes and the age keeps its DICOM form. Files, modalities and series stay empty until
// instances are added.
TEST(StudyRecord, NewRecordFromDataset)
{
    DicomHeader h = file("1.1", "1.1.1",
                         {{tags::patientName, "DOE^JOHN"}, {tags::patientAge, "045Y"}, {tags::patientID, "P7"},
                          {tags::patientSex, "M"}, {tags::patientBirthDate, "19790304"}, {tags::studyDate, "20240131"},
                          {tags::studyDescription, "PET/CT"}});
    const Date before = Date::now();
    StudyRecord r(h.dataset(), "/in/folder", "1.2.3");
    EXPECT_EQ(r.id, QStringLiteral("1.2.3"));
    EXPECT_EQ(r.folder, QStringLiteral("/in/folder"));
    EXPECT_EQ(r.patient, QStringLiteral("DOE JOHN"));
    EXPECT_EQ(r.age, QStringLiteral("045Y"));
    EXPECT_EQ(r.patientID, QStringLiteral("P7"));
    EXPECT_EQ(r.sex, QStringLiteral("M"));
    EXPECT_EQ(r.date, QStringLiteral("2024-01-31"));
    EXPECT_EQ(r.title, QStringLiteral("PET/CT"));
    EXPECT_TRUE(r.files.empty());
    EXPECT_TRUE(r.modalities.empty());
    EXPECT_EQ(r.comment, QString());
    ASSERT_TRUE(r.importedAt);
    EXPECT_GE(*r.importedAt, before);
    EXPECT_FALSE(r.series);
    EXPECT_EQ(r.filesPatient, (FilesPatient{"DOE JOHN", "P7", "19790304", "M", "045Y"}));
    EXPECT_EQ(FilesPatient::of(h.dataset()), r.filesPatient);

    // Without an 8-character Study Date the acquisition day stands in.
    for (std::string studyDate : {"2024-01-31", ""}) {
        // The first date has ten characters and the second none, so both are passed over and
        // 20230102 becomes 2023-01-02.
        h.set(tags::studyDate, studyDate).set(tags::acquisitionDate, "20230102");
        EXPECT_EQ(StudyRecord(h.dataset(), "/f", "x").date, QStringLiteral("2023-01-02"));
    }
    // No sex element: set, but empty.
    h.erase(tags::patientSex);
    EXPECT_EQ(StudyRecord(h.dataset(), "/f", "x").sex, QString());
}

// Three files leave two modalities, since CR and DX are both recorded as XR and a missing modality
// becomes an empty string. They leave two series because the first two files share 1.1.
TEST(StudyRecord, AddInstanceRecordsXRAndEmptyModality)
{
    StudyRecord r = test::record("1.2.3");
    r.addInstance(file("1.1", "1", {{tags::modality, "CR"}}).dataset(), "/a");
    r.addInstance(file("1.1", "2", {{tags::modality, "DX"}}).dataset(), "/b");
    DicomHeader none = file("1.2", "3");
    none.erase(tags::modality);
    r.addInstance(none.dataset(), "/c");
    EXPECT_EQ(r.modalities, (std::set<QString>{QString(), "XR"}));
    EXPECT_EQ(r.files, (std::set<QString>{"/a", "/b", "/c"}));
    ASSERT_TRUE(r.series);
    EXPECT_EQ(r.series->size(), 2u);
}

// Without a series UID a file is listed in the study but not classified: the description says FDG,
// yet no type is detected and no classification version is written.
TEST(SeriesIndexing, FileWithoutSeriesUIDChangesOnlyModalitiesAndFiles)
{
    StudyRecord r = test::record("1.2.3");
    DicomHeader h = file("", "9", {{tags::studyDescription, "FDG"}});
    h.erase(tags::seriesInstanceUID);
    r.addInstance(h.dataset(), "/x");
    EXPECT_FALSE(r.series);
    EXPECT_FALSE(r.classificationVersion);
    EXPECT_FALSE(r.detectedType);
    EXPECT_EQ(r.files, std::set<QString>{"/x"});
}

// Five files leave four instances, because the first two share SOP UID 1. An instance number that
// is no number, such as IMG1, is stored as 0.
TEST(SeriesIndexing, InstancesNamesOrdersAndFrames)
{
    StudyRecord r = test::record("1.2.3");
    // indexSeries returns nothing for a new instance. For a SOP UID already held it returns the
    // path of the file that holds it, so the next call, with /b, gets /a.
    EXPECT_FALSE(r.indexSeries(file("7.7", "1", {{tags::seriesNumber, "7"}, {tags::instanceNumber, "12"}}).dataset(), "/a"));
    EXPECT_EQ(r.indexSeries(file("7.7", "1", {{tags::seriesDescription, "Late"}, {tags::instanceNumber, "+3"}}).dataset(), "/b"),
              QStringLiteral("/a"));
    r.indexSeries(file("7.7", "", {{tags::instanceNumber, "IMG1"}}).dataset(), "/c");
    r.indexSeries(file("7.7", "", {{tags::numberOfFrames, "5000"}}).dataset(), "/d");
    r.indexSeries(file("7.7", "5", {{tags::numberOfFrames, "20"}, {tags::instanceNumber, "-2"}}).dataset(), "/e");

    EXPECT_EQ(r.classificationVersion, 2);
    ASSERT_TRUE(r.series);
    const SeriesIndex& s = r.series->at("7.7");
    EXPECT_EQ(s.id, QStringLiteral("7.7"));
    EXPECT_EQ(s.name, QStringLiteral("Series 7"));  // a later description does not rename it
    EXPECT_EQ(s.modality, QStringLiteral("CT"));
    // The same SOP UID stays on the first file; empty UIDs are keyed by path.
    EXPECT_EQ(s.images.size(), 4u);
    EXPECT_EQ(s.images.at("1"), (SeriesIndex::Instance{"/a", 12, 1}));
    EXPECT_EQ(s.images.at("/c"), (SeriesIndex::Instance{"/c", 0, 1}));
    EXPECT_EQ(s.images.at("/d").frames, 1);  // out of range
    EXPECT_EQ(s.images.at("5"), (SeriesIndex::Instance{"/e", -2, 20}));
    // One frame each for /a, /c and /d plus 20 for /e. The lowest instance number, -2, then makes
    // /e the representative.
    EXPECT_EQ(s.frameCount(), 23);
    EXPECT_EQ(s.representativeInstance()->file, QStringLiteral("/e"));

    StudyRecord blank = test::record("x");
    blank.indexSeries(file("8", "1").dataset(), "/z");
    EXPECT_EQ(blank.series->at("8").name, QStringLiteral("Series "));
}

// Day and minute belong together. File b wins by its earlier day although 1100 is later than 0930,
// which gives minute 11 * 60 = 660. File c has no acquisition time and leaves the result alone.
TEST(SeriesIndexing, EarliestAcquisitionOfTheSeries)
{
    StudyRecord r = test::record("1.2.3");
    r.indexSeries(file("1", "a", {{tags::acquisitionDate, "20240102"}, {tags::acquisitionTime, "0930"}}).dataset(), "/a");
    r.indexSeries(file("1", "b", {{tags::acquisitionDate, "20240101"}, {tags::acquisitionTime, "1100"}}).dataset(), "/b");
    r.indexSeries(file("1", "c").dataset(), "/c");
    EXPECT_EQ(r.series->at("1").info.day, QStringLiteral("20240101"));
    EXPECT_EQ(r.series->at("1").info.minute, 660);
}

// The lowest instance number is representative, and a tie goes to the smaller path: /y and /x both
// have number 1, so /x wins although its key sorts later.
TEST(SeriesIndex, RepresentativeAndFrameCount)
{
    SeriesIndex s = test::series("1", {{"a", {"/z", 2, 1}}, {"b", {"/y", 1, 1}}, {"c", {"/x", 1, 1}}});
    EXPECT_EQ(s.representativeInstance()->file, QStringLiteral("/x"));
    s.images.insert({"d", {"/w", 5, 20}});
    EXPECT_EQ(s.frameCount(), 23);
    EXPECT_FALSE(SeriesIndex().representativeInstance());
    EXPECT_EQ(SeriesIndex().frameCount(), 0);
}

// PT and CT together are written as PTCT ahead of SR; otherwise the modalities follow the sorted
// order of the set.
TEST(StudyRecord, EffectiveModalitiesAndText)
{
    StudyRecord r = test::record("1", {}, {"PT", "CT", "SR"});
    EXPECT_EQ(r.modalitiesText(), QStringLiteral("PTCT / SR"));
    r.modalities = {"NM", "CT"};
    EXPECT_EQ(r.modalitiesText(), QStringLiteral("CT / NM"));
    // Overrides without a modality list change nothing. A list that is set replaces the files'
    // modalities as a whole.
    r.metadataOverride = StudyHeaderOverrides{};
    EXPECT_EQ(r.modalitiesText(), QStringLiteral("CT / NM"));
    r.metadataOverride->modalities = std::vector<QString>{"MR"};
    EXPECT_EQ(r.effectiveModalities(), QStringList{"MR"});
}

// A year counts 365 days, a month 30 and a week 7, so 045Y is 45 * 365 = 16425. The last character
// is cut off as the unit, which leaves 4 of "45", counted as days. A rest that is empty or not
// numeric gives -1, while -1Y passes through as -365.
TEST(StudyRecord, AgeInDays)
{
    const std::pair<const char*, std::int64_t> cases[] = {
        {"045Y", 16425}, {"003M", 90}, {"12D", 12}, {"002W", 14}, {"", -1}, {"Y", -1}, {"45", 4}, {"X5Y", -1}, {"-1Y", -365}};
    for (const auto& [age, days] : cases) {
        StudyRecord r;
        r.age = QString::fromLatin1(age);
        EXPECT_EQ(r.ageInDays(), days) << age;
    }
}

// keepPatient is called on the record fresh from the files and takes over the catalogued values
// that are filled in. Name and ID come from the catalogue here, age and sex from the files, and
// filesPatient is merged field by field in the same way.
TEST(StudyRecord, KeepPatientFillsOnlyWhatTheCatalogueLacks)
{
    StudyRecord catalogued = test::record("1");  // DOE JOHN, P1, 045Y
    catalogued.age.clear();
    catalogued.sex = QString();
    catalogued.filesPatient = FilesPatient{"DOE JOHN", "P1", "", "", ""};
    StudyRecord files = test::record("1");
    files.patient = QStringLiteral("doe john");
    files.patientID.clear();
    files.age = QStringLiteral("046Y");
    files.sex = QStringLiteral("M");
    files.filesPatient = FilesPatient{"doe john", "", "19600101", "M", "046Y"};
    StudyRecord kept = files;
    kept.keepPatient(catalogued);
    EXPECT_EQ(kept.patient, "DOE JOHN");
    EXPECT_EQ(kept.patientID, "P1");
    EXPECT_EQ(kept.age, "046Y");
    EXPECT_EQ(kept.sex, "M");
    EXPECT_EQ(kept.filesPatient, (FilesPatient{"DOE JOHN", "P1", "19600101", "M", "046Y"}));

    // Set fields stand; an older record without an account of its files'
    // patient is given none.
    catalogued.sex = QStringLiteral("F");
    catalogued.filesPatient.reset();
    kept = files;
    kept.keepPatient(catalogued);
    EXPECT_EQ(kept.sex, "F");
    EXPECT_FALSE(kept.filesPatient);
}

// apply stores the overrides and copies the patient, sex and date that are set into the record. An
// unset one leaves its field alone, as the age shows, and the type does not reach typeOverride.
TEST(StudyRecord, ApplyHeaderOverrides)
{
    StudyRecord r = test::record("1");
    r.sex = QStringLiteral("M");
    const StudyRecord before = r;
    r.apply(StudyHeaderOverrides{});
    EXPECT_EQ(r.metadataOverride, StudyHeaderOverrides{});
    r.metadataOverride.reset();
    EXPECT_EQ(r, before);

    StudyHeaderOverrides o;
    o.patient = QStringLiteral("ROE^JANE");
    o.sex = QStringLiteral("F");
    o.date = QStringLiteral("2023-05-06");
    o.type = QStringLiteral("FDG");
    r.apply(o);
    EXPECT_EQ(r.patient, QStringLiteral("ROE JANE"));
    EXPECT_EQ(r.sex, QStringLiteral("F"));
    EXPECT_EQ(r.date, QStringLiteral("2023-05-06"));
    EXPECT_EQ(r.age, before.age);
    EXPECT_FALSE(r.typeOverride);
    // Withdrawing the overrides clears the stored set but does not bring the old name back.
    r.apply(std::nullopt);
    EXPECT_FALSE(r.metadataOverride);
    EXPECT_EQ(r.patient, QStringLiteral("ROE JANE"));
}

// Only fields that are set yield an edit, so filling all eight gives eight. The text is in DICOM
// form: the date loses its dashes, and modalities are joined by a backslash, the separator for
// multiple values.
TEST(HeaderOverrides, TagEditsTable)
{
    StudyHeaderOverrides o;
    EXPECT_TRUE(o.tagEdits().empty());
    o.patient = QStringLiteral("DOE JOHN");
    EXPECT_EQ(o.tagEdits(), (std::map<Tag, StudyHeaderOverrides::TagEdit>{{tags::patientName, {"PN", "DOE JOHN"}}}));
    o.age = "045Y", o.sex = "M", o.patientID = "P1", o.date = "2024-01-31", o.type = "Bone", o.comment = "c";
    o.modalities = std::vector<QString>{"PT", "CT"};
    const auto edits = o.tagEdits();
    EXPECT_EQ(edits.size(), 8u);
    EXPECT_EQ(edits.at(tags::studyDate), (StudyHeaderOverrides::TagEdit{"DA", "20240131"}));
    EXPECT_EQ(edits.at(tags::modalitiesInStudy), (StudyHeaderOverrides::TagEdit{"CS", "PT\\CT"}));
    EXPECT_EQ(edits.at(tags::studyDescription), (StudyHeaderOverrides::TagEdit{"LO", "Bone"}));
    EXPECT_EQ(edits.at(tags::studyComments), (StudyHeaderOverrides::TagEdit{"LT", "c"}));
    EXPECT_EQ(edits.at(tags::patientAge).vr, QStringLiteral("AS"));
    EXPECT_EQ(edits.at(tags::patientSex).vr, QStringLiteral("CS"));
    EXPECT_EQ(edits.at(tags::patientID).vr, QStringLiteral("LO"));
}

TEST(HeaderOverrides, ApplyChangesTheNamedTopLevelValuesOnly)
{
    const DicomHeader info{{tags::patientName, "NESTED^NAME"}};
    DicomHeader h = file("1", "1", {{tags::patientName, "DOE^JOHN"}, {tags::studyDate, "20200101"},
                                    {tags::studyDescription, "Old"}, {tags::institutionName, "Clinic"}});
    h.items(tags::radiopharmaceuticalInformationSequence, {info});
    const Dataset original = h.dataset();
    Dataset dataset = original;

    StudyHeaderOverrides o;
    o.patient = QStringLiteral("MÜLLER^ŁUKASZ");
    o.date = QStringLiteral("2024-01-31");
    o.type = QStringLiteral("FDG");
    // Set but empty, so the comment becomes a present element without content instead of being
    // skipped.
    o.comment = QString();
    o.modalities = std::vector<QString>{"PT", "CT"};
    o.apply(dataset);

    EXPECT_EQ(dataset.string(tags::patientName), "MÜLLER^ŁUKASZ");
    EXPECT_EQ(dataset.string(tags::studyDescription), "FDG");
    EXPECT_EQ(dataset.string(tags::modalitiesInStudy), "PT\\CT");
    EXPECT_TRUE(dataset.contains(tags::studyComments));
    EXPECT_EQ(dataset.string(tags::studyComments), "");
    EXPECT_EQ(dataset.string(tags::studyDate), "20200101");  // read for display: the date stays
    // The values just written are the ones listed here, in ascending tag order. The date is absent
    // because it was not written.
    const auto& utf8 = dataset.utf8Overrides();
    EXPECT_EQ(std::vector<Tag>(utf8.begin(), utf8.end()),
              (std::vector<Tag>{tags::modalitiesInStudy, tags::studyDescription, tags::patientName, tags::studyComments}));
    // No pad byte.
    EXPECT_EQ(dataset.value(tags::studyDescription)->size(), 3u);

    // Nothing else changed: every other element, and the nested items.
    for (const auto& element : original.values()) {
        // Edited tags are skipped except the date: it has an entry in the edit table, but apply
        // leaves it, so it must still match the original.
        if (o.tagEdits().count(element.tag) && element.tag != tags::studyDate) continue;
        const auto after = dataset.value(element.tag);
        ASSERT_TRUE(after);
        EXPECT_TRUE(std::equal(element.bytes.begin(), element.bytes.end(), after->begin(), after->end()));
    }
    EXPECT_EQ(dataset.values().size(), original.values().size() + 2);  // comments and modalities added
    EXPECT_EQ((*dataset.items(tags::radiopharmaceuticalInformationSequence))[0].string(tags::patientName),
              "NESTED^NAME");
}

}  // namespace
}  // namespace cardenor
