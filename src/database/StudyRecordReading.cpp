// The ways a catalogued study is shown: its series tree from the index, its
// files read back into volumes and reference series, and the patient's sex
// read from one of them.
#include <algorithm>
#include <set>
#include <vector>

#include "browser/BrowserStudy.h"
#include "database/StudyImport.h"
#include "database/StudyRecord.h"
#include "dicom/ByteBuffer.h"
#include "dicom/DICOMReader.h"
#include "volume/ClinicalMetadata.h"

namespace cardenor {

BrowserStudy StudyRecord::browserStudy() const
{
    BrowserStudy study;
    study.id = id;
    study.title = title.isEmpty() ? QStringLiteral("Acquisition") : title;
    study.expanded = true;
    std::vector<const SeriesIndex*> indexes;
    if (series)
        for (const auto& [uid, index] : *series) indexes.push_back(&index);
    std::stable_sort(indexes.begin(), indexes.end(), [](const SeriesIndex* a, const SeriesIndex* b) { return a->id < b->id; });
    for (const SeriesIndex* index : indexes) {
        ReferenceSeries reference;
        reference.id = index->id;
        reference.name = index->name;
        reference.study = id;
        reference.acquisition = index->info;
        reference.modality = index->modality;
        study.references.push_back(std::move(reference));
    }
    study.rebuildAcquisitions();
    return study;
}

StudyImport StudyRecord::readImport(std::function<void(double done)> progress) const
{
    StudyImport::ReadOptions options;
    options.progress = std::move(progress);
    // Each instance is read from the file the series index names, whatever
    // other copy of it `files` holds.
    if (series) addIndexedFiles(*series, options.indexed);
    if (sourceRecords)
        for (const StudyRecord& source : *sourceRecords)
            if (source.series) addIndexedFiles(*source.series, options.indexed);
    // What the launcher shows: an indexed study's files that the index names
    // (not a copy it kept out, nor a file of a removed series); the file set
    // is in text order already.
    bool indexedStudy = !sourceRecords && series;
    if (sourceRecords)
        for (const StudyRecord& source : *sourceRecords) indexedStudy = indexedStudy || source.series;
    if (indexedStudy) {
        std::set<QString> named;
        for (const auto& [instance, file] : options.indexed) named.insert(file);
        std::vector<QString> shown;
        for (const QString& file : files)
            if (named.contains(file)) shown.push_back(file);
        options.files = cataloguedPaths(shown);
    } else {
        options.files = cataloguedPaths(files);
    }
    if (sourceRecords) {
        for (const StudyRecord& source : *sourceRecords) options.catalog.try_emplace(source.id, source);
        options.groupID = id;
        StudyImport read = StudyImport::readFolder(folder, options);
        read.launcherGroupID = id;
        return read;
    }
    options.studyUID = id;
    options.overrides = metadataOverride;
    return StudyImport::readFolder(folder, options);
}

QString StudyRecord::resolvedSex() const
{
    if (sex) return *sex;
    if (!series) return {};
    for (const auto& [uid, index] : *series) {
        const std::optional<SeriesIndex::Instance> instance = index.representativeInstance();
        if (!instance) continue;
        try {
            const Dataset dataset = DICOMReader(ByteBuffer::readFile(instance->file.toStdString())).readDataset();
            return ClinicalMetadata(dataset, 0).sex;
        } catch (const std::exception&) {
            // Missing, unreadable or not DICOM: the next series may tell.
        }
    }
    return {};
}

}  // namespace cardenor
