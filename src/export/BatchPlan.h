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
#include "workspace/Camera.h"
#include "workspace/Pane.h"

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

    // Published properties. format, overlays, thickness and namePattern
    // also write through to the attached preferences (thickness only when
    // finite and within 0.1 … 200 mm).
    Pane target() const { return target_; }
    void setTarget(Pane pane);
    BatchFormat format() const { return format_; }
    void setFormat(BatchFormat format);
    bool overlays() const { return overlays_; }
    void setOverlays(bool overlays);
    float thickness() const { return thickness_; }
    void setThickness(float millimetres);
    const PaneMap<Float2>& flips() const { return flips_; }
    void setFlips(PaneMap<Float2> flips);
    const PaneMap<float>& roll() const { return roll_; }
    void setRoll(PaneMap<float> roll);
    const PaneMap<float>& zoom() const { return zoom_; }
    void setZoom(PaneMap<float> zoom);
    const PaneMap<Float2>& pan() const { return pan_; }
    void setPan(PaneMap<Float2> pan);
    const PaneMap<Rect>& crops() const { return crops_; }
    void setCrops(PaneMap<Rect> crops);
    const PaneMap<Size>& previewSizes() const { return previewSizes_; }
    void setPreviewSizes(PaneMap<Size> sizes);
    float startAngle() const { return startAngle_; }
    void setStartAngle(float degrees);
    int rotationStep() const { return rotationStep_; }
    void setRotationStep(int degrees);
    const PaneMap<std::int64_t>& slices() const { return slices_; }
    void setSlices(PaneMap<std::int64_t> slices);
    const QString& namePattern() const { return namePattern_; }
    void setNamePattern(const QString& pattern);
    const PaneMap<ClosedRange<std::int64_t>>& ranges() const { return ranges_; }
    void setRanges(PaneMap<ClosedRange<std::int64_t>> ranges);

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
    std::int64_t frameCount() const;
    float frameValue(std::int64_t frame) const;
    std::int64_t currentFrame() const;
    Camera exportCamera(std::int64_t frame) const;

signals:
    void changed();

private:
    template <typename T>
    void publish(T& field, T value)
    {
        field = std::move(value);
        emit changed();
    }
    // The level of a slice of the target's stack, the index brought into the stack.
    float targetLevel(const ExportStack& stack, std::int64_t slice) const;

    Pane target_ = Pane::axial;
    BatchFormat format_ = BatchFormat::dicom;
    bool overlays_ = false;
    float thickness_ = 3.0f;
    PaneMap<Float2> flips_;
    PaneMap<float> roll_;
    PaneMap<float> zoom_;
    PaneMap<Float2> pan_;
    PaneMap<Rect> crops_;
    PaneMap<Size> previewSizes_;
    float startAngle_ = 0;
    int rotationStep_ = 10;
    PaneMap<std::int64_t> slices_;
    QString namePattern_ = QStringLiteral("{modality} MPR");
    PaneMap<ClosedRange<std::int64_t>> ranges_;
};

}  // namespace cardenor
