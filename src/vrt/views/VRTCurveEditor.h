#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "core/Cancellation.h"
#include "core/WidthLevel.h"
#include "scene/HUColorCurve.h"

namespace cardenor {

class Volume;
class VRTTransferGraph;
class WorkspaceVRT;

// The curve editor of the VRT tool panel: the transfer graph over the
// anatomy's HU histogram. The panel makes one per identity (the look's
// filter id, else the tissue's raw value) and a new one when that changes,
// so the graph's selection lives exactly as long as the curve it edits.
// Edits go to the look under the filter id it names now.
class VRTCurveEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int graphHeight = 176;

    VRTCurveEditor(WorkspaceVRT& vrt, QString identity, QWidget* parent = nullptr);
    ~VRTCurveEditor() override;

    const QString& identity() const { return identity_; }
    // Stops counting and detaches the graph: nothing of this editor reaches
    // the workspace any more.
    void retire();
    // Hands the graph the window, the edit, the histogram and the curve, in
    // that order, and counts the histogram of `anatomy` (the workspace's
    // anatomy now) again when the volume changed.
    void setCurve(const HUColorCurve& curve, std::optional<WidthLevel> nativeWindow,
                  const std::shared_ptr<const Volume>& anatomy);

    VRTTransferGraph& graph() const { return *graph_; }
    const std::vector<float>& histogram() const { return histogram_; }

private:
    void countHistogram(const std::shared_ptr<const Volume>& volume);
    // The graph handing of `setCurve`, with the curve and histogram kept.
    void showCurve();

    WorkspaceVRT& vrt_;
    QPointer<QObject> owner_;  // the workspace; empty once it is gone or the editor retired
    QString identity_;
    VRTTransferGraph* graph_;
    std::vector<float> histogram_;
    std::optional<HUColorCurve> curve_;
    std::optional<WidthLevel> nativeWindow_;
    QString counted_;  // the id of the volume whose histogram is asked for
    CancellationToken request_;
};

}  // namespace cardenor
