/*
 * Opens the chosen launcher rows in the workspace through a chain of asynchronous steps. start()
 * checks and registers the studies, readNext() reads one on the thread pool, and received() stores
 * it on the main thread and asks for the next until imports_ is as long as records_; install()
 * then fills the workspace. imports_[i] always belongs to records_[i]. Nothing owns the job but
 * the callbacks still pending, which hold it by shared pointer. Success and failure both meet in
 * end(), which gives back the registration and the busy flag taken in start().
 */
#include "launcher/LauncherOpenJob.h"

#include <algorithm>

#include "database/OpenStudyRegistry.h"
#include "database/StudyDatabase.h"
#include "database/StudyImport.h"
#include "launcher/LauncherLists.h"
#include "launcher/LauncherState.h"
#include "platform/FreedMemory.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceSaving.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceTasks.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {

namespace {

const QString acquisitionsNotPaired = QStringLiteral("The selected acquisitions could not both be reconstructed.");
const QString seriesNotDecoded = QStringLiteral("The selected series could not be decoded.");
const QString studyGone = QStringLiteral("The selected study is no longer in the database.");

void announce(LauncherState& state) { emit state.presentationChanged(); }

}  // namespace

void loadImport(const StudyRecord& record, std::function<void(StudyImport)> done,
                std::function<StudyImport(const StudyRecord&)> read, std::function<void(double done)> progress)
{
    if (!read)
        read = [progress = std::move(progress)](const StudyRecord& r) {
            // With nobody listening, the read runs without a progress callback at all.
            if (!progress) return r.readImport();
            // Whole percents only: the main thread hears of each once.
            auto last = std::make_shared<int>(-1);
            return r.readImport([progress, last](double share) {
                // The cast cuts off the fraction: shares 0.424 and 0.429 both give 42, so the
                // second is dropped. Starting from -1 lets 0 percent through.
                const int percent = int(share * 100);
                if (percent == *last) return;
                *last = percent;
                deliverToMainThread([progress, share] { progress(share); });
            });
        };
    TaskScheduler::current().startWork([record, done = std::move(done), read = std::move(read)] {
        // Held by shared pointer so that the task and the main thread's callback can both be
        // copied while the import itself is moved out once, at the end.
        auto study = std::make_shared<StudyImport>();
        try {
            *study = read(record);
        } catch (const std::exception& error) {
            *study = StudyImport{};
            study->issues << failureSentence(error);
        }
        // Set after the try block, so that an import standing for a failed read carries the
        // record's id too.
        study->launcherGroupID = record.id;
        // The decoding buffers are gone; the system gets their pages back.
        returnFreedMemory();
        deliverToMainThread([study, done] { done(std::move(*study)); });
    });
}

bool launcherOpenOrder(const StudyRecord& a, const StudyRecord& b)
{
    if (a.date != b.date) return a.date > b.date;
    // The id decides between studies of one date, so their order does not depend on how the
    // worklist happened to list them.
    return a.id > b.id;
}

bool comparisonOrder(const WorkspaceComparison::ScanChoice& a, const WorkspaceComparison::ScanChoice& b)
{
    const QString la = a.acquisition.info.label.toLower(), lb = b.acquisition.info.label.toLower();
    const auto phase = [](const QString& label) { return label == u"delayed" || label == u"blood pool"; };
    // This comes before day and minute: a delayed scan of 10:00 goes before a blood pool scan of
    // 14:00. Two scans with the same label, or with just one of the two labels, fall through to
    // the time.
    if (phase(la) && phase(lb) && la != lb) return la == u"delayed";
    if (a.acquisition.info.day == b.acquisition.info.day) {
        // A missing minute becomes -1, so a scan at minute 0 still goes before one of the same day
        // that has no minute.
        const int ma = a.acquisition.info.minute.value_or(-1), mb = b.acquisition.info.minute.value_or(-1);
        if (ma != mb) return ma > mb;
        return a.identifier() > b.identifier();
    }
    return a.acquisition.info.day > b.acquisition.info.day;
}

QString volumeSeriesKey(const Volume& volume)
{
    // Leading slashes give empty parts, which are skipped: "/s1/2" and "s1/2" both give "s1",
    // while "//" gives an empty key.
    for (const QStringView part : QStringView(volume.sourceStack()).split(u'/'))
        if (!part.isEmpty()) return part.toString();
    return {};
}

void narrowImport(StudyImport& study, const std::set<QString>& keys)
{
    // The volumes are shared, so erasing one drops just this import's hold on it.
    std::erase_if(study.volumes, [&](const std::shared_ptr<Volume>& v) { return !keys.count(volumeSeriesKey(*v)); });
    std::erase_if(study.references, [&](const ReferenceSeries& r) { return !keys.count(r.id); });
}

