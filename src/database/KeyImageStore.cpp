/*
 * Stores a viewport image as a DICOM instance in its study's key-image series and enters it in the
 * catalogue. One KeyImageJob passes through three steps: prepareKeyImage picks the series and
 * instance number and lists them in inFlight_, storeKeyImage writes the file and the catalogue
 * using the job alone, and publishKeyImage brings the result into the store's records. addKeyImage
 * runs them in a row; addKeyImageLater gives the middle one to a worker and publishes on the main
 * thread. Publishing also takes the series off the in-flight list, so it is needed after a failed
 * write too.
 */
#include "database/KeyImageStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QUuid>

#include <algorithm>

#include "core/Failure.h"
#include "database/StudyDatabase.h"
#include "database/StudyRecord.h"
#include "dicom/DICOMReader.h"
#include "dicom/Tag.h"
#include "export/BatchPlan.h"
#include "export/DerivedCapture.h"
#include "platform/Folders.h"
#include "platform/GuardedWork.h"
#include "platform/PrivateFiles.h"
#include "platform/WholeFile.h"

namespace cardenor {

Q_LOGGING_CATEGORY(keyImageLog, "cardenor.database.keyimage")

bool KeyImages::isUID(const QString& text)
{
    if (text.isEmpty() || text.size() > 64) return false;
    // split keeps empty parts, so "1..2", ".1" and "1." each yield an empty component and are
    // refused. A text that passes has no slash and can't be "..", so as a folder name it stays one
    // component.
    for (const QString& component : text.split(QLatin1Char('.'))) {
        if (component.isEmpty()) return false;
        for (const QChar c : component)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return true;
}

bool makeDerivedSeriesFolder(const QString& folder, QString* why)
{
    if (!makePrivateFolders(folder, why)) return false;
    const QByteArray path = QFile::encodeName(folder);
    // lstat describes the name itself, so a link to a folder fails S_ISDIR even though its target
    // would pass.
    struct stat info {};
    // Not through a link, and only a folder of this user.
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        if (why) *why = QStringLiteral("a link has its name");
        return false;
    }
    // The mask takes in the setuid, setgid and sticky bits, so a folder at 02700 is reset as well
    // as one at 0755.
    if ((info.st_mode & 07777) != 0700 && info.st_uid == ::geteuid()) ::chmod(path.constData(), 0700);
    return true;
}

std::int64_t KeyImages::nextInstance(const StudyRecord& record, const QString& seriesUID)
{
    if (!record.series) return 1;
    const auto found = record.series->find(seriesUID);
    if (found == record.series->end()) return 1;
    // Starting from 0 makes an empty series give 1. Gaps are not filled: orders 1, 2 and 5 give 6.
    std::int64_t largest = 0;
    for (auto it = found->second.images.begin(); it != found->second.images.end(); ++it)
        largest = std::max(largest, it.order());
    return largest + 1;
}

// Carries one key image between threads. prepareKeyImage fills the fields above the inner comment
// and storeKeyImage those below it; the steps follow one another, so the job needs no lock of its
// own.
struct StudyDatabase::KeyImageJob {
    QImage image;
    ClinicalMetadata info;
    // The same object as the entry in inFlight_->series, which is how publishKeyImage finds the
    // entry to erase.
    std::shared_ptr<SeriesInFlight> series;
    QString path;
    CatalogueWrite write;
    // The value of generation_ when the records were taken; another value at publishing means they
    // have changed since.
    std::uint64_t generation = 0;
    // What the worker gave.
    std::shared_ptr<const std::vector<StudyRecord>> written;
    std::vector<StudyRecord> worklist;
    StoredKeyImage stored;
    // Holds the worker's exception until publishKeyImage rethrows it on the publishing thread.
    std::exception_ptr failure;
};

namespace {

// Bundles the lists a publish replaces, so that one reset on another thread frees them all.
struct Replaced {
    std::vector<StudyRecord> records, worklist;
    std::shared_ptr<const std::vector<StudyRecord>> onDisk;
};

}  // namespace

std::shared_ptr<StudyDatabase::KeyImageJob> StudyDatabase::prepareKeyImage(const QImage& image, const QString& study,
                                                                           const ClinicalMetadata& info)
{
    // An empty study ID matches nothing, not even a record whose own ID is empty.
    const auto record = std::find_if(records_.begin(), records_.end(),
                                     [&](const StudyRecord& r) { return !study.isEmpty() && r.id == study; });
    if (record == records_.end()) throw Failure("The selected study is missing from the database.");

    // Held until the job's series is in the list. Released between choosing the number and the
    // push_back, it would let another job choose the same one.
    const std::lock_guard guard(inFlight_->mutex);
    const auto& inFlight = inFlight_->series;
    // Images of the study still in flight name its series and hold their numbers.
    QString seriesUID;
    if (record->keyImageSeriesUID && KeyImages::isUID(*record->keyImageSeriesUID)) {
        seriesUID = *record->keyImageSeriesUID;
    } else {
        // A study's record names no key-image series until its first image is published. A second
        // image taken meanwhile joins the pending series here instead of starting another.
        const auto pending = std::find_if(inFlight.begin(), inFlight.end(), [&](const auto& series) {
            return series->file == file_ && series->study == study;
        });
        seriesUID = pending != inFlight.end() ? (*pending)->seriesUID : DerivedCapture::fallbackUID();
    }
    // With 3 the largest catalogued number and 4 and 5 in flight, this starts at 4 and the loop
    // raises it to 5, then 6.
    std::int64_t instance = KeyImages::nextInstance(*record, seriesUID);
    for (const auto& series : inFlight)
        if (series->file == file_ && series->seriesUID == seriesUID) instance = std::max(instance, series->instance + 1);

    auto job = std::make_shared<KeyImageJob>();
    job->image = image;
    job->info = info;
    job->series = std::make_shared<SeriesInFlight>();
    job->series->file = file_;
    job->series->study = study;
    job->series->seriesUID = seriesUID;
    job->series->instance = instance;
    // The UUID keeps the file names apart even if a number is given twice in one series.
    job->path = QFileInfo(file_).absolutePath() + u'/' + derivedSeriesFolderName + u'/' + seriesUID +
                QStringLiteral("/Key Image %1 - %2.dcm")
                    .arg(instance)
                    .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    job->write = catalogueWrite(records_, false);
    // The write shares the job's series object, whose `derived` entry is still unset here;
    // storeKeyImage fills it before it runs the write.
    job->write.adding = job->series;
    job->generation = generation_;
    // Comes last, so that an exception further up leaves no entry behind that no job would remove.
    inFlight_->series.push_back(job->series);
    return job;
}

void StudyDatabase::storeKeyImage(KeyImageJob& job)
{
    const SeriesInFlight& series = *job.series;
    const QString folder = QFileInfo(job.path).absolutePath();
    bool fileWritten = false;
    try {
        const DerivedCapture header(series.study, job.info, series.seriesUID, KeyImages::seriesNumber);
        BatchPlan plan;
        plan.overlays.set(true);
        plan.namePattern.set(KeyImages::seriesDescription);
        const QByteArray bytes =
            header.encode(job.image, std::nullopt, int(series.instance - 1), plan, KeyImages::derivation);
        // The catalogue entry and the returned frame are taken from the encoded bytes read back,
        // so they match what the file says rather than what the caller passed in.
        const Dataset dataset = DICOMReader(std::vector<std::uint8_t>(bytes.begin(), bytes.end())).readDataset();

        StudyRecord entry(dataset, folder, series.study);
        entry.addInstance(dataset, job.path);
        entry.keyImageSeriesUID = series.seriesUID;
        // job.write.adding points to this same object, so the entry has to be in place before
        // runCatalogueWrite.
        job.series->derived = std::move(entry);

        QString why;
        if (!makeDerivedSeriesFolder(QFileInfo(folder).absolutePath(), &why) || !makePrivateFolders(folder, &why))
            throw Failure(
                sentenceWithReason(QStringLiteral("The folder “%1” could not be created.").arg(folder), why).toStdString());
        writeWholeFileOrSayWhy(job.path, bytes);
        // Set only after the whole write returned, so the handler removes the file just when a
        // later step fails.
        fileWritten = true;
        runCatalogueWrite(job.write);
        // A copy of its own, because publishKeyImage moves write.records into records_ and this
        // list into onDisk_.
        job.written = std::make_shared<const std::vector<StudyRecord>>(job.write.records);
        job.worklist = makeWorklist(job.write.records);

        StoredKeyImage& stored = job.stored;
        stored.url = job.path;
        stored.frame.image = job.image;
        stored.frame.instance = series.instance;
        stored.frame.sop = QString::fromStdString(dataset.string(tags::sopInstanceUID));
        stored.frame.frame = 0;
        stored.frame.clinical = ClinicalMetadata(dataset, 0);
        stored.series.id = series.seriesUID;
        stored.series.number = QString::number(KeyImages::seriesNumber);
        stored.series.name = KeyImages::seriesDescription;
        // Copies the frame, so its fields have to be complete by this point.
        stored.series.frames = {stored.frame};
        stored.series.study = series.study;
        stored.series.modality = QStringLiteral("OT");
    } catch (...) {
        // A file the catalogue does not list would never be shown.
        if (fileWritten) QFile::remove(job.path);
        job.failure = std::current_exception();
    }
}

StoredKeyImage StudyDatabase::publishKeyImage(KeyImageJob& job)
{
    {
        const std::lock_guard guard(inFlight_->mutex);
        // Done ahead of the rethrow, so a failed job does not go on holding its number.
        std::erase(inFlight_->series, job.series);
    }
    noteKeptAside(job.write);
    if (job.failure) std::rethrow_exception(job.failure);
    // The store has switched to another catalogue file since; the image belongs to the earlier
    // one, and the present records are left alone.
    if (job.write.file != file_) return job.stored;
    if (job.generation == generation_) {
        // Nothing changed the records since the job took them: the worker's
        // are current. Those they replace are freed off the main thread.
        auto replaced = std::make_shared<Replaced>();
        replaced->records = std::exchange(records_, std::move(job.write.records));
        replaced->worklist = std::exchange(worklist_, std::move(job.worklist));
        replaced->onDisk = std::exchange(onDisk_, std::move(job.written));
        startGuardedWork(keyImageLog(), QStringLiteral("Freeing the replaced catalogue"),
                         [replaced = std::move(replaced)]() mutable { replaced.reset(); });
        onDiskStamp_ = job.write.stamp;
        // Sends jobs prepared earlier to the other branch, as their records lack this image. Of
        // two jobs prepared at 7, the first published makes it 8, and the second then adds just
        // its own series.
        ++generation_;
        emit changed();
    } else if (addSeriesTo(records_, job.series->derived)) {
        // Another write came first; the next one merges the file as another writer's.
        setRecords(std::move(records_));
    }
    return job.stored;
}

StoredKeyImage StudyDatabase::addKeyImage(const QImage& image, const QString& study, const ClinicalMetadata& info)
{
    const std::shared_ptr<KeyImageJob> job = prepareKeyImage(image, study, info);
    storeKeyImage(*job);
    return publishKeyImage(*job);
}

void StudyDatabase::addKeyImageLater(const QImage& image, const QString& study, const ClinicalMetadata& info,
                                     KeyImageCompletion done)
{
    std::shared_ptr<KeyImageJob> job;
    try {
        job = prepareKeyImage(image, study, info);
    } catch (...) {
        // Runs before this method returns, so the caller must be ready for its callback during the
        // call.
        done({}, std::current_exception());
        return;
    }
    QPointer<StudyDatabase> self(this);
    // The application object outlives the store; `self` says whether the
    // store is still there once back on its thread.
    const auto publish = [job, self, done = std::move(done)] {
        if (!self) {
            qCWarning(keyImageLog) << "The study database closed before the key image" << job->path
                                   << "was published.";
            done({}, std::make_exception_ptr(Failure("The study database was closed.")));
            return;
        }
        StoredKeyImage stored;
        try {
            stored = self->publishKeyImage(*job);
        } catch (...) {
            done({}, std::current_exception());
            return;
        }
        // Outside the try, so an exception from the callback itself does not lead to a second
        // call.
        done(stored, nullptr);
    };
    // A failure the write let through still ends the job as its failure:
    // its series leaves the ones in flight and the caller hears why.
    const auto failed = [job, publish](const QString& sentence) {
        job->failure = std::make_exception_ptr(Failure(sentence.toStdString()));
        publish();
    };
    startGuardedWork(
        keyImageLog(), QStringLiteral("A key image's write"),
        [job, publish] {
            storeKeyImage(*job);
            deliverToMainThread(publish);
        },
        failed, services_.startWork);
}

}  // namespace cardenor
