#include "measure/PatientNotes.h"

#include "database/StudyAnnotations.h"

namespace cardenor {

PatientNotes::PatientNotes(QObject* parent) : PatientNotes(std::make_shared<StudyAnnotations>(), parent) {}

PatientNotes::PatientNotes(std::shared_ptr<StudyAnnotations> annotationFiles, QObject* parent)
    : QObject(parent), annotationFiles_(std::move(annotationFiles))
{
}

PatientNotes::~PatientNotes() = default;

void PatientNotes::setAssessments(Assessments assessments)
{
    Assessments previous = std::exchange(assessments_, std::move(assessments));
    annotationFiles_->saveAssessments(assessments_, previous);
    emit changed();
}

void PatientNotes::setAssessment(const QString& volumeID, const std::optional<DeauvilleAssessment>& assessment)
{
    Assessments next = assessments_;
    if (assessment)
        next.insert_or_assign(volumeID, *assessment);
    else
        next.erase(volumeID);
    setAssessments(std::move(next));
}

void PatientNotes::setEntries(std::map<QString, Entry> entries)
{
    entries_ = std::move(entries);
    emit changed();
}

}  // namespace cardenor
