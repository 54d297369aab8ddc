/*
 * Builds a catalogue record from parsed DICOM headers and derives the values shown for it. The
 * constructor takes the study's patient, date and title from one dataset but does not add that
 * file, so the caller passes files to addInstance, which notes modality and path and hands on to
 * indexSeries. Reader corrections arrive through apply, which copies the patient fields and date
 * into the record, while a corrected modality list stays in metadataOverride and is consulted when
 * effectiveModalities runs. filesPatient is left untouched by corrections, and keepPatient merges
 * it separately from the displayed patient.
 */
#include "database/StudyRecord.h"

#include <algorithm>

#include "core/Failure.h"
#include "core/NumberText.h"
#include "database/DetectedStudyType.h"
#include "dicom/Dataset.h"
#include "volume/ClinicalMetadata.h"

namespace cardenor {

namespace {

// Serves UIDs, dates, modalities and numbers; names and descriptions go through decodedText
// instead.
QString text(const Dataset& dataset, Tag tag) { return QString::fromStdString(dataset.string(tag)); }

}  // namespace

SeriesInstance indexedInstance(const Dataset& dataset, const QString& path)
{
    SeriesInstance instance;
    instance.file = path;
    // A missing or unparsable Instance Number sorts as 0.
    instance.order = parseInt64(dataset.string(tags::instanceNumber)).value_or(0);
    try {
        instance.frames = dataset.frameCount();
    } catch (const Failure&) {
        // A frame count that cannot be read counts as one frame, so the file still gets its index
        // entry.
        instance.frames = 1;
    }
    return instance;
}

FilesPatient FilesPatient::of(const Dataset& dataset)
{
    return {decodedText(tags::patientName, dataset).replace(u'^', u' '), decodedText(tags::patientID, dataset),
            decodedText(tags::patientBirthDate, dataset), decodedText(tags::patientSex, dataset),
            decodedText(tags::patientAge, dataset)};
}

StudyRecord::StudyRecord(const Dataset& dataset, const QString& folderPath, const QString& studyID)
    : id(studyID), folder(folderPath)
{
    const ClinicalMetadata metadata(dataset, 0);
    patient = metadata.patient;
    age = metadata.age;
    patientID = metadata.id;
    sex = metadata.sex;
    filesPatient = FilesPatient{metadata.patient, metadata.id, metadata.birthDate, metadata.sex, metadata.age};
    const QString studyDate = text(dataset, tags::studyDate);
    // Only the length decides: "20240131" becomes "2024-01-31", and any other length falls back to
    // the clinical metadata's date.
    date = studyDate.size() == 8 ? studyDate.left(4) + u'-' + studyDate.mid(4, 2) + u'-' + studyDate.mid(6, 2)
                                 : metadata.date;
    title = decodedText(tags::studyDescription, dataset);
    importedAt = Date::now();
}

std::optional<QString> StudyRecord::addInstance(const Dataset& dataset, const QString& path)
{
    QString modality = text(dataset, tags::modality);
    // Folded for the record's set only; the series index keeps the modality as the file states it.
    if (modality == u"DX" || modality == u"CR" || modality == u"XR") modality = QStringLiteral("XR");
    modalities.insert(modality);
    // The path is kept even when indexSeries then skips the file or finds its instance under
    // another one, so `files` can hold more than the index names.
    files.insert(path);
    return indexSeries(dataset, path);
}

std::optional<QString> StudyRecord::indexSeries(const Dataset& dataset, const QString& path)
{
    const QString seriesUID = text(dataset, tags::seriesInstanceUID);
    if (seriesUID.isEmpty()) return std::nullopt;
    // Set only past the UID check, so a record whose files all lack a Series Instance UID gets
    // neither version nor index here.
    classificationVersion = currentClassificationVersion;
    if (!series) series.emplace();

    QString name = decodedText(tags::seriesDescription, dataset);
    if (name.isEmpty()) name = QStringLiteral("Series ") + text(dataset, tags::seriesNumber);

    auto entry = series->find(seriesUID);
    // The first file of a series fixes its name and modality; later files leave both alone.
    if (entry == series->end()) {
        SeriesIndex index;
        index.id = seriesUID;
        index.name = name;
        index.modality = text(dataset, tags::modality);
        entry = series->emplace(seriesUID, std::move(index)).first;
    }
    const QString sopUID = text(dataset, tags::sopInstanceUID);
    // Without a SOP Instance UID the path is the key, so such files do not replace one another.
    const QString key = sopUID.isEmpty() ? path : sopUID;
    std::optional<QString> holder;
    // If a.dcm holds the instance and b.dcm brings it again, the entry stays and a.dcm is
    // returned. Reading a.dcm again refreshes its own entry and returns nothing.
    if (const auto held = entry->second.images.find(key); held != entry->second.images.end() && stringOf(held.file()) != path)
        holder = stringOf(held.file());
    else
        entry->second.images.insert_or_assign(key, indexedInstance(dataset, path));
    // This and the type detection below also run for a repeated instance whose entry was left as
    // it was.
    AcquisitionInfo::fromDataset(dataset).mergeEarliest(entry->second.info);

    detectedType = mergeStudyTypes(detectedType, detectStudyType(dataset));
    return holder;
}

QStringList StudyRecord::effectiveModalities() const
{
    std::set<QString> names;
    // An override list that is set but empty counts, and gives no modalities.
    if (metadataOverride && metadataOverride->modalities)
        names.insert(metadataOverride->modalities->begin(), metadataOverride->modalities->end());
    else
        names = modalities;
    if (names.count(QStringLiteral("CT")) && names.count(QStringLiteral("PT"))) {
        names.erase(QStringLiteral("CT"));
        names.erase(QStringLiteral("PT"));
        names.insert(QStringLiteral("PTCT"));
    }
    return QStringList(names.begin(), names.end());  // a std::set is already in text order
}

QString StudyRecord::modalitiesText() const { return effectiveModalities().join(QStringLiteral(" / ")); }

// The last character is the unit and the rest the number: "045Y" gives 45 × 365 = 16425 and "010M"
// gives 300. Empty text, a lone character, an unparsable number or an overflowing product gives
// −1.
std::int64_t StudyRecord::ageInDays() const
{
    if (age.isEmpty()) return -1;
    const QChar unit = age.back();
    const QString number = age.left(age.size() - 1);
    if (number.isEmpty()) return -1;
    const auto value = parseInt64(number.toStdString());
    if (!value) return -1;
    const std::int64_t factor = unit == u'Y' ? 365 : unit == u'M' ? 30 : unit == u'W' ? 7 : 1;
    std::int64_t days;
    if (__builtin_mul_overflow(*value, factor, &days)) return -1;
    return days;
}

QString StudyRecord::studyType() const
{
    if (typeOverride) return *typeOverride;
    if (detectedType) return *detectedType;
    return {};
}

void StudyRecord::keepPatient(const StudyRecord& catalogued)
{
    const auto kept = [](const QString& stored, const QString& files) { return stored.isEmpty() ? files : stored; };
    patient = kept(catalogued.patient, patient);
    patientID = kept(catalogued.patientID, patientID);
    age = kept(catalogued.age, age);
    // The record's own sex survives only when it is non-empty and the catalogued one is unset or
    // empty. With neither filled, the catalogued state is taken over, which keeps unset distinct
    // from empty.
    if ((catalogued.sex && !catalogued.sex->isEmpty()) || !sex || sex->isEmpty()) sex = catalogued.sex;
    if (!catalogued.filesPatient) {
        filesPatient.reset();
        return;
    }
    const FilesPatient& stored = *catalogued.filesPatient;
    // An absent files' patient acts as all empty, so the stored fields pass through unchanged.
    const FilesPatient files = filesPatient.value_or(FilesPatient());
    filesPatient = FilesPatient{kept(stored.name, files.name), kept(stored.id, files.id),
                                kept(stored.birthDate, files.birthDate), kept(stored.sex, files.sex),
                                kept(stored.age, files.age)};
}

void StudyRecord::apply(const std::optional<StudyHeaderOverrides>& overrides)
{
    metadataOverride = overrides;
    if (overrides) applyHeaderFields(*overrides);
}

// A field that is set but empty still overwrites the record's value; only an unset one leaves it.
void StudyRecord::applyHeaderFields(const StudyHeaderOverrides& overrides)
{
    if (overrides.patient) patient = QString(*overrides.patient).replace(u'^', u' ');
    if (overrides.age) age = *overrides.age;
    if (overrides.sex) sex = *overrides.sex;
    if (overrides.patientID) patientID = *overrides.patientID;
    if (overrides.date) date = *overrides.date;
}

// Members are listed by hand, so a new field must be added here or records differing only in it
// compare equal.
bool operator==(const StudyRecord& a, const StudyRecord& b)
{
    return a.id == b.id && a.patient == b.patient && a.age == b.age && a.patientID == b.patientID &&
           a.date == b.date && a.title == b.title && a.folder == b.folder && a.modalities == b.modalities &&
           a.files == b.files && a.mergedInto == b.mergedInto && a.sourceRecords == b.sourceRecords &&
           a.keyImageSeriesUID == b.keyImageSeriesUID && a.statusName == b.statusName &&
           a.statusRGB == b.statusRGB && a.reports == b.reports && a.sex == b.sex &&
           a.metadataOverride == b.metadataOverride && a.comment == b.comment && a.detectedType == b.detectedType &&
           a.typeOverride == b.typeOverride && a.importedAt == b.importedAt &&
           a.classificationVersion == b.classificationVersion && a.series == b.series &&
           a.filesPatient == b.filesPatient;
}

}  // namespace cardenor
