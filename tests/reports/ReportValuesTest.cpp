// The eleven template values, and the measurement and Deauville lines
// rebuilt from saved annotations.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ReportTesting.h"
#include "database/SavedAnnotation.h"
#include "database/StudyImport.h"
#include "database/StudyRecord.h"
#include "dicom/DICOMReader.h"
#include "measure/DeauvilleAssessment.h"
#include "platform/PropertyList.h"
#include "platform/Sha256.h"
#include "reports/StudyWordTemplate.h"
#include "support/StackTesting.h"
#include "volume/Volume.h"

using namespace cardenor;
using namespace cardenor::test;

namespace {

constexpr int side = 16;

// A 16 × 16 PET slice in study 1.2.3 whose columns hold three uptakes: 0–4
// the blood pool, 5–9 the liver, 10–15 the lesion (1 mm pixels, 3 mm apart).
ImageFile petPlane(int k, const std::string& series, const std::string& dose = "370000000")
{
    std::vector<int> samples;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) samples.push_back(x < 5 ? 1000 : x < 10 ? 2000 : 3000);
    ImageFile file = petSlice(k, 70, "", series);
    ImageFile item;
    item.text(tag32(tags::radiopharmaceutical), "Fluorodeoxyglucose")
        .text(tag32(tags::radionuclideTotalDose), dose)
        .text(tag32(tags::radiopharmaceuticalStartDateTime), "20240115083000")
        .text(tag32(tags::radionuclideHalfLife), "6586.2");
    file.items(tag32(tags::radiopharmaceuticalInformationSequence), {item})
        .us(tag32(tags::rows), {side})
        .us(tag32(tags::columns), {side})
        .samples16(samples);
    return file;
}

SavedAnnotation annotation(const QString& id, const QString& study, const QString& stack, DrawTool tool, Float3 centre,
                           float radius, std::optional<ReferenceOrgan> organ = std::nullopt)
{
    SavedAnnotation a;
    a.id = id;
    a.study = study;
    a.stack = stack;
    a.number = 1;
    a.seriesNumber = 1;
    a.tool = tool;
    a.organ = organ;
    a.normal = {0, 0, 1};
    a.right = {1, 0, 0};
    a.a = centre;
    a.b = centre + Float3{radius, 0, 0};
    if (organ) a.referenceFrame = QStringLiteral("1.2.3.9");
    return a;
}

void save(const QString& path, const PlistValue& value)
{
    writeBytes(path, PropertyList::writeBinary(value));
}

const QString lesionID = "AAAAAAAA-0000-0000-0000-000000000001";

class ReportValuesTest : public ::testing::Test {
protected:
    // A catalogued PET series of these slices' files.
    void addSeries(const std::string& series, const std::string& dose = "370000000")
    {
        QDir().mkpath(dir.filePath("study"));
        for (int k = 0; k < 4; ++k) {
            const QString path = dir.filePath(QString::fromStdString("study/" + series + "-" + std::to_string(k) + ".dcm"));
            petPlane(k, series, dose).write(QFile::encodeName(path).toStdString());
            const Dataset dataset = DICOMReader(ByteBuffer::readFile(QFile::encodeName(path).toStdString())).readDataset();
            if (record.id.isEmpty()) record = StudyRecord(dataset, dir.filePath("study"), "1.2.3");
            record.addInstance(dataset, path);
        }
    }
    // The stack key the viewer saved its marks under.
    QString stackKey() const
    {
        const StudyImport read = StudyImport::readFolder(dir.filePath("study"));
        EXPECT_EQ(read.volumes.size(), 1u);
        return read.volumes.empty() ? QString() : read.volumes.front()->sourceStack();
    }
    QString studyFolder() const { return database() + "/Annotations/" + sha256HexOfText("1.2.3"); }
    QString database() const { return dir.filePath("db"); }

    // A lesion circle on the hot columns, liver and blood-pool spheres at
    // study level, an enabled assessment of the circle.
    void saveMarks(const QString& stack)
    {
        const QString folder = studyFolder() + "/" + sha256HexOfText(stack);
        save(folder + "/" + lesionID + ".mark",
             annotation(lesionID, "1.2.3", stack, DrawTool::roi, {12.5f, 8, 3}, 1.5f).encode());
        save(studyFolder() + "/liver.ref",
             annotation("AAAAAAAA-0000-0000-0000-000000000002", "1.2.3", stack, DrawTool::voi, {7, 8, 4.5f}, 3,
                        ReferenceOrgan::liver)
                 .encode());
        save(studyFolder() + "/blood.ref",
             annotation("AAAAAAAA-0000-0000-0000-000000000003", "1.2.3", stack, DrawTool::voi, {2, 8, 4.5f}, 3,
                        ReferenceOrgan::blood)
                 .encode());
        DeauvilleAssessment assessment;
        assessment.enabled = true;
        assessment.target = lesionID;
        save(folder + "/Deauville.plist", assessment.encode());
    }

