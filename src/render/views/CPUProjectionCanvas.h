#pragma once

#include <QWidget>

#include <optional>

#include "render/RevolutionFrames.h"
#include "render/CPUProjectionFrames.h"

class QProgressBar;

namespace cardenor {

// Shows one projection pane (MIP or VRT) rendered by the CPU ray caster,
// in place of the GPU canvas when the CPU engine is chosen. The pane
// viewport hands it a fresh request whenever it rebuilds; only a request
// with another identity is rendered. The image is stretched to the canvas
// (the request follows the pane's size, so the aspect matches). Takes no
// mouse input: the viewport's input view lies over it.
class CPUProjectionCanvas : public QWidget {
    Q_OBJECT
public:
    using Frames = CPUProjectionFrames;

    // `frames` replaces the default state (tests pass one with a stub
    // renderer); the canvas takes ownership.
    explicit CPUProjectionCanvas(QWidget* parent = nullptr, Frames* frames = nullptr);

    // The request to show; submitted while the canvas is shown and its
    // identity differs from the last one.
    void setRequest(CPUProjectionRequest request);
    const std::optional<CPUProjectionRequest>& request() const { return request_; }
    // Hidden, the canvas lets go of its request and the volumes it holds
    // (a pane that no longer shows a volume keeps none of a closed study's);
    // the next request is rendered once it shows again.
    void setVisible(bool visible) override;

    Frames& frames() { return *frames_; }
    // The frames of a turning pane kept for replay, and how many were
    // replayed instead of rendered.
    const RevolutionFrames<CPUProjectionRequest::Identity>& revolution() const { return revolution_; }
    int framesReplayed() const { return replayed_; }

    // What a screen reader hears.
    QString accessibleLabel() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void keepTurnFrame();

    Frames* frames_;
    QProgressBar* progress_;
    std::optional<CPUProjectionRequest> request_;
    RevolutionFrames<CPUProjectionRequest::Identity> revolution_;
    int replayed_ = 0;
};

}  // namespace cardenor
