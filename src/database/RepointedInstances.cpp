#include "database/RepointedInstances.h"

#include <algorithm>
#include <exception>

#include "core/Parallel.h"
#include "database/StudyImport.h"
#include "dicom/ByteBuffer.h"
#include "dicom/DICOMReader.h"
#include "dicom/Dataset.h"

namespace cardenor {

namespace {

namespace fs = std::filesystem;

// One incoming instance that would move to another file.
struct Move {
    QString study;
    QString series;
    QString key;
    QString file;
    std::optional<QString> failure;
};

}  // namespace

std::optional<QString> fullDecodeFailure(const fs::path& file)
{
    try {
        const Dataset ds = DICOMReader(ByteBuffer::readFile(file)).readDataset();
        const int rows = ds.uint16(tags::rows).value_or(0);
        const int columns = ds.uint16(tags::columns).value_or(0);
        if (rows == 0 || columns == 0 || !(ds.contains(tags::pixelData) || !ds.compressedFrames().empty()))
            return QStringLiteral("No pixel data");
        // Colour is decoded as the reference images are: 8-bit samples, three per pixel.
        const bool colour = ds.uint16(tags::samplesPerPixel).value_or(1) == 3;
        const int bits = colour ? 8 : ds.uint16(tags::bitsAllocated).value_or(16);
        const int stored = colour ? 8 : ds.uint16(tags::bitsStored).value_or(std::uint16_t(bits));
        const int width = colour ? columns * 3 : columns;
        std::vector<std::uint32_t> samples(std::size_t(width) * std::size_t(rows));
        const int frames = ds.frameCount();
        for (int frame = 0; frame < frames; ++frame) ds.decodeFrame(frame, width, rows, bits, stored, samples);
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Not enough memory to decode");
    } catch (const std::exception& error) {
        return QString::fromStdString(error.what());
    }
    return std::nullopt;
}

RepointedInstances checkRepointedInstances(std::map<QString, StudyRecord>& fresh,
                                           const std::vector<StudyRecord>& catalogued)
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
            if (kept == oldSeries.end()) continue;
            for (const auto& [instanceKey, instance] : series.images) {
                const auto before = kept->second.images.find(instanceKey);
                if (before == kept->second.images.end() || (*before).second.file == instance.file) continue;
                moves.push_back({key, uid, instanceKey, instance.file, std::nullopt});
            }
        }
    }

    parallelFor(
        moves.size(),
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                moves[i].failure = fullDecodeFailure(fs::path(moves[i].file.toStdString()));
        },
        {.grain = 1});

    RepointedInstances result;
    std::map<QString, int> repointed;  // by study
    for (const Move& move : moves) {
        if (!move.failure) {
            ++repointed[move.study];
            continue;
        }
        ++result.kept;
        fresh.at(move.study).series->at(move.series).images.erase(move.key);
        result.notices.push_back(fileNotice(fs::path(move.file.toStdString()),
                                            QStringLiteral("The stored instance was kept; this file does not decode: ") +
                                                *move.failure));
    }
    for (const auto& [study, count] : repointed) {
        result.repointed += count;
        result.notices.push_back(
            QStringLiteral("%1 catalogued instances now point at the imported files instead of files in \u201C%2\u201D.")
                .arg(count)
                .arg(stored.at(study)->folder));
    }
    return result;
}

}  // namespace cardenor
