// The acquisition key of a series: reading, folding, display and coding.
#include <gtest/gtest.h>

#include "VolumeTesting.h"
#include "platform/PlistJson.h"
#include "volume/AcquisitionInfo.h"

namespace cardenor {
// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in the namespace of
// AcquisitionInfo and not in the test namespace below. An absent minute prints as "none", which
// keeps it apart from 0, midnight.
inline void PrintTo(const AcquisitionInfo& info, std::ostream* os)
{
    *os << "{day \"" << info.day.toStdString() << "\", minute " << (info.minute ? std::to_string(*info.minute) : "none")
        << ", label \"" << info.label.toStdString() << "\"}";
}
}  // namespace cardenor

namespace cardenor::test {
namespace {

// Day and minute are picked separately, so they may come from different tags: in the third row the
// day comes from an acquisition date-time without a time, and the minute from the series time.
TEST(AcquisitionInfo, DayAndMinuteFromTheFirstValidCandidate)
{
    struct Case {
        DicomHeader header;
        // Frame date-time passed beside the header; an empty string leaves the choice to the
        // header tags.
        std::string given;
        AcquisitionInfo expected;
    };
    // Minutes count from midnight: "0930" is 9 * 60 + 30 = 570. The offset "+0100" does not shift
    // that, and the half second in "0959.5" is dropped, giving 599. A malformed value is passed
    // over for the next candidate: "2460" gives way to "1000", or 600, and the dashed date to the
    // series date. A study date can supply the day, but the study time beside it supplies no
    // minute.
    const Case cases[] = {
        {{{tags::acquisitionDateTime, "20240115093000"}}, "", {"20240115", 570, ""}},
        {{{tags::acquisitionDateTime, "20240115"}}, "", {"20240115", std::nullopt, ""}},
        {{{tags::acquisitionDateTime, "20240115"}, {tags::seriesTime, "0930"}}, "", {"20240115", 570, ""}},
        {{{tags::acquisitionDateTime, "20240115093000.000000+0100"}}, "", {"20240115", 570, ""}},
        // The given frame date-time comes first.
        {{{tags::acquisitionDateTime, "20240115093000"}}, "20240116101500.000000", {"20240116", 615, ""}},
        {{{tags::acquisitionDate, "2024-01-15"}, {tags::seriesDate, "20240116"}, {tags::studyDate, "20240117"}},
         "",
         {"20240116", std::nullopt, ""}},
        {{{tags::studyDate, "20240117"}, {tags::studyTime, "0800"}}, "", {"20240117", std::nullopt, ""}},
        {{{tags::acquisitionTime, "2460"}, {tags::seriesTime, "1000"}}, "", {"", 600, ""}},
        {{{tags::acquisitionTime, "0959.5"}}, "", {"", 599, ""}},
        {{{tags::acquisitionTime, "095"}, {tags::seriesTime, "2359"}}, "", {"", 1439, ""}},
        {{{tags::acquisitionTime, "0000"}}, "", {"", 0, ""}},
        {{{tags::acquisitionDateTime, "2024011509"}}, "", {"20240115", std::nullopt, ""}},  // "09": too short
        {{}, "", {}},
    };
    // The whole record is compared, so these rows also require an empty label.
    for (const Case& c : cases) EXPECT_EQ(AcquisitionInfo::fromDataset(c.header.dataset(), c.given), c.expected);
}

TEST(AcquisitionInfo, LabelFromTimePointOrDescription)
{
    struct Case {
        DicomHeader header;
        QString label;
    };
    // Key words match without regard to case but only as whole words, so "Lateral" and
    // "multiphase" give nothing, while "_" and "-" count as word breaks. In "late phase 2" the
    // word "late" wins over the numbered phase. "BP" stands for blood pool only when the modality
    // is CT and "SPECT" is there too; the three "AC BP" rows change one condition at a time. A
    // clinical trial text is taken as it stands, though "TP 2" in a description is no label.
    const Case cases[] = {
        {{{tags::seriesDescription, "Bone SPECT EARLY"}}, "Early"},
        {{{tags::seriesDescription, "WB Delayed/ANT"}}, "Delayed"},
        {{{tags::seriesDescription, "late phase 2"}}, "Late"},
        {{{tags::seriesDescription, "Lateral view"}}, ""},
        {{{tags::seriesDescription, "TP 2"}}, ""},
        {{{tags::protocolName, "Time-point 10"}}, "Time Point 10"},
        {{{tags::seriesDescription, "FU timepoint 3 WB"}}, "Timepoint 3"},
        {{{tags::seriesDescription, "Dynamic PHASE_1"}}, "Phase 1"},
        {{{tags::seriesDescription, "multiphase 1"}}, ""},
        {{{tags::seriesDescription, "NM Blood-Pool_SPECT"}}, "Blood Pool"},
        {{{tags::seriesDescription, "BloodPool"}}, "Blood Pool"},
        {{{tags::modality, "CT"}, {tags::seriesDescription, "AC BP SPECT"}}, "Blood Pool"},
        {{{tags::modality, "NM"}, {tags::seriesDescription, "AC BP SPECT"}}, ""},
        {{{tags::modality, "CT"}, {tags::seriesDescription, "AC BP"}}, ""},
        // The description is tried before the protocol name.
        {{{tags::seriesDescription, "Delayed"}, {tags::protocolName, "Early"}}, "Delayed"},
        {{{tags::seriesDescription, "WB"}, {tags::protocolName, "Bone Early"}}, "Early"},
        // Clinical trial time points come first.
        {{{tags::clinicalTrialTimePointID, "TP2"}, {tags::seriesDescription, "Early"}}, "TP2"},
        {{{tags::clinicalTrialTimePointDescription, "Baseline"}, {tags::clinicalTrialTimePointID, "TP1"}},
         "Baseline"},
    };
    for (const Case& c : cases) EXPECT_EQ(AcquisitionInfo::fromDataset(c.header.dataset()).label, c.label);
}

TEST(AcquisitionInfo, MergeKeepsTheEarliestTimeAndTheFirstLabel)
{
    // The day outranks the minute: minute 900 on the 15th beats 500 on the 16th, and the undated
    // entry loses to both in spite of its minute 10.
    const std::vector<AcquisitionInfo> days = {{"", 10, ""}, {"20240116", 500, ""}, {"20240115", 900, ""}};
    // All six orders of the three entries, since the result must not depend on the order in which
    // a series is read.
    const std::vector<std::vector<int>> orders = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& order : orders) {
        AcquisitionInfo folded;
        // The entry is merged into the argument, which is the one that changes.
        for (int i : order) days[std::size_t(i)].mergeEarliest(folded);
        EXPECT_EQ(folded, (AcquisitionInfo{"20240115", 900, ""}));
    }

