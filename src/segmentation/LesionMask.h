#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/Int3.h"
#include "core/Vector.h"
#include "measure/FreehandSlice.h"
#include "platform/KeyedCoding.h"
#include "segmentation/CTLineInitialization.h"
#include "segmentation/LesionLine.h"
#include "segmentation/SegmentationPeakCache.h"
#include "segmentation/SegmentationSettings.h"
#include "segmentation/VoxelFace.h"

namespace cardenor {

class Volume;

// A segmented lesion: the voxels of one source volume that belong to it,
// their boundary faces, the figures computed when it was made, and two
// small caches of plane sections.
//
// A reference object held by std::shared_ptr; its identity keys renderer
// resources, and every segmentation makes a new one. The fields are set
// while the mask is made or restored and never change once it is handed
// out; only the two caches change afterwards, under `cacheLock`, so any
// thread may read a shared mask.
class LesionMask {
public:
    // The HU distribution of the cells (CT modes).
    struct HUDistribution {
        double median = 0;
        double sd = 0;
        double sum = 0;
        friend bool operator==(const HUDistribution&, const HUDistribution&) = default;
    };

    // The stored form inside a saved annotation: what rebuilds the mask.
    // Everything derived is recomputed from the cells on restore.
    struct Saved {
        SegmentationSettings settings;
        Float3 seed;
        std::optional<CTLineInitialization> initialization;
        bool reachedBoundary = false;
        std::unordered_set<std::int64_t> cells;
        std::vector<FreehandSlice> edits;  // in the order applied
        std::optional<Float3> normal;      // the drawing-plane normal of a CT line
        Int3 dimensions;                   // the source's size when saved

        friend bool operator==(const Saved&, const Saved&) = default;

        // The saved form of a mask.
        static Saved from(const LesionMask& mask);

        // {"settings", "seed", "initialization" when present,
        // "reachedBoundary", "cells", "edits", "normal" when present,
        // "dimensions"}; other keys are ignored. Repeated cells collapse.
        PlistValue encode() const;
        static Saved decode(const PlistValue& value);
        // Throws CodingError for a non-finite number, a normal that is no
        // unit vector or an edit that is not well formed.
        void check() const;
    };

    LesionMask() = default;
    LesionMask(const LesionMask&) = delete;
    LesionMask& operator=(const LesionMask&) = delete;

    // Rebuilds a mask on its source volume. Throws ImportError "Saved
    // segmentation does not match the source voxel grid." when the grid
    // size differs or a cell lies outside it; a record without cells gives
    // the empty mask.
    static std::shared_ptr<LesionMask> restored(const Saved& saved, std::shared_ptr<Volume> source);

    bool isEmpty() const { return cells.empty(); }

    // Whether the source voxel nearest the world point belongs to the lesion.
    bool contains(Float3 worldPoint) const;

    // The segments in which the mask's surface cuts the plane through
    // `point` with unit normal `normal`; empty when it misses the mask.
    // Cached for the 6 most recent planes.
    std::vector<LesionLine> outline(Float3 normal, Float3 point) const;

    std::shared_ptr<SegmentationPeakCache> peakCache = std::make_shared<SegmentationPeakCache>();
    std::vector<FreehandSlice> edits;
    std::optional<HUDistribution> huDistribution;
    std::optional<Float3> maximumPoint;
    std::optional<float> spatialDiameter;
    std::shared_ptr<Volume> source;
    SegmentationSettings settings;
    Float3 seed;
    std::optional<CTLineInitialization> initialization;
    bool reachedBoundary = false;
    std::unordered_set<std::int64_t> cells;  // linear indices (z · rows + y) · columns + x
    std::vector<VoxelFace> faces;
    Float3 center;
    double volumeML = 0;
    double mean = 0;
    float minimum = 0;
    float maximum = 0;
    std::optional<float> peak;
    std::vector<LesionLine> axes;         // none, or the major and the minor caliper
    std::vector<LesionLine> drawingAxes;  // the same in the plane of the CT line
    std::optional<Float3> drawingNormal;

private:
    struct Section {
        Float3 normal;
        float offset = 0;
        std::vector<LesionLine> lines;
    };

    mutable std::mutex cacheLock_;
    mutable std::vector<Section> sections_;  // at most 6, oldest first
};

}  // namespace cardenor