std::optional<BrowserSeries> seriesToShow(const QString& series, const std::vector<std::shared_ptr<Volume>>& volumes,
                                          const std::vector<ReferenceSeries>& references, const QString& session)
{
    if (series.isEmpty()) return std::nullopt;  // a stack without a series part is never asked for
    std::shared_ptr<Volume> best;
    // The strict comparison keeps the first of equals: of volumes with 40, 120 and 120 slices the
    // second is taken.
    for (const std::shared_ptr<Volume>& volume : volumes)
        if (volumeSeriesKey(*volume) == series && (!best || volume->size().z > best->size().z)) best = volume;
    if (best) return BrowserSeries{session, BrowserSeries::Kind::volume, best->id(), false};
    for (const ReferenceSeries& reference : references)
        if (reference.id == series) return BrowserSeries{session, BrowserSeries::Kind::reference, reference.id, false};
    return std::nullopt;
}

bool LauncherOpenJob::start(LauncherState& state, const std::vector<LauncherRow>& rows,
                            const std::optional<QString>& series, const LauncherOpenServices& services)
{
    // The busy flag admits one run at a time for a launcher state; it stays set until end() clears
    // it.
    if (state.busy || !state.model) return false;
    if (rows.size() != 1 && !canCompare(rows)) return false;

    // The constructor is private, which std::make_shared could not reach, hence the plain new.
    std::shared_ptr<LauncherOpenJob> job(new LauncherOpenJob);
    // A set, because two acquisitions of one study are two rows but one study to read: rows_ then
    // has two entries and records_ one.
    std::set<QString> ids;
    for (const LauncherRow& row : rows) {
        ids.insert(row.record->id);
        Row kept{row.record->id, std::nullopt, std::nullopt};
        if (row.acquisition) kept.acquisition = *row.acquisition;
        if (row.series) kept.series = row.series->id;
        job->rows_.push_back(std::move(kept));
    }
    // Records are taken from the worklist as it is now, not from the rows, so a study that has
    // left it is simply absent from records_.
    for (const StudyRecord& record : state.db.worklist())
        if (ids.count(record.id)) job->records_.push_back(record);
    // Puts the newer study at index 0, which install() relies on when it passes two studies to the
    // comparison.
    std::stable_sort(job->records_.begin(), job->records_.end(), launcherOpenOrder);

    // Rows whose studies all left the worklist open nothing: the window
    // keeps what it shows and the launcher says why.
    if (job->records_.empty()) {
        const bool pair = rows.size() == 2 && rows[0].acquisition && rows[1].acquisition;
        state.setMessage(pair ? acquisitionsNotPaired : studyGone);
        return false;
    }

    // Unlike shared_from_this(), this gives null instead of throwing when no shared pointer owns
    // the state.
    job->keep_ = state.weak_from_this().lock();
    job->state_ = &state;
    job->model_ = state.model;
    job->db_ = &state.db;
    job->services_ = services;
    job->series_ = series;
    // What is being read stays in the database meanwhile: a retention pass
    // while the files are read must not remove them.
    std::set<QString> reading;
    for (const StudyRecord& record : job->records_) {
        reading.insert(record.id);
        if (record.sourceRecords)
            for (const StudyRecord& source : *record.sourceRecords) reading.insert(source.id);
    }
    // The job's address is the key of this entry; the same pointer is used to unregister it in
    // end() and in the destructor.
    OpenStudyRegistry::shared().setStudies(job.get(), std::move(reading));
    state.busy = true;
    state.setMessage(std::nullopt);
    announce(state);
    job->setProgress(0.0);
    job->readNext();
    return true;
}

void LauncherOpenJob::readNext()
{
    // The number of imports received is also the index of the next study, so this may be called
    // only while imports_ is shorter than records_.
    const StudyRecord& record = records_[imports_.size()];
    const std::size_t index = imports_.size(), count = records_.size();
    const std::weak_ptr<LauncherOpenJob> weak = weak_from_this();
    // Each study read is an equal share of the bar.
    const auto progress = [weak, index, count](double share) {
        const std::shared_ptr<LauncherOpenJob> job = weak.lock();
        // With two studies, the second being half read gives (1 + 0.5) / 2 = 0.75.
        if (job) job->setProgress((double(index) + share) / double(count));
    };
    // This callback holds the job strongly and so carries it through the read; the progress
    // callback holds it weakly and does nothing once the job is gone.
    loadImport(record, [job = shared_from_this()](StudyImport study) { job->received(std::move(study)); },
               services_.read, progress);
}

void LauncherOpenJob::setProgress(std::optional<double> share)
{
    if (!state_) return;
    state_->openProgress = share;
    emit state_->progressChanged();
}