    // From here one accumulator is carried through the merges, so each expectation builds on the
    // one before.
    AcquisitionInfo accumulator{"20240115", std::nullopt, ""};
    AcquisitionInfo{"20240115", 600, "Early"}.mergeEarliest(accumulator);
    EXPECT_EQ(accumulator, (AcquisitionInfo{"20240115", 600, "Early"}));
    AcquisitionInfo{"20240115", std::nullopt, "Delayed"}.mergeEarliest(accumulator);  // absent minute is latest
    AcquisitionInfo{"20240115", 600, "Late"}.mergeEarliest(accumulator);              // a tie keeps it
    EXPECT_EQ(accumulator, (AcquisitionInfo{"20240115", 600, "Early"}));
    // An earlier minute replaces the time alone; the empty label that comes with it does not erase
    // "Early".
    AcquisitionInfo{"20240115", 599, ""}.mergeEarliest(accumulator);
    EXPECT_EQ(accumulator, (AcquisitionInfo{"20240115", 599, "Early"}));
    // Without a day, even minute 1 cannot displace a dated time.
    AcquisitionInfo{"", 1, "Blood Pool"}.mergeEarliest(accumulator);
    EXPECT_EQ(accumulator, (AcquisitionInfo{"20240115", 599, "Early"}));

    // A fresh accumulator has neither day nor minute, so here an undated minute is enough to be
    // taken.
    AcquisitionInfo empty;
    AcquisitionInfo{"", 30, ""}.mergeEarliest(empty);
    EXPECT_EQ(empty, (AcquisitionInfo{"", 30, ""}));
}

// Minute 65 is 1 * 60 + 5, shown with padding as 01:05. The dot appears only between two present
// parts, and the label "Early" stays out of the text.
TEST(AcquisitionInfo, DateTimeText)
{
    EXPECT_EQ((AcquisitionInfo{"20240115", 65, ""}.dateTimeText()), u"2024-01-15 \u00B7 01:05");
    EXPECT_EQ((AcquisitionInfo{"", 65, ""}.dateTimeText()), u"01:05");
    EXPECT_EQ((AcquisitionInfo{"20240115", std::nullopt, "Early"}.dateTimeText()), u"2024-01-15");
    EXPECT_EQ((AcquisitionInfo{"20240115", 1439, ""}.dateTimeText()), u"2024-01-15 \u00B7 23:59");
    EXPECT_EQ(AcquisitionInfo().dateTimeText(), u"");
}

TEST(AcquisitionInfo, StoredForm)
{
    const AcquisitionInfo timed{"20240115", 570, "Early"};
    const AcquisitionInfo untimed{"20240115", std::nullopt, ""};
    EXPECT_EQ(writeJson(timed.encode()), R"({"day":"20240115","label":"Early","minute":570})");
    // An absent minute leaves its key out, whereas an empty label is still written, because
    // decoding insists on that key.
    EXPECT_EQ(writeJson(untimed.encode()), R"({"day":"20240115","label":""})");
    // Both stored forms, JSON and binary property list, must give back an equal record, the wholly
    // empty one included.
    for (const AcquisitionInfo& info : {timed, untimed, AcquisitionInfo()}) {
        EXPECT_EQ(AcquisitionInfo::decode(parseJson(writeJson(info.encode()))), info);
        EXPECT_EQ(AcquisitionInfo::decode(PropertyList::read(PropertyList::writeBinary(info.encode()))), info);
    }
    // Day and label are required even when empty. The minute may be missing, but if present it
    // must be a number: the string "10" is refused, not converted.
    EXPECT_THROW(AcquisitionInfo::decode(parseJson(R"({"label":""})")), CodingError);
    EXPECT_THROW(AcquisitionInfo::decode(parseJson(R"({"day":""})")), CodingError);
    EXPECT_THROW(AcquisitionInfo::decode(parseJson(R"({"day":"","label":"","minute":"10"})")), CodingError);
}

}  // namespace
}  // namespace cardenor::test
