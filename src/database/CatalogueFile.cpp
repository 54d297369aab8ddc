#include "database/CatalogueFile.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <unistd.h>

#include "core/Parallel.h"
#include "database/JsonReader.h"
#include "database/JsonWriter.h"
#include "platform/KeyedCoding.h"
#include "platform/ValueCoding.h"

// Records, series and instances are coded straight between JSON text and
// the structs: a catalogue holds millions of instances, and a document
// tree in between costs several times the file in memory and time. The
// small nested values (acquisition, reports, header overrides) go through
// their own keyed coding.
//
// Both directions work on the records in parallel. Writing encodes runs of
// records on the worker pool and hands their texts to the device in list
// order. Reading splits the text into pieces that each start where a
// record seems to start, reads them in parallel with the strict reader and
// keeps only the pieces that a reading from the start reaches; whatever
// that path refuses is read again in one pass, so that every refusal names
// the record, key and byte as it always has.
namespace cardenor::CatalogueFile {

namespace {

// The keys of the three record types, for both directions.
namespace key {
// StudyRecord, in field order.
constexpr std::string_view id = "id", patient = "patient", age = "age", patientID = "patientID", date = "date",
                           title = "title", folder = "folder", modalities = "modalities", files = "files",
                           mergedInto = "mergedInto", sourceRecords = "sourceRecords",
                           keyImageSeriesUID = "keyImageSeriesUID", statusName = "statusName",
                           statusRGB = "statusRGB", reports = "reports", sex = "sex",
                           metadataOverride = "metadataOverride", comment = "comment",
                           detectedType = "detectedType", typeOverride = "typeOverride",
                           importedAt = "importedAt", classificationVersion = "classificationVersion",
                           filesPatient = "filesPatient", series = "series";
// FilesPatient ("id" and "age" as above).
constexpr std::string_view birthDate = "birthDate";
// SeriesIndex ("id" as above).
constexpr std::string_view name = "name", modality = "modality", info = "info", images = "images";
// SeriesIndex.Instance.
constexpr std::string_view file = "file", order = "order", frames = "frames";
}  // namespace key

// Writing

void writeStrings(JsonWriter& w, const std::set<QString>& texts)
{
    w.beginArray();
    for (const QString& text : texts) w.string(text);
    w.endArray();
}

void writeText(JsonWriter& w, std::string_view name, const QString& text)
{
    w.key(name);
    w.string(text);
}

void writeOptional(JsonWriter& w, std::string_view name, const std::optional<QString>& text)
{
    if (text) writeText(w, name, *text);
}

void writeTexts(JsonWriter& w, const TextSet& texts)
{
    const TextColumn& column = texts.column();
    w.beginArray();
    for (std::size_t i = 0; i < column.size(); ++i) w.string(column.text(i));
    w.endArray();
}

void writeSeries(JsonWriter& w, const SeriesIndex& series)
{
    w.beginObject();
    writeText(w, key::id, series.id);
    writeText(w, key::name, series.name);
    writeText(w, key::modality, series.modality);
    w.key(key::info);
    w.value(series.info.encode());
    w.key(key::images);
    w.beginObject();
    for (auto image = series.images.begin(); image != series.images.end(); ++image) {
        w.member(image.key());
        w.beginObject();
        w.key(key::file);
        w.string(image.file());
        w.key(key::order);
        w.integer(image.order());
        w.key(key::frames);
        w.integer(image.frames());
        w.endObject();
    }
    w.endObject();
    w.endObject();
}

void writeRecords(JsonWriter& w, const std::vector<StudyRecord>& records);

void writeRecord(JsonWriter& w, const StudyRecord& r)
{
    w.beginObject();
    writeText(w, key::id, r.id);
    writeText(w, key::patient, r.patient);
    writeText(w, key::age, r.age);
    writeText(w, key::patientID, r.patientID);
    writeText(w, key::date, r.date);
    writeText(w, key::title, r.title);
    writeText(w, key::folder, r.folder);
    w.key(key::modalities);
    writeStrings(w, r.modalities);
    w.key(key::files);
    writeTexts(w, r.files);
    writeOptional(w, key::mergedInto, r.mergedInto);
    if (r.sourceRecords) {
        w.key(key::sourceRecords);
        writeRecords(w, *r.sourceRecords);
    }
    writeOptional(w, key::keyImageSeriesUID, r.keyImageSeriesUID);
    writeOptional(w, key::statusName, r.statusName);
    if (r.statusRGB) {
        w.key(key::statusRGB);
        w.beginArray();
        for (double component : *r.statusRGB) w.real(component);
        w.endArray();
    }
    if (r.reports) {
        w.key(key::reports);
        w.value(toPlist(*r.reports));
    }
    writeOptional(w, key::sex, r.sex);
    if (r.metadataOverride) {
        w.key(key::metadataOverride);
        w.value(r.metadataOverride->encode());
    }
    writeText(w, key::comment, r.comment);
    writeOptional(w, key::detectedType, r.detectedType);
    writeOptional(w, key::typeOverride, r.typeOverride);
    if (r.importedAt) {
        w.key(key::importedAt);
        w.real(r.importedAt->secondsSinceReferenceDate);
    }
    if (r.classificationVersion) {
        w.key(key::classificationVersion);
        w.integer(*r.classificationVersion);
    }
    if (r.filesPatient) {
        w.key(key::filesPatient);
        w.beginObject();
        writeText(w, key::name, r.filesPatient->name);
        writeText(w, key::id, r.filesPatient->id);
        writeText(w, key::birthDate, r.filesPatient->birthDate);
        writeText(w, key::sex, r.filesPatient->sex);
        writeText(w, key::age, r.filesPatient->age);
        w.endObject();
    }
    if (r.series) {
        w.key(key::series);
        w.beginObject();
        for (const auto& [uid, series] : *r.series) {
            w.member(uid);
            writeSeries(w, series);
        }
        w.endObject();
    }
    w.endObject();
}

void writeRecords(JsonWriter& w, const std::vector<StudyRecord>& records)
{
    w.beginArray();
    for (const StudyRecord& record : records) writeRecord(w, record);
    w.endArray();
}

// Reading

QString keyText(std::string_view name) { return QString::fromUtf8(name.data(), qsizetype(name.size())); }

[[noreturn]] void missing(std::string_view name)
{
    throw CodingError("Missing key \"" + std::string(name) + "\"");
}

// Runs `read` for the value of a key, naming the key in its failure.
template <typename Read>
void readMember(std::string_view name, Read&& read)
{
    try {
        read();
    } catch (const CodingError& error) {
        throw CodingError("Key \"" + std::string(name) + "\": " + error.what());
    }
}

template <typename Read>
void readMember(const QString& name, Read&& read)
{
    try {
        read();
    } catch (const CodingError& error) {
        throw CodingError("Key \"" + name.toStdString() + "\": " + error.what());
    }
}

std::set<QString> readStrings(JsonReader& in)
{
    std::set<QString> texts;
    in.beginArray();
    while (in.nextElement()) texts.emplace_hint(texts.end(), in.string());
    return texts;
}

// The builders keep their buffers from record to record on each thread;
// neither can be in use twice, as no record lies inside a text list or an
// image list. A reading that failed may have left entries in them.
TextSet readTexts(JsonReader& in)
{
    thread_local TextSet::Builder texts;
    texts.clear();
    in.beginArray();
    while (in.nextElement()) texts.add(in.utf8String());
    return texts.take();
}

// Reads one instance into `images` under `imageKey`.
void readInstance(JsonReader& in, std::string_view imageKey, InstanceMap::Builder& images)
{
    std::string_view file;  // valid until the next utf8String()
    std::int64_t order = 0, frames = 1;
    unsigned seen = 0;
    in.beginObject();
    std::string_view name;
    while (in.nextKey(name)) {
        if (in.skipNull()) continue;
        if (name == key::file) readMember(key::file, [&] { file = in.utf8String(); }), seen |= 1;
        else if (name == key::order) readMember(key::order, [&] { order = in.integer(); }), seen |= 2;
        else if (name == key::frames) readMember(key::frames, [&] { frames = in.integer(); }), seen |= 4;
        else in.skipValue();
    }
    if (!(seen & 1)) missing(key::file);
    if (!(seen & 2)) missing(key::order);
    if (!(seen & 4)) missing(key::frames);
    images.add(imageKey, file, order, frames);
}

// `files`: the study's file list, read before its series, whose texts the
// instances share (each path held once in memory).
SeriesIndex readSeries(JsonReader& in, const TextSet& files)
{
    SeriesIndex series;
    unsigned seen = 0;
    in.beginObject();
    std::string_view name;
    while (in.nextKey(name)) {
        if (in.skipNull()) continue;
        if (name == key::id) {
            readMember(key::id, [&] { series.id = in.string(); }), seen |= 1;
        } else if (name == key::name) {
            readMember(key::name, [&] { series.name = in.string(); }), seen |= 2;
        } else if (name == key::modality) {
            readMember(key::modality, [&] { series.modality = in.string(); }), seen |= 4;
        } else if (name == key::info) {
            readMember(key::info, [&] { series.info = AcquisitionInfo::decode(in.value()); }), seen |= 8;
        } else if (name == key::images) {
            readMember(key::images, [&] {
                thread_local InstanceMap::Builder images;
                thread_local std::string imageKey;
                images.clear();
                in.beginObject();
                std::string_view text;
                while (in.nextKey(text)) {
                    imageKey.assign(text);
                    readMember(imageKey, [&] { readInstance(in, imageKey, images); });
                }
                series.images = images.take(files);
            });
            seen |= 16;
        } else {
            in.skipValue();
        }
    }
    const std::string_view required[] = {key::id, key::name, key::modality, key::info, key::images};
    for (unsigned i = 0; i < 5; ++i)
        if (!(seen & 1u << i)) missing(required[i]);
    return series;
}

std::vector<StudyRecord> readRecords(JsonReader& in);

// Every member is optional: a field it lacks is empty.
FilesPatient readFilesPatient(JsonReader& in)
{
    FilesPatient patient;
    in.beginObject();
    std::string_view name;
    while (in.nextKey(name)) {
        if (in.skipNull()) continue;
        QString* field = name == key::name        ? &patient.name
                         : name == key::id        ? &patient.id
                         : name == key::birthDate ? &patient.birthDate
                         : name == key::sex       ? &patient.sex
                         : name == key::age       ? &patient.age
                                                  : nullptr;
        if (field) readMember(name, [&] { *field = in.string(); });
        else in.skipValue();
    }
    return patient;
}

StudyRecord readRecord(JsonReader& in)
{
    StudyRecord r;
    unsigned seen = 0;
    auto text = [&](std::string_view name, QString& field, unsigned bit) {
        readMember(name, [&] { field = in.string(); });
        seen |= bit;
    };
    auto optionalText = [&](std::string_view name, std::optional<QString>& field) {
        readMember(name, [&] { field = in.string(); });
    };
    in.beginObject();
    std::string_view name;
    while (in.nextKey(name)) {
        if (in.skipNull()) continue;
        if (name == key::id) text(key::id, r.id, 1);
        else if (name == key::patient) text(key::patient, r.patient, 2);
        else if (name == key::age) text(key::age, r.age, 4);
        else if (name == key::patientID) text(key::patientID, r.patientID, 8);
        else if (name == key::date) text(key::date, r.date, 16);
        else if (name == key::title) text(key::title, r.title, 32);
        else if (name == key::folder) text(key::folder, r.folder, 64);
        else if (name == key::modalities) readMember(key::modalities, [&] { r.modalities = readStrings(in); }), seen |= 128;
        else if (name == key::files) readMember(key::files, [&] { r.files = readTexts(in); }), seen |= 256;
        else if (name == key::comment) text(key::comment, r.comment, 512);
        else if (name == key::mergedInto) optionalText(key::mergedInto, r.mergedInto);
        else if (name == key::keyImageSeriesUID) optionalText(key::keyImageSeriesUID, r.keyImageSeriesUID);
        else if (name == key::statusName) optionalText(key::statusName, r.statusName);
        else if (name == key::sex) optionalText(key::sex, r.sex);
        else if (name == key::detectedType) optionalText(key::detectedType, r.detectedType);
        else if (name == key::typeOverride) optionalText(key::typeOverride, r.typeOverride);
        else if (name == key::sourceRecords) readMember(key::sourceRecords, [&] { r.sourceRecords = readRecords(in); });
        else if (name == key::statusRGB) {
            readMember(key::statusRGB, [&] {
                std::vector<double> rgb;
                in.beginArray();
                while (in.nextElement()) rgb.push_back(in.real());
                r.statusRGB = std::move(rgb);
            });
        } else if (name == key::reports) {
            readMember(key::reports, [&] { r.reports = plistCast<std::vector<StudyReport>>(in.value()); });
        } else if (name == key::metadataOverride) {
            readMember(key::metadataOverride, [&] { r.metadataOverride = StudyHeaderOverrides::decode(in.value()); });
        } else if (name == key::importedAt) {
            readMember(key::importedAt, [&] { r.importedAt = Date{in.real()}; });
        } else if (name == key::classificationVersion) {
            readMember(key::classificationVersion, [&] { r.classificationVersion = in.integer(); });
        } else if (name == key::filesPatient) {
            readMember(key::filesPatient, [&] { r.filesPatient = readFilesPatient(in); });
        } else if (name == key::series) {
            readMember(key::series, [&] {
                SeriesMap series;
                in.beginObject();
                std::string_view uid;
                while (in.nextKey(uid)) {
                    const QString text = keyText(uid);
                    readMember(text, [&] { series.insert_or_assign(series.end(), text, readSeries(in, r.files)); });
                }
                r.series = std::move(series);
            });
        } else {
            in.skipValue();
        }
    }
    const std::string_view required[] = {key::id,    key::patient, key::age,        key::patientID, key::date,
                                         key::title, key::folder,  key::modalities, key::files,     key::comment};
    for (unsigned i = 0; i < 10; ++i)
        if (!(seen & 1u << i)) missing(required[i]);
    return r;
}

std::vector<StudyRecord> readRecords(JsonReader& in)
{
    std::vector<StudyRecord> records;
    in.beginArray();
    while (in.nextElement()) {
        try {
            records.push_back(readRecord(in));
        } catch (const CodingError& error) {
            throw CodingError("Record " + std::to_string(records.size() + 1) + ": " + error.what());
        }
    }
    return records;
}

// Writing in parallel

// Records per task: small enough to share the work evenly, large enough
// that a task's text is worth a write of its own.
constexpr std::size_t recordsPerChunk = 8;

// Encodes the records as one array and hands the text to `put` in order, a
// piece at a time; false once `put` failed. At most one piece per thread
// is held at once: a task whose text is ready waits for its turn to write.
// The tasks' writers are kept for the next tasks, so that their buffers are
// allocated once per save rather than once per piece.
bool writeInParallel(const std::vector<StudyRecord>& records, const std::function<bool(QByteArrayView)>& put)
{
    if (!put("[")) return false;
    const std::size_t chunkCount = (records.size() + recordsPerChunk - 1) / recordsPerChunk;
    std::mutex mutex;
    std::condition_variable turn;
    std::size_t written = 0;  // chunks handed on or dropped, in order
    bool failed = false;      // `put` failed or a chunk could not be encoded
    std::vector<std::unique_ptr<JsonWriter>> idle;
    parallelFor(
        chunkCount,
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t chunk = begin; chunk < end; ++chunk) {
                std::unique_ptr<JsonWriter> writer;
                {
                    std::lock_guard lock(mutex);
                    if (!idle.empty()) {
                        writer = std::move(idle.back());
                        idle.pop_back();
                    }
                }
                if (!writer) writer = std::make_unique<JsonWriter>();
                std::exception_ptr error;
                try {
                    const std::size_t first = chunk * recordsPerChunk;
                    const std::size_t last = std::min(records.size(), first + recordsPerChunk);
                    for (std::size_t r = first; r < last; ++r) writeRecord(*writer, records[r]);
                } catch (...) {
                    error = std::current_exception();
                }
                std::unique_lock lock(mutex);
                turn.wait(lock, [&] { return written == chunk; });
                if (error) failed = true;
                const bool writing = !failed;
                lock.unlock();
                // Only this task may write now: the others wait for `written`.
                const bool ok = !writing || ((chunk == 0 || put(",")) && put(writer->text()));
                writer->clear();
                lock.lock();
                if (!ok) failed = true;
                ++written;
                idle.push_back(std::move(writer));
                lock.unlock();
                turn.notify_all();
                if (error) std::rethrow_exception(error);
            }
        },
        {.grain = 1});
    return !failed && put("]");
}

