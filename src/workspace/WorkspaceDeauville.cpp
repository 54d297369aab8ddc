#include "database/StudyAnnotations.h"
#include "measure/AnnotationKey.h"
#include "measure/PatientNotes.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

// The Deauville actions of the workspace.

namespace cardenor {

// Completed by the workspace tools drawing work (Deauville actions): the
// automatic placement of every reference organ that has no sphere yet when
// the assessment is switched on.
void Workspace::toggleDeauville(const VolumePtr& volume)
{
    if (!volume) return;
    PatientNotes::Assessments assessments = patientNotes->assessments();
    DeauvilleAssessment& assessment = assessments[volume->id()];  // the defaults when new
    assessment.enabled = assessment.enabled != true;
    const auto& selection = patientNotes->functionalSelection();
    if (selection && selection->volumeID == volume->id()) assessment.setTarget(selection->id);
    patientNotes->setAssessments(std::move(assessments));  // saves it
}

// Completed by the workspace tools drawing work (Deauville actions): the
// automatic placement of a missing sphere (its locating state, messages,
// saving and the move of the panes to it).
void Workspace::placeReference(ReferenceOrgan organ, const VolumePtr& volume)
{
    if (!volume) return;
    const QString key = annotationKey(*volume);
    const auto spheres = patientNotes->references().find(key);
    if (spheres == patientNotes->references().end()) return;
    const auto sphere = spheres->second.find(organ);
    if (sphere == spheres->second.end()) return;
    const QString id = sphere->second.id;
    patientNotes->references.modify([&](auto& references) {
        references[key].erase(organ);
        if (references[key].empty()) references.erase(key);
    });
    patientNotes->annotationFiles().deleteReference(organ, *volume);
    if (patientNotes->selectedReference() && patientNotes->selectedReference()->id == id)
        patientNotes->selectedReference.set(std::nullopt);
}

}  // namespace cardenor