    QTemporaryDir dir;
    StudyRecord record;
};

}  // namespace

TEST_F(ReportValuesTest, RecordValuesAndDoses)
{
    addSeries("1.2.3.1");
    addSeries("1.2.3.2");  // the same injection
    record.comment = "";
    record.patient = "Doe^Jane";
    auto values = StudyWordTemplate::values(record, database());
    EXPECT_EQ(values.size(), 11u);
    EXPECT_EQ(values["Dose"], "370.00 MBq / 10.00 mCi");
    EXPECT_EQ(values["Comment"], "");
    EXPECT_EQ(values["PatientName"], "Doe^Jane");
    EXPECT_EQ(values["Sex"], "F");
    EXPECT_EQ(values["Measurements"], "\u2014");
    EXPECT_EQ(values["Deauville"], "\u2014");

    addSeries("1.2.3.3", "185000000");
    EXPECT_EQ(StudyWordTemplate::values(record, database())["Dose"],
              "185.00 MBq / 5.00 mCi\n370.00 MBq / 10.00 mCi");

    StudyRecord ct;
    ct.id = "9.9";
    const auto ctValues = StudyWordTemplate::values(ct, database());
    for (const char* name : {"Dose", "Measurements", "Deauville"}) EXPECT_EQ(ctValues.at(name), "\u2014") << name;
}

TEST_F(ReportValuesTest, MeasurementAndDeauvilleLines)
{
    addSeries("1.2.3.1");
    const QString stack = stackKey();
    saveMarks(stack);
    const StudyWordTemplate::MeasurementLines lines = StudyWordTemplate::measurementLines(record, database());
    ASSERT_EQ(lines.measurements.size(), 1);
    EXPECT_TRUE(lines.measurements.front().startsWith("ROI1 \u2014 ")) << lines.measurements.front().toStdString();
    EXPECT_TRUE(lines.measurements.front().contains(" \u00B7 "));
    EXPECT_TRUE(lines.measurements.front().contains("SUVmax"));
    // Lesion 3000 against liver 2000 and blood pool 1000: below twice the liver.
    EXPECT_EQ(lines.deauville, QStringList{"ROI1 \u2014 Score 4"});

    // A liver sphere inside the stack folder yields to the study's own.
    const QString folder = studyFolder() + "/" + sha256HexOfText(stack);
    save(folder + "/liver-in-stack.ref", annotation("AAAAAAAA-0000-0000-0000-000000000004", "1.2.3", stack,
                                                    DrawTool::voi, {12.5f, 8, 4.5f}, 3, ReferenceOrgan::liver)
                                             .encode());
    EXPECT_EQ(StudyWordTemplate::measurementLines(record, database()).deauville, QStringList{"ROI1 \u2014 Score 4"});

    // A study-level sphere without statistics (outside the volume) drops the line.
    save(studyFolder() + "/liver.ref", annotation("AAAAAAAA-0000-0000-0000-000000000002", "1.2.3", stack, DrawTool::voi,
                                                  {500, 500, 500}, 1.5f, ReferenceOrgan::liver)
                                           .encode());
    EXPECT_TRUE(StudyWordTemplate::measurementLines(record, database()).deauville.isEmpty());

    // A merged study: its first source's lines first; no sources, no lines.
    StudyRecord merged;
    merged.id = "merged";
    StudyRecord empty;
    empty.id = "other";
    merged.sourceRecords = std::vector<StudyRecord>{record, empty};
    EXPECT_TRUE(StudyWordTemplate::values(merged, database())["Measurements"].startsWith("ROI1"));
    merged.sourceRecords = std::vector<StudyRecord>{};
    EXPECT_EQ(StudyWordTemplate::values(merged, database())["Measurements"], "\u2014");
}

TEST_F(ReportValuesTest, AnUndecodableMarkFailsTheReport)
{
    addSeries("1.2.3.1");
    saveMarks(stackKey());
    writeBytes(studyFolder() + "/other-stack/broken.mark", "not a property list");
    EXPECT_NE(thrown([&] { StudyWordTemplate::values(record, database()); }), "no failure");

    const QString source = dir.filePath("Report.docx");
    writeTemplate(source, documentXml(paragraph("{{Measurements}}")));
    struct NoConverter : PagesConverter {
        void convert(const QString&) const override {}
    };
    EXPECT_NE(thrown([&] { StudyWordTemplate::writeReport(source, record, database(), NoConverter()); }), "no failure");
    EXPECT_FALSE(QFileInfo::exists(database() + "/Reports") && !QDir(database() + "/Reports").isEmpty());
    EXPECT_TRUE(leftWorkFolders().isEmpty());
}