// Reading in parallel

// The text is cut into pieces of at least a few records, and at most so
// many that each thread gets plenty of them.
constexpr std::size_t smallestPiece = 4096, mostPieces = 1024;
// The most bytes the reader looks ahead of where it fails (a literal).
constexpr std::size_t readerLookahead = 8;

constexpr bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The text, a window at a time: a file is read into a buffer of the
// calling thread, which its next window reuses, so that reading a large
// catalogue touches little fresh memory; a text in memory is handed out
// where it lies.
class TextWindows {
public:
    explicit TextWindows(QByteArrayView text) : text_(text.data(), std::size_t(text.size())), size_(text_.size()) {}
    TextWindows(int file, std::size_t size) : file_(file), size_(size) {}

    std::size_t size() const { return size_; }
    // Bytes [from, to), fewer when the file ended first; valid until this
    // thread's next window. Throws ReadFailure.
    std::string_view window(std::size_t from, std::size_t to) const
    {
        if (file_ < 0) return text_.substr(from, to - from);
        thread_local std::string buffer;
        if (buffer.size() < to - from) buffer.resize(to - from);
        std::size_t done = 0;
        while (done < to - from) {
            const ssize_t count = ::pread(file_, buffer.data() + done, to - from - done, off_t(from + done));
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) throw ReadFailure{errno};
            if (count == 0) break;
            done += std::size_t(count);
        }
        return std::string_view(buffer.data(), done);
    }

    struct ReadFailure {
        int error;
    };

