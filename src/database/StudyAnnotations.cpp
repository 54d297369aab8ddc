/*
 * Keeps measurements, box positions, tracer edits and Deauville assessments as property lists in
 * folders named by hashes of study and series. Measurements are written at once or through a queue
 * that one background task drains. The queue, the busy flag and the outcomes are shared under the
 * writer's lock; failed records are kept on the main thread and retried. Loading and deleting wait
 * for the queue first, since a pending write could be missed or bring a deleted file back.
 */
#include "database/StudyAnnotations.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaObject>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/Folders.h"

#include "core/Failure.h"
#include "core/Uuid.h"
#include "database/SavedAnnotation.h"
#include "database/SavedTracer.h"
#include "measure/AnnotationKey.h"
#include "measure/ImageMeasurement.h"
#include "measure/PatientNotes.h"
#include "platform/GuardedWork.h"
#include "platform/PropertyList.h"
#include "platform/RecordChecks.h"
#include "platform/Sha256.h"
#include "platform/ValueCoding.h"
#include "platform/WholeFile.h"
#include "preferences/SettingsTables.h"
#include "volume/TracerCalibration.h"
#include "volume/Volume.h"

namespace cardenor {

namespace {

Q_LOGGING_CATEGORY(annotationsLog, "cardenor.database.annotations")

const QString annotationsFolderName = QStringLiteral("Annotations");
const QString deauvilleFileName = QStringLiteral("Deauville.plist");
const QString tracerFileName = QStringLiteral("Tracer.plist");
const QString workspaceFileName = QStringLiteral("Workspace.plist");

QString quoted(const QString& path) { return u'\u201C' + path + u'\u201D'; }

QString parentFolder(const QString& path) { return QFileInfo(path).path(); }

// Marked noreturn so that the failing paths of `readPropertyList` need no return value.
[[noreturn]] void failRead(const QString& path, const QString& reason)
{
    throw Failure(QStringLiteral("%1 could not be read: %2").arg(quoted(path), reason).toStdString());
}

// Reads a property-list file and decodes it; every failure is an
// Failure naming the file.
template <typename Decode>
auto readPropertyList(const QString& path, Decode&& decode)
{
    const WholeFileRead read = readWholeFile(path);
    if (read.failure) failRead(path, *read.failure);
    try {
        return decode(PropertyList::read(read.bytes));
    } catch (const CodingError& error) {
        failRead(path, QString::fromUtf8(error.what()));
    }
}

// Reads, decodes and checks one stored record.
template <typename Record>
Record readRecord(const QString& path)
{
    return readPropertyList(path, [](const PlistValue& value) {
        Record record = Record::decode(value);
        // A record type without a `check` member is accepted and is merely decoded.
        if constexpr (requires { record.check(); }) record.check();
        return record;
    });
}

QString describe(const std::exception& error) { return QString::fromUtf8(error.what()); }

// The id of a measurement file's base name, in canonical form, or nothing.
std::optional<QString> measurementIDOf(const QString& baseName)
{
    const auto canonical = canonicalUuidText(baseName.toStdString());
    if (!canonical) return std::nullopt;
    return QString::fromLatin1(*canonical);
}

// The base name of a measurement's files: its id in upper case.
QString fileID(const QString& measurementID) { return measurementIDOf(measurementID).value_or(measurementID); }

// Writes a property list whole and atomically, creating its folder; throws
// an Failure naming what failed. Any thread.
void writePropertyListFile(const PlistValue& value, const QString& path)
{
    // Encoded before the folder is created, so an encoding that throws leaves the disk untouched.
    const QByteArray bytes = PropertyList::writeBinary(value);
    const QString folder = parentFolder(path);
    if (QString why; !makePrivateFolders(folder, &why))
        throw Failure(sentenceWithReason(QStringLiteral("%1 could not be created.").arg(quoted(folder)), why).toStdString());
    if (auto failure = writeWholeFileAtomically(path, bytes))
        throw Failure(QStringLiteral("%1 could not be written: %2").arg(quoted(path), *failure).toStdString());
}

}  // namespace

// The background writer of measurement records: one pool task at a time
// takes the records in the order they were handed over. Its store is known
// only on the main thread, and only while it lives.
struct StudyAnnotations::Writer {
    struct Job {
        QString path;
        QString label;  // the measurement's label, for the reader
        SavedAnnotation record;
    };
    // One written record; a failed one keeps its record for a retry.
    struct Outcome {
        Job job;
        std::optional<QString> failure;
    };

