#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "core/Geometry.h"
#include "core/Vector.h"
#include "export/BatchFormat.h"
#include "export/BatchPreferences.h"
#include "workspace/Camera.h"
#include "workspace/Pane.h"
#include "workspace/Published.h"

namespace cardenor {

class Volume;

// The export plan of an export preview: which pane is exported, in which
// format, and the preview's own view geometry per pane, which the preview
// workspace mirrors into it. A model of the main thread: `changed` is
// emitted after every write of a published property.
// Completed by the export work: slice ranges, the rotating projection,
// the preview cameras and the saved form.
class BatchPlan : public QObject {
    Q_OBJECT
public:
    template <typename T>
    using Property = Published<BatchPlan, T>;

    explicit BatchPlan(QObject* parent = nullptr);

    Property<Pane> target{this, Pane::axial};
    Property<BatchFormat> format{this, BatchFormat::dicom, &BatchPlan::formatDidSet};
    Property<bool> overlays{this, false, &BatchPlan::overlaysDidSet};
    Property<PaneMap<Float2>> flips{this, {}};
    Property<PaneMap<float>> roll{this, {}};
    Property<PaneMap<float>> zoom{this, {}};
    Property<PaneMap<Float2>> pan{this, {}};
    Property<float> startAngle{this, 0};

    // The camera of a pane in the preview for a view size and, for the
    // rotating projection, an angle in degrees.
    // Completed by the export work: the plan's own geometry; until then the
    // camera base handed to `prepare` for the pane, else an axial camera
    // around the origin, at the given size.
    Camera camera(Pane pane, Size size, std::optional<float> angle) const;

    // Prepares the plan for the source pane's volume.
    // Completed by the export work: slice ranges and names; until then it
    // keeps the camera bases and takes the window's format and overlays.
    void prepare(const std::shared_ptr<Volume>& volume, const QString& modalityName,
                 const std::shared_ptr<Volume>& emission, const PaneMap<Camera>& bases,
                 const std::shared_ptr<BatchPreferences>& preferences);

    // Emits `changed` for a write of `property` (none: the whole plan).
    void announceChange(const void* property = nullptr) { emit changed(property); }

signals:
    void changed(const void* property);

private:
    void formatDidSet(const BatchFormat& previous);
    void overlaysDidSet(const bool& previous);

    PaneMap<Camera> bases_;
    std::shared_ptr<BatchPreferences> preferences_;
};

}  // namespace cardenor
