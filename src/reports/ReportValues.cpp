// The values a report template is filled with: the study's record, the
// doses of its PET and NM series, and the lines of its saved measurements
// and Deauville assessments, rebuilt from the annotation files.
#include <algorithm>
#include <map>
#include <set>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include "core/Failure.h"
#include "database/SavedAnnotation.h"
#include "database/SavedTracer.h"
#include "database/StudyImport.h"
#include "database/StudyRecord.h"
#include "dicom/ByteBuffer.h"
#include "dicom/DICOMReader.h"
#include "measure/DeauvilleAssessment.h"
#include "measure/DeauvilleScore.h"
#include "measure/ImageMeasurement.h"
#include "measure/Measurements.h"
#include "platform/PropertyList.h"
#include "platform/Sha256.h"
#include "platform/WholeFile.h"
#include "preferences/StationConfiguration.h"
#include "reports/StudyWordTemplate.h"
#include "volume/TracerFooter.h"
#include "volume/Volume.h"

namespace cardenor {

Q_DECLARE_LOGGING_CATEGORY(reportsLog)

namespace {

const QString lineSeparator = QStringLiteral(" \u00B7 ");
const QString labelSeparator = QStringLiteral(" \u2014 ");

// An empty list gives the template's own empty value, not an empty string.
QString joinedOrEmpty(const QStringList& lines)
{
    return lines.isEmpty() ? StudyWordTemplate::emptyValue : lines.join(QLatin1Char('\n'));
}

// The administered doses of the PET and NM series, each once, in text order.
QString doses(const StudyRecord& record)
{
    // A record without a series list gives the empty value before any file is opened.
    if (!record.series) return StudyWordTemplate::emptyValue;
    std::vector<const SeriesIndex*> series;
    for (const auto& [key, index] : *record.series) series.push_back(&index);
    std::sort(series.begin(), series.end(), [](const SeriesIndex* a, const SeriesIndex* b) {
        return std::tie(a->modality, a->name, a->id) < std::tie(b->modality, b->name, b->id);
    });
    // The set drops equal doses and fixes the order of the lines, whatever order the series are
    // read in. It compares text, not amounts: "100 MBq" comes before "90 MBq".
    std::set<QString> texts;
    const QString separator = QString::fromUtf8(TracerFooter::separator);
    for (const SeriesIndex* index : series) {
        if (index->modality != u"NM" && index->modality != u"PT") continue;
        const std::optional<SeriesIndex::Instance> instance = index->representativeInstance();
        if (!instance) continue;
        try {
            const Dataset dataset =
                DICOMReader(ByteBuffer::readFile(QFile::encodeName(instance->file).toStdString())).readDataset();
            for (const QString& row : TracerFooter::rows(dataset, {}))
                for (const QString& piece : row.split(separator))
                    if (piece.startsWith(QStringLiteral("Dose "))) {
                        // Cuts off the five characters of "Dose ", so "Dose 370 MBq" leaves "370
                        // MBq". The break ends the search in this row; the series' next rows are
                        // still looked at.
                        texts.insert(piece.mid(5));
                        break;
                    }
        } catch (const std::exception&) {
            // A series whose file is missing or no DICOM gives no dose.
        }
    }
    QStringList lines(texts.begin(), texts.end());
    return joinedOrEmpty(lines);
}

// The entries of a folder in name order (plain text comparison).
QFileInfoList entriesByName(const QString& folder, QDir::Filters filters)
{
    const QDir dir(folder);
    if (!dir.exists()) throw Failure("A folder of saved measurements could not be listed.");
    QFileInfoList entries = dir.entryInfoList(filters | QDir::NoDotAndDotDot, QDir::NoSort);
    // The order matters to callers: the first annotation read decides a folder's stack, and a
    // later reference replaces an earlier one of the same organ. Names compare character by
    // character, so "10.ref" comes before "9.ref".
    std::sort(entries.begin(), entries.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.fileName() < b.fileName(); });
    return entries;
}

// Reads one property list file into a record. Read errors and decode errors both come out as a
// Failure, so a damaged file stops the caller unless it catches.
template <typename Record>
Record readRecord(const QString& path)
{
    const WholeFileRead read = readWholeFile(path);
    if (read.failure)
        throw Failure(QStringLiteral("A saved measurement file could not be read: %1").arg(*read.failure).toStdString());
    try {
        Record record = Record::decode(PropertyList::read(read.bytes));
        // Resolved at compile time: a record type that has check() is validated here, inside the
        // try, so a failed check is reported like a failed decode. Other types skip it.
        if constexpr (requires { record.check(); }) record.check();
        return record;
    } catch (const std::exception& error) {
        // Names the file without its folder, followed by the cause.
        throw Failure(QStringLiteral("A saved measurement file could not be decoded: %1: %2")
                              .arg(QFileInfo(path).fileName(), QString::fromUtf8(error.what()))
                              .toStdString());
    }
}

// Suffixes are matched with case and without the dot, so "a.ref" is taken and "a.REF" is passed
// over. Hidden files count too. The result keeps the name order of the files.
std::vector<SavedAnnotation> annotationsIn(const QString& folder, const QStringList& suffixes)
{
    std::vector<SavedAnnotation> annotations;
    for (const QFileInfo& entry : entriesByName(folder, QDir::Files | QDir::Hidden | QDir::System))
        if (suffixes.contains(entry.suffix())) annotations.push_back(readRecord<SavedAnnotation>(entry.filePath()));
    return annotations;
}

// A finished measurement line with the number that orders it in the report.
struct Entry {
    std::int64_t number;
    QString line;
};

// Gathers the lines of one study over several calls: stackFolder() once for each stack folder,
// then finish() for the sorted result. The record and the station are held by reference and must
// outlive the builder.
class LineBuilder {
public:
    LineBuilder(const StudyRecord& record, const StationConfiguration& station) : record_(record), station_(station) {}

