// The eleven template values, and the measurement and Deauville lines
// rebuilt from saved annotations.
#include <gtest/gtest.h>

#include <set>

#include <QTemporaryDir>

#include "MarkedStudy.h"
#include "ReportTesting.h"
#include "database/SavedAnnotation.h"
#include "database/StudyHeaderOverrides.h"
#include "database/StudyImport.h"
#include "database/StudyRecord.h"
#include "dicom/DICOMReader.h"
#include "measure/DeauvilleAssessment.h"
#include "measure/StatisticsCard.h"
#include "platform/PropertyList.h"
#include "platform/Sha256.h"
#include "reports/StudyWordTemplate.h"
#include "support/CapturedLog.h"
#include "support/StackTesting.h"
#include "viewport/RegionCallout.h"
#include "volume/Volume.h"

using namespace cardenor;
using namespace cardenor::test;

namespace {

// The study on disk and the helpers that build it, such as addSeries, saveMarks and stackKey, come
// from MarkedStudy, so each test starts by adding the series and marks it needs.
class ReportValuesTest : public ::testing::Test, public MarkedStudy {};

}  // namespace

TEST_F(ReportValuesTest, RecordValuesAndDoses)
{
    addSeries("1.2.3.1");
    // Two series with the same administration must give one dose line, not two.
    addSeries("1.2.3.2");  // the same injection
    // An empty comment stays empty, while a dose, measurement or score that does not exist is
    // shown as a dash.
    record.comment = "";
    record.patient = "Doe^Jane";
    auto values = StudyWordTemplate::values(record, database(), {});
    // Counted before any lookup, because the brackets would add a missing name with an empty value
    // and hide its absence.
    EXPECT_EQ(values.size(), 11u);
    EXPECT_EQ(values["Dose"], "370.00 MBq / 10.00 mCi");
    EXPECT_EQ(values["Comment"], "");
    EXPECT_EQ(values["PatientName"], "Doe^Jane");
    EXPECT_EQ(values["Sex"], "F");
    EXPECT_EQ(values["Measurements"], "\u2014");
    EXPECT_EQ(values["Deauville"], "\u2014");

    // 185000000 Bq is 185 MBq, and divided by 37 that is 5 mCi. A different dose gets a line of
    // its own, and the smaller one comes first although its series was added last.
    addSeries("1.2.3.3", "185000000");
    EXPECT_EQ(StudyWordTemplate::values(record, database(), {})["Dose"],
              "185.00 MBq / 5.00 mCi\n370.00 MBq / 10.00 mCi");

    StudyRecord ct;
    ct.id = "9.9";
    // Constant, so the names are read with at, which throws for a missing name instead of adding
    // it.
    const auto ctValues = StudyWordTemplate::values(ct, database(), {});
    for (const char* name : {"Dose", "Measurements", "Deauville"}) EXPECT_EQ(ctValues.at(name), "\u2014") << name;
}

TEST_F(ReportValuesTest, MeasurementAndDeauvilleLines)
{
    addSeries("1.2.3.1");
    const QString stack = stackKey();
    saveMarks(stack);
    const StudyWordTemplate::MeasurementLines lines = StudyWordTemplate::measurementLines(record, database(), {});
    // Stops the test when the list is empty, as front below needs an element. One line is
    // expected: the liver and blood pool spheres serve as references and get none.
    ASSERT_EQ(lines.measurements.size(), 1);
    EXPECT_TRUE(lines.measurements.front().startsWith("ROI1 \u2014 ")) << lines.measurements.front().toStdString();
    EXPECT_TRUE(lines.measurements.front().contains(" \u00B7 "));
    EXPECT_TRUE(lines.measurements.front().contains("SUVmax"));
    // Lesion 3000 against liver 2000 and blood pool 1000: below twice the liver.
    EXPECT_EQ(lines.deauville, QStringList{"ROI1 \u2014 Score 4"});

    // A liver sphere inside the stack folder yields to the study's own.
    const QString folder = studyFolder() + "/" + sha256HexOfText(stack);
    // Centred in the lesion's columns, not the liver's, so it would be a wrong reference; the
    // score has to stay as it was.
    save(folder + "/liver-in-stack.ref", annotation("AAAAAAAA-0000-0000-0000-000000000004", "1.2.3", stack,
                                                    DrawTool::voi, {12.5f, 8, 4.5f}, 3, ReferenceOrgan::liver)
                                             .encode());
    EXPECT_EQ(StudyWordTemplate::measurementLines(record, database(), {}).deauville, QStringList{"ROI1 \u2014 Score 4"});

    // A study-level sphere without statistics (outside the volume) drops the line.
    save(studyFolder() + "/liver.ref", annotation("AAAAAAAA-0000-0000-0000-000000000002", "1.2.3", stack, DrawTool::voi,
                                                  {500, 500, 500}, 1.5f, ReferenceOrgan::liver)
                                           .encode());
    EXPECT_TRUE(StudyWordTemplate::measurementLines(record, database(), {}).deauville.isEmpty());

    // A merged study: its first source's lines first; no sources, no lines.
    StudyRecord merged;
    merged.id = "merged";
    StudyRecord empty;
    empty.id = "other";
    // The second source has no marks and must add nothing, without failing the report.
    merged.sourceRecords = std::vector<StudyRecord>{record, empty};
    EXPECT_TRUE(StudyWordTemplate::values(merged, database(), {})["Measurements"].startsWith("ROI1"));
    // A source list that is present but empty still means a merged study, so the result is a dash.
    merged.sourceRecords = std::vector<StudyRecord>{};
    EXPECT_EQ(StudyWordTemplate::values(merged, database(), {})["Measurements"], "\u2014");
}