    // Guards `records`, `writing` and `outcomes`. `store` and `failed` need no lock because they
    // belong to the main thread.
    std::mutex lock;
    std::condition_variable idle;
    std::deque<Job> records;
    // True from just before a task is started until it finds the queue empty or fails. This flag
    // keeps a second task from starting and is what `finishWrites` waits on.
    bool writing = false;
    std::vector<Outcome> outcomes;
    StudyAnnotations* store = nullptr;

    // A record whose write failed, kept for a retry. On the main thread only.
    struct FailedWrite {
        QString label;
        SavedAnnotation record;
        QString description;
        bool queued = false;  // handed to the writer again, outcome pending
    };
    std::map<QString, FailedWrite> failed;  // by file

    // A failure that escapes the loop still leaves the writer idle, so that
    // `finishWrites` never waits for it and the next record starts it again.
    static void drain(const std::shared_ptr<Writer>& writer)
    {
        try {
            drainRecords(writer);
        } catch (...) {
            {
                const std::lock_guard guard(writer->lock);
                writer->writing = false;
            }
            writer->idle.notify_all();
            throw;
        }
    }

    static void drainRecords(const std::shared_ptr<Writer>& writer)
    {
        for (;;) {
            std::unique_lock guard(writer->lock);
            // The test for an empty queue and the clearing of `writing` share one hold of the
            // lock. A record added at the same moment is therefore either seen by this pass or
            // finds `writing` false and starts a new task.
            if (writer->records.empty()) {
                writer->writing = false;
                // Looks at the outcomes nobody has collected yet. Only a failure is worth a notice
                // to the main thread; successes wait in the list until the next collection.
                const bool failed = std::any_of(writer->outcomes.begin(), writer->outcomes.end(),
                                                [](const Outcome& outcome) { return outcome.failure.has_value(); });
                guard.unlock();
                writer->idle.notify_all();
                if (failed && QCoreApplication::instance())
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [writer] {
                            // The store may be gone when the event is delivered. Its destructor
                            // clears this pointer, and the captured `writer` keeps the struct
                            // itself alive for the test.
                            if (writer->store) writer->store->reportFailedWrites();
                        },
                        Qt::QueuedConnection);
                return;
            }
            Job job = std::move(writer->records.front());
            writer->records.pop_front();
            // The file is written without the lock, so the main thread can queue further records
            // while the disk is busy.
            guard.unlock();
            std::optional<QString> failure;
            try {
                writePropertyListFile(job.record.encode(), job.path);
            } catch (...) {
                // A failure becomes part of the outcome instead of ending the loop, so the records
                // behind it are still written.
                failure = failureSentence(std::current_exception());
            }
            const std::lock_guard done(writer->lock);
            // The job travels back with its record, which gives a failed write all it needs to be
            // tried again.
            writer->outcomes.push_back({std::move(job), std::move(failure)});
        }
    }
};

StudyAnnotations::StudyAnnotations() : writer_(std::make_shared<Writer>())
{
    writer_->store = this;
}

StudyAnnotations::~StudyAnnotations()
{
    // Waits for the background task, collects its outcomes and tries the failed records one last
    // time, so that what remains in `failed` below is final.
    retryFailedWrites();
    // Nobody can be asked any more (the close without a question); the log
    // keeps the count.
    if (!writer_->failed.empty())
        qCWarning(annotationsLog).noquote()
            << QStringLiteral("%1 measurement records could not be written and are lost.").arg(writer_->failed.size());
    writer_->store = nullptr;
}

