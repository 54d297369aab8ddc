#include "segmentation/LesionMask.h"

#include <algorithm>
#include <cmath>

#include "core/ImportError.h"
#include "platform/RecordChecks.h"
#include "platform/ValueCoding.h"
#include "volume/Volume.h"

namespace cardenor {

namespace {

constexpr std::size_t sectionCacheSize = 6;

}  // namespace

LesionMask::Saved LesionMask::Saved::from(const LesionMask& mask)
{
    Saved saved;
    saved.settings = mask.settings;
    saved.seed = mask.seed;
    saved.initialization = mask.initialization;
    saved.reachedBoundary = mask.reachedBoundary;
    saved.cells = mask.cells;
    saved.edits = mask.edits;
    saved.normal = mask.drawingNormal;
    if (mask.source) saved.dimensions = mask.source->size();
    return saved;
}

PlistValue LesionMask::Saved::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("settings", settings.encode());
    encoder.encode("seed", toPlist(seed));
    if (initialization) encoder.encode("initialization", initialization->encode());
    encoder.encode("reachedBoundary", reachedBoundary);
    PlistArray cellArray;
    cellArray.reserve(cells.size());
    for (std::int64_t cell : cells) cellArray.emplace_back(cell);
    encoder.encode("cells", PlistValue(std::move(cellArray)));
    encoder.encode("edits", toPlist(edits));
    if (normal) encoder.encode("normal", toPlist(*normal));
    encoder.encode("dimensions", PlistValue(PlistArray{PlistValue(dimensions.x), PlistValue(dimensions.y),
                                                       PlistValue(dimensions.z)}));
    return std::move(encoder).finish();
}

LesionMask::Saved LesionMask::Saved::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    Saved saved;
    saved.settings = decoder.decode<SegmentationSettings>("settings");
    saved.seed = decoder.decode<Float3>("seed");
    saved.initialization = decoder.decodeIfPresent<CTLineInitialization>("initialization");
    saved.reachedBoundary = decoder.decode<bool>("reachedBoundary");
    const auto cellList = decoder.decode<std::vector<std::int64_t>>("cells");
    saved.cells = std::unordered_set<std::int64_t>(cellList.begin(), cellList.end());
    saved.edits = decoder.decode<std::vector<FreehandSlice>>("edits");
    saved.normal = decoder.decodeIfPresent<Float3>("normal");
    const auto dimensions = decoder.decode<std::vector<std::int64_t>>("dimensions");
    if (dimensions.size() != 3)
        throw CodingError("Key \"dimensions\": Expected 3 numbers, found " + std::to_string(dimensions.size()));
    saved.dimensions = {dimensions[0], dimensions[1], dimensions[2]};
    return saved;
}

void LesionMask::Saved::check() const
{
    checkNested("settings", [&] { settings.check(); });
    checkFinite("seed", seed);
    if (initialization) checkNested("initialization", [&] { initialization->check(); });
    for (std::size_t i = 0; i < edits.size(); ++i) checkElement("edits", i, [&] { edits[i].check(); });
    if (normal) checkUnit("normal", *normal);
}

std::shared_ptr<LesionMask> LesionMask::restored(const Saved& saved, std::shared_ptr<Volume> source)
{
    const Int3 size = source->size();
    const std::int64_t count = size.x * size.y * size.z;
    const bool fits = saved.dimensions == size && std::all_of(saved.cells.begin(), saved.cells.end(), [&](auto i) {
                          return i >= 0 && i < count;
                      });
    if (!fits) throw ImportError("Saved segmentation does not match the source voxel grid.");

    auto mask = std::make_shared<LesionMask>();
    mask->source = std::move(source);
    mask->settings = saved.settings;
    mask->seed = saved.seed;
    mask->initialization = saved.initialization;
    mask->drawingNormal = saved.normal;
    if (saved.cells.empty()) {
        // The empty mask: centred on its seed, no edits, boundary not reached.
        mask->center = saved.seed;
        return mask;
    }
    // Completed by the lesion mask building work: the faces, statistics,
    // peak and calipers are then rebuilt from the cells in ascending order.
    mask->reachedBoundary = saved.reachedBoundary;
    mask->cells = saved.cells;
    mask->edits = saved.edits;
    return mask;
}

bool LesionMask::contains(Float3 worldPoint) const
{
    if (!source) return false;
    const Float3 v = source->voxelCoordinate(worldPoint);
    const Int3 size = source->size();
    Int3 index;
    for (int axis = 0; axis < 3; ++axis) {
        const float rounded = std::round(v[axis]);  // halves away from zero
        if (!(rounded >= 0 && rounded < float(size[axis]))) return false;
        index[axis] = std::int64_t(rounded);
    }
    return cells.contains((index.z * size.y + index.y) * size.x + index.x);
}

std::vector<LesionLine> LesionMask::outline(Float3 normal, Float3 point) const
{
    const float offset = dot(normal, point);
    std::lock_guard guard(cacheLock_);
    for (const Section& section : sections_)
        if (section.normal == normal && std::abs(section.offset - offset) < 1e-4f) return section.lines;
    std::vector<LesionLine> lines;
    for (const VoxelFace& face : faces)
        if (auto line = face.section(normal, offset)) lines.push_back(*line);
    if (sections_.size() >= sectionCacheSize) sections_.erase(sections_.begin());
    sections_.push_back({normal, offset, lines});
    return lines;
}

}  // namespace cardenor