TEST_F(ReportValuesTest, AnUndecodableMarkFailsTheReport)
{
    addSeries("1.2.3.1");
    saveMarks(stackKey());
    // Lies in a folder that belongs to no known stack, so the marks of each stack folder are read,
    // and one that cannot be decoded stops the report rather than being left out silently.
    writeBytes(studyFolder() + "/other-stack/broken.mark", "not a property list");
    EXPECT_NE(thrown([&] { StudyWordTemplate::values(record, database(), {}); }), "no failure");

    const QString source = dir.filePath("Report.docx");
    writeTemplate(source, documentXml(paragraph("{{Measurements}}")));
    // A Word template needs no conversion, so an empty body is enough.
    struct NoConverter : PagesConverter {
        void convert(const QString&) const override {}
    };
    EXPECT_NE(thrown([&] { StudyWordTemplate::writeReport(source, record, database(), NoConverter(), {}); }), "no failure");
    // Either outcome is accepted: Reports was not made, or it was made and is empty.
    EXPECT_FALSE(QFileInfo::exists(database() + "/Reports") && !QDir(database() + "/Reports").isEmpty());
    EXPECT_TRUE(leftWorkFolders().isEmpty());
}

// A report reads as the viewer under the station's settings: each mark's
// line holds the rows of its statistics card (normalisation, unit, hidden
// groups) and a ruler its value label, in the chosen length unit.
TEST_F(ReportValuesTest, LinesReadAsTheCardsUnderTheStationSettings)
{
    addSeries("1.2.3.1");
    const QString stack = stackKey();
    saveMarks(stack);
    SavedAnnotation ruler =
        annotation("AAAAAAAA-0000-0000-0000-000000000005", "1.2.3", stack, DrawTool::measure, {2, 2, 3}, 12);
    // Gives the ruler a number of its own; its line is expected after that of ROI1.
    ruler.number = 2;
    save(stackFolder(stack) + "/ruler.mark", ruler.encode());

    // The expected lines are worked out from the same files by the viewer's own classes, so the
    // test compares the two paths and needs no fixed numbers.
    const std::shared_ptr<Volume> volume = StudyImport::readFolder(dir.filePath("study")).volumes.at(0);
    // Must describe the same lesion that saveMarks stored, or the card built here would count
    // other voxels than the report.
    const SavedAnnotation lesion = annotation(lesionID, "1.2.3", stack, DrawTool::roi, {12.5f, 8, 3}, 1.5f);
    StatisticsCard card;
    card.mark = lesion.makeMeasurement(volume);
    // The statistics have to be in the mark before the callout is built, since the callout is
    // given the card with them.
    card.mark.stats = card.mark.measurements(*volume, true, 2.5f);
    const RegionCallout callout({card, *card.mark.region(), volume, 2.5f, false, {}, true});
    const ImageMeasurement measuredLine = ruler.makeMeasurement(volume);

    struct Case {
        QString normalization, lengthUnit, unit;
        std::set<QString> hidden;
    };
    // The setting's name and the unit shown can differ: SUVlbm / SUL is shown as SUL. The last
    // case changes the length unit and hides one metric as well.
    for (const Case& c : std::vector<Case>{{"SUVlbm / SUL", "mm", "SUL", {}},
                                           {"SUVbsa", "mm", "SUVbsa", {}},
                                           {"SUVbw", "cm", "SUVbw", {"PET/SPECT.SUVmean"}}}) {
        StationConfiguration station;
        station.normalization = c.normalization;
        station.lengthUnit = c.lengthUnit;
        station.hiddenMetrics = c.hidden;
        QStringList rows;
        for (const auto& [label, value] : callout.rows(station)) rows << label + " " + value;
        const QStringList expected{card.mark.label() + " \u2014 " + rows.join(" \u00B7 "),
                                   measuredLine.label() + " \u2014 " + measuredLine.valueText(c.lengthUnit)};
        const QStringList lines = StudyWordTemplate::measurementLines(record, database(), station).measurements;
        EXPECT_EQ(lines, expected) << c.normalization.toStdString();
        // The unit must be followed by a separator, so it is matched at the end of a value within
        // the line.
        EXPECT_TRUE(lines.join("\n").contains("SUVmax ") && lines.front().contains(" " + c.unit + " \u00B7"))
            << lines.join("\n").toStdString();
        EXPECT_TRUE(lines.back().endsWith(" " + c.lengthUnit)) << lines.back().toStdString();
        // SUVmean has to be present when nothing is hidden and absent in the case that hides it.
        EXPECT_EQ(lines.front().contains("SUVmean"), c.hidden.empty());
        EXPECT_EQ(StudyWordTemplate::values(record, database(), station)["Measurements"], expected.join("\n"));
    }
}

