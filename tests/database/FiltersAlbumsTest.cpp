/*
 * Tests how study filters and albums pick studies, and how filters, albums and header overrides
 * survive encoding to property-list values. Filters are matched against one record field by field;
 * an album combines such filters, as its rules, with sets of studies added or excluded by hand. An
 * unset optional and one set to an empty value mean different things, both in matching and in the
 * coded form. Several tests change one record or album step by step, so their expectations depend
 * on the order of the statements.
 */
#include <gtest/gtest.h>

#include "database/DatabaseTesting.h"
#include "database/StudyAlbum.h"
#include "platform/KeyedCoding.h"
#include "platform/PlistJson.h"

namespace cardenor {
namespace {

TEST(StudyFilters, EachFieldAsTheLauncherUsesIt)
{
    StudyRecord r = test::record("1", {}, {"PT", "CT"});
    r.patient = QStringLiteral("MÜLLER, HANS");
    r.comment = QStringLiteral("Follow-up");
    r.detectedType = QStringLiteral("FDG");
    r.date = QStringLiteral("2024-03-01");
    // Copied after the other fields are set, so the two records differ only in their date.
    StudyRecord undated = r;
    undated.date.clear();

    // Text matches in either case, but accents count: "mul" does not find "MÜLLER". A modality
    // filter takes one whole modality or the joined list "ptct", not a fragment such as "P". Both
    // date bounds are inclusive; 2024-02-29 is the day before the study.
    const struct {
        StudyFilters filters;
        bool matches;
    } cases[] = {
        {{}, true},
        {{.name = "mül"}, true},
        {{.name = "mul"}, false},
        {{.age = "45"}, true},
        {{.modality = "ptct"}, true},
        {{.modality = "PT"}, true},
        {{.modality = "ct"}, true},
        {{.modality = "P"}, false},
        {{.patientID = "p1"}, true},
        {{.since = "2024-03-01"}, true},
        {{.since = "2024-03-02"}, false},
        {{.until = "2024-03-01"}, true},
        {{.until = "2024-02-29"}, false},
        {{.comments = "FOLLOW"}, true},
        {{.type = "fd"}, true},
        {{.type = "PSMA"}, false},
        {{.status = QString()}, true},
        {{.status = "Read"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.filters.matches(r), c.matches) << c.filters.encode().dictValue().size();

    EXPECT_TRUE(StudyFilters().matches(undated));
    // A study without a date fails either bound, however wide; only filters with no bound let it
    // through.
    EXPECT_FALSE(StudyFilters{.since = "2000-01-01"}.matches(undated));
    EXPECT_FALSE(StudyFilters{.until = "2999-01-01"}.matches(undated));

    r.statusName = QStringLiteral("Read");
    EXPECT_TRUE(StudyFilters{.status = "read"}.matches(r));
    // A status set to empty asks for studies without one, so it matched in the table above and
    // stops matching once the record is "Read".
    EXPECT_FALSE(StudyFilters{.status = QString()}.matches(r));

    // The override's modality list replaces the catalogued one.
    r.modalities = {"MR"};
    r.metadataOverride = StudyHeaderOverrides{};
    r.metadataOverride->modalities = std::vector<QString>{"CT"};
    EXPECT_TRUE(StudyFilters{.modality = "CT"}.matches(r));
    r.metadataOverride->modalities = std::vector<QString>{"MR"};
    EXPECT_FALSE(StudyFilters{.modality = "CT"}.matches(r));
}

TEST(StudyFilters, Coding)
{
    StudyFilters filters{.name = "A", .type = "Bone"};
    PlistDict dict = filters.encode().dictValue();
    // The eight text fields are written even when empty; status would be the ninth key and is left
    // out while unset.
    EXPECT_EQ(dict.size(), 8u);  // no status
    EXPECT_EQ(StudyFilters::decode(PlistValue(dict)), filters);
    dict.erase("comments");
    EXPECT_THROW(StudyFilters::decode(PlistValue(dict)), CodingError);
    // An empty status must come back as set, or the filter would turn from "no status" into "any
    // status".
    filters.status = QString();
    EXPECT_EQ(StudyFilters::decode(filters.encode()), filters);
}

TEST(StudyAlbum, Membership)
{
    const StudyRecord a = test::record("A", {}, {"CT"});
    const StudyRecord b = test::record("B", {}, {"MR"});
    StudyAlbum album = StudyAlbum::makeNew();
    EXPECT_FALSE(album.contains(a));  // a new album holds only hand-added studies
    album.includedStudyIDs = std::set<QString>{"A"};
    EXPECT_TRUE(album.contains(a));
    EXPECT_FALSE(album.contains(b));

    album.automaticallyIncludesMatches.reset();  // absent: matches by rules
    album.rules.modality = "MR";
    EXPECT_TRUE(album.contains(b));
    album.excludedStudyIDs = std::set<QString>{"A", "B"};
    EXPECT_FALSE(album.contains(a));  // in both sets: out
    EXPECT_FALSE(album.contains(b));  // exclusion beats the rules

    // A merged study stays in the albums its parts were added to.
    StudyRecord merged = test::record("M", {}, {"PT"});
    // The vector is built before the assignment, so the inner copy of M is the record as it stood
    // without these sources.
    merged.sourceRecords = std::vector<StudyRecord>{merged, test::record("S")};
    StudyAlbum byHand = StudyAlbum::makeNew();
    byHand.includedStudyIDs = std::set<QString>{"S"};
    EXPECT_TRUE(byHand.contains(merged));
    // An empty exclusion set excludes nothing, just like an absent one.
    byHand.excludedStudyIDs = std::set<QString>{};
    EXPECT_TRUE(byHand.contains(merged));
    byHand.excludedStudyIDs = std::set<QString>{"S"};
    EXPECT_FALSE(byHand.contains(merged));
}

TEST(StudyAlbum, Coding)
{
    const PlistValue stored = parseJson(R"({"id":"0f3c2a8e-6b1d-4c7a-9e55-2b8d4f1a7c90","name":"A",
        "rules":{"name":"","age":"","modality":"","patientID":"","since":"","until":"","comments":"","type":""}})");
    const StudyAlbum album = StudyAlbum::decode(stored);
    // Decoding brings the stored lower-case identifier to upper case.
    EXPECT_EQ(album.id, QStringLiteral("0F3C2A8E-6B1D-4C7A-9E55-2B8D4F1A7C90"));
    // Tests that the optional is absent, not that it holds false; absent counts as including
    // matches.
    EXPECT_FALSE(album.automaticallyIncludesMatches);
    EXPECT_TRUE(album.includesMatches());
    EXPECT_FALSE(album.includedStudyIDs);
    // Just id, name and rules: absent optionals are not written back.
    EXPECT_EQ(album.encode().dictValue().size(), 3u);
    EXPECT_EQ(StudyAlbum::decode(album.encode()), album);

    const StudyAlbum fresh = StudyAlbum::makeNew();
    // The false has to be written out, since a missing key would make the album match by its rules
    // when read again.
    EXPECT_EQ(fresh.encode().dictValue().at("automaticallyIncludesMatches"), PlistValue(false));
    EXPECT_NE(fresh.id, StudyAlbum::makeNew().id);
    PlistDict broken = stored.dictValue();
    broken.erase("rules");
    EXPECT_THROW(StudyAlbum::decode(PlistValue(broken)), CodingError);
}

TEST(StudyHeaderOverrides, CodingWritesOnlySetFields)
{
    StudyHeaderOverrides o;
    o.age = QString();
    o.modalities = std::vector<QString>{"CT", "PT"};
    const PlistValue coded = o.encode();
    // The age counts although it is empty, because it was set: age and modalities make two.
    EXPECT_EQ(coded.dictValue().size(), 2u);
    EXPECT_EQ(StudyHeaderOverrides::decode(coded), o);
    StudyHeaderOverrides reordered = o;
    // The order of the modalities is part of the value.
    reordered.modalities = std::vector<QString>{"PT", "CT"};
    EXPECT_NE(reordered, o);
}

}  // namespace
}  // namespace cardenor