private:
    std::string_view text_;
    int file_ = -1;
    std::size_t size_;
};

// The first place in `text` that looks like the start of an element of an
// array of objects: a "{" after a comma and before a quote, white space
// aside. In JSON such a "{" opens an object, but not always a record
// (arrays nested in records have them too); the readers below only ever
// trust one that a reading from the array's start reaches.
std::size_t firstCandidate(std::string_view text)
{
    for (std::size_t at = text.find('{'); at != std::string_view::npos; at = text.find('{', at + 1)) {
        std::size_t before = at;
        while (before > 0 && isSpace(text[before - 1])) --before;
        if (before == 0 || text[before - 1] != ',') continue;
        std::size_t after = at + 1;
        while (after < text.size() && isSpace(text[after])) ++after;
        if (after < text.size() && text[after] == '"') return at;
    }
    return std::string_view::npos;
}

// The records read from one place where the array's elements may start,
// up to the next such place that a record of this piece ends before.
struct Piece {
    std::size_t start = 0;
    std::vector<StudyRecord> records;
    std::size_t next = 0;  // where the next piece takes over; the text's size after the array's end
    bool failed = false;
};

// Whether the text from `from` on is white space only.
bool isSpaceToEnd(const TextWindows& text, std::size_t from)
{
    for (; from < text.size(); from += smallestPiece) {
        const std::string_view window = text.window(from, std::min(text.size(), from + smallestPiece));
        if (window.empty() || !std::all_of(window.begin(), window.end(), isSpace)) return false;
    }
    return true;
}

