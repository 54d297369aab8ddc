/*
 * Totals the frames of a series, picks the image that stands for it, lists the file recorded for
 * each instance and joins two indexes into one.
 */
#include "database/SeriesIndex.h"

#include <iterator>

namespace cardenor {

std::int64_t SeriesIndex::frameCount() const
{
    std::int64_t total = 0;
    for (auto image = images.begin(); image != images.end(); ++image) total += image.frames();
    return total;
}

std::optional<SeriesIndex::Instance> SeriesIndex::representativeInstance() const
{
    if (images.empty()) return std::nullopt;
    auto best = images.begin();
    // Order decides and the path breaks a tie: orders 3, 1, 1 with files c, b, a select b on the
    // second image and a on the third.
    for (auto image = std::next(best); image != images.end(); ++image)
        if (image.order() < best.order() ||
            (image.order() == best.order() && compareUtf16Order(image.file(), best.file()) < 0))
            best = image;
    return (*best).second;
}

void addIndexedFiles(const SeriesMap& series, IndexedFiles& into)
{
    for (const auto& [uid, index] : series)
        for (auto image = index.images.begin(); image != index.images.end(); ++image)
            into.insert_or_assign({uid, stringOf(image.key())}, stringOf(image.file()));
}

bool indexNamesAnother(const IndexedFiles& index, const QString& seriesUID, const QString& sopUID, const QString& file)
{
    if (sopUID.isEmpty()) return false;  // keyed by its own path
    const auto named = index.find({seriesUID, sopUID});
    // An instance the index does not hold gives false, as does one recorded under this same file.
    return named != index.end() && named->second != file;
}

void mergeSeries(const SeriesMap& incoming, SeriesMap& target, bool replacingInstances)
{
    for (const auto& [uid, series] : incoming) {
        auto existing = target.find(uid);
        if (existing == target.end()) {
            target.emplace(uid, series);
            continue;
        }
        SeriesIndex& kept = existing->second;
        kept.images.merge(series.images, replacingInstances);
        // The incoming series is const here, so the result of the comparison lands in the
        // argument, `kept.info`.
        series.info.mergeEarliest(kept.info);
    }
}

}  // namespace cardenor