    // Adds the lines of one stack folder: loads the volume, measures every selected annotation on
    // it, and then scores the Deauville target from those readings. An exception leaves the method
    // and ends the whole study's lines.
    void stackFolder(const QString& folder, const std::vector<SavedAnnotation>& studyReferences)
    {
        const std::vector<SavedAnnotation> annotations =
            annotationsIn(folder, {QStringLiteral("mark"), QStringLiteral("ref")});
        // A folder without annotations, or whose first one belongs to another study, adds nothing,
        // not even a Deauville line.
        if (annotations.empty() || annotations.front().study != record_.id) return;
        // The first file in name order decides the stack. Annotations of other stacks in this
        // folder are left out below, as they cannot be measured on this volume.
        const QString stack = annotations.front().stack;
        const std::shared_ptr<Volume> volume = sourceVolume(stack);
        // Has to come before the measurements below, which would otherwise use the uptake without
        // the reader's edit.
        applyTracerEdit(folder, *volume);

        // Points into annotations and studyReferences, which both stay unchanged until the method
        // ends.
        std::vector<const SavedAnnotation*> selected;
        for (const SavedAnnotation& annotation : annotations)
            if (annotation.study == record_.id && annotation.stack == stack) selected.push_back(&annotation);
        // Study-level references come last, so they prevail over the folder's own.
        for (const SavedAnnotation& reference : studyReferences)
            if (reference.matchesReference(*volume)) selected.push_back(&reference);

        // Filled by the loop and read by the Deauville part after it: readings and labels by
        // annotation id, references by organ.
        std::map<QString, UptakeReading> readings;
        std::map<QString, QString> labels;
        std::map<ReferenceOrgan, double> references;
        for (const SavedAnnotation* annotation : selected) {
            ImageMeasurement mark = annotation->makeMeasurement(volume);
            // An annotation with an organ is a reference; one without is a lesion and gets a line
            // in the report.
            const bool lesion = !annotation->organ;
            const bool hasRegion = mark.region().has_value();
            // A lesion counts at the threshold its card counted at; only a
            // reference's maximum is used, which no threshold changes.
            const float threshold = lesion ? mark.mtvThreshold.value_or(defaultMTVThreshold) : 0.0f;
            if (hasRegion) mark.stats = mark.measurements(*volume, lesion, threshold);
            if (!lesion) {
                // The last reference of an organ wins even when it has no distribution: it then
                // removes the earlier maximum. With a folder liver of 2.5 and a study-level liver
                // without values, no liver is left and no score is given.
                if (mark.stats.distribution)
                    references[*annotation->organ] = mark.stats.distribution->maximum;
                else
                    references.erase(*annotation->organ);
                continue;
            }
            labels[annotation->id] = mark.label();
            if (const std::optional<UptakeReading> reading = mark.uptakeReading(1.0f))
                readings[annotation->id] = *reading;
            else
                readings.erase(annotation->id);
            entries_.push_back({mark.number, line(mark, *volume, hasRegion)});
        }

        const QString assessmentFile = folder + QStringLiteral("/Deauville.plist");
        if (!QFileInfo::exists(assessmentFile)) return;
        const DeauvilleAssessment assessment = readRecord<DeauvilleAssessment>(assessmentFile);
        if (assessment.enabled != true || !assessment.target) return;
        // The target is found by annotation id among the lesions just measured. A score needs its
        // reading, both the blood and the liver reference, and a volume that allows scoring given
        // the confirmedFDG entry.
        const auto reading = readings.find(*assessment.target);
        if (reading == readings.end() || !references.contains(ReferenceOrgan::blood)
            || !references.contains(ReferenceOrgan::liver) || !allowsDeauville(*volume, assessment.confirmedFDG))
            return;
        // Compares maxima: the target's against those of blood and liver. No score from these
        // values means no line.
        const std::optional<int> score =
            deauvilleScore(assessment.finding, reading->second.maximum, references[ReferenceOrgan::blood],
                           references[ReferenceOrgan::liver]);
        if (!score) return;
        const auto label = labels.find(*assessment.target);
        // For a lesion labelled "L1" with score 4 the line reads "L1 — Score 4".
        deauville_ << (label != labels.end() ? label->second : QStringLiteral("Target lesion"))
                          + QStringLiteral(" \u2014 Score ") + QString::number(*score);
    }