// Reads records from the piece's start with the strict reader until the
// next record would start where a later piece starts, or to the end of
// the array. The piece's window reaches a little past the next piece's
// start; a piece that needs more (its last record goes on past a start
// that was not a record's) is read again in a larger window.
void readPiece(const TextWindows& text, std::vector<Piece>& pieces, std::size_t index)
{
    Piece& piece = pieces[index];
    const auto isLaterStart = [&](std::size_t offset) {
        const auto found = std::lower_bound(pieces.begin() + std::ptrdiff_t(index) + 1, pieces.end(), offset,
                                            [](const Piece& p, std::size_t at) { return p.start < at; });
        return found != pieces.end() && found->start == offset;
    };
    const std::size_t planned = index + 1 < pieces.size() ? pieces[index + 1].start : text.size();
    std::size_t end = std::min(text.size(), planned + smallestPiece);
    for (;;) {
        const std::string_view window = text.window(piece.start, end);
        JsonReader reader(QByteArrayView(window.data(), qsizetype(window.size())));
        piece.records.clear();
        try {
            if (index == 0) reader.beginArray();
            else reader.resumeArray(0);
            for (;;) {
                if (!reader.nextElement()) {
                    reader.finish();
                    piece.next = text.size();
                    piece.failed = end < text.size() && !isSpaceToEnd(text, end);
                    return;
                }
                reader.peek();  // past the white space before the element
                if (isLaterStart(piece.start + reader.offset())) {
                    piece.next = piece.start + reader.offset();
                    return;
                }
                piece.records.push_back(readRecord(reader));
            }
        } catch (const CodingError&) {
            // Failing at the window's end only says that the text went on.
            if (end < text.size() && reader.offset() + readerLookahead >= window.size()) {
                end = std::min(text.size(), end + std::max(end - piece.start, std::size_t(1) << 20));
                continue;
            }
            piece.records.clear();
            piece.failed = true;
            return;
        }
    }
}

