// The launcher's study management: the actions behind the series, study
// and merge alerts, and the opening of the study information editor. They
// change the catalogue only; no DICOM file is ever moved or deleted.
#include <QPointer>

#include "database/StudyDatabase.h"
#include "launcher/LauncherActions.h"
#include "launcher/LauncherState.h"
#include "workspace/WorkspaceTasks.h"

namespace cardenor {

void LauncherActions::removePendingSeries(const QString& studyID, const SeriesIndex& series)
{
    // Copies: the catalogue replaces the records these may point into. A
    // failed save is the catalogue's error, which the window shows.
    const QString seriesID = series.id, study = studyID;
    state_.db.removeSeries(seriesID, study);
    state_.previewSelection->setSeriesID(std::nullopt);
}

void LauncherActions::deletePendingStudies(const std::vector<StudyRecord>& studies)
{
    std::set<QString> removed;
    for (const StudyRecord& study : studies) removed.insert(study.id);
    const std::size_t asked = removed.size();
    state_.db.deleteStudies(removed);
    for (const StudyRecord& listed : state_.db.worklist()) removed.erase(listed.id);

    std::set<QString> expanded = state_.expanded();
    for (const QString& id : removed) expanded.erase(id);
    state_.setExpanded(std::move(expanded));
    if (state_.focusedStudy() && removed.count(*state_.focusedStudy())) state_.setFocusedStudy(std::nullopt);
    state_.studiesToDelete.clear();
    // Some study is still listed: the catalogue could not be written.
    if (removed.size() != asked) state_.setMessage(state_.db.error());
    emit state_.presentationChanged();
}

void LauncherActions::mergeStudies(const std::vector<StudyRecord>& studies)
{
    state_.busy = true;
    emit state_.presentationChanged();
    std::vector<QString> ids;
    for (const StudyRecord& study : studies) ids.push_back(study.id);
    const QPointer<LauncherState> guard(&state_);
    state_.db.mergeStudies(ids, [guard, first = ids.empty() ? std::nullopt : std::optional(ids.front())](
                                    std::exception_ptr failure) {
        if (!guard) return;  // the launcher went; the catalogue has the outcome
        LauncherState& state = *guard;
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& error) {
                state.setMessage(failureSentence(error));
            }
        } else {
            state.previewSelection->setSeriesID(std::nullopt);
            state.previewSelection->studyID.reset();
            if (first) {
                state.setSelection({*first});
                state.setFocusedStudy(*first);
            }
        }
        state.busy = false;
        emit state.presentationChanged();
    });
}

void LauncherActions::editStudyInformation(const StudyRecord& record)
{
    state_.busy = true;
    emit state_.presentationChanged();
    const QPointer<LauncherState> guard(&state_);
    TaskScheduler::current().startWork([guard, record] {
        // Reads a file only when the record holds no sex; never fails.
        const QString sex = record.resolvedSex();
        deliverToMainThread([guard, record, sex] {
            if (!guard) return;
            StudyRecord settled = record;
            settled.sex = sex;
            guard->editRecord = std::move(settled);
            guard->busy = false;
            emit guard->presentationChanged();
        });
    });
}

}  // namespace cardenor