    // Call it after the last stackFolder(). Measurements are sorted over all stacks by number,
    // equal numbers by their text, so the result does not depend on the order of the folders.
    // Deauville lines are sorted as text.
    StudyWordTemplate::MeasurementLines finish()
    {
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const Entry& a, const Entry& b) { return std::tie(a.number, a.line) < std::tie(b.number, b.line); });
        StudyWordTemplate::MeasurementLines lines;
        for (const Entry& entry : entries_) lines.measurements << entry.line;
        std::sort(deauville_.begin(), deauville_.end());
        lines.deauville = deauville_;
        return lines;
    }

private:
    // The viewer shows a stack's SUVs under the reader's tracer edit, and so
    // does the report. An edit that cannot be read leaves the DICOM
    // administration, as it does in the viewer.
    static void applyTracerEdit(const QString& folder, const Volume& volume)
    {
        const QString file = folder + QStringLiteral("/Tracer.plist");
        // Without an edit file the volume keeps the administration it was loaded with.
        if (!QFileInfo::exists(file)) return;
        try {
            readRecord<SavedTracer>(file).applyTo(volume);
        } catch (const std::exception& error) {
            qCWarning(reportsLog) << "A report uses the series' own tracer administration:" << error.what();
        }
    }

    // The volume of a stack, each series read once per record.
    std::shared_ptr<Volume> sourceVolume(const QString& stack)
    {
        // The part of the stack name before the first slash is the key of its series: "A/1" looks
        // up "A". An unknown series loads nothing and ends in the Failure below.
        if (!cache_.contains(stack)) {
            const QStringList pieces = stack.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            if (!pieces.isEmpty() && record_.series && record_.series->contains(pieces.front())) {
                // Several images can name the same file; the set hands each file to the reader
                // once.
                std::set<QString> files;
                for (const auto& [key, instance] : record_.series->at(pieces.front()).images) files.insert(instance.file);
                StudyImport::ReadOptions options;
                options.files.emplace();
                for (const QString& file : files) options.files->push_back(QFile::encodeName(file).toStdString());
                options.studyUID = record_.id;
                options.overrides = record_.metadataOverride;
                // One series can yield several volumes. Each is stored under its own stack name,
                // so another stack of the series is found without reading again. emplace keeps a
                // volume already stored, together with a tracer edit applied to it.
                for (const std::shared_ptr<Volume>& volume : StudyImport::readFolder(record_.folder, options).volumes)
                    cache_.emplace(volume->sourceStack(), volume);
            }
        }
        const auto found = cache_.find(stack);
        if (found == cache_.end()) throw Failure("A source series for saved measurements could not be loaded.");
        return found->second;
    }

    // Builds the text of one lesion. A segmentation supplies its own rows, which take precedence
    // over those of a plain region; a mark with neither has no rows.
    QString line(const ImageMeasurement& mark, const Volume& volume, bool hasRegion) const
    {
        std::vector<Measurements::Row> rows;
        if (mark.segmentation) {
            rows = mark.segmentation->statisticsRows(station_);
        } else if (hasRegion) {
            // The statistics are scaled to the station's chosen normalization first, so that the
            // numbers and the unit printed beside them agree.
            const Calibration display = volume.suvDisplay(station_.normalization);
            rows = Measurements::statisticsRows(
                mark, mark.stats.scaled(display.factor, display.unit, display.administrationFactor), display.unit,
                station_.lengthUnit);
        }
        rows = station_.visibleStatistics(rows, volume.modality());
        QStringList texts;
        for (const auto& [label, value] : rows) texts << label + u' ' + value;
        // Tested after the station's filter, so a mark whose rows are all hidden falls back to its
        // value text, like a mark without a region.
        const QString values = rows.empty() ? mark.valueText(station_.lengthUnit) : texts.join(lineSeparator);
        const QString label = mark.label();
        if (label.isEmpty()) return values;
        // With both parts the line reads like "L1 — Max 5.0 · Mean 3.0"; a missing part takes the
        // dash with it.
        return values.isEmpty() ? label : label + labelSeparator + values;
    }

    const StudyRecord& record_;
    const StationConfiguration& station_;
    // Volumes by stack name, kept for the builder's lifetime.
    std::map<QString, std::shared_ptr<Volume>> cache_;
    std::vector<Entry> entries_;
    QStringList deauville_;
};

}  // namespace