void LauncherOpenJob::received(StudyImport study)
{
    // The workspace went away during the read, so there is nothing to install into and the job
    // ends without a message.
    if (!model_) return end();
    if (rows_.size() == 1 && rows_.front().acquisition) {
        const Row& row = rows_.front();
        // A series row keeps its one series, an acquisition row all of its acquisition's.
        // Narrowing comes before the check for emptiness, so a study that has other series but not
        // the wanted ones fails as well.
        narrowImport(study, row.series ? std::set<QString>{*row.series} : row.acquisition->seriesKeys());
    }
    // One unreadable study ends the whole job, even as half of a pair. Nothing has been installed
    // at this point, so the workspace still shows what it did.
    if (study.volumes.empty() && study.references.empty())
        return fail(study.issues.isEmpty() ? noDisplayableSeriesSentence : study.issues.front());
    imports_.push_back(std::move(study));
    if (imports_.size() < records_.size()) return readNext();

    if (rows_.size() == 2 && rows_[0].acquisition && rows_[1].acquisition) {
        std::vector<WorkspaceComparison::ScanChoice> all;
        // Acquisitions are worked out afresh from the imported volumes and references, since the
        // rows describe only what the catalogue knew before the read.
        for (std::size_t i = 0; i < records_.size(); ++i) {
            BrowserStudy browser{records_[i].id, records_[i].title, imports_[i].volumes, imports_[i].references, {}, true};
            browser.rebuildAcquisitions();
            for (const BrowserAcquisition& acquisition : browser.acquisitions) all.push_back({browser, acquisition});
        }
        for (const Row& row : rows_)
            if (auto choice = WorkspaceComparison::scanChoice(*row.acquisition, row.study, all)) chosen_.push_back(std::move(*choice));
        // A row that matches no scan adds nothing to chosen_, and two rows may match the same
        // scan; a comparison needs two different ones.
        if (chosen_.size() != 2 || chosen_[0].identifier() == chosen_[1].identifier()) return fail(acquisitionsNotPaired);
    }
    install();
}

void LauncherOpenJob::install()
{
    Workspace& model = *model_;
    model.layout().applyArrangement(GridLayout::clinical);
    for (std::size_t i = 0; i < imports_.size(); ++i) model.study().installStudyImport(imports_[i], records_[i].folder, i > 0);

    // A requested series wins over any comparison. It is looked up after the install because the
    // lookup needs the workspace's own volumes and browser session.
    if (series_) {
        const std::optional<BrowserSeries> shown =
            seriesToShow(*series_, model.volumes(), model.study().references(), model.study().browserSession);
        if (!shown) return fail(seriesNotDecoded);
        model.layout().applyGridPreset(PaneGridPreset::single());
        model.loading().dropSeries(*shown, 0, Pane::anatomy, false);
        model.maximizedAssignment.set(0);
    } else if (!chosen_.empty()) {
        // The first of the sorted pair fills the current row. Chosen scans are passed without
        // study ids; two whole studies, below, are passed as ids without scans.
        std::stable_sort(chosen_.begin(), chosen_.end(), comparisonOrder);
        model.comparison().applyComparison(WorkspaceComparison::comparisonPreset, {}, chosen_);
    } else if (records_.size() == 2) {
        model.comparison().applyComparison(WorkspaceComparison::comparisonPreset, {records_[0].id, records_[1].id}, {});
    }

    // Only a single whole study gets its saved workspace back; the other cases have just arranged
    // a view of their own.
    const bool wholeStudy = rows_.size() == 1 && !series_ && !rows_.front().acquisition;
    if (!wholeStudy || !db_) return finish();
    // Holds the job until the restore answers. A failed restore is reported on the catalogue, and
    // the viewer is still shown with the installed study.
    const auto done = [job = shared_from_this()](const std::optional<QString>& failure) {
        if (failure && job->db_) job->db_->setError(*failure);
        job->finish();
    };
    if (services_.restore)
        services_.restore(model, *db_, true, done);
    else
        model.saving().restoreSession(*db_, true, done);
}

void LauncherOpenJob::finish()
{
    // Hides the database page to reveal the viewer. fail() leaves this alone, so the reader stays
    // at the launcher with the message.
    if (model_) model_->study().databaseVisible.set(false);
    end();
}

void LauncherOpenJob::fail(const QString& message)
{
    std::set<QString> studies;
    // The message is tied to the ids of all studies of this job, not just to the one that failed.
    for (const StudyRecord& record : records_) studies.insert(record.id);
    if (state_) state_->setStudyMessage(message, std::move(studies));
    end();
}

// Covers a job whose callbacks are dropped before end() runs, so its studies do not stay
// registered under a dead address.
LauncherOpenJob::~LauncherOpenJob() { OpenStudyRegistry::shared().unregister(this); }

void LauncherOpenJob::end()
{
    // Installed studies are the window's to register from here on.
    OpenStudyRegistry::shared().unregister(this);
    if (!state_) return;
    setProgress(std::nullopt);
    // Progress and busy are both reset before the announcement, so listeners that read the state
    // see the finished run.
    state_->busy = false;
    announce(*state_);
}

}  // namespace cardenor