PlistValue StudyAnnotations::Box::encode() const
{
    KeyedEncoder encoder;
    if (center) encoder.encode("center", toPlist(*center));
    encoder.encode("collapsed", collapsed);
    return std::move(encoder).finish();
}

StudyAnnotations::Box StudyAnnotations::Box::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    Box box;
    box.center = decoder.decodeIfPresent<Point>("center");
    if (box.center) {
        // Boxes are not read through `readRecord`, so no `check` follows and the coordinates are
        // tested during decoding.
        checkFinite("center", box.center->x);
        checkFinite("center", box.center->y);
    }
    box.collapsed = decoder.decode<bool>("collapsed");
    return box;
}

void StudyAnnotations::setReportError(std::function<void(const QString&)> sink)
{
    reportError_ = std::move(sink);
    if (!reportError_) return;
    // Messages that came in before there was a sink are delivered now, in their order. They are
    // moved out of the member first, so a later call does not repeat them and a report made by the
    // sink does not alter the list being walked.
    for (const QString& message : std::exchange(pendingReports_, {})) reportError_(message);
}

void StudyAnnotations::report(const QString& description)
{
    const QString message = QStringLiteral("Study annotations: ") + description;
    if (reportError_)
        reportError_(message);
    else
        pendingReports_.push_back(message);
}

// Text of any length and with any characters becomes a name of 64 hexadecimal digits, so a UID or
// key cannot add separators to a path.
QString StudyAnnotations::hashedName(const QString& text) { return sha256HexOfText(text); }

std::optional<QString> StudyAnnotations::annotationsFolder() const
{
    if (!databaseFolder_) return std::nullopt;
    const QString folder = databaseFolder_();
    if (folder.isEmpty()) return std::nullopt;
    return QDir::cleanPath(folder) + u'/' + annotationsFolderName;
}

// Nothing means there is no place to store for this volume: no database folder, no study or no
// stack. Most callers then return quietly, while `writeMeasurement` throws.
std::optional<QString> StudyAnnotations::seriesFolder(const Volume& volume) const
{
    const auto annotations = annotationsFolder();
    if (!annotations || volume.study().isEmpty() || volume.sourceStack().isEmpty()) return std::nullopt;
    return *annotations + u'/' + hashedName(volume.annotationStudy()) + u'/' + hashedName(volume.seriesKey());
}

QString StudyAnnotations::workspaceFile(const QString& study) const
{
    const auto annotations = annotationsFolder();
    if (!annotations || study.isEmpty()) throw Failure("Open a study before saving the workspace.");
    return *annotations + u'/' + hashedName(study) + u'/' + workspaceFileName;
}

// The file lies in the study folder and is named by the volume's annotation key and the organ.
// There is thus one reading per key and organ, and a new one replaces the old.
QString StudyAnnotations::referenceFile(const QString& studyFolder, const Volume& volume, ReferenceOrgan organ)
{
    return studyFolder + u'/' + hashedName(annotationKey(volume)) + u'-' + rawValue(organ) + QStringLiteral(".ref");
}

void StudyAnnotations::writePropertyList(const PlistValue& value, const QString& path)
{
    writePropertyListFile(value, path);
}

void StudyAnnotations::removeFileIfPresent(const QString& path)
{
    const QFileInfo info(path);
    // `exists` follows links and is false for a link whose target is gone; the second test finds
    // such a link so that it is removed too.
    if (info.exists() || info.isSymLink()) {
        QFile file(path);
        if (!file.remove())
            throw Failure(
                QStringLiteral("%1 could not be removed: %2").arg(quoted(path), file.errorString()).toStdString());
    }
    // A later save must write the record again, even when not forced; a
    // record that failed to be written is not written by a retry either.
    committedDestinations_.erase(path);
    writer_->failed.erase(path);
}