// The records, read in pieces on the worker pool; nothing when the text
// does not read so. Each piece starts at a candidate element start (the
// first one in its share of the text) and reads records up to the next
// piece's start; the first piece starts at the array's "[" and the last
// one reads its "]" and checks that only white space follows. The pieces
// are then chained from the first: each continues at the piece whose
// start the one before reached, so every record and every byte between
// them is read exactly as one reading from the start reads it. A
// candidate inside a record is passed over by the piece before it, and
// its own piece is never used.
std::optional<std::vector<StudyRecord>> decodeInParallel(const TextWindows& text)
{
    const std::size_t pieceCount = std::clamp<std::size_t>(text.size() / smallestPiece, 1, mostPieces);
    std::vector<std::size_t> candidates(pieceCount, std::string_view::npos);
    parallelFor(pieceCount, [&](std::size_t first, std::size_t stop) {
        for (std::size_t k = std::max<std::size_t>(first, 1); k < stop; ++k) {
            const std::size_t from = k * text.size() / pieceCount, to = (k + 1) * text.size() / pieceCount;
            if (const std::size_t at = firstCandidate(text.window(from, to)); at != std::string_view::npos)
                candidates[k] = from + at;
        }
    });
    std::vector<Piece> pieces(1);
    for (std::size_t k = 1; k < pieceCount; ++k)
        if (candidates[k] != std::string_view::npos) pieces.emplace_back().start = candidates[k];

    parallelFor(
        pieces.size(),
        [&](std::size_t first, std::size_t stop) {
            for (std::size_t k = first; k < stop; ++k) readPiece(text, pieces, k);
        },
        {.grain = 1});

    std::vector<StudyRecord> records;
    for (auto piece = pieces.begin();;) {
        if (piece->failed) return std::nullopt;
        std::move(piece->records.begin(), piece->records.end(), std::back_inserter(records));
        if (piece->next == text.size()) return records;
        piece = std::lower_bound(piece + 1, pieces.end(), piece->next,
                                 [](const Piece& p, std::size_t at) { return p.start < at; });
    }
}

