#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QString>

#include "core/Cancellation.h"
#include "core/Geometry.h"
#include "core/Int3.h"
#include "core/Vector.h"
#include "platform/KeyedCoding.h"
#include "segmentation/CTLineInitialization.h"
#include "segmentation/FreehandSlice.h"
#include "segmentation/LesionLine.h"
#include "segmentation/SegmentationAdjustment.h"
#include "segmentation/SegmentationPeakCache.h"
#include "segmentation/SegmentationSettings.h"
#include "segmentation/VoxelFace.h"

namespace cardenor {

class Volume;
struct StationConfiguration;
struct Camera;

// A segmented lesion: the voxels of one source volume that belong to it,
// their boundary faces, the figures computed when it was made, and two
// small caches of plane sections.
//
// A reference object held by std::shared_ptr; its identity keys renderer
// resources, and every segmentation makes a new one. The fields are set
// while the mask is made or restored and never change once it is handed
// out; only the two caches change afterwards, under `cacheLock`, so any
// thread may read a shared mask.
//
// Every operation that computes (segmentation, building, copies, edits)
// runs on a background task, checks `token` at fixed points and then
// throws CancellationError; failures a reader can act on are
// SegmentationError sentences.
class LesionMask : public std::enable_shared_from_this<LesionMask> {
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

    // One statistics row: (label, value text).
    using Row = std::pair<QString, QString>;

    LesionMask() = default;
    LesionMask(const LesionMask&) = delete;
    LesionMask& operator=(const LesionMask&) = delete;

    // --- Segmentation -----------------------------------------------------

    // The lesion under or near a click on a PET or SPECT volume: verifies a
    // focus, climbs to its peak, finds its boundary along 64 rays and grows
    // the region at 41 % of the peak (or SUV 2.5 with the fixed-threshold
    // setting).
    // `station` gives the fixed-threshold and normalisation settings.
    static std::shared_ptr<LesionMask> segment(Float3 seed, const std::shared_ptr<Volume>& volume,
                                               const StationConfiguration& station,
                                               const CancellationToken& token = {});

    // The CT target under a line drawn across it (mode lesion, node or
    // lung). `previous` is the mask being adjusted, when it has no edits: an
    // unchanged region then keeps its geometry and caches. `station` gives
    // the lung window.
    static std::shared_ptr<LesionMask> segment(const LesionLine& line, const std::shared_ptr<Volume>& volume,
                                               const SegmentationSettings& settings,
                                               const StationConfiguration& station,
                                               std::optional<Float3> drawingNormal,
                                               const std::optional<SegmentationAdjustment>& adjustment,
                                               const std::shared_ptr<const LesionMask>& previous,
                                               const CancellationToken& token = {});

    // A PET/SPECT mask grown again from its seed, with other tolerances
    // when an adjustment is given; the mask's peak cache is reused.
    static std::shared_ptr<LesionMask> resegment(Float3 seed, const std::shared_ptr<Volume>& volume,
                                                 const SegmentationSettings& settings,
                                                 const std::optional<SegmentationAdjustment>& adjustment,
                                                 const std::shared_ptr<SegmentationPeakCache>& peakCache,
                                                 const CancellationToken& token = {});

    // The region grower behind every segmentation: the start voxel, the
    // window, the 6-connected flood inside the search sphere, its checks
    // and the CT clean-up, then the builder. `allowPartial` turns a missing
    // CT start into an empty mask and lets an uptake region touch the
    // sphere; `seedIsPeak` asks for the peak test (uptake from a click).
    static std::shared_ptr<LesionMask> grow(const std::shared_ptr<Volume>& volume, Float3 seed,
                                            SegmentationSettings settings,
                                            const std::optional<CTLineInitialization>& initialization,
                                            std::optional<Float3> drawingNormal, bool allowPartial, bool seedIsPeak,
                                            const std::shared_ptr<SegmentationPeakCache>& peakCache,
                                            const std::shared_ptr<const LesionMask>& previous,
                                            const CancellationToken& token = {});

    // --- Building and copies ----------------------------------------------

    // The builder: faces, volume-weighted figures, calipers (CT modes and
    // edited masks), SUVpeak (uptake on an SUV unit) and the HU
    // distribution, accumulated over `cellList` in its order. `cells` and
    // `cellList` hold the same voxels of `source`. No cells give the empty
    // mask centred on the seed. Throws SegmentationError "Could not place
    // two calipers inside this contour." when a CT section has none.
    static std::shared_ptr<LesionMask> make(std::shared_ptr<Volume> source, std::unordered_set<std::int64_t> cells,
                                            std::vector<Int3> cellList, const SegmentationSettings& settings,
                                            const std::optional<CTLineInitialization>& initialization,
                                            bool reachedBoundary, Float3 seed, std::optional<Float3> drawingNormal,
                                            std::shared_ptr<SegmentationPeakCache> peakCache, bool hasEdits,
                                            const CancellationToken& token = {});