QString StudyAnnotations::measurementFile(const ImageMeasurement& measurement, const Volume& volume,
                                          const QString& seriesFolder) const
{
    // A reference reading goes one level up: from "study/series" `parentFolder` gives "study".
    // Other measurements stay in the series folder under their own id.
    return measurement.referenceOrgan ? referenceFile(parentFolder(seriesFolder), volume, *measurement.referenceOrgan)
                                      : seriesFolder + u'/' + fileID(measurement.id) + QStringLiteral(".mark");
}

void StudyAnnotations::writeMeasurement(const ImageMeasurement& measurement, const Volume& volume, bool force)
{
    // A write is also the moment to retry the records that failed before.
    retryFailedWrites();
    const auto series = seriesFolder(volume);
    if (!series) throw Failure("A measurement has no source series in the database.");
    const QString target = measurementFile(measurement, volume, *series);
    // Unless forced, a target already known to hold its record is left as it is.
    if (!force && committedDestinations_.count(target)) return;
    // Cleared before the write and set again only after it succeeds. If encoding or writing
    // throws, a later unforced call does not skip the file.
    committedDestinations_.erase(target);
    writer_->failed.erase(target);
    writePropertyList(SavedAnnotation::make(measurement, volume).encode(), target);
    committedDestinations_.insert(target);
}

void StudyAnnotations::saveMeasurement(const ImageMeasurement& measurement, const Volume& volume)
{
    // Without a place in the database the save is silently dropped; otherwise `writeMeasurement`
    // would throw and the reader would get a report.
    if (!seriesFolder(volume)) return;
    try {
        writeMeasurement(measurement, volume, true);
    } catch (const std::exception& error) {
        report(describe(error));
    }
}

void StudyAnnotations::saveMeasurementInBackground(const ImageMeasurement& measurement, const Volume& volume)
{
    const auto series = seriesFolder(volume);
    if (!series) return;
    const QString target = measurementFile(measurement, volume, *series);
    SavedAnnotation record;
    try {
        // The record is built on the calling thread, so the background task works on its own copy
        // and does not touch the measurement or the volume.
        record = SavedAnnotation::make(measurement, volume);
    } catch (const std::exception& error) {
        report(describe(error));
        return;
    }
    // Known to hold its record from now on: every reader waits for the write.
    committedDestinations_.insert(target);
    // This record supersedes a failed one of the same file; the others are
    // written again after it.
    writer_->failed.erase(target);
    std::vector<Writer::Job> jobs{{target, measurement.label(), std::move(record)}};
    // Failed records of other files ride along with this save. `queued` marks those already on
    // their way, so two saves in quick succession do not queue the same retry twice.
    for (auto& [path, failed] : writer_->failed)
        if (!failed.queued) {
            failed.queued = true;
            jobs.push_back({path, failed.label, failed.record});
        }
    std::unique_lock guard(writer_->lock);
    for (Writer::Job& job : jobs) writer_->records.push_back(std::move(job));
    // A running task takes the new jobs before it goes idle, because it tests for an empty queue
    // under this same lock.
    if (writer_->writing) return;
    // Set before the task is started, so that a `finishWrites` called right after this save waits
    // for it.
    writer_->writing = true;
    guard.unlock();
    startGuardedWork(annotationsLog(), QStringLiteral("The writer of measurement records"),
                     [writer = writer_] { Writer::drain(writer); });
}

void StudyAnnotations::finishWrites()
{
    {
        std::unique_lock guard(writer_->lock);
        // The predicate makes this return at once when no task is running, and guards against a
        // spurious wake-up.
        writer_->idle.wait(guard, [&] { return !writer_->writing; });
    }
    // Handles the outcomes now instead of waiting for the queued notice. When that notice arrives
    // later, it finds an empty list and does nothing.
    reportFailedWrites();
}

