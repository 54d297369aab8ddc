#include "database/CatalogueFile.h"

#include "platform/KeyedCoding.h"
#include "platform/PlistJson.h"
#include "platform/ValueCoding.h"

namespace cardenor::CatalogueFile {

namespace {

PlistValue encodeSet(const std::set<QString>& set)
{
    PlistArray array;
    array.reserve(set.size());
    for (const QString& text : set) array.emplace_back(text);
    return PlistValue(std::move(array));
}

std::set<QString> decodeSet(const PlistValue& value)
{
    std::set<QString> set;
    for (const PlistValue& element : value.arrayValue()) set.insert(element.stringValue());
    return set;
}

PlistValue encodeInstance(const SeriesIndex::Instance& instance)
{
    KeyedEncoder e;
    e.encode("file", instance.file);
    e.encode("order", instance.order);
    e.encode("frames", instance.frames);
    return std::move(e).finish();
}

SeriesIndex::Instance decodeInstance(const PlistValue& value)
{
    const KeyedDecoder d(value);
    return {d.decode<QString>("file"), d.decode<std::int64_t>("order"), d.decode<std::int64_t>("frames")};
}

PlistValue encodeSeries(const SeriesIndex& series)
{
    KeyedEncoder e;
    e.encode("id", series.id);
    e.encode("name", series.name);
    e.encode("modality", series.modality);
    e.encode("info", series.info.encode());
    PlistDict images;
    for (const auto& [key, instance] : series.images) images.emplace(key, encodeInstance(instance));
    e.encode("images", PlistValue(std::move(images)));
    return std::move(e).finish();
}

SeriesIndex decodeSeries(const PlistValue& value)
{
    const KeyedDecoder d(value);
    SeriesIndex series;
    series.id = d.decode<QString>("id");
    series.name = d.decode<QString>("name");
    series.modality = d.decode<QString>("modality");
    series.info = d.decode<AcquisitionInfo>("info");
    for (const auto& [key, instance] : d.decode<PlistDict>("images")) series.images.emplace(key, decodeInstance(instance));
    return series;
}

PlistValue encodeRecord(const StudyRecord& r)
{
    KeyedEncoder e;
    e.encode("id", r.id);
    e.encode("patient", r.patient);
    e.encode("age", r.age);
    e.encode("patientID", r.patientID);
    e.encode("date", r.date);
    e.encode("title", r.title);
    e.encode("folder", r.folder);
    e.encode("modalities", encodeSet(r.modalities));
    e.encode("files", encodeSet(r.files));
    e.encodeIfPresent("mergedInto", r.mergedInto);
    if (r.sourceRecords) {
        PlistArray sources;
        for (const StudyRecord& source : *r.sourceRecords) sources.push_back(encodeRecord(source));
        e.encode("sourceRecords", PlistValue(std::move(sources)));
    }
    e.encodeIfPresent("keyImageSeriesUID", r.keyImageSeriesUID);
    e.encodeIfPresent("statusName", r.statusName);
    if (r.statusRGB) e.encode("statusRGB", toPlist(*r.statusRGB));
    if (r.reports) e.encode("reports", toPlist(*r.reports));
    e.encodeIfPresent("sex", r.sex);
    if (r.metadataOverride) e.encode("metadataOverride", r.metadataOverride->encode());
    e.encode("comment", r.comment);
    e.encodeIfPresent("detectedType", r.detectedType);
    e.encodeIfPresent("typeOverride", r.typeOverride);
    e.encodeIfPresent("importedAt", r.importedAt);
    e.encodeIfPresent("classificationVersion", r.classificationVersion);
    if (r.series) {
        PlistDict series;
        for (const auto& [uid, index] : *r.series) series.emplace(uid, encodeSeries(index));
        e.encode("series", PlistValue(std::move(series)));
    }
    return std::move(e).finish();
}

StudyRecord decodeRecord(const PlistValue& value)
{
    const KeyedDecoder d(value);
    StudyRecord r;
    r.id = d.decode<QString>("id");
    r.patient = d.decode<QString>("patient");
    r.age = d.decode<QString>("age");
    r.patientID = d.decode<QString>("patientID");
    r.date = d.decode<QString>("date");
    r.title = d.decode<QString>("title");
    r.folder = d.decode<QString>("folder");
    r.modalities = decodeSet(d.decode<PlistValue>("modalities"));
    r.files = decodeSet(d.decode<PlistValue>("files"));
    r.mergedInto = d.decodeIfPresent<QString>("mergedInto");
    if (auto sources = d.decodeIfPresent<PlistArray>("sourceRecords")) {
        r.sourceRecords.emplace();
        for (const PlistValue& source : *sources) r.sourceRecords->push_back(decodeRecord(source));
    }
    r.keyImageSeriesUID = d.decodeIfPresent<QString>("keyImageSeriesUID");
    r.statusName = d.decodeIfPresent<QString>("statusName");
    r.statusRGB = d.decodeIfPresent<std::vector<double>>("statusRGB");
    r.reports = d.decodeIfPresent<std::vector<StudyReport>>("reports");
    r.sex = d.decodeIfPresent<QString>("sex");
    r.metadataOverride = d.decodeIfPresent<StudyHeaderOverrides>("metadataOverride");
    r.comment = d.decode<QString>("comment");
    r.detectedType = d.decodeIfPresent<QString>("detectedType");
    r.typeOverride = d.decodeIfPresent<QString>("typeOverride");
    r.importedAt = d.decodeIfPresent<Date>("importedAt");
    r.classificationVersion = d.decodeIfPresent<std::int64_t>("classificationVersion");
    if (auto series = d.decodeIfPresent<PlistDict>("series")) {
        r.series.emplace();
        for (const auto& [uid, index] : *series) r.series->emplace(uid, decodeSeries(index));
    }
    return r;
}

}  // namespace

QByteArray encode(const std::vector<StudyRecord>& records)
{
    PlistArray array;
    array.reserve(records.size());
    for (const StudyRecord& record : records) array.push_back(encodeRecord(record));
    return writeJson(PlistValue(std::move(array)));
}

std::vector<StudyRecord> decode(const QByteArray& json)
{
    const PlistValue root = parseJson(json);
    std::vector<StudyRecord> records;
    const PlistArray& array = root.arrayValue();
    records.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
        try {
            records.push_back(decodeRecord(array[i]));
        } catch (const CodingError& error) {
            throw CodingError("Record " + std::to_string(i + 1) + ": " + error.what());
        }
    }
    return records;
}

}  // namespace cardenor::CatalogueFile
