#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "core/ClosedRange.h"
#include "core/Geometry.h"
#include "core/Vector.h"
#include "export/BatchFormat.h"
#include "export/BatchPreferences.h"
#include "export/ExportStack.h"
#include "platform/Published.h"
#include "scene/Camera.h"
#include "scene/Pane.h"

namespace cardenor {

class Volume;

// What a batch export produces: the exported pane, format, slab thickness
// or rotation step, slice range, and per-pane crop, zoom, pan, roll and
// flips, with the series name and the burn-in flag. A model of the main
// thread: every write of a published property emits `changed` after the
// value is stored; exports work on a `copy()`.
class BatchPlan : public QObject {
    Q_OBJECT
public:
    // The panes a batch export can target, in picker order.
    static const std::vector<Pane>& targets();

    explicit BatchPlan(QObject* parent = nullptr);

    template <typename T>
    using Property = Published<BatchPlan, T>;

    // The plan as a saved workspace keeps it (export/BatchPlanSaved.h).
    struct Saved;

    // Published properties: every write emits `changed`. format, overlays,
    // thickness and namePattern also write through to the attached
    // preferences (thickness only when finite and within 0.1 … 200 mm).
    Property<Pane> target{this, Pane::axial};
    Property<BatchFormat> format{this, BatchFormat::dicom, &BatchPlan::formatDidSet};
    Property<bool> overlays{this, false, &BatchPlan::overlaysDidSet};
    Property<float> thickness{this, 3.0f, &BatchPlan::thicknessDidSet};
    Property<PaneMap<Float2>> flips{this, {}};
    Property<PaneMap<float>> roll{this, {}};
    Property<PaneMap<float>> zoom{this, {}};
    Property<PaneMap<Float2>> pan{this, {}};
    Property<PaneMap<Rect>> crops{this, {}};
    Property<PaneMap<Size>> previewSizes{this, {}};
    Property<float> startAngle{this, 0};
    Property<int> rotationStep{this, 10};
    Property<PaneMap<std::int64_t>> slices{this, {}};
    Property<QString> namePattern{this, QStringLiteral("{modality} MPR"), &BatchPlan::namePatternDidSet};
    Property<PaneMap<ClosedRange<std::int64_t>>> ranges{this, {}};

    // Plain properties.
    PaneMap<Camera> bases;
    std::shared_ptr<BatchPreferences> preferences;
    QString sourceName;
    QString modalityName;
    std::optional<double> restoredWidth;
    PaneMap<float> wheelRemainders;
    PaneMap<ExportStack> stacks;
    std::vector<Float3> corners;
    Float3 center;
    std::vector<Float3> projectionCorners;
    Float3 projectionCenter;

    // The name pattern with "{modality}", "{series}", "{plane}" and
    // "{thickness}" replaced, in that order.
    QString seriesName() const;
    bool canExport() const;
    // A snapshot for an export: no preferences, the expanded name as pattern.
    std::unique_ptr<BatchPlan> copy() const;

    // Geometry.
    void configure(const Volume& volume, const QString& modality, const Volume* projectionVolume,
                   const PaneMap<Camera>& bases, std::shared_ptr<BatchPreferences> preferences);
    ClosedRange<std::int64_t> targetRange() const;
    Size previewSize() const;
    // `value`: a level in mm for a pane with a stack, an angle in degrees for
    // the 3D MIP pane; none is the pane's current state.
    Camera camera(Pane pane, std::optional<float> value, Size size) const;
    std::optional<float> centerLevel() const;
    Rect cropRect() const;
    Rect cropFrame() const;
    // The shown slice, the frame count, the crop origin, the row and column
    // directions and the field of view of the target; only the pane title for
    // the 3D MIP or a plan that cannot export.
    QString geometryDescription() const;
    // What the export-orientation button of the target pane speaks: the
    // geometry description, or the caller's title for the 3D MIP and for a
    // plan that cannot export.
    QString orientationDescription(const QString& targetTitle) const;
    std::int64_t frameCount() const;
    float frameValue(std::int64_t frame) const;
    std::int64_t currentFrame() const;
    Camera exportCamera(std::int64_t frame) const;

    // Editing: every pane with a stack shows the slice nearest the point
    // (stored also when nothing changed).
    void syncSlices(Float3 location);
    // A wheel step of `delta` slices (fractions add up) on a pane with a
    // stack: its current slice moves by the whole steps along the view
    // normal, kept within the stack. Not finite, or no stack: nothing.
    // The export preview's wheel input and the workspace's pointer step
    // both step through it.
    void scroll(Pane pane, float delta);

    // How the export preview edits the plan while the user works on it. Each
    // leaves the plan unchanged when it cannot apply (no stack, nothing to
    // change). Main thread.
    // Moves one end of the target's range to a slice, kept within 1 … the
    // other end (lower) or the other end … count (upper), and shows that
    // slice (also when the end stays).
    void setRangeBound(std::int64_t slice, bool lower);
    // The same with the target slice nearest a world point.
    void setRangeBound(Float3 point, bool lower);
    // Slides the range a drag began with (lower … upper, showing `current`)
    // by `delta` slices, cut so it keeps its length within the stack.
    void shiftRange(std::int64_t lower, std::int64_t upper, std::int64_t delta, std::int64_t current);
    // The target shows a slice; the other panes cross it at the crop centre.
    void showSlice(std::int64_t slice);
    // Drags an edge of the target's crop to a world point: left or right
    // (`horizontal`), top or bottom, the low (left, top) or the high edge; at
    // least three points (at most 5 % of the side) stay between the edges. A
    // new width is remembered as the window's crop width.
    void setCropEdge(bool horizontal, bool low, Float3 point);

    // Emits `changed` for a write of `property` (none: the whole plan).
    void announceChange(const void* property = nullptr) { emit changed(property); }

signals:
    void changed(const void* property);

private:
    void formatDidSet(const BatchFormat& previous);
    void overlaysDidSet(const bool& previous);
    void thicknessDidSet(const float& previous);
    void namePatternDidSet(const QString& previous);
    // The level of a slice of a stack, the index brought into the stack.
    float stackLevel(const ExportStack& stack, std::int64_t slice) const;
};

}  // namespace cardenor
