#include "export/BatchPlan.h"

namespace cardenor {

BatchPlan::BatchPlan(QObject* parent) : QObject(parent) {}

Camera BatchPlan::camera(Pane pane, Size size, std::optional<float>) const
{
    Camera camera{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, 1, size, 0, 0};
    if (const auto base = bases_.find(pane); base != bases_.end()) {
        camera = base->second;
        camera.size = size;
    }
    return camera;
}

void BatchPlan::prepare(const std::shared_ptr<Volume>&, const QString&, const std::shared_ptr<Volume>&,
                        const PaneMap<Camera>& bases, const std::shared_ptr<BatchPreferences>& preferences)
{
    bases_ = bases;
    preferences_ = preferences;
    if (preferences_) {
        format.set(preferences_->format);
        overlays.set(preferences_->overlays);
    }
}

// The plan's choices become the window's defaults for the next plan.
void BatchPlan::formatDidSet(const BatchFormat&)
{
    if (preferences_) preferences_->format = format();
}

void BatchPlan::overlaysDidSet(const bool&)
{
    if (preferences_) preferences_->overlays = overlays();
}

}  // namespace cardenor
