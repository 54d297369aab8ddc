#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/Geometry.h"
#include "measure/DeauvilleAssessment.h"
#include "measure/ReferenceOrgan.h"
#include "platform/KeyedCoding.h"
#include "scene/Pane.h"

namespace cardenor {

struct ImageMeasurement;
struct SavedAnnotation;
struct TracerAdministration;
class PatientNotes;
class Volume;

// The annotation files of the studies one patient-notes object loads: the
// reader's measurements, statistics-box positions, tracer edits, Deauville
// assessments and reference-organ readings, kept beside the study database
// so that a study reopens where the reader left it.
//
// Under <database folder>/"Annotations": one folder per study named by the
// SHA-256 digest of its annotation study, and in it one folder per series
// named by the digest of the volume's series key, holding "<id>.mark" and
// "<id>.boxes" per measurement, "Deauville.plist" and "Tracer.plist". The
// study folder holds the reference-organ readings of its PET series
// ("<digest of the annotation key>-LIVER_REF.ref", "…-MBP_REF.ref") and
// the saved workspace. Every file is a binary property list written whole
// and atomically.
//
// Used on the main thread only, without a lock; every file operation runs
// synchronously, except the measurement records handed to the background
// writer, which the other measurement-file operations wait for. Failures of the operations that "report" go to the error
// sink as "Study annotations: " and a description, and the operation goes on.
class StudyAnnotations {
public:
    // The state of one statistics card or MIP callout.
    struct Box {
        std::optional<Point> center;  // preferred centre, as fractions of the pane
        bool collapsed = false;

        friend bool operator==(const Box&, const Box&) = default;

        // {"center": [x, y] when present, "collapsed"}.
        PlistValue encode() const;
        static Box decode(const PlistValue& value);
    };
    // Box key ("MPR/Axial", "MIP/3D MIP") → box.
    using Boxes = std::map<QString, Box>;
    // Installs one stored record; may throw, which is reported.
    using Restore = std::function<void(const SavedAnnotation&)>;

    StudyAnnotations();
    // Waits for the background writes.
    ~StudyAnnotations();
    StudyAnnotations(const StudyAnnotations&) = delete;
    StudyAnnotations& operator=(const StudyAnnotations&) = delete;

    // The provider of the database folder; without one nothing is read or written.
    void setDatabaseFolder(std::function<QString()> provider) { databaseFolder_ = std::move(provider); }
    // Whether a provider is installed and names a folder.
    bool hasDatabaseFolder() const { return annotationsFolder().has_value(); }
    // The error sink. Failures reported before a sink is attached are kept
    // and handed to the first sink, once and in order.
    void setReportError(std::function<void(const QString&)> sink);
    // Hands "Study annotations: " and the description to the error sink.
    void report(const QString& description);

    // Volume id → its "Deauville.plist", for each volume whose files were loaded.
    const std::map<QString, QString>& destinations() const { return destinations_; }
    // The measurement files known to hold their current record.
    const std::set<QString>& committedDestinations() const { return committedDestinations_; }
    // True while an assessment read from disk is handed to the patient notes.
    bool loadingAssessment() const { return loadingAssessment_; }

    // The lower-case hexadecimal SHA-256 digest of the text's UTF-8 bytes.
    static QString hashedName(const QString& text);
    // The volume's series folder, or nothing without a database folder or
    // when the volume's study or source stack is empty. Creates nothing.
    std::optional<QString> seriesFolder(const Volume& volume) const;
    // <database folder>/Annotations/<digest of study>/Workspace.plist.
    // Throws Failure "Open a study before saving the workspace." without
    // a database folder or study.
    QString workspaceFile(const QString& study) const;

    // Writes the measurement's ".mark", or for a reference-organ reading its
    // study-level ".ref". Without `force` a file already written or restored
    // in this process is left alone. Throws Failure "A measurement has
    // no source series in the database." without a series folder, and the
    // write's failure.
    void writeMeasurement(const ImageMeasurement& measurement, const Volume& volume, bool force);
    // A forced write; nothing without a series folder; failures reported.
    void saveMeasurement(const ImageMeasurement& measurement, const Volume& volume);
    // The same write, off the main thread: the record is taken now, then
    // encoded and written by the store's background writer after the
    // records handed to it before (the binary property list of a large
    // lesion takes seconds). Failures are reported on the main thread. The
    // store's other operations on measurement files first wait for these
    // writes.
    void saveMeasurementInBackground(const ImageMeasurement& measurement, const Volume& volume);
    // Waits until every record handed to the background writer is written,
    // and reports the writes that failed. A failed record is kept, with its
    // file, and written again at the next measurement write and by
    // retryFailedWrites, until a write succeeds, a newer record of the file
    // is saved, the file is removed or the records are discarded. The
    // reader is told of a failure once: a retry failing the same way is not
    // reported again.
    void finishWrites();
    // Waits for the background writes, then writes every kept failed record
    // again, here.
    void retryFailedWrites();
    // The labels of the measurements whose records are not written ("ROI3",
    // "LIVER_REF"), sorted.
    std::vector<QString> unsavedMeasurements() const;
    bool hasUnsavedMeasurements() const;
    // Gives up the kept failed records (a close that loses them).
    void discardFailedWrites();
    // Removes the measurement's ".mark", then its ".boxes"; failures reported.
    void deleteMeasurement(const ImageMeasurement& measurement, const Volume& volume);
    // Removes the organ's reading of the volume, study-level and older
    // series-level; failures reported.
    void deleteReference(ReferenceOrgan organ, const Volume& volume);

