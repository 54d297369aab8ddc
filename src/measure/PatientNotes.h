#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <optional>

#include "measure/DeauvilleAssessment.h"
#include "measure/ImageMeasurement.h"

namespace cardenor {

class StudyAnnotations;

// The window-wide register of what a reader has marked on a patient,
// shared by all workspaces of one viewer window. A model of the main
// thread: `changed` is emitted after a published value is stored.
//
// Completed by the measurement and Deauville tools work: the entries of
// the marks seen beyond their pane and their reconciliation, the reference
// spheres and their readings on other volumes, the shared selections, live
// maxima and the automatic reference placement state. What is here is what
// the annotation store and the workspace need now: the store and the
// Deauville assessments.
class PatientNotes : public QObject {
    Q_OBJECT
public:
    // Volume id → assessment.
    using Assessments = std::map<QString, DeauvilleAssessment>;

    // A mark known to the window, with the workspace that shows it (held
    // weakly) and its place in the order the marks were made.
    struct Entry {
        QPointer<QObject> owner;
        ImageMeasurement mark;
        std::int64_t order = 0;
    };

    // With a new annotation store, whose database folder and error sink
    // the window installs later.
    explicit PatientNotes(QObject* parent = nullptr);
    // Sharing another notes object's store (an export preview with its own plan).
    explicit PatientNotes(std::shared_ptr<StudyAnnotations> annotationFiles, QObject* parent = nullptr);
    ~PatientNotes() override;

    StudyAnnotations& annotationFiles() const { return *annotationFiles_; }
    const std::shared_ptr<StudyAnnotations>& sharedAnnotationFiles() const { return annotationFiles_; }

    const Assessments& assessments() const { return assessments_; }
    // Stores the map, then hands the new and the previous map to the store,
    // which saves the assessments that changed.
    void setAssessments(Assessments assessments);
    // The same for one volume's entry; nothing removes it.
    void setAssessment(const QString& volumeID, const std::optional<DeauvilleAssessment>& assessment);

    // Mark id → entry.
    const std::map<QString, Entry>& entries() const { return entries_; }
    // Completed by the measurement tools work: the reconciliation of the
    // entries with the marks of each workspace.
    void setEntries(std::map<QString, Entry> entries);

signals:
    void changed();

private:
    std::shared_ptr<StudyAnnotations> annotationFiles_;
    Assessments assessments_;
    std::map<QString, Entry> entries_;
};

}  // namespace cardenor