void StudyAnnotations::reportFailedWrites()
{
    std::vector<Writer::Outcome> outcomes;
    {
        const std::lock_guard guard(writer_->lock);
        // Taken out under the lock but handled after it is released, because noting an outcome can
        // call the error sink, which should not run while the writer is blocked.
        outcomes = std::exchange(writer_->outcomes, {});
    }
    for (Writer::Outcome& outcome : outcomes) noteOutcome(outcome.job.path, outcome.job.label, std::move(outcome.job.record), outcome.failure);
}

// Called for the outcomes in the order they were written. A success removes an entry only if that
// entry was handed out for a retry. A failure stores the record with `queued` false, which makes
// it eligible for the next retry.
void StudyAnnotations::noteOutcome(const QString& path, const QString& label, SavedAnnotation record,
                                   const std::optional<QString>& failure)
{
    const auto known = writer_->failed.find(path);
    if (!failure) {
        // Written: a failure of an earlier record of this file is mended.
        if (known != writer_->failed.end() && !known->second.queued) return;  // a newer record failed since
        if (known != writer_->failed.end()) writer_->failed.erase(known);
        return;
    }
    // The path was entered when the record was queued, but the file does not hold that record; an
    // unforced write must not skip it.
    committedDestinations_.erase(path);
    // The reader was told of this failure already; a retry that fails the
    // same way is not told again.
    const bool told = known != writer_->failed.end() && known->second.description == *failure;
    // The comparison above has to come first, since this assignment overwrites the description it
    // reads.
    writer_->failed.insert_or_assign(path, Writer::FailedWrite{label, std::move(record), *failure, false});
    if (!told) report(*failure);
}

void StudyAnnotations::retryFailedWrites()
{
    // Waiting first completes `failed` with the latest outcomes and ensures that no task is
    // writing the same files during the loop.
    finishWrites();
    for (auto it = writer_->failed.begin(); it != writer_->failed.end();) {
        try {
            writePropertyListFile(it->second.record.encode(), it->first);
            committedDestinations_.insert(it->first);
            // `erase` returns the entry after the removed one, so the loop advances here without
            // an increment.
            it = writer_->failed.erase(it);
        } catch (const std::exception& error) {
            // The entry stays with its newest reason and is not reported from here; its label
            // remains visible through `unsavedMeasurements`.
            it->second.description = describe(error);
            ++it;
        }
    }
}

// Gives one label per failed file, so two measurements labelled alike appear twice. It does not
// wait for the writer: outcomes still uncollected are missing until `finishWrites` or
// `retryFailedWrites` has run.
std::vector<QString> StudyAnnotations::unsavedMeasurements() const
{
    std::vector<QString> labels;
    for (const auto& [path, failed] : writer_->failed) labels.push_back(failed.label);
    std::sort(labels.begin(), labels.end());
    return labels;
}

bool StudyAnnotations::hasUnsavedMeasurements() const { return !writer_->failed.empty(); }

void StudyAnnotations::discardFailedWrites()
{
    // Without this wait, a write still under way could add a failed record after the list was
    // cleared.
    finishWrites();
    writer_->failed.clear();
}

void StudyAnnotations::removeMeasurementFiles(const QString& measurementID, const QString& seriesFolder)
{
    // The record goes first. If its removal throws, the box positions are kept as well, and the
    // caller reports the failure.
    removeFileIfPresent(seriesFolder + u'/' + fileID(measurementID) + QStringLiteral(".mark"));
    removeFileIfPresent(seriesFolder + u'/' + fileID(measurementID) + QStringLiteral(".boxes"));
}

