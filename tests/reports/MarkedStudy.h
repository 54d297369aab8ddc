/*
 * Builds a small PET study on disk for tests: DICOM slices in a temporary folder, a study record
 * filled from them, and property lists holding the marks a user would have drawn. Call addSeries
 * first, since stackKey reads the written slices back to find the key of their volume. That key
 * then goes to saveMarks, which files the lesion circle and assessment under the stack and the
 * organ references under the study. Folder names are SHA-256 hashes of the study UID and the stack
 * key.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "database/DatabaseTesting.h"
#include "database/SavedAnnotation.h"
#include "database/StudyImport.h"
#include "database/StudyRecord.h"
#include "dicom/DICOMReader.h"
#include "measure/DeauvilleAssessment.h"
#include "platform/PropertyList.h"
#include "platform/Sha256.h"
#include "support/StackTesting.h"
#include "volume/Volume.h"

// A catalogued PET study with marks saved beside its database, as the
// viewer leaves them: what a report is written from.
namespace cardenor::test {

// Sets both the sample count and the Rows and Columns attributes. The column bounds 5 and 10 and
// the mark centres are fixed numbers chosen for 16, so they must change with it.
inline constexpr int markedSide = 16;

// A 16 × 16 PET slice in study 1.2.3 whose columns hold three uptakes: 0–4
// the blood pool, 5–9 the liver, 10–15 the lesion (1 mm pixels, 3 mm apart).
inline ImageFile petPlane(int k, const std::string& series, const std::string& dose = "370000000")
{
    std::vector<int> samples;
    // Row by row, x fastest: x = 12, y = 1 is sample 28 and holds 3000. Rows are identical, so
    // uptake varies only with x.
    for (int y = 0; y < markedSide; ++y)
        for (int x = 0; x < markedSide; ++x) samples.push_back(x < 5 ? 1000 : x < 10 ? 2000 : 3000);
    ImageFile file = petSlice(k, 70, "", series);
    ImageFile item;
    item.text(tag32(tags::radiopharmaceutical), "Fluorodeoxyglucose")
        .text(tag32(tags::radionuclideTotalDose), dose)
        .text(tag32(tags::radiopharmaceuticalStartDateTime), "20240115083000")
        .text(tag32(tags::radionuclideHalfLife), "6586.2");
    file.items(tag32(tags::radiopharmaceuticalInformationSequence), {item})
        .us(tag32(tags::rows), {markedSide})
        .us(tag32(tags::columns), {markedSide})
        .samples16(samples);
    return file;
}

inline SavedAnnotation annotation(const QString& id, const QString& study, const QString& stack, DrawTool tool,
                                  Float3 centre, float radius, std::optional<ReferenceOrgan> organ = std::nullopt)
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
    // The rim point `b` lies `radius` along `right`, so the distance from `a` to `b` carries the
    // size: centre x 12.5 with radius 1.5 puts `b` at x = 14.
    a.a = centre;
    a.b = centre + Float3{radius, 0, 0};
    if (organ) a.referenceFrame = QStringLiteral("1.2.3.9");
    return a;
}

inline void save(const QString& path, const PlistValue& value) { writeBytes(path, PropertyList::writeBinary(value)); }

inline const QString lesionID = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001");

struct MarkedStudy {
    // A catalogued PET series of these slices' files.
    void addSeries(const std::string& series, const std::string& dose = "370000000")
    {
        QDir().mkpath(dir.filePath("study"));
        for (int k = 0; k < 4; ++k) {
            const QString path = dir.filePath(QString::fromStdString("study/" + series + "-" + std::to_string(k) + ".dcm"));
            petPlane(k, series, dose).write(QFile::encodeName(path).toStdString());
            const Dataset dataset = DICOMReader(ByteBuffer::readFile(QFile::encodeName(path).toStdString())).readDataset();
            // Only the first slice creates the record; later slices, and those of further series,
            // join it because its id is then set.
            if (record.id.isEmpty()) record = StudyRecord(dataset, dir.filePath("study"), "1.2.3");
            record.addInstance(dataset, path);
        }
    }
    // The stack key the viewer saved its marks under.
    QString stackKey() const
    {
        const StudyImport read = StudyImport::readFolder(dir.filePath("study"));
        // EXPECT does not stop the test, so the empty case still needs its own return below.
        EXPECT_EQ(read.volumes.size(), 1u);
        return read.volumes.empty() ? QString() : read.volumes.front()->sourceStack();
    }
    QString studyFolder() const { return database() + "/Annotations/" + sha256HexOfText("1.2.3"); }
    QString stackFolder(const QString& stack) const { return studyFolder() + "/" + sha256HexOfText(stack); }
    QString database() const { return databaseFolder.isEmpty() ? dir.filePath("db") : databaseFolder; }

    // A lesion circle on the hot columns, liver and blood-pool spheres at
    // study level, an enabled assessment of the circle.
    void saveMarks(const QString& stack)
    {
        const QString folder = stackFolder(stack);
        // The circle spans x 11 to 14, inside the lesion columns 10–15.
        save(folder + "/" + lesionID + ".mark",
             annotation(lesionID, "1.2.3", stack, DrawTool::roi, {12.5f, 8, 3}, 1.5f).encode());
        // The path has no stack in it, so saving marks for a second stack replaces both organ
        // references.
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
        // Must equal the id of the circle saved above, which is also its file name.
        assessment.target = lesionID;
        save(folder + "/Deauville.plist", assessment.encode());
    }

    // Deletes the slices, and the default database, when the fixture is destroyed.
    QTemporaryDir dir;
    StudyRecord record;
    QString databaseFolder;  // empty: "db" in `dir`
};

}  // namespace cardenor::test
