/*
 * Settles which file an instance keeps when an import brings a second one for it, whether the
 * first is in the catalogue or came earlier in the same import. judgeRepointedInstances does the
 * slow part, decoding both files of each pair, and only returns verdicts keyed by the pair of
 * paths. applyRepeatVerdicts and applyRepointVerdicts then edit `fresh` by those verdicts; the
 * latter works out the moves again from the current records, so the catalogue may change in
 * between. refuseInstancesOfOtherSeries needs no decoding: it keeps each SOP Instance UID to one
 * series of a study.
 */
#include "database/RepointedInstances.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <set>

#include "core/ImportError.h"
#include "core/Parallel.h"
#include "database/StudyImport.h"
#include "dicom/ByteBuffer.h"
#include "dicom/DICOMReader.h"
#include "dicom/Dataset.h"
#include "dicom/ImageFrame.h"
#include "platform/Sha256.h"

namespace cardenor {

namespace {

namespace fs = std::filesystem;

// One incoming instance that would move to another file.
struct Move {
    // The record's key in `fresh`, by which applyRepointVerdicts finds the study again.
    QString study;
    QString series;
    QString key;
    QString file;
    QString stored;  // the catalogued file
};

// The incoming instances that `catalogued` holds under other files.
std::vector<Move> movesAgainst(const std::map<QString, StudyRecord>& fresh, const std::vector<StudyRecord>& catalogued)
{
    std::map<QString, const StudyRecord*> stored;
    for (const StudyRecord& record : catalogued) stored.emplace(record.id, &record);  // the first of duplicates, as upsert

    std::vector<Move> moves;
    for (const auto& [key, record] : fresh) {
        const auto old = stored.find(key);
        if (old == stored.end() || !old->second->series || !record.series) continue;
        const SeriesMap& oldSeries = *old->second->series;
        for (const auto& [uid, series] : *record.series) {
            const auto kept = oldSeries.find(uid);
            // A series the catalogue lacks brings only new instances, so nothing in it can move.
            if (kept == oldSeries.end()) continue;
            for (const auto& [instanceKey, instance] : series.images) {
                const auto before = kept->second.images.find(instanceKey);
                // The same path means the catalogued file itself was imported again, which leaves
                // nothing to compare.
                if (before == kept->second.images.end() || (*before).second.file == instance.file) continue;
                // The texts are copied, not pointed to, because applyRepointVerdicts erases
                // instances from `fresh` while it walks this list.
                moves.push_back({key, uid, instanceKey, instance.file, (*before).second.file});
            }
        }
    }
    return moves;
}

// Two decoded files of one instance: `same` where the incoming file may
// stand for the stored one, else why not.
RepointVerdicts::Verdict compared(const DecodedPixels& incoming, const DecodedPixels& stored,
                                  RepointVerdicts::Outcome same)
{
    // The digest also covers the image size, units, scaling and position, so equal samples under
    // another rescale slope end here as otherPixels. Header differences are looked at only once
    // the digests agree.
    if (incoming.digest != stored.digest) return {RepointVerdicts::Outcome::otherPixels, {}, {}};
    std::vector<HeaderDifference> differences = headerDifferences(incoming.header, stored.header);
    if (!differences.empty()) return {RepointVerdicts::Outcome::otherHeader, {}, std::move(differences)};
    return {same, {}, {}};
}

RepointVerdicts::Verdict judge(const Move& move)
{
    const DecodedPixels incoming = decodePixels(fs::path(move.file.toStdString()));
    // An incoming file that does not decode never displaces the stored one, so the stored one is
    // not even read.
    if (incoming.failure) return {RepointVerdicts::Outcome::notDecoding, *incoming.failure, {}};
    // A stored file that is gone or does not decode gives way to one that does.
    const DecodedPixels stored = decodePixels(fs::path(move.stored.toStdString()));
    if (stored.failure) return {};
    return compared(incoming, stored, RepointVerdicts::Outcome::repoint);
}

// A later file of one import against the earlier file that holds its
// instance: the earlier stays unless only the later decodes.
RepointVerdicts::Verdict judgeRepeat(const RepeatedInstance& repeat)
{
    const DecodedPixels later = decodePixels(fs::path(repeat.instance.file.toStdString()));
    if (later.failure) return {RepointVerdicts::Outcome::notDecoding, *later.failure, {}};
    const DecodedPixels earlier = decodePixels(fs::path(repeat.holder.toStdString()));
    if (earlier.failure) return {};
    // Equal files give samePixels here where judge() gives repoint: applyRepeatVerdicts then
    // leaves the instance with the earlier file.
    return compared(later, earlier, RepointVerdicts::Outcome::samePixels);
}

// "another Patient's Name (“B”, not “A”) and Patient's Weight (none, not “70”)"
QString differenceText(const std::vector<HeaderDifference>& differences)
{
    const auto shown = [](const QString& value) {
        return value.isEmpty() ? QStringLiteral("none") : QStringLiteral("\u201C") + value + QStringLiteral("\u201D");
    };
    QStringList parts;
    for (const HeaderDifference& difference : differences)
        parts << difference.field + QStringLiteral(" (") + shown(difference.incoming) + QStringLiteral(", not ") +
                     shown(difference.stored) + u')';
    // Needs at least one difference, since takeLast must not be called on an empty list.
    // compared() gives otherHeader only with a filled list, and the callers come here only for
    // that outcome. Three parts read "A, B and C".
    const QString last = parts.takeLast();
    return QStringLiteral("another ") +
           (parts.isEmpty() ? last : parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last);
}

// Each number in one form for its value (9 digits hold a float; "-0" is "0").
void appendNumbers(QString& text, const std::vector<float>& values)
{
    for (const float value : values) text += QString::number(double(value), 'g', 9) + u',';
    // Closes the list so that neighbouring lists can't run together: {1, 2} and {3} give
    // "1,2,;3,;", while {1} and {2, 3} give "1,;2,3,;". An empty list still leaves its semicolon.
    text += u';';
}

// Two values of a field: the same text, or for numbers the same numbers
// (each of several, as "\\" parts them).
bool sameValue(const HeaderField& a, const HeaderField& b)
{
    if (a.value == b.value) return true;
    // Text fields have to match exactly: a Patient ID of "0070" is not "70".
    if (!a.numeric) return false;
    const QStringList x = a.value.split(u'\\'), y = b.value.split(u'\\');
    // A different count of values is a difference, even when the shared ones agree.
    if (x.size() != y.size()) return false;
    for (qsizetype i = 0; i < x.size(); ++i) {
        bool numberX = false, numberY = false;
        const double p = x[i].trimmed().toDouble(&numberX), q = y[i].trimmed().toDouble(&numberY);
        // "70" and "70.0" are equal as numbers. When either part is not a number, the trimmed
        // texts decide, so two empty parts agree and an empty one differs from "70".
        if (numberX && numberY ? p != q : x[i].trimmed() != y[i].trimmed()) return false;
    }
    return true;
}

// The deepest folder that holds all the files.
QString commonFolder(const std::vector<QString>& files)
{
    // Unset means no file has been seen yet, which is not the same as an empty path, the result
    // when the folders share nothing.
    std::optional<fs::path> shared;
    for (const QString& file : files) {
        const fs::path folder = fs::path(file.toStdString()).parent_path();
        if (!shared) {
            shared = folder;
            continue;
        }
        // Built from whole path components: "/a/bc" and "/a/bd" share "/a", not "/a/b".
        fs::path common;
        for (auto a = shared->begin(), b = folder.begin(); a != shared->end() && b != folder.end() && *a == *b; ++a, ++b)
            common /= *a;
        shared = common;
    }
    return shared ? QString::fromStdString(shared->string()) : QString();
}

// An instance key that is a SOP Instance UID (a file without one is keyed
// by its path).
bool bySOPInstanceUID(const QString& key, const SeriesInstance& instance) { return key != instance.file; }

}  // namespace

// Takes each study in turn. Its catalogued series hold their UIDs first, then the incoming files
// claim theirs, and a file whose UID already belongs to another series is taken out of `fresh`
// with a notice.
QStringList refuseInstancesOfOtherSeries(std::map<QString, StudyRecord>& fresh, const std::vector<StudyRecord>& current,
                                         const ImportOrigins* origins, std::vector<QString>* refusedFiles)
{
    std::map<QString, const StudyRecord*> stored;
    for (const StudyRecord& record : current) stored.emplace(record.id, &record);  // the first of duplicates, as upsert

    QStringList notices;
    // The loop header has no increment because the body either steps on or takes the iterator that
    // erase returns.
    for (auto record = fresh.begin(); record != fresh.end();) {
        StudyRecord& study = record->second;
        if (!study.series) {
            ++record;
            continue;
        }
        // SOP Instance UID → the series that hold it (two in a catalogue
        // written before this rule).
        std::map<QString, std::set<QString>> owners;
        if (const auto old = stored.find(record->first); old != stored.end() && old->second->series)
            for (const auto& [uid, series] : *old->second->series)
                for (const auto& [key, instance] : series.images)
                    if (bySOPInstanceUID(key, instance)) owners[key].insert(uid);
        struct Entry {
            QString file, series, key;
        };
        // Collected as copies first, since the loop over them erases from the very maps they come
        // from.
        std::vector<Entry> entries;
        for (const auto& [uid, series] : *study.series)
            for (const auto& [key, instance] : series.images)
                if (bySOPInstanceUID(key, instance)) entries.push_back({instance.file, uid, key});
        // When two incoming files claim one UID for different series, the first by path wins.
        // Sorting makes that independent of the order of the series UIDs.
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.file.toStdString() < b.file.toStdString(); });
        bool refused = false;
        for (const Entry& entry : entries) {
            // Indexing creates an empty set for a UID not met before, and the first entry then
            // claims it. With a UID catalogued in series A, an incoming file for A passes and one
            // for B is refused.
            std::set<QString>& holders = owners[entry.key];
            if (holders.empty() || holders.contains(entry.series)) {
                holders.insert(entry.series);
                continue;
            }
            refused = true;
            study.series->at(entry.series).images.erase(entry.key);
            // The file list has to lose the file too: an empty list is what removes a wholly
            // refused study at the end of the loop.
            study.files.erase(entry.file);
            const QString text = QStringLiteral("Not imported: a DICOM instance with this SOP Instance UID "
                                                "belongs to another series of the study.");
            notices.push_back(origins ? origins->notice(entry.file, text)
                                      : fileNotice(fs::path(entry.file.toStdString()), text));
            if (refusedFiles) refusedFiles->push_back(entry.file);
        }
        // A series left without instances goes, and with it a modality no other series has.
        bool seriesGone = false;
        if (refused)
            for (auto series = study.series->begin(); series != study.series->end();) {
                // Read before the erase on the next line, which invalidates the iterator.
                seriesGone = seriesGone || series->second.images.empty();
                series = series->second.images.empty() ? study.series->erase(series) : std::next(series);
            }
        if (seriesGone) {
            // Rebuilt from the series that remain instead of removing one value, because another
            // series may share it. DX and CR both count as XR, so dropping the CR series keeps XR
            // while a DX one is left.
            study.modalities.clear();
            for (const auto& [uid, series] : *study.series)
                study.modalities.insert(series.modality == u"DX" || series.modality == u"CR" ? QStringLiteral("XR")
                                                                                              : series.modality);
        }
        if (study.files.empty()) record = fresh.erase(record);
        else ++record;
    }
    return notices;
}

