// Writes a report the way the launcher does and prints the eleven values
// and the seconds for building the values and for filling the template.
//
//   usage: report_bench FOLDER TEMPLATE
//
// FOLDER is read into a temporary database; on its PET volume a lesion
// circle is saved on the hottest voxel, liver and blood-pool spheres at
// study level and an enabled Deauville assessment of the circle. TEMPLATE
// is a ".docx"; when it does not exist, one of about 1 MB is written there
// first (a 300 KB main part with 200 placeholders, a 500 KB picture).
// Test data: make_open_bench_data.sh.
#include <cstdio>
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include "BenchSupport.h"
#include "database/SavedAnnotation.h"
#include "database/StudyImport.h"
#include "database/StudyRecord.h"
#include "measure/DeauvilleAssessment.h"
#include "platform/PropertyList.h"
#include "platform/Sha256.h"
#include "reports/StudyWordTemplate.h"
#include "volume/Volume.h"

using namespace cardenor;

namespace {

// Builds the document text and the picture in memory first, then writes three zip entries through
// libarchive. It returns false when the file can't be opened or the archive can't be closed.
bool writeTemplate(const QString& path)
{
    static const char* names[] = {"PatientName", "PatientID", "Age", "Sex", "ScanDate", "StudyType",
                                  "Dose", "Modality", "Comment", "Measurements", "Deauville"};
    std::string body;
    // The loop is bounded by the size of the text, not by a count. A paragraph takes roughly 150
    // bytes, so it runs for far more than 200 rounds and all 200 placeholders get in.
    for (int i = 0; body.size() < 300'000; ++i) {
        body += "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">Paragraph " + std::to_string(i)
                + " of the report text, long enough to look like a clinical letter. </w:t></w:r>";
        // Cycles through the eleven names: paragraph 13 gets 13 % 11 = 2, "Age". Since 200 = 18 ×
        // 11 + 2, the first two names appear 19 times and the others 18 times.
        if (i < 200) body += std::string("<w:r><w:t>{{") + names[i % 11] + "}}</w:t></w:r>";
        body += "</w:p>";
    }
    const std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
                                 "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
                                 + body + "</w:body></w:document>";
    std::string picture(500'000, '\0');
    // Noise rather than zeros, because 500,000 equal bytes would deflate to almost nothing and the
    // archive would be far smaller than its contents. The fixed seed starts the sequence at the
    // same point on each run.
    bench::Random random{7};
    for (char& c : picture) c = char(random.next() & 0xFF);
    // A null pointer stands for the content types part, whose text is declared after this table;
    // the loop below substitutes it.
    const std::pair<const char*, const std::string*> entries[] = {
        {"[Content_Types].xml", nullptr}, {"word/document.xml", &document}, {"word/media/image1.png", &picture}};
    const std::string types = "<?xml version=\"1.0\"?><Types "
                              "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
    std::unique_ptr<archive, decltype(&archive_write_free)> zip(archive_write_new(), &archive_write_free);
    archive_write_set_format_zip(zip.get());
    if (archive_write_open_filename(zip.get(), QFile::encodeName(path).constData()) != ARCHIVE_OK) return false;
    for (const auto& [name, contents] : entries) {
        const std::string& bytes = contents ? *contents : types;
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname(entry.get(), name);
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        // The size must be set before the header is written, since libarchive takes the entry's
        // length from it and accepts no more data than that.
        archive_entry_set_size(entry.get(), la_int64_t(bytes.size()));
        archive_write_header(zip.get(), entry.get());
        archive_write_data(zip.get(), bytes.data(), bytes.size());
    }
    // Closing writes the zip's central directory, so the file is a readable archive only after
    // this succeeds.
    return archive_write_close(zip.get()) == ARCHIVE_OK;
}

// Describes a circle or sphere by two world points: the centre, and a point one radius away along
// x. Centre (10, 20, 30) with radius 15 gives b = (25, 20, 30). An empty frame of reference is
// stored as absent, not as an empty string.
SavedAnnotation mark(const Volume& volume, const QString& id, DrawTool tool, Float3 centre, float radius,
                     std::optional<ReferenceOrgan> organ)
{
    SavedAnnotation a;
    a.id = id;
    a.study = volume.annotationStudy();
    a.stack = volume.sourceStack();
    a.referenceFrame = volume.frame().isEmpty() ? std::nullopt : std::optional<QString>(volume.frame());
    a.number = 1;
    a.seriesNumber = 1;
    a.tool = tool;
    a.organ = organ;
    a.normal = {0, 0, 1};
    a.right = {1, 0, 0};
    a.a = centre;
    a.b = centre + Float3{radius, 0, 0};
    return a;
}

// Creates the parent folders first, as QFile does not. A write that fails (-1) or writes nothing
// counts as a failure.
bool save(const QString& path, const PlistValue& value)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(PropertyList::writeBinary(value)) > 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: report_bench FOLDER TEMPLATE\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]), templateFile = QString::fromLocal8Bit(argv[2]);
    // An existing template is left untouched, so later runs with the same path time the same file.
    if (!QFileInfo::exists(templateFile) && !writeTemplate(templateFile)) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    // Removed with everything in it when main returns, the filled report included.
    QTemporaryDir database;

    // The study as the catalogue records it, and its PET volume.
    const StudyImport study = StudyImport::readFolder(folder);
    // With several PET volumes the last one in the list is used.
    std::shared_ptr<Volume> pet;
    for (const auto& volume : study.volumes)
        if (volume->modality() == u"PT") pet = volume;
    if (!pet || !study.catalog.contains(pet->annotationStudy())) {
        std::fprintf(stderr, "no catalogued PET volume in %s\n", argv[1]);
        return 1;
    }
    const StudyRecord record = study.catalog.at(pet->annotationStudy());

    // The strict comparison keeps the first of several equally hot voxels.
    std::int64_t hottest = 0;
    const VoxelArray& voxels = pet->voxels();
    for (std::size_t i = 1; i < voxels.size(); ++i)
        if (voxels[i] > voxels[hottest]) hottest = std::int64_t(i);
    const auto size = pet->size();
    // Undoes the x-fastest linear index. With 200 × 200 voxels per slice, 90605 gives x = 5, y =
    // 453 % 200 = 53 and z = 90605 / 40000 = 2.
    const Float3 index{float(hottest % size.x), float((hottest / size.x) % size.y), float(hottest / (size.x * size.y))};
    // The liver sphere sits in the middle of the volume, not on a located liver. The blood-pool
    // sphere lies 40 along y from it, more than the radii 15 + 10, so the two don't overlap.
    const Float3 centre = pet->worldPoint(toFloat3(size) * 0.5f);
    const QString studyFolder = database.filePath("Annotations/" + sha256HexOfText(record.id));
    const QString stackFolder = studyFolder + "/" + sha256HexOfText(pet->sourceStack());
    // This one id names the mark's file, is stored in the mark and is the assessment's target; the
    // three must agree.
    const QString lesion = "AAAAAAAA-0000-0000-0000-000000000001";
    bool saved = save(stackFolder + "/" + lesion + ".mark",
                      mark(*pet, lesion, DrawTool::roi, pet->worldPoint(index), 10, std::nullopt).encode());
    saved = saved && save(studyFolder + "/liver.ref", mark(*pet, "AAAAAAAA-0000-0000-0000-000000000002", DrawTool::voi,
                                                           centre, 15, ReferenceOrgan::liver)
                                                          .encode());
    saved = saved && save(studyFolder + "/blood.ref", mark(*pet, "AAAAAAAA-0000-0000-0000-000000000003", DrawTool::voi,
                                                           centre + Float3{0, 40, 0}, 10, ReferenceOrgan::blood)
                                                          .encode());
    DeauvilleAssessment assessment;
    assessment.enabled = true;
    assessment.target = lesion;
    saved = saved && save(stackFolder + "/Deauville.plist", assessment.encode());
    if (!saved) {
        std::fprintf(stderr, "cannot save the annotations\n");
        return 1;
    }

    try {
        auto start = bench::Clock::now();
        const std::map<QString, QString> values = StudyWordTemplate::values(record, database.path(), {});
        const double valueSeconds = bench::secondsSince(start);
        // Printing falls between the two timed spans, as the clock is restarted below. Each value
        // is copied because replace works in place and the map goes on to the template unchanged.
        for (const auto& [name, value] : values)
            std::printf("%s: %s\n", qPrintable(name), qPrintable(QString(value).replace(u'\n', QStringLiteral(" | "))));

        const QString destination = database.filePath("Reports/bench/Report.docx");
        start = bench::Clock::now();
        StudyWordTemplate::fillWord(templateFile, values, destination);
        const double fillSeconds = bench::secondsSince(start);
        std::printf("template %.0f KB\nvalues %.3f s\nfill %.3f s\n", double(QFileInfo(templateFile).size()) / 1024,
                    valueSeconds, fillSeconds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
