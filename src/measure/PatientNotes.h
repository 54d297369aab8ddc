#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "measure/DeauvilleAssessment.h"
#include "measure/ImageMeasurement.h"
#include "measure/ReferenceLocator.h"
#include "platform/Published.h"

namespace cardenor {

class StudyAnnotations;

// The window-wide register of what a reader has marked on a patient,
// shared by every workspace of one viewer window (slots, tabs, frozen
// export copies): the marks to be seen beyond their own pane, the Deauville
// reference spheres with their readings on other emission volumes, the
// assessments, the selections all panes share, the live maxima of marks
// being edited and the state of the automatic reference placement.
//
// A model of the main thread: `changed` is emitted after a published value
// is stored. Workspaces are held weakly, as plain objects, so the notes
// never keep a closed tab alive and need not know the workspace type.
class PatientNotes : public QObject {
    Q_OBJECT
public:
    template <typename T>
    using Property = Published<PatientNotes, T>;
    // Volume id → assessment.
    using Assessments = std::map<QString, DeauvilleAssessment>;
    // Organ → its reference sphere (a `voi` mark with `referenceOrgan` set).
    using Spheres = std::map<ReferenceOrgan, ImageMeasurement>;
    using ChestTask = QFuture<std::vector<ReferenceLocator::Chest>>;

    // A registered mark, with the workspace whose list holds it and its
    // place in the order the marks were made.
    struct Entry {
        QPointer<QObject> owner;  // a Workspace
        ImageMeasurement mark;
        std::int64_t order = 0;
    };

    // The selected mark on an emission volume.
    struct Selection {
        QPointer<QObject> owner;  // a Workspace
        QString id;        // of the mark
        QString volumeID;  // the emission volume it was selected on
    };

    // The reference sphere the reader selected, and the volume it was selected on.
    struct SelectedReference {
        QString id;
        ReferenceOrgan role = ReferenceOrgan::liver;
        std::shared_ptr<Volume> source;
    };

    // The maximum of a mark whose statistics are being recomputed live.
    struct LiveMaximum {
        QString source;               // the emission volume's id
        std::optional<Float3> point;  // none while the live statistics have no maximum
    };

    // A sphere's statistics on a volume other than the one it was placed on,
    // valid while the sphere keeps its id and centre.
    struct Reading {
        QString markID;
        Float3 center;
        Measurements stats;
    };

    // Writes the assessments that differ between `now` and `previous`.
    using AssessmentWriter = std::function<void(const Assessments& now, const Assessments& previous)>;

    // Notes without an annotation store: assessments are kept, not written
    // (fixtures, and registers that only count marks).
    explicit PatientNotes(QObject* parent = nullptr);
    // Notes that share the window's annotation store, held for the
    // workspaces that use them, and hand it their assessments through
    // `writeAssessments`. Made by `makePatientNotes` (database), which owns
    // the store.
    PatientNotes(std::shared_ptr<StudyAnnotations> annotationFiles, AssessmentWriter writeAssessments,
                 QObject* parent = nullptr);
    ~PatientNotes() override;

    // ---- Published ----

    // Annotation key (`annotationKey` of the volume placed on) → spheres.
    Property<std::map<QString, Spheres>> references{this, {}};
    Property<std::optional<SelectedReference>> selectedReference{this, std::nullopt};
    // Annotation key → the organs whose automatic placement is running.
    Property<std::map<QString, std::set<ReferenceOrgan>>> locating{this, {}};
    // Annotation key → organ → the message of its last failed placement.
    Property<std::map<QString, std::map<ReferenceOrgan, QString>>> referenceMessages{this, {}};
    Property<std::optional<Selection>> functionalSelection{this, std::nullopt};
    // Mark id → its live maximum.
    Property<std::map<QString, LiveMaximum>> liveMaxima{this, {}};

    const Assessments& assessments() const { return assessments_; }
    // Stores the map, then hands the new and the previous map to the store,
    // which saves the assessments that changed.
    void setAssessments(Assessments assessments);
    // The same for one volume's entry; nothing removes it.
    void setAssessment(const QString& volumeID, const std::optional<DeauvilleAssessment>& assessment);

    // Mark id → entry. Written by `reconcile` and `clearEntries`.
    const std::map<QString, Entry>& entries() const { return entries_; }
    // Replaces the entries as they are (fixtures of other registers' tests).
    void setEntries(std::map<QString, Entry> entries);

    // ---- Plain state ----

    // The window's annotation store; only notes made with one have it.
    StudyAnnotations& annotationFiles() const { return *annotationFiles_; }
    const std::shared_ptr<StudyAnnotations>& sharedAnnotationFiles() const { return annotationFiles_; }
    // The next order number to give; it only grows.
    std::int64_t nextOrder() const { return nextOrder_; }
    // Volume id → organ → the reading of a sphere on that volume.
    const std::map<QString, std::map<ReferenceOrgan, Reading>>& referenceReadings() const { return readings_; }
    // CT volume id → its chest-landmark task.
    const std::map<QString, ChestTask>& chestLocations() const { return chestLocations_; }

    // ---- Operations ----

    // Whether a mark is to be seen beyond its workspace: annotations, plain
    // arrows, lesion segmentations, marks on emission volumes and marks on
    // planar detector views.
    static bool isRegistered(const ImageMeasurement& mark);

    // Brings the entries of `owner` from its list `old` to its list
    // `updated`: a kept mark keeps its order, a new one takes the next, a
    // mark that left the list goes (the entries of other workspaces stay).
    // Publishes once, and not at all when neither list holds a registered mark.
    void reconcile(const std::vector<ImageMeasurement>& old, const std::vector<ImageMeasurement>& updated,
                   QObject* owner);
    // Empties the entries, then the functional selection; the order goes on.
    void clearEntries();

    // The entries of live workspaces that measure the emission volume (a
    // lesion mask on it, or a statistics mark drawn on it), in ascending order.
    std::vector<Entry> emissionEntries(const QString& volumeID) const;
    // The maximum points of those entries, with the live maxima applied; in
    // no particular order.
    std::vector<Float3> maximumPoints(const QString& volumeID) const;

    // The organ's sphere of the volume's study and frame of reference with
    // statistics valid on that volume: as stored on the volume it was placed
    // on; on another volume computed once per volume, sphere and centre and
    // then served from the readings; nothing without a sphere or when it
    // does not fit in the volume.
    std::optional<ImageMeasurement> referenceMeasurements(ReferenceOrgan organ, const Volume& volume);

    // The task that finds the chest landmarks of a CT, one per CT volume for
    // the life of the notes, run on the shared thread pool. It holds the
    // volume, never the notes.
    ChestTask chestTask(const std::shared_ptr<const Volume>& ct);

    void announceChange(const void* property = nullptr);

signals:
    void changed();

private:
    std::shared_ptr<StudyAnnotations> annotationFiles_;
    AssessmentWriter writeAssessments_;
    Assessments assessments_;
    std::int64_t nextOrder_ = 0;
    std::map<QString, Entry> entries_;
    std::map<QString, std::map<ReferenceOrgan, Reading>> readings_;
    std::map<QString, ChestTask> chestLocations_;
};

}  // namespace cardenor
