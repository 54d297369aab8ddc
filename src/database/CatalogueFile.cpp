#include "database/CatalogueFile.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <simdjson.h>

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
// order. Reading lets simdjson find where each element of the array lies,
// decodes the elements in parallel with the strict reader, and checks the
// text between them; whatever that path refuses is read again in one pass,
// so that every refusal names the record, key and byte as it always has.
namespace cardenor::CatalogueFile {

static_assert(readPadding >= simdjson::SIMDJSON_PADDING);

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
                           series = "series";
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
    for (const auto& [imageKey, instance] : series.images) {
        w.member(imageKey);
        w.beginObject();
        writeText(w, key::file, instance.file);
        w.key(key::order);
        w.integer(instance.order);
        w.key(key::frames);
        w.integer(instance.frames);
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
    writeStrings(w, r.files.values());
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

// `files`: the record's file set, read before its series, whose texts the
// instances share (the same path held once in memory).
SeriesIndex::Instance readInstance(JsonReader& in, const std::set<QString>& files)
{
    SeriesIndex::Instance instance;
    unsigned seen = 0;
    in.beginObject();
    std::string_view name;
    while (in.nextKey(name)) {
        if (in.skipNull()) continue;
        if (name == key::file) {
            readMember(key::file, [&] { instance.file = in.string(); });
            if (auto known = files.find(instance.file); known != files.end()) instance.file = *known;
            seen |= 1;
        }
        else if (name == key::order) readMember(key::order, [&] { instance.order = in.integer(); }), seen |= 2;
        else if (name == key::frames) readMember(key::frames, [&] { instance.frames = in.integer(); }), seen |= 4;
        else in.skipValue();
    }
    if (!(seen & 1)) missing(key::file);
    if (!(seen & 2)) missing(key::order);
    if (!(seen & 4)) missing(key::frames);
    return instance;
}

SeriesIndex readSeries(JsonReader& in, const std::set<QString>& files)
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
                series.images.clear();
                in.beginObject();
                std::string_view imageKey;
                while (in.nextKey(imageKey)) {
                    const QString text = keyText(imageKey);
                    readMember(text, [&] { series.images.insert_or_assign(series.images.end(), text, readInstance(in, files)); });
                }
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
        else if (name == key::files) readMember(key::files, [&] { r.files = readStrings(in); }), seen |= 256;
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
        } else if (name == key::series) {
            readMember(key::series, [&] {
                SeriesMap series;
                in.beginObject();
                std::string_view uid;
                while (in.nextKey(uid)) {
                    const QString text = keyText(uid);
                    readMember(text, [&] { series.insert_or_assign(series.end(), text, readSeries(in, r.files.values())); });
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

constexpr bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Whether [from, to) is white space around `separator` (none: white space only).
bool isGap(const char* from, const char* to, char separator)
{
    while (from < to && isSpace(*from)) ++from;
    if (separator) {
        if (from == to || *from != separator) return false;
        ++from;
    }
    while (from < to && isSpace(*from)) ++from;
    return from == to;
}

// The text of each element of the top-level array, found by simdjson's
// On-Demand front end, which only locates them here; nothing when the text
// is not an array of objects as simdjson reads it. `capacity` is the
// readable size of the buffer, at least `size` + SIMDJSON_PADDING.
std::optional<std::vector<std::string_view>> elementTexts(const char* text, std::size_t size, std::size_t capacity)
{
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document document;
    if (parser.iterate(text, size, capacity).get(document)) return std::nullopt;
    simdjson::ondemand::array array;
    if (document.get_array().get(array)) return std::nullopt;
    std::vector<std::string_view> elements;
    for (auto element : array) {
        simdjson::ondemand::object object;
        std::string_view raw;
        if (element.get_object().get(object) || object.raw_json().get(raw)) return std::nullopt;
        elements.push_back(raw);
    }
    return elements;
}

// The records, decoded element by element on the worker pool; nothing when
// the text is not laid out as the fast path expects. Throws CodingError when
// an element does not read; the caller then reads the whole text again.
//
// Each element is read by the same strict reader as a whole file, as far as
// its text goes, and must end with it; the text between the elements must
// be white space and one comma, before the first "[" (after a byte-order
// mark) and after the last "]". So the elements and the gaps between them
// cover the whole text exactly as a reading in one pass would.
std::optional<std::vector<StudyRecord>> decodeInParallel(QByteArrayView json, qsizetype readable)
{
    const char* begin = json.data();
    const char* end = begin + json.size();
    if (json.startsWith("\xEF\xBB\xBF")) begin += 3;
    const std::size_t capacity = std::size_t(readable - (begin - json.data()));
    const auto elements = elementTexts(begin, std::size_t(end - begin), capacity);
    if (!elements) return std::nullopt;

    if (elements->empty()) {
        const char* open = begin;
        while (open < end && isSpace(*open)) ++open;
        if (open == end || *open != '[' || !isGap(open + 1, end, ']')) return std::nullopt;
        return std::vector<StudyRecord>();
    }
    if (!isGap(begin, elements->front().data(), '[')) return std::nullopt;
    for (std::size_t i = 0; i + 1 < elements->size(); ++i) {
        const std::string_view element = (*elements)[i];
        if (!isGap(element.data() + element.size(), (*elements)[i + 1].data(), ',')) return std::nullopt;
    }
    const std::string_view last = elements->back();
    if (!isGap(last.data() + last.size(), end, ']')) return std::nullopt;

    std::vector<StudyRecord> records(elements->size());
    parallelFor(
        elements->size(),
        [&](std::size_t first, std::size_t stop) {
            for (std::size_t i = first; i < stop; ++i) {
                const std::string_view element = (*elements)[i];
                // Inside the array: one container is open around the element.
                JsonReader reader(QByteArrayView(element.data(), qsizetype(element.size())), 1);
                records[i] = readRecord(reader);
                reader.finish();
            }
        },
        {.grain = 4});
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

std::vector<StudyRecord> decode(QByteArrayView json, qsizetype readable)
{
    try {
        std::optional<std::vector<StudyRecord>> records;
        if (readable - json.size() >= readPadding) {
            records = decodeInParallel(json, readable);
        } else {
            QByteArray padded;
            padded.reserve(json.size() + readPadding);
            padded.append(json);
            records = decodeInParallel(padded, padded.capacity());
        }
        if (records) return std::move(*records);
    } catch (const CodingError&) {
        // Worded below, with the record's number and the byte.
    }
    JsonReader reader(json);
    std::vector<StudyRecord> records = readRecords(reader);
    reader.finish();
    return records;
}

std::vector<StudyRecord> decode(const QByteArray& json) { return decode(QByteArrayView(json), json.capacity()); }

}  // namespace cardenor::CatalogueFile