void StudyAnnotations::deleteMeasurement(const ImageMeasurement& measurement, const Volume& volume)
{
    // A write still queued for this measurement would otherwise create its file again after the
    // removal.
    finishWrites();
    const auto series = seriesFolder(volume);
    if (!series) return;
    try {
        removeMeasurementFiles(measurement.id, *series);
    } catch (const std::exception& error) {
        report(describe(error));
    }
}

void StudyAnnotations::removeReferenceFiles(ReferenceOrgan organ, const Volume& volume, const QString& seriesFolder)
{
    removeFileIfPresent(referenceFile(parentFolder(seriesFolder), volume, organ));
    // The older place is the series folder, with the organ alone as the name. A file left there
    // would be picked up by the next `loadStudy` and the deleted reading would return.
    removeFileIfPresent(seriesFolder + u'/' + rawValue(organ) + QStringLiteral(".ref"));
}

void StudyAnnotations::deleteReference(ReferenceOrgan organ, const Volume& volume)
{
    finishWrites();
    const auto series = seriesFolder(volume);
    if (!series) return;
    try {
        removeReferenceFiles(organ, volume, *series);
    } catch (const std::exception& error) {
        report(describe(error));
    }
}

// A missing file means no stored boxes and is not an error; a file that cannot be read or decoded
// throws a Failure.
StudyAnnotations::Boxes StudyAnnotations::loadBoxes(const QString& measurementID, const Volume& volume) const
{
    const auto series = seriesFolder(volume);
    if (!series) return {};
    const QString path = *series + u'/' + fileID(measurementID) + QStringLiteral(".boxes");
    if (!QFileInfo::exists(path)) return {};
    return readPropertyList(path, [](const PlistValue& value) {
        Boxes boxes;
        for (const auto& [key, box] : value.dictValue()) {
            try {
                boxes.emplace(key, Box::decode(box));
            } catch (const CodingError& error) {
                // Thrown again with the key in front; `readPropertyList` then turns it into a
                // Failure that names the file as well.
                throw CodingError("Key \"" + key.toStdString() + "\": " + error.what());
            }
        }
        return boxes;
    });
}

void StudyAnnotations::saveBox(const QString& measurementID, const Volume& volume, Pane pane, bool projection,
                               std::optional<Point> center, bool collapsed)
{
    const auto series = seriesFolder(volume);
    if (!series) return;
    try {
        // The file holds the boxes of all panes, so it is read, changed in one entry and written
        // back whole. If the existing file cannot be read, the error is reported and the file is
        // not overwritten.
        Boxes boxes = loadBoxes(measurementID, volume);
        // The prefix keeps the box of a projection apart from the box of a slice in the same pane,
        // so moving one leaves the other in place.
        const QString key = (projection ? QStringLiteral("MIP/") : QStringLiteral("MPR/")) + rawValue(pane);
        boxes.insert_or_assign(key, Box{center, collapsed});
        PlistDict dict;
        for (const auto& [boxKey, box] : boxes) dict.emplace(boxKey, box.encode());
        writePropertyList(PlistValue(std::move(dict)), *series + u'/' + fileID(measurementID) + QStringLiteral(".boxes"));
    } catch (const std::exception& error) {
        report(describe(error));
    }
}

std::optional<QString> StudyAnnotations::tracerFile(const Volume& volume) const
{
    const auto series = seriesFolder(volume);
    if (!series) return std::nullopt;
    return *series + u'/' + tracerFileName;
}

void StudyAnnotations::saveTracer(const TracerAdministration& original, const TracerAdministration& edited,
                                  const Volume& volume)
{
    // A failed write reaches the caller as an exception instead of going to `report`. Without a
    // place to store, nothing happens.
    if (const auto path = tracerFile(volume)) writePropertyList(SavedTracer{original, edited}.encode(), *path);
}

void StudyAnnotations::restoreTracer(const Volume& volume)
{
    const auto& calibration = volume.tracerCalibration();
    const auto file = tracerFile(volume);
    if (!calibration || !file) return;
    const QString& path = *file;
    if (!QFileInfo::exists(path)) return;
    try {
        // Decoding and checking come before applying, so a damaged file leaves the calibration as
        // it was.
        readRecord<SavedTracer>(path).applyTo(volume);
    } catch (const std::exception& error) {
        report(describe(error));
    }
}

