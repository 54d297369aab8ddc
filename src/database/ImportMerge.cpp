#include "database/ImportMerge.h"

#include <filesystem>
#include <functional>
#include <optional>

#include "database/StudyImport.h"
#include "dicom/ByteBuffer.h"
#include "dicom/DICOMReader.h"
#include "volume/ClinicalMetadata.h"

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

// The patient module of one of the record's files, read once when first
// asked for: the first that reads of its series' representative files, else
// its first file.
class HeaderPatient {
public:
    explicit HeaderPatient(const StudyRecord& record) : record_(record) {}

    const std::optional<ClinicalMetadata>& operator()()
    {
        if (read_) return header_;
        read_ = true;
        std::vector<QString> candidates;
        if (record_.series)
            for (const auto& [uid, series] : *record_.series)
                if (const auto instance = series.representativeInstance()) candidates.push_back(instance->file);
        if (!record_.files.empty()) candidates.push_back(*record_.files.begin());
        for (const QString& file : candidates) {
            try {
                DICOMReader reader(ByteBuffer::readFileStart(fs::path(file.toStdString()), std::size_t(1) << 20));
                reader.headerOnly = true;
                header_.emplace(reader.readDataset(), 0);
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
    std::optional<ClinicalMetadata> header_;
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
    return original && samePerson(files, {original->patient, original->id, [birth = original->birthDate] { return birth; }});
}

ImportMerge prepareImportMerge(std::map<QString, StudyRecord>& fresh, const std::vector<StudyRecord>& current,
                               const RepointVerdicts& verdicts)
{
    ImportMerge merge;
    std::map<QString, const StudyRecord*> stored;
    for (const StudyRecord& record : current) stored.emplace(record.id, &record);  // the first of duplicates, as upsert
    for (auto record = fresh.begin(); record != fresh.end();) {
        const auto old = stored.find(record->first);
        if (old == stored.end() || samePatient(*old->second, record->second)) {
            ++record;
            continue;
        }
        const QString notice = otherPatientNotice(*old->second);
        for (const QString& file : record->second.files) merge.notices << fileNotice(fs::path(file.toStdString()), notice);
        merge.refused.insert(record->first);
        record = fresh.erase(record);
    }
    merge.notices << refuseInstancesOfOtherSeries(fresh, current);
    RepointedInstances moved = applyRepointVerdicts(fresh, current, verdicts);
    merge.notices << moved.notices;
    merge.repointed = moved.repointed;
    merge.kept = moved.kept;
    return merge;
}

}  // namespace cardenor
