#include "database/ImportMerge.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include <QRegularExpression>

#include "database/DetectedStudyType.h"
#include "database/StudyImport.h"
#include "dicom/ByteBuffer.h"
#include "dicom/DICOMReader.h"

namespace cardenor {

namespace {

namespace fs = std::filesystem;

// The patient a header or a record names.
struct Patient {
    QString name, id, birthDate;
};

QString nameKey(const QString& name) { return QString(name).replace(u'^', u' ').simplified().toCaseFolded(); }
QString shownName(const QString& name) { return QString(name).replace(u'^', u' ').simplified(); }

// A stored birth date (YYYYMMDD) as a reader writes it.
QString shownBirthDate(const QString& stored)
{
    const QString date = stored.trimmed();
    static const QRegularExpression digits(QStringLiteral("^\\d{8}$"));
    return digits.match(date).hasMatch() ? date.left(4) + u'-' + date.mid(4, 2) + u'-' + date.mid(6) : date;
}

// How the patient of some files stands to the study's patient, and the
// notice those files get ("" where nothing differs).
struct PatientVerdict {
    bool admitted = false;
    QString notice;
};

// A file of the study's Patient ID is another person only when its name
// and birth date both differ from the study's (each known on both sides);
// where one differs, it is the study's patient and the notice says which.
// Without an ID on both sides, the name (case and blanks aside) and the
// birth date (where both are known) must agree.
PatientVerdict judgePerson(const Patient& study, const Patient& file)
{
    const QString studyID = study.id.trimmed(), fileID = file.id.trimmed();
    const QString studyBirth = study.birthDate.trimmed(), fileBirth = file.birthDate.trimmed();
    const bool bothIDs = !studyID.isEmpty() && !fileID.isEmpty();
    const bool bothNamed = !nameKey(study.name).isEmpty() && !nameKey(file.name).isEmpty();
    const bool otherID = bothIDs && studyID != fileID;
    const bool otherName = nameKey(study.name) != nameKey(file.name) && (bothNamed || !bothIDs);
    const bool otherBirth = !studyBirth.isEmpty() && !fileBirth.isEmpty() && studyBirth != fileBirth;
    PatientVerdict verdict;
    verdict.admitted = bothIDs ? !otherID && !(otherName && otherBirth) : !otherName && !otherBirth;
    // What decides: another ID alone, else the name and the birth date.
    QStringList differences;
    if (otherID) {
        differences << QStringLiteral("the Patient ID ") + fileID;
    } else {
        if (otherName)
            differences << (nameKey(file.name).isEmpty() ? QStringLiteral("no name")
                                                         : QStringLiteral("the name ") + shownName(file.name));
        if (otherBirth) differences << QStringLiteral("the birth date ") + shownBirthDate(fileBirth);
    }
    if (verdict.admitted && differences.isEmpty()) return verdict;
    // The study's patient as the files were judged against it.
    QStringList named;
    for (const QString& part : {shownName(study.name), studyID})
        if (!part.isEmpty()) named << part;
    if (otherBirth && !otherID) named << QStringLiteral("born ") + shownBirthDate(studyBirth);
    verdict.notice = verdict.admitted ? QStringLiteral("Imported for the study\u2019s patient by Patient ID")
                                      : QStringLiteral("Not imported: this study is catalogued for another patient");
    if (!named.isEmpty()) verdict.notice += QStringLiteral(" (") + named.join(QStringLiteral(", ")) + u')';
    if (!differences.isEmpty()) verdict.notice += QStringLiteral("; this file has ") + differences.join(QStringLiteral(" and "));
    verdict.notice += u'.';
    return verdict;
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

    QString birthDate()
    {
        const auto& header = (*this)();
        return header ? header->birthDate : QString();
    }

private:
    const StudyRecord& record_;
    bool read_ = false;
    std::optional<FilesPatient> header_;
};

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

// How the files of `incoming` (fresh from their headers) stand to the
// patient of the catalogued study `stored` (judgePerson). The study's
// header correction counts as its own: files that match the corrected
// fields belong, and so do files that match the header of its files as
// they were read. Birth dates and that header come from the record's
// `filesPatient`, or, for a record without one (an older catalogue's), from
// one of its files.
PatientVerdict judgePatient(const StudyRecord& stored, const StudyRecord& incoming)
{
    HeaderPatient storedHeader(stored), incomingHeader(incoming);
    const Patient files{incoming.patient, incoming.patientID, incomingHeader.birthDate()};
    PatientVerdict verdict = judgePerson({stored.patient, stored.patientID, storedHeader.birthDate()}, files);
    if (verdict.admitted && verdict.notice.isEmpty()) return verdict;
    // A correction of the study's patient: files as the modality wrote them
    // still belong, and differ in nothing from them.
    const auto& corrected = stored.metadataOverride;
    if (!corrected || !(corrected->patient || corrected->patientID)) return verdict;
    const auto& original = storedHeader();
    if (!original) return verdict;
    PatientVerdict asRead = judgePerson({original->name, original->id, original->birthDate}, files);
    return asRead.admitted && (!verdict.admitted || asRead.notice.isEmpty()) ? asRead : verdict;
}

}  // namespace

ImportMerge prepareImportMerge(std::map<QString, StudyRecord>& fresh, const std::vector<StudyRecord>& current,
                               const RepointVerdicts& verdicts, const ImportOrigins& origins)
{
    ImportMerge merge;
    std::map<QString, const StudyRecord*> stored;
    for (const StudyRecord& record : current) stored.emplace(record.id, &record);  // the first of duplicates, as upsert
    // Each of `files` gets the verdict's notice; refused, it is left out.
    const auto tell = [&](const TextSet& files, const PatientVerdict& verdict) {
        if (verdict.notice.isEmpty()) return;
        for (const QString& file : files) {
            merge.notices << origins.notice(file, verdict.notice);
            if (!verdict.admitted) merge.refusedFiles.push_back(file);
        }
    };
    for (auto record = fresh.begin(); record != fresh.end();) {
        const auto old = stored.find(record->first);
        const StudyRecord* catalogued = old != stored.end() ? old->second : nullptr;
        const auto patients = origins.patients.find(record->first);
        const bool several = patients != origins.patients.end() && patients->second.size() > 1;
        if (!several) {
            if (catalogued) {
                const PatientVerdict verdict = judgePatient(*catalogued, record->second);
                tell(record->second.files, verdict);
                if (!verdict.admitted) {
                    merge.refused.insert(record->first);
                    record = fresh.erase(record);
                    continue;
                }
            }
            ++record;
            continue;
        }
        // Each patient's files are judged on their own, in the order of
        // their first files: against the catalogued study, or for a new one
        // against its first file's patient, as the study stands when they
        // are judged.
        StudyRecord judge = catalogued ? *catalogued : patients->second.front();
        std::vector<const StudyRecord*> admitted;
        // A study without a Patient ID takes the first admitted one, as a
        // separate import of those files would give it; then another ID is refused.
        QString completedID;
        for (const StudyRecord& patient : patients->second) {
            const PatientVerdict verdict = judgePatient(judge, patient);
            tell(patient.files, verdict);
            if (!verdict.admitted) continue;
            admitted.push_back(&patient);
            if (judge.patientID.trimmed().isEmpty() && !patient.patientID.trimmed().isEmpty())
                completeID(judge, completedID = patient.patientID);
        }
        if (admitted.empty()) {
            merge.refused.insert(record->first);
            record = fresh.erase(record);
            continue;
        }
        if (admitted.size() < patients->second.size()) record->second = joinedPatients(admitted);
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
