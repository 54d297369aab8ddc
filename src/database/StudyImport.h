#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QString>
#include <QStringList>

#include "database/RepointedInstances.h"
#include "database/StudyHeaderOverrides.h"
#include "database/StudyRecord.h"
#include "planar/ReferenceSeries.h"
#include "volume/StackBuilder.h"

namespace cardenor {

struct ImageFrame;
class Volume;

// Catalogued paths (text) as the paths a read is given, in their order.
template <class Texts>
std::vector<std::filesystem::path> cataloguedPaths(const Texts& texts)
{
    std::vector<std::filesystem::path> paths;
    for (const QString& text : texts) paths.emplace_back(text.toStdString());
    return paths;
}

// An import's notice about one file: "<file name> · <text>".
QString fileNotice(const std::filesystem::path& file, const QString& text);
// The same under the name its notices give the file: "<name> · <text>".
QString namedNotice(const QString& name, const QString& text);

// What the merge of an import into the catalogue reads of it besides its
// records: the patient of each file, the names its notices give the files,
// and the managed copies it made.
struct ImportOrigins {
    // By catalogue key, for a study whose files name more than one patient
    // (by FilesPatient): one record per patient, of that patient's files
    // only, in the order of their first files. The study's record holds
    // them all; the merge admits each patient's files on their own.
    std::map<QString, std::vector<StudyRecord>> patients;
    // A file as catalogued → the name its notices give it: its path below
    // the picked folder ("b/IM1"; a medium's files by their path on it), a
    // member of an archive by the archive's name and its path in it
    // ("study.zip/DICOM/IM1").
    std::map<QString, QString> shownNames;
    // The managed copies the import wrote (not those it found in place).
    std::set<QString> madeCopies;
    // The file beside the catalogue that lists them until the catalogue
    // has taken the import (DatabaseFiles::interruptedImports); empty when
    // the import made no copy.
    QString copiesNote;
    // The files that carry an instance an earlier file of the import holds,
    // in the order read; the merge settles them (applyRepeatVerdicts).
    std::vector<RepeatedInstance> repeated;

    // "<the file's shown name> · <text>".
    QString notice(const QString& file, const QString& text) const;
};

// What the reader is told of a read that brought no series and met no problem.
inline const QString noDisplayableSeriesSentence =
    QStringLiteral("No displayable series found. Check the original folder.");

// What a read that brought no series found, as a sentence for the reader:
// its first problem and how many more there were, or that it found no
// displayable series at all.
QString noSeriesSentence(const QStringList& issues);

// Whether a notice of a read says that a file the catalogue lists is gone.
bool isMissingFileNotice(const QString& notice);

// What reading a folder of DICOM files gives: the volumes of its stacks,
// its reference series, the problems met (one line each), the study titles
// and the catalogue records of the files read.
struct StudyImport {
    // The merged catalogue record whose files were read as one study; set
    // by the caller that reads a merged record.
    std::optional<QString> launcherGroupID;
    std::vector<std::shared_ptr<Volume>> volumes;
    std::vector<ReferenceSeries> references;
    QStringList issues;
    std::map<QString, QString> studyTitles;   // study identity → first non-empty Study Description
    std::map<QString, StudyRecord> catalog;   // catalogue key → record with every image file read
    // The catalogue's instances that the records would move to other files,
    // judged before they are written (judgeRepointedInstances).
    RepointVerdicts verdicts;
    ImportOrigins origins;

    // How a read is asked for; every field may keep its default.
    struct ReadOptions {
        // Exactly these files, in this order; absent: the folder is walked.
        // Paths as the file system names them, which need not be UTF-8.
        std::optional<std::vector<std::filesystem::path>> files;
        // Files of other studies (by catalogue key) are passed over.
        std::optional<QString> studyUID;
        // Only catalogue the files: no titles, volumes or reference series.
        bool indexOnly = false;
        // Header corrections for files whose study has none of its own in `catalog`.
        std::optional<StudyHeaderOverrides> overrides;
        // Read every file as one study of this identity (a merged study).
        std::optional<QString> groupID;
        // The catalogue's files of the instances: a file of an instance
        // that this names under another file is only added to its
        // record's files (neither indexed nor read for images).
        IndexedFiles indexed;
        // Records known to the caller, by catalogue key.
        std::map<QString, StudyRecord> catalog;
        // The name a file's notices give it where not its file name (as
        // ImportOrigins::shownNames), by the path read.
        std::map<std::filesystem::path, QString> shownNames;
        // Told the share of the work done (0 … 1) as files are parsed and
        // volumes built, on the reading thread.
        std::function<void(double done)> progress;
    };

    // Reads a folder tree (its regular files, in name order per folder) or
    // the given files. Every problem of a file or a folder becomes one line
    // of `issues`; only a failure of the system (file descriptors or memory
    // run out) throws, as SystemShortage with its one sentence, and then
    // nothing of the read is kept. Files are read and parsed in parallel
    // and each stack's frames decode in parallel, with results exactly as
    // a read one file and one slice after another would give.
    static StudyImport readFolder(const QString& folder, const ReadOptions& options);
    static StudyImport readFolder(const QString& folder);

    // One stack of frames (at least one) as a calibrated volume: sorted along
    // the image normal, checked to form one grid within the slice and memory
    // limits, decoded, rescaled and SUV-calibrated. `overrideDate`
    // (YYYY-MM-DD) replaces every slice's clinical date. Throws ImportError.
    static std::shared_ptr<Volume> makeVolume(const std::vector<ImageFrame>& frames,
                                              const std::optional<QString>& overrideDate = std::nullopt)
    {
        return StackBuilder::makeVolume(frames, overrideDate);
    }
};

}  // namespace cardenor
