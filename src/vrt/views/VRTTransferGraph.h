#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "core/WidthLevel.h"
#include "scene/HUColorCurve.h"

namespace cardenor {

// The HU/opacity transfer graph of the VRT tool panel. With the focus it
// deletes its selected node on Delete itself, so the workstation's keys
// leave Delete to it.
//
// Its host, the curve editor, hands it on every update, in this order, the
// native window, the edit that receives committed curves, the histogram,
// then the curve; on teardown it detaches the graph, after which no edit
// reaches the workspace.
//
// Completed by the transfer graph work: the drawing, the nodes, drags and
// keys, which commit edited curves. Until then it draws nothing.
class VRTTransferGraph : public QWidget {
    Q_OBJECT
public:
    using Edit = std::function<void(const HUColorCurve&)>;
    using QWidget::QWidget;
    using QWidget::update;

    void setNativeWindow(std::optional<WidthLevel> window) { nativeWindow_ = window; }
    void setEdit(Edit edit) { edit_ = std::move(edit); }
    void setHistogram(std::vector<float> bins) { histogram_ = std::move(bins); }
    // Installs the curve to edit.
    void update(const HUColorCurve& curve) { curve_ = curve; }
    // Cuts the graph from its host: later commits go nowhere.
    void detach() { edit_ = nullptr; }

    // Hands a finished edit to the host, while attached.
    void commit(const HUColorCurve& curve)
    {
        if (edit_) edit_(curve);
    }

    const std::optional<HUColorCurve>& curve() const { return curve_; }
    const std::optional<WidthLevel>& nativeWindow() const { return nativeWindow_; }
    const std::vector<float>& histogram() const { return histogram_; }
    bool isAttached() const { return bool(edit_); }

private:
    std::optional<HUColorCurve> curve_;
    std::optional<WidthLevel> nativeWindow_;
    std::vector<float> histogram_;
    Edit edit_;
};

}  // namespace cardenor