    // A copy moved by a world offset, rounded to whole voxels (a pasted
    // region). Throws SegmentationError "The duplicate would extend outside
    // the image." when a cell would leave the volume.
    std::shared_ptr<LesionMask> duplicate(Float3 offset, const CancellationToken& token = {}) const;

    // Rebuilds a mask on its source volume from the cells in ascending
    // order, so the stored order changes no figure. Throws Failure
    // "Saved segmentation does not match the source voxel grid." when the
    // grid size differs or a cell lies outside it; a record without cells
    // gives the empty mask at its seed.
    static std::shared_ptr<LesionMask> restored(const Saved& saved, std::shared_ptr<Volume> source,
                                                const CancellationToken& token = {});

    // The mask with freehand edits applied to its cells, in order, rebuilt
    // with calipers; its edits become `existing` followed by `edits`. No
    // edits return this very mask. Throws SegmentationError "The outline
    // contains no source voxels." when no cell remains.
    std::shared_ptr<LesionMask> applyingEdits(const std::vector<FreehandSlice>& edits,
                                              const std::vector<FreehandSlice>& existing,
                                              const CancellationToken& token = {});

    // --- Queries ------------------------------------------------------------

    bool isEmpty() const { return cells.empty(); }

    // The adjustment that would reproduce this mask.
    SegmentationAdjustment adjustment() const;

    // Whether the source voxel nearest the world point belongs to the lesion.
    bool contains(Float3 worldPoint) const;

    // The segments in which the mask's surface cuts the plane through
    // `point` with unit normal `normal`; empty when it misses the mask.
    // Cached for the 6 most recent planes.
    std::vector<LesionLine> outline(Float3 normal, Float3 point) const;

    // The calipers of the mask's section in a plane: the stored axes when
    // they lie in it, else computed and cached for the 12 most recent
    // planes. Empty or [major, minor]. (The stored calipers are `axes`.)
    std::vector<LesionLine> axesInPlane(Float3 normal, Float3 point) const;

    // The section axes of the mask in the plane n · p = offset.
    std::vector<LesionLine> sectionAxes(Float3 normal, float offset, const CancellationToken& token = {}) const;

    // The bounding rectangle of the outline in a camera's view, or nothing
    // (the null rectangle) when the plane misses the mask.
    std::optional<Rect> screenBounds(const Camera& camera) const;

    // The rows of the whole lesion, and of its section in a camera's plane,
    // in the length unit and SUV normalisation of `station`.
    std::vector<Row> statisticsRows(const StationConfiguration& station) const;
    std::vector<Row> sliceStatisticsRows(const Camera& camera, const StationConfiguration& station) const;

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

    // A mask without cells, centred on its seed: no faces, figures 0.
    static std::shared_ptr<LesionMask> empty(std::shared_ptr<Volume> source, const SegmentationSettings& settings,
                                             Float3 seed, const std::optional<CTLineInitialization>& initialization,
                                             std::optional<Float3> drawingNormal);
    std::vector<Row> rows(const std::vector<LesionLine>& calipers, bool slice, const StationConfiguration& station) const;
    // A new mask with the derived values and caches of this one.
    std::shared_ptr<LesionMask> reusingGeometry() const;

    mutable std::mutex cacheLock_;
    mutable std::vector<Section> sections_;    // at most 6, oldest first
    mutable std::vector<Section> sliceAxes_;   // at most 12, oldest first
};

// The source value of each cell, in the set's order.
std::vector<double> cellValues(const std::unordered_set<std::int64_t>& cells, const Volume& source);
// The voxel triple of each cell, in the set's order, for a grid of
// (columns, rows).
std::vector<Int3> voxelTriples(const std::unordered_set<std::int64_t>& cells, Int3 size);
// The value text of a statistics row: lengths ("mm") in `lengthUnit` ("mm"
// or "cm") with 2 decimals; other units "%.2f" (a small "cm³" volume
// "%.4g") followed by a space and the unit. Never the process locale.
QString statisticText(double value, const QString& unit, const QString& lengthUnit);

}  // namespace cardenor