    // The box map of a measurement; empty without a series folder or file.
    // Throws a read or decoding failure.
    Boxes loadBoxes(const QString& measurementID, const Volume& volume) const;
    // Sets the box "MIP/" or "MPR/" + pane title and rewrites the file;
    // failures reported.
    void saveBox(const QString& measurementID, const Volume& volume, Pane pane, bool projection,
                 std::optional<Point> center, bool collapsed);

    // The volume's "Tracer.plist" in its series folder; nothing without one.
    std::optional<QString> tracerFile(const Volume& volume) const;
    // Writes "Tracer.plist"; nothing without a series folder. Throws the
    // write's failure.
    void saveTracer(const TracerAdministration& original, const TracerAdministration& edited, const Volume& volume);
    // Applies a saved tracer edit to the volume's calibration when it was
    // made on the same DICOM administration; failures reported.
    void restoreTracer(const Volume& volume);

    // Reads the volume's files: its PET reference readings, its Deauville
    // assessment (into the notes) and its measurement records, each handed
    // to `restore`. Measurement files whose id is in `excluding`, or not in
    // `only` when given, are skipped. A file that cannot be read, does not
    // pass the record checks or is refused by `restore` is reported and
    // skipped; a failed assessment stops the volume's load.
    void loadStudy(const std::shared_ptr<Volume>& volume, PatientNotes& notes,
                   const std::optional<std::set<QString>>& only, const std::set<QString>& excluding,
                   const Restore& restore);

    // Writes, or removes, the "Deauville.plist" of every loaded volume whose
    // assessment differs between the two maps (volume id → assessment).
    // Nothing while an assessment is being loaded; failures reported.
    void saveAssessments(const std::map<QString, DeauvilleAssessment>& assessments,
                         const std::map<QString, DeauvilleAssessment>& previous);

    // Removes the measurement and box files of a study; readings,
    // assessments, tracer edits and the workspace stay. Failures reported
    // per file.
    void deleteStudy(const QString& study);

private:
    struct Writer;

    std::optional<QString> annotationsFolder() const;
    // The file of a measurement's record: its ".mark", or a reference
    // organ's study-level ".ref".
    QString measurementFile(const ImageMeasurement& measurement, const Volume& volume, const QString& seriesFolder) const;
    // Takes the outcomes of the background writes: the failed ones are
    // kept and reported.
    void reportFailedWrites();
    void noteOutcome(const QString& path, const QString& label, SavedAnnotation record,
                     const std::optional<QString>& failure);
    void writePropertyList(const PlistValue& value, const QString& path);
    // Removes a file when it exists; it no longer holds a written record.
    void removeFileIfPresent(const QString& path);
    static QString referenceFile(const QString& studyFolder, const Volume& volume, ReferenceOrgan organ);
    void restoreFile(const QString& path, const std::shared_ptr<Volume>& volume, const QString& seriesFolder,
                     const Restore& restore);
    void removeMeasurementFiles(const QString& measurementID, const QString& seriesFolder);
    void removeReferenceFiles(ReferenceOrgan organ, const Volume& volume, const QString& seriesFolder);

    std::function<QString()> databaseFolder_;
    std::function<void(const QString&)> reportError_;
    std::vector<QString> pendingReports_;
    std::map<QString, QString> destinations_;
    std::set<QString> committedDestinations_;
    bool loadingAssessment_ = false;
    std::shared_ptr<Writer> writer_;
};

// Notes that share `files` (a new store when none is given) and write their
// assessments to it: the notes of a window.
std::shared_ptr<PatientNotes> makePatientNotes(std::shared_ptr<StudyAnnotations> files = nullptr);

// Notes of an export preview over the window's store `files`: its marks and
// selection are its own, and so is its copy of the Deauville assessments,
// which is never written. The window's notes are the one writer of each
// "Deauville.plist": a preview's copy, read when it was restored, would
// otherwise overwrite the reader's target with its own (or with none, at a
// click beside the marks).
std::shared_ptr<PatientNotes> makePreviewPatientNotes(std::shared_ptr<StudyAnnotations> files);

}  // namespace cardenor
