// The catalogue's edits: status, type, comment, deletion and series removal
// of studies, header corrections, and merging studies of one patient.
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <memory>

#include "core/Failure.h"
#include "database/StudyDatabase.h"
#include "database/RepointedInstances.h"
#include "database/StudyImport.h"
#include "dicom/Dataset.h"
#include "platform/GuardedWork.h"
#include "platform/UserDefaults.h"
#include "platform/ValueCoding.h"

namespace cardenor {

namespace {

Q_LOGGING_CATEGORY(catalogueEditsLog, "cardenor.database.catalogue")

// The launcher row a record belongs to.
const QString& studyKey(const StudyRecord& record) { return record.mergedInto ? *record.mergedInto : record.id; }

// Gives end() when no record has the id, so callers test before they use the iterator. It looks at
// the record's own id and not at studyKey, so a study merged into another is still found under its
// own id.
std::vector<StudyRecord>::iterator firstWithID(std::vector<StudyRecord>& records, const QString& id)
{
    return std::find_if(records.begin(), records.end(), [&](const StudyRecord& r) { return r.id == id; });
}

// Radiographs are catalogued under one modality.
QString catalogueModality(const QString& modality)
{
    // A study with one DX and one CR series therefore lists the single modality XR; other
    // modalities pass through as they are.
    return modality == u"DX" || modality == u"CR" ? QStringLiteral("XR") : modality;
}

const char* const selectionChanged = "The selection changed. Select the studies again.";
const char* const patientsDiffer = "The patient identifiers must match before these studies can be merged.";
const char* const sourceMissing = "A source series is missing or unreadable. Restore its files before merging.";
const char* const modalitiesConflict = "Conflicting modalities share a series identifier.";
const char* const instanceInTwoSeries = "A DICOM instance belongs to two different series.";
const char* const worklistChanged = "The worklist changed during the merge. Select the studies again.";
const char* const studyRemoved = "The study was removed from the database.";

// The members of one patient: one non-empty identifier (compared exactly
// after trimming), or, when no member has any, one non-empty name
// (compared without case).
bool samePatient(const std::vector<const StudyRecord*>& members)
{
    // A set folds equal identifiers together, so size 1 means that the members agree. "12 " and
    // "12" give {"12"} and pass; "12" and "13" give two entries and fail.
    std::set<QString> identifiers;
    for (const StudyRecord* member : members) identifiers.insert(member->patientID.trimmed());
    if (identifiers.size() == 1 && !identifiers.begin()->isEmpty()) return true;
    // Names count only when every identifier is blank. One blank and one "12" give {"", "12"},
    // which is refused here even if the names are the same.
    if (identifiers != std::set<QString>{QString()}) return false;
    std::set<QString> names;
    for (const StudyRecord* member : members) names.insert(member->patient.trimmed().toLower());
    return names.size() == 1 && !names.begin()->isEmpty();
}

// The worker's part of a merge, on a copy of the catalogue: every member's
// files are read again into a fresh series index, checked against the
// other members, and the member is marked as merged into the survivor.
std::vector<StudyRecord> rebuildMembers(std::vector<StudyRecord> records, const std::set<QString>& selection,
                                        const QString& survivor)
{
    // Both maps live outside the loop because they compare members with one another: the first
    // member to bring a series or instance sets the entry, and later ones are checked against it.
    std::map<QString, QString> modalityOfSeries;
    std::map<QString, QString> seriesOfInstance;
    for (StudyRecord& record : records) {
        // The key also brings in records merged earlier into a selected study. If C was merged
        // into B and B now goes into A, C is rebuilt too and points straight at A, so mergedInto
        // never forms a chain.
        if (!selection.contains(studyKey(record))) continue;
        // A survivor without files (its derived series only, say) has nothing to read.
        if (record.files.empty() && record.id == survivor) continue;

        // The read is confined to the files the record lists and to the record's own study. The
        // result can then be compared with the record file by file.
        StudyImport::ReadOptions options;
        options.files = cataloguedPaths(record.files);  // in text order
        options.studyUID = record.id;
        options.indexOnly = true;
        // Each instance keeps the file the index names, whatever other copy of it the files hold.
        if (record.series) addIndexedFiles(*record.series, options.indexed);
        StudyImport read = StudyImport::readFolder(record.folder, options);
        auto rebuilt = read.catalog.find(record.id);
        // The files read must be exactly the files catalogued. One that is gone or unreadable
        // stops the whole merge instead of silently dropping out of the study, and the throw
        // discards the copy being rebuilt.
        if (!read.issues.isEmpty() || rebuilt == read.catalog.end() || rebuilt->second.files != record.files ||
            !rebuilt->second.series || rebuilt->second.series->empty())
            throw Failure(sourceMissing);

        for (const auto& [uid, series] : *rebuilt->second.series) {
            // try_emplace leaves an existing entry alone and returns it. If one member has a
            // series as CT and a later one has it as MR, the stored CT differs and the merge
            // stops. The plain modality is compared, without catalogueModality, so CR against DX
            // is a conflict as well.
            const auto [modality, added] = modalityOfSeries.try_emplace(uid, series.modality);
            if (!added && modality->second != series.modality) throw Failure(modalitiesConflict);
            for (const auto& [key, instance] : series.images) {
                // An instance that two members both hold in the same series is accepted; only a
                // second series claiming it is refused.
                const auto [owner, first] = seriesOfInstance.try_emplace(key, series.id);
                if (!first && owner->second != series.id) throw Failure(instanceInTwoSeries);
            }
        }
        record.series = std::move(rebuilt->second.series);
        // Only the survivor is left without mergedInto. It is the record whose id studyKey gives
        // for the whole group from now on.
        if (record.id == survivor) record.mergedInto.reset();
        else record.mergedInto = survivor;
    }
    return records;
}

// The records of the selected studies, and of those merged into them.
std::vector<StudyRecord> membersOf(const std::vector<StudyRecord>& records, const std::set<QString>& selection)
{
    // Copies in catalogue order, so comparing two results with == shows whether a member was
    // changed, added, removed or moved among the others. Edits to studies outside the selection do
    // not show.
    std::vector<StudyRecord> chosen;
    for (const StudyRecord& record : records)
        if (selection.contains(studyKey(record))) chosen.push_back(record);
    return chosen;
}

// The files of the study's records besides those the index names (copies
// an import kept out, files instances moved away from) that carry an
// instance of the series: read for their headers, which are few, since the
// index names nearly every file.
std::set<QString> filesOfSeriesBesideIndex(const std::vector<StudyRecord>& records, const QString& seriesUID,
                                           const QString& study)
{
    std::set<QString> carrying;
    for (const StudyRecord& record : records) {
        // Only a record whose own index holds the series is searched, so a stray file of the
        // series in another record of the study is not reported.
        if (studyKey(record) != study || !record.series || !record.series->contains(seriesUID)) continue;
        IndexedFiles indexed;
        addIndexedFiles(*record.series, indexed);
        // The index maps instances to files; turning it into a set of paths lets the loop below
        // pass over indexed files without opening them.
        std::set<QString> named;
        for (const auto& [instance, file] : indexed) named.insert(file);
        for (const QString& file : record.files) {
            if (named.contains(file)) continue;
            const std::shared_ptr<const Dataset> header = readHeader(file.toStdString());
            // A file whose header cannot be read is not counted, and so stays in its record when
            // the series is removed.
            if (header && QString::fromStdString(header->string(tags::seriesInstanceUID)) == seriesUID)
                carrying.insert(file);
        }
    }
    return carrying;
}

}  // namespace

// Status, type, comment and removal

void StudyDatabase::setStatus(const std::optional<QString>& name, const std::optional<std::vector<double>>& color,
                              const std::set<QString>& ids)
{
    // The colour table is stored apart from the catalogue and before it. It changes only when both
    // a name and a colour are given; clearing a status leaves the table's entries as they were.
    StatusColors colors = statusColors();
    if (name && color) colors.insert_or_assign(*name, *color);
    PlistDict stored;
    for (const auto& [status, rgb] : colors) stored.emplace(status, toPlist(rgb));
    storeStatusColors(PlistValue(std::move(stored)));

    // A study this store lists that the file no longer holds was deleted
    // by another window; an unknown one still writes the catalogue.
    const bool listed = std::any_of(records_.begin(), records_.end(),
                                    [&](const StudyRecord& record) { return ids.contains(studyKey(record)); });
    apply(
        [=](std::vector<StudyRecord>& records) {
            // Both fields are set together, so an empty name and colour clear the status. Records
            // merged into a listed study get the same values, and it is enough that one listed
            // study is still there.
            bool found = false;
            for (StudyRecord& record : records) {
                if (!ids.contains(studyKey(record))) continue;
                record.statusName = name;
                record.statusRGB = color;
                found = true;
            }
            if (!found && listed) throw Failure(studyRemoved);
            return true;
        },
        true);
}

void StudyDatabase::setStatus(const std::optional<QString>& name, const std::optional<std::vector<double>>& color,
                              const QString& id)
{
    setStatus(name, color, std::set<QString>{id});
}

void StudyDatabase::setType(const QString& type, const QString& study)
{
    // An early way out by what this store shows: an unknown study or an unchanged type causes no
    // write.
    const auto shown = firstWithID(records_, study);
    if (shown == records_.end() || shown->studyType() == type) return;
    apply(
        [=](std::vector<StudyRecord>& records) {
            auto record = firstWithID(records, study);
            // The lookup is repeated because the records given to the edit can differ from those
            // of this store. Iterators into records_ must not be used on them.
            if (record == records.end()) throw Failure(studyRemoved);
            if (record->studyType() == type) return false;
            // The type is held in two places once the header has been corrected, and both are set
            // so that they agree. Only the study's own record changes, unlike editStudy, which
            // also reaches the merged ones.
            record->typeOverride = type;
            if (record->metadataOverride) record->metadataOverride->type = type;
            return true;
        },
        true);
}

void StudyDatabase::setComment(const QString& comment, const QString& study)
{
    const auto shown = firstWithID(records_, study);
    if (shown == records_.end() || shown->comment == comment) return;
    apply(
        [=](std::vector<StudyRecord>& records) {
            auto record = firstWithID(records, study);
            if (record == records.end()) throw Failure(studyRemoved);
            if (record->comment == comment) return false;
            // As with the type, a comment kept among the header corrections must follow the
            // record's own.
            record->comment = comment;
            if (record->metadataOverride) record->metadataOverride->comment = comment;
            return true;
        },
        true);
}

void StudyDatabase::deleteStudies(const std::set<QString>& ids)
{
    apply(
        [=](std::vector<StudyRecord>& records) {
            // Matching by studyKey removes the merged sources with their survivor, so none is left
            // pointing at a record that is gone. The id of a source alone matches nothing, because
            // its key is the survivor's. Only catalogue records are erased here, not files.
            std::erase_if(records, [&](const StudyRecord& record) { return ids.contains(studyKey(record)); });
            return true;
        },
        true);
}

void StudyDatabase::removeSeries(const QString& seriesUID, const QString& study)
{
    // Captures the id by value because the edit below keeps its own copy of this test.
    const auto ofStudy = [study](const StudyRecord& r) { return studyKey(r) == study; };
    const bool listed = std::any_of(records_.begin(), records_.end(), ofStudy);
    // The headers are read before the edit starts, so the edit itself only has to erase paths.
    const std::set<QString> copies = filesOfSeriesBesideIndex(records_, seriesUID, study);
    apply(
        [=](std::vector<StudyRecord>& records) {
            // Listed here but gone from the file: deleted by another window.
            if (listed && std::none_of(records.begin(), records.end(), ofStudy)) throw Failure(studyRemoved);
            return removeSeriesFrom(records, seriesUID, study, copies);
        },
        true);
}

// Failures end here as an error text and false instead of reaching the caller; editStudy and
// attachReport, by contrast, let them through. Exceptions of other types still pass.
bool StudyDatabase::change(CatalogueEdit edit)
{
    try {
        return writeCatalogue(std::move(edit), false);
    } catch (const Failure& error) {
        setError(QString::fromStdString(error.message()));
        return false;
    }
}

bool StudyDatabase::removeSeriesFrom(std::vector<StudyRecord>& records, const QString& seriesUID, const QString& study,
                                     const std::set<QString>& copies)
{
    for (StudyRecord& record : records) {
        if (studyKey(record) != study || !record.series) continue;
        auto removed = record.series->find(seriesUID);
        if (removed == record.series->end()) continue;
        // The paths must go before the series is erased, since the list of its images goes with
        // it. Erasing a path that a record does not hold does nothing, so the copies found across
        // the study can be tried on each record.
        for (const auto& [key, instance] : removed->second.images) record.files.erase(instance.file);
        for (const QString& copy : copies) record.files.erase(copy);
        record.series->erase(removed);
        // Rebuilt from the series that remain, since another one may share the modality. With CT,
        // DX and CR series, removing the DX leaves {CT, XR}; removing the CR as well leaves {CT}.
        record.modalities.clear();
        for (const auto& [uid, series] : *record.series) record.modalities.insert(catalogueModality(series.modality));
        if (record.keyImageSeriesUID == seriesUID) record.keyImageSeriesUID.reset();
    }
    // Emptied sources go first, because the next step depends on which are left.
    std::erase_if(records, [&](const StudyRecord& r) { return r.mergedInto == study && r.files.empty(); });
    const bool sourcesLeft =
        std::any_of(records.begin(), records.end(), [&](const StudyRecord& r) { return r.mergedInto == study; });
    // A survivor without files stays as long as a source names it in mergedInto; without it those
    // sources would belong to no record. That is why rebuildMembers accepts a survivor with no
    // files.
    if (!sourcesLeft) std::erase_if(records, [&](const StudyRecord& r) { return r.id == study && r.files.empty(); });
    return true;
}

// Header corrections

void StudyDatabase::editStudy(const QString& id, const StudyHeaderOverrides& overrides)
{
    // Checked against this store first, then again inside the edit against the records about to be
    // written. Either miss is thrown to the caller.
    if (firstWithID(records_, id) == records_.end()) throw Failure(studyRemoved);
    writeCatalogue(
        [=](std::vector<StudyRecord>& records) {
            const auto study = firstWithID(records, id);
            if (study == records.end()) throw Failure(studyRemoved);
            for (auto record = records.begin(); record != records.end(); ++record) {
                // The corrections go to the study and to each record merged into it, so that all
                // its sources carry the same header values.
                if (record != study && record->mergedInto != id) continue;
                record->apply(overrides);
                // Type and comment also have fields of their own on the record. A value missing
                // from the overrides leaves that field as it was.
                if (overrides.type) record->typeOverride = overrides.type;
                if (overrides.comment) record->comment = *overrides.comment;
            }
            return true;
        },
        false);
}

void StudyDatabase::attachReport(const StudyReport& report, const QString& id, const QString& databaseFolder)
{
    // Canonical paths let a link and its target compare equal. Qt returns an empty path for a
    // folder that does not exist, so the empty case is refused first: two missing folders would
    // otherwise count as the same one.
    const QString current = QFileInfo(QFileInfo(file_).absolutePath()).canonicalFilePath();
    const QString produced = QFileInfo(databaseFolder).canonicalFilePath();
    const char* const gone = "The study is no longer in the active database.";
    if (current.isEmpty() || current != produced || firstWithID(records_, id) == records_.end()) throw Failure(gone);
    writeCatalogue(
        [=](std::vector<StudyRecord>& records) {
            const auto study = firstWithID(records, id);
            if (study == records.end()) throw Failure(gone);
            // The list is optional and is created with the first report; later ones are added at
            // the end.
            if (!study->reports) study->reports.emplace();
            study->reports->push_back(report);
            return true;
        },
        false);
}

// Merging

void StudyDatabase::mergeStudies(const std::vector<QString>& ids, MergeCompletion done)
{
    // The set drops repeated ids, so the same study given twice counts once and fails the minimum
    // of two below.
    const std::set<QString> selection(ids.begin(), ids.end());
    std::vector<const StudyRecord*> selected;
    std::vector<const StudyRecord*> members;
    for (const StudyRecord& record : records_) {
        // Selected holds the chosen studies themselves, members also what was merged into them
        // earlier. The patient check needs the second list, the count below the first.
        if (selection.contains(record.id) && !record.mergedInto) selected.push_back(&record);
        if (selection.contains(studyKey(record))) members.push_back(&record);
    }
    // Each id must still be a study in its own right. If B was merged into A in the meantime,
    // choosing A and B finds one of two and is refused. Refusals here call done at once, before
    // any work starts.
    if (selection.size() < 2 || selected.size() != selection.size()) {
        done(std::make_exception_ptr(Failure(selectionChanged)));
        return;
    }
    if (!samePatient(members)) {
        done(std::make_exception_ptr(Failure(patientsDiffer)));
        return;
    }

    // The worker reads a snapshot; the result is committed back here only
    // when the catalogue is still that snapshot.
    struct Job {
        // Passed from the worker to the main thread and never used by both at once. The worker
        // sees only the snapshot, not records_, which may change while it reads.
        std::vector<StudyRecord> snapshot;
        QString file;
        std::set<QString> selection;
        QString survivor;
        std::vector<StudyRecord> result;
        std::exception_ptr failure;
    };
    // The survivor is the first id in the caller's order, which the sorted set no longer shows.
    auto job = std::make_shared<Job>(Job{records_, file_, selection, ids.front(), {}, nullptr});
    QPointer<StudyDatabase> self(this);
    // Told once: by the commit, or with the sentence of a failure the guard
    // caught before the commit was posted.
    const auto finished = std::make_shared<MergeCompletion>(std::move(done));
    // Stays silent if the store is gone, as the commit below does; the completion is then never
    // called.
    const auto failed = [self, finished](const QString& sentence) {
        if (self) (*finished)(std::make_exception_ptr(Failure(sentence.toStdString())));
    };
    startGuardedWork(
        catalogueEditsLog(), QStringLiteral("A merge of studies"),
        [job, self, finished] {
            try {
                job->result = rebuildMembers(job->snapshot, job->selection, job->survivor);
            } catch (...) {
                // Kept in the job so that a failed read reaches the completion on the main thread,
                // by the same way as a success.
                job->failure = std::current_exception();
            }
            // The application object outlives the store; `self` says
            // whether the store is still there once back on its thread.
            deliverToMainThread(
                [job, self, finished] {
                    if (!self) return;
                    if (!job->failure) {
                        try {
                            // Tests what this store holds now, including whether it still uses the
                            // same catalogue file. The edit below repeats the member test on the
                            // records it is given, which another window may have changed.
                            if (membersOf(self->records_, job->selection) != membersOf(job->snapshot, job->selection) ||
                                self->file_ != job->file)
                                throw Failure(worklistChanged);
                            // Written only when the members are on disk as they were read.
                            self->writeCatalogue(
                                [job](std::vector<StudyRecord>& records) {
                                    if (membersOf(records, job->selection) != membersOf(job->snapshot, job->selection))
                                        throw Failure(worklistChanged);
                                    // Only the members are taken from the result; the rest keep
                                    // the contents the edit was given, so changes to other studies
                                    // since the snapshot survive. The records are moved out of the
                                    // job, which makes this edit good for one run.
                                    std::map<QString, StudyRecord> rebuilt;
                                    for (StudyRecord& record : job->result)
                                        if (job->selection.contains(studyKey(record)) || record.id == job->survivor)
                                            rebuilt.emplace(record.id, std::move(record));
                                    // Replaced in place, so the catalogue keeps its order and its
                                    // number of records.
                                    for (StudyRecord& record : records)
                                        if (auto found = rebuilt.find(record.id); found != rebuilt.end())
                                            record = std::move(found->second);
                                    return true;
                                },
                                false);
                        } catch (...) {
                            // A refused or failed write is reported like a failed read. After a
                            // success the pointer is null, which tells the completion that the
                            // merge was stored.
                            job->failure = std::current_exception();
                        }
                    }
                    (*finished)(job->failure);
                });
        },
        failed, services_.startWork);
}

}  // namespace cardenor
