#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "database/StudyRecord.h"

namespace cardenor {

class Dataset;
struct ImportOrigins;

// What an import's records did to instances the catalogue already held
// under another file.
struct RepointedInstances {
    QStringList notices;
    int repointed = 0;  // instances that move to the imported file
    int kept = 0;       // instances whose stored file stays
};

// A file of an import that carries an instance (by series and SOP Instance
// UID) that an earlier file of the same import holds in the record's index.
struct RepeatedInstance {
    QString study, series, key;  // catalogue key, Series Instance UID, instance key
    QString holder;              // the earlier file, as the record names it
    QString holderName;          // the earlier file as a notice names it: its path as read, or its member's name
    SeriesInstance instance;     // the later file's entry
};

// A field of the header that a copy of an instance must share with the
// file it would stand for, beside its pixels: the patient's, and what the
// SUV is computed from.
struct HeaderDifference {
    QString field;     // its name: "Patient's Name"
    QString incoming;  // as the copy has it; empty when it has none
    QString stored;    // as the file it would stand for has it
};

// An import's verdicts on its files that would take the place of catalogued
// ones, decided by decoding before the catalogue is written.
struct RepointVerdicts {
    // otherHeader: the same pixels, but the patient or an SUV input differs.
    enum class Outcome { repoint, notDecoding, otherPixels, samePixels, otherHeader };
    struct Verdict {
        Outcome outcome = Outcome::repoint;
        QString failure;                           // why the incoming file does not decode
        std::vector<HeaderDifference> differences;  // of otherHeader
    };
    // By the incoming file and the catalogued file it would replace.
    std::map<std::pair<QString, QString>, Verdict> judged;
    // Within the import, by the later file and the earlier one that holds
    // the instance: repoint when only the later decodes.
    std::map<std::pair<QString, QString>, Verdict> repeats;
};

// For every incoming instance (by series and key) that `catalogued` holds
// under another file, decodes the incoming file in full, pixels included,
// and the stored one too. The instance may move to the incoming file only
// when that decodes and the stored file is gone, does not decode, or has
// the same pixels (a file with the same UID is not thereby the same
// image: see decodePixels) and the same patient and SUV inputs. Each of
// the import's `repeated` instances is judged so too against the earlier
// file that holds it. Reads files, in parallel; any
// thread. Throws SystemShortage when the system, not a file, fails a read:
// a stored file it cannot open then is not taken as gone.
RepointVerdicts judgeRepointedInstances(const std::map<QString, StudyRecord>& fresh,
                                        const std::vector<StudyRecord>& catalogued,
                                        const std::vector<RepeatedInstance>& repeated = {});

// Settles the import's `repeated` instances as `verdicts` judged them,
// where the earlier file still holds the instance in the record: a later
// file with other pixels, or with the same pixels and another patient or
// SUV input, goes from the record's files with a notice naming both (as
// `origins` names them) and what differs, and joins `refusedFiles`; a
// later file that alone decodes takes the instance; any other stays a copy
// the index does not name. Reads no file.
QStringList applyRepeatVerdicts(std::map<QString, StudyRecord>& fresh, const std::vector<RepeatedInstance>& repeated,
                                const RepointVerdicts& verdicts, const ImportOrigins* origins = nullptr,
                                std::vector<QString>* refusedFiles = nullptr);

// Decides, against `current` (the catalogue as it is when the import is
// written, under its lock), every incoming instance that it holds under
// another file: the instance moves only where `verdicts` judged that very
// pair of files and allow it; otherwise the incoming file is taken out of
// the instance's incoming entry, so that the merge keeps the stored one,
// with a notice naming the file (it does not decode, its pixels differ, its
// patient or SUV inputs differ, or another window catalogued the instance
// after the files were judged). A file that does not decode stays in the
// record's files; any other kept out goes from them, so that no later read
// of the study takes it for a copy, and joins `refusedFiles`; a record left
// without files goes. The notices then say, per study, how many instances
// now point at the imported files and the folder of the files they named
// before. Reads no file.
// `origins`, when given, names the files as the import's notices do.
RepointedInstances applyRepointVerdicts(std::map<QString, StudyRecord>& fresh, const std::vector<StudyRecord>& current,
                                        const RepointVerdicts& verdicts, const ImportOrigins* origins = nullptr,
                                        std::vector<QString>* refusedFiles = nullptr);

// The header of a file (its first mebibyte, without pixel data), or null
// when it is gone or does not parse. Any thread.
std::shared_ptr<const Dataset> readHeader(const std::filesystem::path& file);

// Takes out of an import's records every file whose SOP Instance UID its
// study already holds under another series: in `current` (the catalogue as
// it is when the import is written, under its lock) or, within the import,
// in a file earlier in path order. Each file goes from the record's files
// and index with a notice naming it (as `origins` names it, when given) and
// joins `refusedFiles`, when given; a record left without files goes.
// Reads no file.
QStringList refuseInstancesOfOtherSeries(std::map<QString, StudyRecord>& fresh,
                                         const std::vector<StudyRecord>& current,
                                         const ImportOrigins* origins = nullptr,
                                         std::vector<QString>* refusedFiles = nullptr);

// Why the file does not decode in full (read, parse, every frame's
// pixels), or nothing when it does. Throws as decodePixels.
std::optional<QString> fullDecodeFailure(const std::filesystem::path& file);

// What of a header decides the values a reader sees and where they lie:
// the matrix, Rescale Slope and Intercept and Units, and each frame's
// Image Position and Orientation (Patient) and Pixel Spacing, as the
// reader takes them (per frame for an enhanced object); two files differ
// here only where their values do ("1" and "1.0" are one slope).
QString valuesAndPlaces(const Dataset& dataset);

// The patient's name, ID and birth date, and what the SUV is computed
// from (the dose, its times, the patient's weight and height), by name.
struct HeaderField {
    QString field, value;
    bool numeric = false;  // compared as numbers ("70" and "70.0" agree)
};
std::vector<HeaderField> patientAndSUVInputs(const Dataset& dataset);

// The fields of `incoming` whose value differs from that in `stored`.
std::vector<HeaderDifference> headerDifferences(const std::vector<HeaderField>& incoming,
                                                const std::vector<HeaderField>& stored);

// A file decoded in full: a digest of every frame's samples with its
// values and places (two files with the same digest hold the same pixels),
// its patient and SUV inputs, or why it does not decode. Throws
// SystemShortage when the system fails its read.
struct DecodedPixels {
    std::optional<QString> failure;
    QString digest;                   // when it decodes
    std::vector<HeaderField> header;  // when it decodes
};
DecodedPixels decodePixels(const std::filesystem::path& file);

}  // namespace cardenor
