#include "database/ImportMerge.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "database/DetectedStudyType.h"
#include "database/StudyImport.h"
#include "dicom/ByteBuffer.h"
#include "dicom/DICOMReader.h"

namespace cardenor {

namespace {

namespace fs = std::filesystem;

// The patient a header or a record names. The birth date is asked for only
// when the IDs do not decide.
struct Patient {
    QString name, id;
    std::function<QString()> birthDate;
};

QString nameKey(const QString& name) { return QString(name).replace(u'^', u' ').simplified().toCaseFolded(); }

bool samePerson(const Patient& a, const Patient& b)
{
    const QString idA = a.id.trimmed(), idB = b.id.trimmed();
    if (!idA.isEmpty() && !idB.isEmpty()) return idA == idB;
    if (nameKey(a.name) != nameKey(b.name)) return false;
    const QString birthA = a.birthDate(), birthB = b.birthDate();
    return birthA.isEmpty() || birthB.isEmpty() || birthA == birthB;
}

// The patient of the record's files before any correction: the record's
// own account (`filesPatient`) where it has one, else the patient module of
// one of its files, read once when first asked for: the first that reads of
// its series' representative files, else its first file.
class HeaderPatient {
public:
    explicit HeaderPatient(const StudyRecord& record) : record_(record) {}

    const std::optional<FilesPatient>& operator()()
    {
        if (read_) return header_;
        read_ = true;
        if (record_.filesPatient) {
            header_ = record_.filesPatient;
            return header_;
        }
        std::vector<QString> candidates;
        if (record_.series)
            for (const auto& [uid, series] : *record_.series)
                if (const auto instance = series.representativeInstance()) candidates.push_back(instance->file);
        if (!record_.files.empty()) candidates.push_back(*record_.files.begin());
        for (const QString& file : candidates) {
            try {
                DICOMReader reader(ByteBuffer::readFileStart(fs::path(file.toStdString()), std::size_t(1) << 20));
                reader.headerOnly = true;
                header_ = FilesPatient::of(reader.readDataset());
                break;
            } catch (const std::exception&) {
                // Gone or unreadable: the next file may tell.
            }
        }
        return header_;
    }