StudyWordTemplate::MeasurementLines StudyWordTemplate::measurementLines(const StudyRecord& record,
                                                                        const QString& databaseFolder,
                                                                        const StationConfiguration& station)
{
    // The folder is named by the hash of the study's id, which gives a valid folder name whatever
    // characters the id holds.
    const QString studyFolder =
        QDir(databaseFolder).filePath(QStringLiteral("Annotations/") + sha256HexOfText(record.id));
    // A study without saved annotations has no folder, which is no error: both lists stay empty.
    if (!QFileInfo::exists(studyFolder)) return {};
    // References lying directly in the study folder are offered to every stack; each subfolder is
    // then taken as one stack.
    const std::vector<SavedAnnotation> studyReferences = annotationsIn(studyFolder, {QStringLiteral("ref")});
    LineBuilder builder(record, station);
    for (const QFileInfo& entry : entriesByName(studyFolder, QDir::Dirs)) builder.stackFolder(entry.filePath(), studyReferences);
    return builder.finish();
}

std::map<QString, QString> StudyWordTemplate::values(const StudyRecord& record, const QString& databaseFolder,
                                                     const StationConfiguration& station)
{
    const QString dose = doses(record);
    QStringList measurements, deauville;
    // Gives the loop a list to run over when the record has no source records. A record that has
    // them takes its lines from those alone, while the dose and the patient fields come from the
    // record itself.
    const std::vector<StudyRecord> own{record};
    for (const StudyRecord& source : record.sourceRecords ? *record.sourceRecords : own) {
        const MeasurementLines lines = measurementLines(source, databaseFolder, station);
        // Lines are sorted within each source record and then appended, so numbers can start again
        // with the next source.
        measurements += lines.measurements;
        deauville += lines.deauville;
    }
    return {
        {QStringLiteral("PatientName"), record.patient},
        {QStringLiteral("PatientID"), record.patientID},
        {QStringLiteral("Age"), record.age},
        {QStringLiteral("Sex"), record.resolvedSex()},
        {QStringLiteral("ScanDate"), record.date},
        {QStringLiteral("StudyType"), record.studyType()},
        {QStringLiteral("Dose"), dose},
        {QStringLiteral("Modality"), record.modalitiesText()},
        {QStringLiteral("Comment"), record.comment},
        {QStringLiteral("Measurements"), joinedOrEmpty(measurements)},
        {QStringLiteral("Deauville"), joinedOrEmpty(deauville)},
    };
}

}  // namespace cardenor
