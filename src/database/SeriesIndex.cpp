#include "database/SeriesIndex.h"

namespace cardenor {

std::int64_t SeriesIndex::frameCount() const
{
    std::int64_t total = 0;
    for (const auto& entry : images) total += entry.second.frames;
    return total;
}

std::optional<SeriesIndex::Instance> SeriesIndex::representativeInstance() const
{
    const Instance* best = nullptr;
    for (const auto& entry : images) {
        const Instance& candidate = entry.second;
        if (!best || candidate.order < best->order || (candidate.order == best->order && candidate.file < best->file))
            best = &candidate;
    }
    if (!best) return std::nullopt;
    return *best;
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
        for (const auto& [key, instance] : series.images) {
            if (replacingInstances) kept.images.insert_or_assign(key, instance);
            else kept.images.emplace(key, instance);
        }
        series.info.mergeEarliest(kept.info);
    }
}

}  // namespace cardenor
