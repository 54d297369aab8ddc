// The browser tree: acquisitions by day, time cluster and label, their
// titles, order, stable ids and expanded state.
#include <gtest/gtest.h>

#include <QStringList>

#include "browser/BrowserStudy.h"
#include "support/QtPrinting.h"
#include "volume/Volume.h"

namespace cardenor::test {
namespace {

// Small studies are built from one-voxel volumes and references, grouped by
// `rebuildAcquisitions()` and compared as text rows, so a failure shows ids, titles and series
// together. The helpers nest: acquisition info goes into a volume or reference, and `study()`
// takes those and rebuilds once before it returns. A test that changes the volumes afterwards has
// to rebuild again before it looks at the rows. Row ids read day/minute/label, where the minute is
// that of the first series in the time cluster.
AcquisitionInfo at(std::optional<int> minute, const QString& label = {}, const QString& day = "20240115")
{
    return {day, minute, label};
}

std::shared_ptr<Volume> volume(const QString& series, const QString& modality, const AcquisitionInfo& info)
{
    Volume::Parameters p;
    p.modality = modality;
    p.study = QStringLiteral("1.2.3");
    p.size = {1, 1, 1};
    p.spacing = {1, 1, 1};
    // One voxel for a size of 1 x 1 x 1; the grouping looks at the acquisition, modality and stack
    // key, not at the image.
    p.voxels = {0};
    // The rows list only the part before the first slash as the series key, so "A/1.1/0/1.1/0/1"
    // shows up as "A".
    p.sourceStack = series + QStringLiteral("/1.1/0/1.1/0/1");
    p.acquisition = info;
    return Volume::make(std::move(p));
}

ReferenceSeries reference(const QString& id, const QString& modality, const AcquisitionInfo& info)
{
    ReferenceSeries series;
    // A reference has no stack key; its id is listed as the series key, as "R" in "[B R]".
    series.id = id;
    series.modality = modality;
    series.study = QStringLiteral("1.2.3");
    series.acquisition = info;
    return series;
}

BrowserStudy study(std::vector<std::shared_ptr<Volume>> volumes, std::vector<ReferenceSeries> references = {})
{
    BrowserStudy s{.id = "1.2.3", .title = "Bone scan", .volumes = std::move(volumes), .references = std::move(references)};
    s.rebuildAcquisitions();
    return s;
}

// Each acquisition as "id: title [series keys]".
QStringList rows(const BrowserStudy& s)
{
    QStringList out;
    for (const BrowserAcquisition& a : s.acquisitions) {
        // The set sorts the keys, so the text does not depend on whether a series came in as a
        // volume or a reference, or in what order.
        const std::set<QString> keys = a.seriesKeys();
        out.push_back(a.id + ": " + a.title + " [" + QStringList(keys.begin(), keys.end()).join(' ') + "]");
    }
    return out;
}

// Gaps of 59 minutes chain a cluster past an hour from its first series;
// one of 60 starts the next.
TEST(BrowserStudy, TimeClustersChainUpTo59Minutes)
{
    // 600 to 659 and 659 to 718 are 59 minutes each, so C joins although it lies 118 after A. 718
    // to 778 is 60 and opens a second row.
    const BrowserStudy s = study({volume("A", "CT", at(600)), volume("B", "CT", at(659)), volume("C", "CT", at(718)),
                                  volume("D", "CT", at(778))});
    EXPECT_EQ(rows(s), (QStringList{"20240115/600/: Bone scan [A B C]", "20240115/778/: Bone scan [D]"}));
    EXPECT_EQ(s.acquisitions[0].info, at(600));
}

TEST(BrowserStudy, UntimedSeriesJoinTheirLabelOrStandAlone)
{
    // A and B lie 160 minutes apart and form two clusters. R has no time but its label matches
    // "Delayed" regardless of case. U has neither, and with two clusters to choose from it gets
    // the "unknown" row.
    const BrowserStudy s = study({volume("A", "NM", at(600, "Early")), volume("B", "NM", at(760, "Delayed"))},
                                 {reference("R", "NM", at(std::nullopt, "delayed")), reference("U", "NM", at(std::nullopt))});
    EXPECT_EQ(rows(s), (QStringList{"20240115/600/early: Early [A]", "20240115/760/delayed: Delayed [B R]",
                                    "20240115/unknown/: Bone scan [U]"}));

    // With a single cluster every untimed series joins it.
    const BrowserStudy one = study({volume("A", "NM", at(600, "Early"))}, {reference("U", "NM", at(std::nullopt))});
    EXPECT_EQ(rows(one), (QStringList{"20240115/600/early: Early [A U]"}));
}

TEST(BrowserStudy, UnlabelledSeriesTakeTheNearestLabel)
{
    // E and P share one cluster under two labels, and the unlabelled X goes to the label nearest
    // in time. At 603 it is 3 from Early and 1 from Blood Pool, so it joins P. At 602 it is 2 from
    // both, and the tie leaves it in a row of its own with an empty label and the study's title.
    const auto build = [](int minute) {
        return study({volume("E", "NM", at(600, "Early")), volume("P", "NM", at(604, "Blood Pool")),
                      volume("X", "CT", at(minute))});
    };
    // The id says 600, the start of the whole cluster, although P itself was acquired at 604.
    EXPECT_EQ(rows(build(603)),
              (QStringList{"20240115/600/early: Early [E]", "20240115/600/blood pool: Blood Pool SPECT/CT [P X]"}));
    EXPECT_EQ(rows(build(602)), (QStringList{"20240115/600/early: Early [E]", "20240115/600/: Bone scan [X]",
                                             "20240115/600/blood pool: Blood Pool [P]"}));
}

TEST(BrowserStudy, PhaseTitlesNameSPECTCT)
{
    // The suffix needs both an NM and a CT series in the row; the CT at 610 has no label and takes
    // Early from its cluster.
    EXPECT_EQ(study({volume("A", "NM", at(600, "Early")), volume("B", "CT", at(610))}).acquisitions[0].title,
              u"Early SPECT/CT");
    EXPECT_EQ(study({volume("A", "NM", at(600, "Early"))}).acquisitions[0].title, u"Early");
    // The same mix of modalities under a "Time Point" label leaves the title as it is.
    EXPECT_EQ(study({volume("A", "NM", at(600, "Time Point 2")), volume("B", "CT", at(610))}).acquisitions[0].title,
              u"Time Point 2");
}

TEST(BrowserStudy, OrderAcrossDaysAndMinutes)
{
    // A series without a day sorts before the dated ones. C has a day but no minute and joins the
    // only cluster of that day, at 900.
    const BrowserStudy s = study({volume("A", "CT", at(600, {}, "20240116")), volume("B", "CT", at(std::nullopt, {}, "")),
                                  volume("C", "PT", at(std::nullopt, {}, "20240115")), volume("D", "CT", at(900, {}, "20240115"))});
    EXPECT_EQ(rows(s), (QStringList{"/unknown/: Bone scan [B]", "20240115/900/: Bone scan [C D]",
                                    "20240116/600/: Bone scan [A]"}));
}

TEST(BrowserStudy, ExpandedRowsSurviveRebuilds)
{
    BrowserStudy s = study({volume("A", "CT", at(600)), volume("B", "CT", at(900))});
    ASSERT_EQ(s.acquisitions.size(), 2u);
    EXPECT_TRUE(s.acquisitions[0].expanded);  // a first build opens the first row
    EXPECT_FALSE(s.acquisitions[1].expanded);
    // Both flags are turned against their defaults, so a rebuild that merely opened the first row
    // again would fail below.
    s.acquisitions[0].expanded = false;
    s.acquisitions[1].expanded = true;

    // An earlier series moves the second row's id; its series keep it open.
    s.volumes.push_back(volume("C", "CT", at(880)));
    s.rebuildAcquisitions();
    EXPECT_EQ(rows(s), (QStringList{"20240115/600/: Bone scan [A]", "20240115/880/: Bone scan [B C]"}));
    EXPECT_FALSE(s.acquisitions[0].expanded);
    EXPECT_TRUE(s.acquisitions[1].expanded);

    // A volume without a stack key is known by its id.
    EXPECT_TRUE(s.acquisitions[1].seriesKeys().contains("B"));
    Volume::Parameters bare;
    bare.size = {1, 1, 1};
    const auto unnamed = Volume::make(bare);
    BrowserAcquisition acquisition;
    acquisition.volumes = {unnamed};
    EXPECT_EQ(acquisition.seriesKeys(), (std::set<QString>{unnamed->id()}));
}

TEST(BrowserStudy, MatchesItsOwnAndItsSeriesStudies)
{
    // No rebuild here: the reference's study is matched straight from the list, without any
    // acquisitions.
    BrowserStudy s{.id = "GROUP"};
    s.references = {reference("R", "NM", at(600))};
    EXPECT_TRUE(s.matches("GROUP"));
    EXPECT_TRUE(s.matches("1.2.3"));
    EXPECT_FALSE(s.matches("1.2.4"));
}

}  // namespace
}  // namespace cardenor::test