void StudyAnnotations::restoreFile(const QString& path, const std::shared_ptr<Volume>& volume,
                                   const QString& seriesFolder, const Restore& restore)
{
    const auto record = readRecord<SavedAnnotation>(path);
    if (!record.organ) {
        restore(record);
        // Noted only after `restore` has returned; if it throws, an unforced save will still write
        // this file.
        committedDestinations_.insert(path);
        return;
    }
    // A reading stored in the older place moves to the study folder.
    const QString target = referenceFile(parentFolder(seriesFolder), *volume, *record.organ);
    // A reading already in the study folder wins, and the older file is removed without being
    // restored. For a PET volume `loadStudy` has read the winning one before it came here.
    if (QFileInfo::exists(target)) {
        removeFileIfPresent(path);
        return;
    }
    // The detour through a measurement binds the record to this volume. A record that does not fit
    // the volume throws here, before anything is written or removed.
    const SavedAnnotation rebuilt = SavedAnnotation::make(record.makeMeasurement(volume), *volume);
    writePropertyList(rebuilt.encode(), target);
    restore(rebuilt);
    // Removed last, so that a failed write leaves the old copy in place for another try.
    removeFileIfPresent(path);
}

void StudyAnnotations::loadStudy(const std::shared_ptr<Volume>& volume, PatientNotes& notes,
                                 const std::optional<std::set<QString>>& only, const std::set<QString>& excluding,
                                 const Restore& restore)
{
    finishWrites();
    const auto series = seriesFolder(*volume);
    if (!series) return;
    const QString deauvillePath = *series + u'/' + deauvilleFileName;
    // Entered before the folder is looked at, so that an assessment made on a series with nothing
    // stored yet has a destination in `saveAssessments`.
    destinations_.insert_or_assign(volume->id(), deauvillePath);

    // These readings lie in the study folder, so they are read before the series folder is tested
    // and are restored even when that folder does not exist. `only` and `excluding` do not apply
    // to them.
    if (volume->modality() == u"PT") {
        for (ReferenceOrgan organ : allCases<ReferenceOrgan>()) {
            const QString path = referenceFile(parentFolder(*series), *volume, organ);
            if (!QFileInfo::exists(path)) continue;
            try {
                restore(readRecord<SavedAnnotation>(path));
            } catch (const std::exception& error) {
                report(describe(error));
            }
        }
    }

    const QDir folder(*series);
    if (!folder.exists()) return;

    if (QFileInfo::exists(deauvillePath)) {
        DeauvilleAssessment assessment;
        try {
            assessment = readRecord<DeauvilleAssessment>(deauvillePath);
        } catch (const std::exception& error) {
            report(describe(error));
            return;
        }
        // Setting the assessment can call back into `saveAssessments`, which returns at once while
        // this flag is set; a value just loaded is thus not written back to its own file.
        loadingAssessment_ = true;
        // Clears the flag even when `setAssessment` throws, since a flag left standing would
        // suppress all later saves of assessments.
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{loadingAssessment_};
        notes.setAssessment(volume->id(), assessment);
    }

    if (!folder.isReadable()) {
        report(QStringLiteral("%1 could not be listed.").arg(quoted(*series)));
        return;
    }
    const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QString& name : entries) {
        const QFileInfo info(name);
        const QString extension = info.suffix();
        if (extension != u"mark" && extension != u"ref") continue;
        if (extension == u"mark") {
            // Ids are compared in canonical form, so a file name in lower case is matched too. A
            // mark whose name is not a UUID passes both filters and is tried.
            if (const auto id = measurementIDOf(info.completeBaseName())) {
                // Exclusion wins: with `only` {A, B} and `excluding` {B}, the file of A is read
                // and that of B is skipped.
                if (excluding.count(*id)) continue;
                if (only && !only->count(*id)) continue;
            }
        }
        // Caught per file, so one damaged record is reported and the remaining ones are still
        // restored.
        try {
            restoreFile(*series + u'/' + name, volume, *series, restore);
        } catch (const std::exception& error) {
            report(describe(error));
        }
    }
}

