#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "core/ClosedRange.h"
#include "core/Geometry.h"
#include "core/Vector.h"
#include "export/BatchFormat.h"
#include "export/BatchPlan.h"
#include "export/ExportStack.h"
#include "platform/KeyedCoding.h"
#include "scene/Camera.h"
#include "scene/Pane.h"

namespace cardenor {

// The values of an export plan that a saved workspace keeps with its export
// preview: everything but the plan's link to the batch preferences and its
// wheel remainders. The fields, in this order, are also the keys of its
// stored form and the order of capture and apply.
struct BatchPlan::Saved {
    Pane target = Pane::axial;
    BatchFormat format = BatchFormat::dicom;
    bool overlays = false;
    float thickness = 3;
    float startAngle = 0;
    int rotationStep = 10;
    PaneMap<std::int64_t> slices;
    PaneMap<ClosedRange<std::int64_t>> ranges;
    PaneMap<ExportStack> stacks;
    std::vector<Float3> corners;
    std::vector<Float3> projectionCorners;
    Float3 center;
    Float3 projectionCenter;
    PaneMap<Camera> bases;
    PaneMap<Size> previewSizes;
    PaneMap<Float2> flips;
    PaneMap<Float2> pan;
    PaneMap<float> roll;
    PaneMap<float> zoom;
    PaneMap<Rect> crops;
    std::optional<double> restoredWidth;
    QString namePattern;
    QString sourceName;
    QString modalityName;

    Saved() = default;
    // The plan's current values.
    explicit Saved(const BatchPlan& plan);

    friend bool operator==(const Saved&, const Saved&) = default;

    // Writes the values into the plan through its ordinary setters, so that
    // its observers run (format, overlays, a thickness of 0.1 … 200 mm and
    // the name pattern reach its batch preferences). Stores every value as
    // it is; dictionaries are replaced, not merged.
    void apply(BatchPlan& plan) const;

    // Every key required but "restoredWidth", absent when there is none.
    // Crops as [[x, y], [width, height]], ranges as [lower, upper].
    PlistValue encode() const;
    static Saved decode(const PlistValue& value);
    // Throws CodingError when a number, vector, camera or stack value is
    // not finite.
    void check() const;
};

}  // namespace cardenor
