#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "render/CPUProjectionRender.h"

namespace cardenor {

// The state of a CPU projection canvas: renders its latest request
// progressively — a quick preview (312 px on the longer side, smaller,
// adaptive, sampled more sparsely and lit more simply while the colour curve
// is edited), then, after 130 ms without a newer request, a polished image
// of up to 900 px — and publishes what it got. Main thread only; `changed`
// follows every published change.
//
// Submissions coalesce: one pending slot, the render in flight finishes,
// then the newest request is taken. A generation counter, bumped by every
// loop start and every cancel, silences loops that are no longer current.
class CPUProjectionFrames : public QObject {
    Q_OBJECT
public:
    // Renders a request into at most `maxSide` pixels on its longer side
    // and calls back later on the main thread (renderRequest by default).
    using Renderer = std::function<void(const CPUProjectionRequest& request, int maxSide, RayCancellation token,
                                        QObject* receiver, RenderCompletion done)>;
    // Monotonic seconds (a steady clock by default).
    using Clock = std::function<double()>;

    static constexpr int previewSide = 312;
    static constexpr int smallestTransferSide = 48;
    // Seconds per colour-curve preview. A drag's step waits for the preview
    // in flight and then for its own, so it shows within about twice this.
    static constexpr double previewBudget = 0.040;
    static constexpr double shortestDuration = 0.001;
    static constexpr int polishDelayMilliseconds = 130;
    static constexpr int polishSide = 900;
    // A colour-curve preview samples this much more sparsely along its
    // rays: about once per pixel of a picture a quarter of the pane's side,
    // so that a drag shows larger pictures within the same budget. It is
    // also a quick preview (RayScene::quickPreview).
    static constexpr float transferStepScale = 4;

    explicit CPUProjectionFrames(QObject* parent = nullptr, Renderer renderer = {}, Clock clock = {});

    // The request as a colour-curve preview renders it: sampled sparsely
    // and lit simply.
    static CPUProjectionRequest transferPreview(CPUProjectionRequest request);

    // The last published image; null when none.
    const QImage& image() const { return image_; }
    // The last published error text.
    const std::optional<QString>& error() const { return error_; }
    const std::optional<CPUProjectionRequest::Identity>& displayed() const { return displayed_; }
    // The turn of the request displayed, none when it stood still.
    const std::optional<float>& displayedTurn() const { return displayedTurn_; }
    // The longer side of the next colour-curve preview, aimed at the budget
    // by the last such preview (not a pane's first picture) or the last
    // polish of a curve, whichever came later.
    int transferPreviewSide() const { return transferPreviewSide_; }
    bool isPolishing() const { return polishing_; }
    bool isRunning() const { return running_; }
    bool hasPendingRequest() const { return request_.has_value(); }
    long long generation() const { return generation_; }
    // Renders started so far (previews and polishes).
    int rendersStarted() const { return renders_; }

    // Hands a request to the render loop, starting one when none runs. A
    // change of the anatomy or emission volume clears the image at once and
    // stops the render in flight; a pending polish is abandoned.
    void submit(CPUProjectionRequest request);
    // Stops everything in flight and drops the pending request; what is
    // shown stays.
    void cancel();
    // Shows a picture of this identity made before (a turning pane's
    // frame), in place of rendering it.
    void show(const CPUProjectionRequest::Identity& identity, std::optional<float> turn, QImage image);

signals:
    void changed();

private:
    using SharedRequest = std::shared_ptr<const CPUProjectionRequest>;

    void run(long long generation);
    void previewed(long long generation, const SharedRequest& request, int side, bool curveChanged,
                   const RayCancellation& token, const QImage& image, const std::exception_ptr& error);
    void polish(long long generation, const SharedRequest& request, const RayCancellation& token);
    void polished(long long generation);
    // Aims the next colour-curve preview at the time budget from a picture
    // that took `seconds` with `denser` times a preview's samples per pixel.
    void aim(double seconds, const QImage& image, double denser);
    void finish(long long generation);

    Renderer renderer_;
    Clock clock_;
    QImage image_;
    std::optional<QString> error_;
    std::optional<CPUProjectionRequest> request_;
    bool running_ = false;
    std::optional<RayCancellation> token_;
    bool polishing_ = false;
    int transferPreviewSide_ = previewSide;
    std::optional<CPUProjectionRequest::Identity> displayed_;
    std::optional<float> displayedTurn_;
    long long generation_ = 0;
    int renders_ = 0;
};

}  // namespace cardenor