void StudyAnnotations::saveAssessments(const std::map<QString, DeauvilleAssessment>& assessments,
                                       const std::map<QString, DeauvilleAssessment>& previous)
{
    if (loadingAssessment_) return;
    // The ids of both maps are joined, so that one found only in `previous` is noticed as a
    // removal.
    std::set<QString> ids;
    for (const auto& [id, assessment] : assessments) ids.insert(id);
    for (const auto& [id, assessment] : previous) ids.insert(id);
    for (const QString& id : ids) {
        const auto now = assessments.find(id);
        const auto before = previous.find(id);
        const bool hasNow = now != assessments.end();
        const bool hadBefore = before != previous.end();
        // Skips an id that is in both maps with equal values. An id in one map only makes the
        // first comparison false and goes on to be written or removed.
        if (hasNow == hadBefore && (!hasNow || now->second == before->second)) continue;
        const auto destination = destinations_.find(id);
        // Destinations are entered by `loadStudy`; a volume that did not pass through it is not
        // saved here.
        if (destination == destinations_.end()) continue;
        try {
            if (hasNow)
                writePropertyList(now->second.encode(), destination->second);
            else
                removeFileIfPresent(destination->second);
        } catch (const std::exception& error) {
            report(describe(error));
        }
    }
}

void StudyAnnotations::deleteStudy(const QString& study)
{
    finishWrites();
    const auto annotations = annotationsFolder();
    if (!annotations || study.isEmpty()) return;
    const QString studyFolder = *annotations + u'/' + hashedName(study);
    // Listed first, so that removals do not disturb the walk.
    std::vector<QString> files;
    QDirIterator walk(studyFolder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (walk.hasNext()) files.push_back(walk.next());
    for (const QString& path : files) {
        // Only box and mark files are candidates. Assessments, the tracer edit, the workspace and
        // `.ref` readings stay, and so do the folders.
        const QString extension = QFileInfo(path).suffix();
        try {
            if (extension == u"boxes") {
                removeFileIfPresent(path);
            } else if (extension == u"mark") {
                // Decoded without `check`, because only the organ matters here and a record with a
                // number that is not finite can still be deleted. A mark that cannot be decoded is
                // reported and stays.
                const auto record = readPropertyList(path, &SavedAnnotation::decode);
                // Reference readings stored in the older place stay.
                if (!record.organ) removeFileIfPresent(path);
            }
        } catch (const std::exception& error) {
            report(describe(error));
        }
    }
}

std::shared_ptr<PatientNotes> makePatientNotes(std::shared_ptr<StudyAnnotations> files)
{
    if (!files) files = std::make_shared<StudyAnnotations>();
    // Fetched before `files` is moved into the notes below, after which it would be empty.
    StudyAnnotations* store = files.get();
    // The notes hold the store, so it outlives every call of the writer.
    return std::make_shared<PatientNotes>(
        std::move(files), [store](const PatientNotes::Assessments& now, const PatientNotes::Assessments& previous) {
            store->saveAssessments(now, previous);
        });
}

std::shared_ptr<PatientNotes> makePreviewPatientNotes(std::shared_ptr<StudyAnnotations> files)
{
    // With an empty writer, changes to assessments in a preview do not reach `saveAssessments`.
    // Unlike `makePatientNotes`, this passes a null store on as it is.
    return std::make_shared<PatientNotes>(std::move(files), PatientNotes::AssessmentWriter());
}

}  // namespace cardenor