    std::function<QString()> birthDate()
    {
        return [this] {
            const auto& header = (*this)();
            return header ? header->birthDate : QString();
        };
    }

private:
    const StudyRecord& record_;
    bool read_ = false;
    std::optional<FilesPatient> header_;
};

QString otherPatientNotice(const StudyRecord& stored)
{
    QStringList named;
    for (const QString& part : {stored.patient.trimmed(), stored.patientID.trimmed()})
        if (!part.isEmpty()) named << part;
    QString text = QStringLiteral("Not imported: this study is catalogued for another patient");
    if (!named.isEmpty()) text += QStringLiteral(" (") + named.join(QStringLiteral(", ")) + u')';
    return text + u'.';
}

// One record of the files of several patients of one study (each a record
// of its own files), in their order.
StudyRecord joinedPatients(const std::vector<const StudyRecord*>& patients)
{
    StudyRecord joined = *patients.front();
    for (auto other = patients.begin() + 1; other != patients.end(); ++other) {
        const StudyRecord& more = **other;
        joined.files.insert(more.files);
        joined.modalities.insert(more.modalities.begin(), more.modalities.end());
        if (more.series) {
            SeriesMap series = joined.series.value_or(SeriesMap());
            mergeSeries(*more.series, series, false);  // the first file read holds an instance
            joined.series = std::move(series);
            joined.classificationVersion = more.classificationVersion;
        }
        joined.detectedType = mergeStudyTypes(joined.detectedType, more.detectedType);
    }
    return joined;
}

// Empties each patient field of `record` on which the admitted patients'
// files differ, so that the merge fills none of them.
void keepAgreedPatient(StudyRecord& record, const std::vector<const StudyRecord*>& patients)
{
    if (patients.size() < 2) return;
    const auto agreed = [&](auto field) {
        return std::all_of(patients.begin(), patients.end(),
                           [&](const StudyRecord* patient) { return field(*patient) == field(*patients.front()); });
    };
    const auto filed = [](const StudyRecord& r) { return r.filesPatient.value_or(FilesPatient()); };
    if (!agreed([](const StudyRecord& r) { return r.patient; })) record.patient.clear();
    if (!agreed([](const StudyRecord& r) { return r.patientID; })) record.patientID.clear();
    if (!agreed([](const StudyRecord& r) { return r.age; })) record.age.clear();
    if (!agreed([](const StudyRecord& r) { return r.sex.value_or(QString()); })) record.sex.reset();
    if (record.filesPatient) {
        if (!agreed([&](const StudyRecord& r) { return filed(r).name; })) record.filesPatient->name.clear();
        if (!agreed([&](const StudyRecord& r) { return filed(r).id; })) record.filesPatient->id.clear();
        if (!agreed([&](const StudyRecord& r) { return filed(r).birthDate; })) record.filesPatient->birthDate.clear();
        if (!agreed([&](const StudyRecord& r) { return filed(r).sex; })) record.filesPatient->sex.clear();
        if (!agreed([&](const StudyRecord& r) { return filed(r).age; })) record.filesPatient->age.clear();
    }
}

// Gives a record without a Patient ID the one its admitted files carry.
void completeID(StudyRecord& record, const QString& id)
{
    if (record.patientID.trimmed().isEmpty()) record.patientID = id;
    if (record.filesPatient && record.filesPatient->id.trimmed().isEmpty()) record.filesPatient->id = id;
}

}  // namespace

bool samePatient(const StudyRecord& stored, const StudyRecord& incoming)
{
    HeaderPatient storedHeader(stored), incomingHeader(incoming);
    const Patient files{incoming.patient, incoming.patientID, incomingHeader.birthDate()};
    if (samePerson(files, {stored.patient, stored.patientID, storedHeader.birthDate()})) return true;
    // A correction of the study's patient: files as the modality wrote them still belong.
    const auto& corrected = stored.metadataOverride;
    if (!corrected || !(corrected->patient || corrected->patientID)) return false;
    const auto& original = storedHeader();
    return original && samePerson(files, {original->name, original->id, [birth = original->birthDate] { return birth; }});
}

ImportMerge prepareImportMerge(std::map<QString, StudyRecord>& fresh, const std::vector<StudyRecord>& current,
                               const RepointVerdicts& verdicts, const ImportOrigins& origins)
{
    ImportMerge merge;
    std::map<QString, const StudyRecord*> stored;
    for (const StudyRecord& record : current) stored.emplace(record.id, &record);  // the first of duplicates, as upsert
    for (auto record = fresh.begin(); record != fresh.end();) {
        const auto old = stored.find(record->first);
        const StudyRecord* catalogued = old != stored.end() ? old->second : nullptr;
        const auto patients = origins.patients.find(record->first);
        const bool several = patients != origins.patients.end() && patients->second.size() > 1;
        if (!several && (!catalogued || samePatient(*catalogued, record->second))) {
            ++record;
            continue;
        }
        // Each patient's files are judged on their own: against the
        // catalogued study, or for a new one against its first file's patient.
        StudyRecord judge = catalogued ? *catalogued : several ? patients->second.front() : record->second;
        std::vector<const StudyRecord*> admitted;
        // A study without a Patient ID takes the first admitted one, as a
        // separate import of those files would give it; then another ID is refused.
        QString completedID;
        if (several)
            for (const StudyRecord& patient : patients->second) {
                if (!samePatient(judge, patient)) continue;
                admitted.push_back(&patient);
                if (judge.patientID.trimmed().isEmpty() && !patient.patientID.trimmed().isEmpty())
                    completeID(judge, completedID = patient.patientID);
            }
        const QString notice = otherPatientNotice(judge);
        if (admitted.empty()) {
            for (const QString& file : record->second.files) {
                merge.notices << origins.notice(file, notice);
                merge.refusedFiles.push_back(file);
            }
            merge.refused.insert(record->first);
            record = fresh.erase(record);
            continue;
        }
        if (admitted.size() < patients->second.size()) {
            StudyRecord joined = joinedPatients(admitted);
            for (const QString& file : record->second.files)
                if (!joined.files.contains(file)) {
                    merge.notices << origins.notice(file, notice);
                    merge.refusedFiles.push_back(file);
                }
            record->second = std::move(joined);
        }
        // The files fill only the catalogued fields they agree on.
        if (catalogued) keepAgreedPatient(record->second, admitted);
        if (!completedID.isEmpty()) completeID(record->second, completedID);
        ++record;
    }
    merge.notices << applyRepeatVerdicts(fresh, origins.repeated, verdicts, &origins, &merge.refusedFiles);
    merge.notices << refuseInstancesOfOtherSeries(fresh, current, &origins, &merge.refusedFiles);
    RepointedInstances moved = applyRepointVerdicts(fresh, current, verdicts, &origins, &merge.refusedFiles);
    merge.notices << moved.notices;
    merge.repointed = moved.repointed;
    merge.kept = moved.kept;
    return merge;
}

}  // namespace cardenor