// The lines read the series with the header the reader corrected in the
// catalogue, as the viewer does: the sex sets the lean body mass of SUL.
TEST_F(ReportValuesTest, LinesUseTheCorrectedHeader)
{
    addSeries("1.2.3.1");
    const QString stack = stackKey();
    saveMarks(stack);
    StationConfiguration station;
    station.normalization = QStringLiteral("SUVlbm / SUL");
    // Taken before the correction, for the comparison at the end of the test.
    const QStringList asAcquired = StudyWordTemplate::measurementLines(record, database(), station).measurements;

    StudyHeaderOverrides corrected;
    corrected.sex = QStringLiteral("M");
    // The same correction goes in on both sides: through the record for the report, and through
    // the read options for the expected card.
    record.metadataOverride = corrected;
    StudyImport::ReadOptions options;
    options.overrides = corrected;
    const std::shared_ptr<Volume> volume = StudyImport::readFolder(dir.filePath("study"), options).volumes.at(0);
    StatisticsCard card;
    card.mark = annotation(lesionID, "1.2.3", stack, DrawTool::roi, {12.5f, 8, 3}, 1.5f).makeMeasurement(volume);
    card.mark.stats = card.mark.measurements(*volume, true, 2.5f);
    const RegionCallout callout({card, *card.mark.region(), volume, 2.5f, false, {}, true});
    QStringList rows;
    for (const auto& [label, value] : callout.rows(station)) rows << label + " " + value;

    const QStringList lines = StudyWordTemplate::measurementLines(record, database(), station).measurements;
    EXPECT_EQ(lines, QStringList{card.mark.label() + " \u2014 " + rows.join(" \u00B7 ")});
    // Without this the test would also pass if both sides ignored the corrected sex.
    EXPECT_NE(lines, asAcquired);
}

// A sphere's line counts MTV and TLG at the threshold its record keeps, as
// its card did, and an older record that keeps none at the default. A
// tracer edit that cannot be read leaves the series' own administration,
// as the viewer does.
TEST_F(ReportValuesTest, ASphereCountsAtTheThresholdItsRecordKeeps)
{
    addSeries("1.2.3.1");
    const QString stack = stackKey();
    const std::shared_ptr<Volume> volume = StudyImport::readFolder(dir.filePath("study")).volumes.at(0);
    // Across the liver (columns 5–9) and the lesion (10–15).
    SavedAnnotation sphere = annotation(lesionID, "1.2.3", stack, DrawTool::voi, {10, 8, 4.5f}, 3);
    // Takes the sphere by reference and so reads its state at the time of the call; the threshold
    // is passed separately because a record may keep none.
    const auto cardLine = [&](float threshold) {
        StatisticsCard card;
        card.mark = sphere.makeMeasurement(volume);
        card.mark.stats = card.mark.measurements(*volume, true, threshold);
        const RegionCallout callout({card, *card.mark.region(), volume, threshold, false, {}, true});
        QStringList rows;
        for (const auto& [label, value] : callout.rows({})) rows << label + " " + value;
        return card.mark.label() + " \u2014 " + rows.join(" \u00B7 ");
    };
    // Halfway between a voxel of the liver and one of the lesion, so that the lesion's voxels lie
    // above the threshold and the liver's below it.
    const float between = (volume->voxel(7, 8, 1) + volume->voxel(12, 8, 1)) / 2;
    std::set<QString> distinct;
    // No threshold, one between the tissues, and zero. A kept zero is a real value and must not be
    // taken for a missing one, which would fall back to the default.
    for (const std::optional<float> kept : {std::optional<float>(), std::optional<float>(between), std::optional<float>(0)}) {
        SCOPED_TRACE(kept ? *kept : -1);
        sphere.mtvThreshold = kept;
        // Written to the same file each time, so the study holds one mark, with the threshold of
        // this round.
        save(stackFolder(stack) + "/" + lesionID + ".mark", sphere.encode());
        const QStringList lines = StudyWordTemplate::measurementLines(record, database(), {}).measurements;
        EXPECT_EQ(lines, QStringList{cardLine(kept.value_or(defaultMTVThreshold))});
        distinct.insert(lines.value(0));
    }
    EXPECT_EQ(distinct.size(), 3u);  // each threshold counts other voxels

    // Taken with the last round's mark still saved and before the tracer file is written, so that
    // file is the only difference between the two readings.
    const QStringList plain = StudyWordTemplate::measurementLines(record, database(), {}).measurements;
    writeBytes(stackFolder(stack) + "/Tracer.plist", "not a property list");
    // Must exist before the lines are built to catch the warning. Unlike a broken mark, a broken
    // tracer edit does not fail the report, but it has to be logged, once.
    const CapturedLog log;
    EXPECT_EQ(StudyWordTemplate::measurementLines(record, database(), {}).measurements, plain);
    EXPECT_EQ(log.warnings("cardenor.reports").size(), 1u);
}