std::shared_ptr<const Dataset> readHeader(const fs::path& file)
{
    // Reading and parsing errors become a null result, running out of memory included, as
    // bad_alloc is a std::exception too.
    try {
        DICOMReader reader(ByteBuffer::readFileStart(file, std::size_t(1) << 20));
        reader.headerOnly = true;
        return std::make_shared<const Dataset>(reader.readDataset());
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Writes down what gives the samples their meaning: size, units, scaling and place in space.
// decodePixels adds this text to the digest, so two files with equal samples but different slopes
// or positions don't pass as the same image.
QString valuesAndPlaces(const Dataset& ds)
{
    // A missing size counts as 0. An image of 512 columns and 256 rows with units BQML starts
    // "512x256:BQML;".
    QString text = QString::number(ds.uint16(tags::columns).value_or(0)) + u'x' +
                   QString::number(ds.uint16(tags::rows).value_or(0)) + u':' +
                   QString::fromStdString(ds.string(tags::units)).trimmed() + u';';
    try {
        for (const ImageFrame& frame : ImageFrame::frames(ds)) {
            // Thirteen numbers a frame, in a fixed order, which makes texts of two files
            // comparable character by character.
            appendNumbers(text, {frame.slope, frame.intercept, frame.origin.x, frame.origin.y, frame.origin.z, frame.x.x,
                                 frame.x.y, frame.x.z, frame.y.x, frame.y.y, frame.y.z, frame.spacing.x, frame.spacing.y});
            text += frame.isSigned ? u's' : u'u';
        }
        return text;
    } catch (const std::exception&) {
        // Colour, or frames the reader does not place: the attributes as stored.
    }
    // Marks the second form, so that a text built from placed frames is not taken for one built
    // from the stored attributes.
    text += u'!';
    const auto stored = [&text](const Dataset& holder) {
        for (const Tag tag : {tags::rescaleSlope, tags::rescaleIntercept, tags::imagePositionPatient,
                              tags::imageOrientationPatient, tags::pixelSpacing})
            appendNumbers(text, holder.floats(tag));
    };
    stored(ds);
    // In multi-frame files these attributes sit in nested sequences, so each item is read itself
    // and then the four groups one level below it. The order is fixed, because the texts are
    // compared as a whole.
    for (const Tag sequence :
         {tags::detectorInformationSequence, tags::sharedFunctionalGroupsSequence, tags::perFrameFunctionalGroupsSequence})
        if (const std::vector<Dataset>* items = ds.items(sequence))
            for (const Dataset& item : *items) {
                stored(item);
                for (const Tag group : {tags::pixelMeasuresSequence, tags::planePositionSequence,
                                        tags::planeOrientationSequence, tags::pixelValueTransformationSequence})
                    if (const std::vector<Dataset>* inner = item.items(group))
                        for (const Dataset& values : *inner) stored(values);
            }
    return text;
}

std::vector<HeaderField> patientAndSUVInputs(const Dataset& ds)
{
    const FilesPatient patient = FilesPatient::of(ds);
    // The patient's identity goes in without the numeric flag, so sameValue compares it as text.
    std::vector<HeaderField> fields{{QStringLiteral("Patient's Name"), patient.name.trimmed()},
                                    {QStringLiteral("Patient ID"), patient.id.trimmed()},
                                    {QStringLiteral("Patient's Birth Date"), patient.birthDate.trimmed()}};
    const auto value = [](const Dataset& holder, Tag tag) { return QString::fromStdString(holder.string(tag)).trimmed(); };
    const std::pair<const char*, Tag> own[] = {
        {"Patient's Weight", tags::patientWeight},   {"Patient's Size", tags::patientSize},
        {"Decay Correction", tags::decayCorrection}, {"Acquisition Date", tags::acquisitionDate},
        {"Acquisition Time", tags::acquisitionTime}, {"Acquisition DateTime", tags::acquisitionDateTime},
    };
    // The flag lets "70" match "70.0". A value that is a word, as Decay Correction's can be, still
    // falls back to a comparison of texts.
    for (const auto& [name, tag] : own) fields.push_back({QString::fromLatin1(name), value(ds, tag), true});
    // Each administration's, item by item.
    const std::vector<Dataset>* items = ds.items(tags::radiopharmaceuticalInformationSequence);
    const std::pair<const char*, Tag> administered[] = {
        {"Radionuclide Total Dose", tags::radionuclideTotalDose},
        {"Radiopharmaceutical Start Time", tags::radiopharmaceuticalStartTime},
        {"Radiopharmaceutical Start DateTime", tags::radiopharmaceuticalStartDateTime},
        {"Radionuclide Half Life", tags::radionuclideHalfLife},
    };
    for (const auto& [name, tag] : administered) {
        // One part for each item, joined by the backslash that sameValue splits at. An item
        // without the value adds an empty part, so the doses of two administrations are compared
        // place by place and a different number of items shows. Without the sequence the value is
        // empty.
        QStringList values;
        if (items)
            for (const Dataset& item : *items) values << value(item, tag);
        fields.push_back({QString::fromLatin1(name), values.join(u'\\'), true});
    }
    return fields;
}

std::vector<HeaderDifference> headerDifferences(const std::vector<HeaderField>& incoming,
                                                const std::vector<HeaderField>& stored)
{
    std::vector<HeaderDifference> differences;
    // Only the incoming fields are walked. That covers both sides because patientAndSUVInputs
    // lists the same field names for every file.
    for (const HeaderField& field : incoming) {
        const auto other = std::find_if(stored.begin(), stored.end(),
                                        [&](const HeaderField& f) { return f.field == field.field; });
        // Stands in for a field the stored side lacks, so an absent value equals an empty one. It
        // is declared outside the choice below so that the reference to it stays valid.
        const HeaderField none{field.field, {}, field.numeric};
        const HeaderField& against = other != stored.end() ? *other : none;
        if (!sameValue(field, against)) differences.push_back({field.field, field.value, against.value});
    }
    return differences;
}

// Decodes each frame and reduces the file to one digest plus the header fields to compare. A file
// that can't be decoded gives `failure` instead; `digest` and `header` mean something only without
// it. A SystemShortage passes through to the caller.
DecodedPixels decodePixels(const fs::path& file)
{
    DecodedPixels result;
    try {
        const Dataset ds = DICOMReader(ByteBuffer::readFile(file)).readDataset();
        const int rows = ds.uint16(tags::rows).value_or(0);
        const int columns = ds.uint16(tags::columns).value_or(0);
        // Pixels may be found as the Pixel Data element or as compressed frames; either one will
        // do.
        if (rows == 0 || columns == 0 || !(ds.contains(tags::pixelData) || !ds.compressedFrames().empty())) {
            result.failure = QStringLiteral("No pixel data");
            return result;
        }
        // Colour is decoded as the reference images are: 8-bit samples, three per pixel.
        const bool colour = ds.uint16(tags::samplesPerPixel).value_or(1) == 3;
        const int bits = colour ? 8 : ds.uint16(tags::bitsAllocated).value_or(16);
        // Without Bits Stored, the full allocated width is taken as used, 16 bits when that is
        // missing too.
        const int stored = colour ? 8 : ds.uint16(tags::bitsStored).value_or(std::uint16_t(bits));
        // A colour row is treated as a grey row three times as wide: 512 columns become 1536
        // samples.
        const int width = colour ? columns * 3 : columns;
        // Widened before multiplying, since 65535 rows of 65535 colour pixels would overflow an
        // int. The buffer is reused for each frame.
        std::vector<std::uint32_t> samples(std::size_t(width) * std::size_t(rows));
        const int frames = ds.frameCount();
        // One digest per frame, then one of them all: a frame at a time in memory.
        QString digests;
        for (int frame = 0; frame < frames; ++frame) {
            ds.decodeFrame(frame, width, rows, bits, stored, samples);
            digests += sha256Hex(samples.data(), samples.size() * sizeof(std::uint32_t));
        }
        // The size is part of the text because 2x8 and 4x4 images can hold the same run of
        // samples. Each frame's SHA-256 is 64 hex characters long, so the digests need no
        // separator.
        result.digest =
            sha256HexOfText(QString::number(width) + u'x' + QString::number(rows) + u':' + digests + valuesAndPlaces(ds));
        result.header = patientAndSUVInputs(ds);
    } catch (const SystemShortage&) {
        throw;  // not the file's fault: no verdict on it
    } catch (const std::bad_alloc&) {
        // bad_alloc is a std::exception, so it has to be caught ahead of the general handler to
        // get this wording.
        result.failure = QStringLiteral("Not enough memory to decode");
    } catch (const std::exception& error) {
        result.failure = QString::fromStdString(error.what());
    }
    return result;
}

// Costs a full decode and hash of every frame, as a header that reads well says nothing about the
// pixels. Empty when the file decodes.
std::optional<QString> fullDecodeFailure(const fs::path& file) { return decodePixels(file).failure; }

RepointVerdicts judgeRepointedInstances(const std::map<QString, StudyRecord>& fresh,
                                        const std::vector<StudyRecord>& catalogued,
                                        const std::vector<RepeatedInstance>& repeated)
{
    const std::vector<Move> moves = movesAgainst(fresh, catalogued);
    // The moves first, then the repeats, in one parallel loop.
    std::vector<RepointVerdicts::Verdict> verdicts(moves.size() + repeated.size());
    // A grain of one because a single pair can cost two full decodes, so the items are worth
    // sharing out singly.
    parallelFor(
        verdicts.size(),
        [&](std::size_t begin, std::size_t end) {
            // Each index writes only its own slot of a vector sized beforehand, so no lock is
            // needed. With 3 moves and 2 repeats, indices 0 to 2 are moves, and 3 and 4 are
            // repeats 0 and 1.
            for (std::size_t i = begin; i < end; ++i)
                verdicts[i] = i < moves.size() ? judge(moves[i]) : judgeRepeat(repeated[i - moves.size()]);
        },
        {.grain = 1});
    RepointVerdicts result;
    // Keyed by the two paths and not by position, because applyRepointVerdicts builds its own list
    // of moves, which may differ from this one.
    for (std::size_t i = 0; i < moves.size(); ++i)
        result.judged.insert_or_assign({moves[i].file, moves[i].stored}, std::move(verdicts[i]));
    for (std::size_t i = 0; i < repeated.size(); ++i)
        result.repeats.insert_or_assign({repeated[i].instance.file, repeated[i].holder},
                                        std::move(verdicts[moves.size() + i]));
    return result;
}

QStringList applyRepeatVerdicts(std::map<QString, StudyRecord>& fresh, const std::vector<RepeatedInstance>& repeated,
                                const RepointVerdicts& verdicts, const ImportOrigins* origins,
                                std::vector<QString>* refusedFiles)
{
    QStringList notices;
    for (const RepeatedInstance& repeat : repeated) {
        const QString& file = repeat.instance.file;
        const auto verdict = verdicts.repeats.find({file, repeat.holder});
        const auto record = fresh.find(repeat.study);
        // Without a verdict the earlier file simply keeps the instance.
        if (verdict == verdicts.repeats.end() || record == fresh.end() || !record->second.series) continue;
        StudyRecord& study = record->second;
        const auto series = study.series->find(repeat.series);
        // A file no longer in the study's list was refused by an earlier step and must not come
        // back through its verdict.
        if (series == study.series->end() || !study.files.contains(file)) continue;
        InstanceMap& images = series->second.images;
        const auto held = images.find(repeat.key);
        // Left out meanwhile (another patient's file), or already settled.
        if (held == images.end() || stringOf(held.file()) != repeat.holder) continue;
        // samePixels and notDecoding match neither branch: the instance keeps the earlier file,
        // and the later one stays in study.files without a notice.
        if (verdict->second.outcome == RepointVerdicts::Outcome::repoint) {
            // Changes the file held for this key, so a further repeat that names the old holder is
            // skipped by the check above.
            images.insert_or_assign(repeat.key, repeat.instance);
        } else if (verdict->second.outcome == RepointVerdicts::Outcome::otherPixels ||
                   verdict->second.outcome == RepointVerdicts::Outcome::otherHeader) {
            // Only the file list needs the change, as the instance still names the holder.
            study.files.erase(file);
            const QString text =
                verdict->second.outcome == RepointVerdicts::Outcome::otherPixels
                    ? QStringLiteral("Not imported: this file has the same UID as \u201C%1\u201D and different pixels.")
                          .arg(repeat.holderName)
                    : QStringLiteral("Not imported: this file has the same UID and pixels as \u201C%1\u201D but %2.")
                          .arg(repeat.holderName, differenceText(verdict->second.differences));
            notices.push_back(origins ? origins->notice(file, text) : fileNotice(fs::path(file.toStdString()), text));
            if (refusedFiles) refusedFiles->push_back(file);
        }
    }
    return notices;
}

// An approved move needs no edit, since `fresh` already names the new file. Any other is undone by
// taking the instance out of `fresh`, which leaves the catalogued one as it is.
RepointedInstances applyRepointVerdicts(std::map<QString, StudyRecord>& fresh, const std::vector<StudyRecord>& current,
                                        const RepointVerdicts& verdicts, const ImportOrigins* origins,
                                        std::vector<QString>* refusedFiles)
{
    RepointedInstances result;
    std::map<QString, std::vector<QString>> repointed;  // by study: the files the moved instances named
    std::set<QString> leftOut;                           // studies that lost a file
    for (const Move& move : movesAgainst(fresh, current)) {
        // The stored path is part of the key, so a verdict does not count once the catalogue names
        // a different file for the instance. Such a move is kept out like one never judged.
        const auto verdict = verdicts.judged.find({move.file, move.stored});
        if (verdict != verdicts.judged.end() && verdict->second.outcome == RepointVerdicts::Outcome::repoint) {
            repointed[move.study].push_back(move.stored);
            continue;
        }
        ++result.kept;
        StudyRecord& study = fresh.at(move.study);
        study.series->at(move.series).images.erase(move.key);
        QString why;
        if (verdict == verdicts.judged.end())
            why = QStringLiteral("Kept the catalogued instance: another window catalogued it while this file was "
                                 "read; import the file again to compare their pixels.");
        else if (verdict->second.outcome == RepointVerdicts::Outcome::notDecoding)
            why = QStringLiteral("The stored instance was kept; this file does not decode: ") + verdict->second.failure;
        else if (verdict->second.outcome == RepointVerdicts::Outcome::otherHeader)
            why = QStringLiteral("Kept the catalogued instance: this file has the same UID and pixels but ") +
                  differenceText(verdict->second.differences) + u'.';
        else
            why = QStringLiteral("Kept the catalogued instance: this file has the same UID and different pixels.");
        result.notices.push_back(origins ? origins->notice(move.file, why) : fileNotice(fs::path(move.file.toStdString()), why));
        // Listed, a file kept out would be taken for a copy of the instance
        // by the next read of the study; one that does not decode never is.
        if (verdict != verdicts.judged.end() && verdict->second.outcome == RepointVerdicts::Outcome::notDecoding)
            continue;
        study.files.erase(move.file);
        leftOut.insert(move.study);
        if (refusedFiles) refusedFiles->push_back(move.file);
    }
    // Emptied studies go only after the loop, because later moves of the same study still reach it
    // through fresh.at(). One that still lists a file that does not decode stays.
    for (const QString& study : leftOut)
        if (fresh.at(study).files.empty()) fresh.erase(study);
    for (const auto& [study, before] : repointed) {
        // Counts instances, while the notice is one for each study and names the deepest folder
        // its former files share.
        result.repointed += int(before.size());
        result.notices.push_back(
            QStringLiteral("%1 catalogued instances now point at the imported files instead of files in \u201C%2\u201D.")
                .arg(before.size())
                .arg(commonFolder(before)));
    }
    return result;
}

}  // namespace cardenor