std::vector<StudyRecord> decodeInOrder(QByteArrayView json)
{
    JsonReader reader(json);
    std::vector<StudyRecord> records = readRecords(reader);
    reader.finish();
    return records;
}

}  // namespace

QByteArray encode(const std::vector<StudyRecord>& records)
{
    QByteArray text;
    writeInParallel(records, [&](QByteArrayView piece) {
        text.append(piece);
        return true;
    });
    return text;
}

bool write(const std::vector<StudyRecord>& records, QIODevice& device)
{
    return writeInParallel(records, [&](QByteArrayView piece) { return device.write(piece.data(), piece.size()) == piece.size(); });
}

bool write(const std::vector<StudyRecord>& records, const std::function<bool(QByteArrayView)>& put)
{
    return writeInParallel(records, put);
}

std::vector<StudyRecord> decode(QByteArrayView json)
{
    if (auto records = decodeInParallel(TextWindows(json))) return std::move(*records);
    // Worded with the record's number and the byte, as one reading in order finds it.
    return decodeInOrder(json);
}

SalvagedElements salvageElements(QByteArrayView json, const std::function<void(QByteArrayView element)>& decode)
{
    SalvagedElements result;
    const std::string_view text(json.data(), std::size_t(json.size()));
    // Where the element being read started; none before the array's first.
    std::size_t start = std::string_view::npos;
    JsonReader in(json);
    for (bool resumed = false;;) {
        try {
            if (!resumed) in.beginArray();
            while (in.nextElement()) {
                start = in.offset();
                in.skipValue();
                const std::size_t end = in.offset();
                try {
                    decode(json.sliced(qsizetype(start), qsizetype(end - start)));
                } catch (const CodingError&) {
                    ++result.skipped;
                }
            }
            in.finish();
            return result;
        } catch (const CodingError&) {
            result.cut = true;
        }
        // The text stopped being JSON: go on at the next place an element
        // starts after the one it stopped in, so that every element that
        // decodes on its own is kept.
        const std::size_t from = start == std::string_view::npos ? 0 : start + 1;
        const std::size_t next = from < text.size() ? firstCandidate(text.substr(from)) : std::string_view::npos;
        if (next == std::string_view::npos) return result;
        if (start != std::string_view::npos) ++result.skipped;
        start = from + next;
        in = JsonReader(json);
        in.resumeArray(start);
        resumed = true;
    }
}

Salvage salvage(QByteArrayView json)
{
    Salvage result;
    const SalvagedElements elements = salvageElements(json, [&](QByteArrayView element) {
        JsonReader reader(element, 1);
        result.records.push_back(readRecord(reader));
    });
    result.skipped = elements.skipped;
    result.cut = elements.cut;
    return result;
}

std::vector<StudyRecord> read(QFile& file, std::optional<QString>& failure)
{
    try {
        if (auto records = decodeInParallel(TextWindows(file.handle(), std::size_t(std::max<qint64>(0, file.size())))))
            return std::move(*records);
    } catch (const TextWindows::ReadFailure& error) {
        failure = QString::fromLocal8Bit(std::strerror(error.error));
        return {};
    }
    if (!file.seek(0)) {
        failure = file.errorString();
        return {};
    }
    const QByteArray json = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        failure = file.errorString();
        return {};
    }
    return decodeInOrder(json);
}

}  // namespace cardenor::CatalogueFile
