/*
 * Runs the loop that turns submitted requests into published images. submit fills the pending slot
 * and schedules run, which takes the request and renders a preview; previewed publishes it and
 * either schedules a polish or returns to run for a newer request. polish ends in run as well, and
 * run with an empty slot ends the loop through finish. Callbacks carry the generation and
 * cancellation token they began with, and publish an image only while that generation is current
 * and the token is not cancelled.
 */
#include "render/CPUProjectionFrames.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace cardenor {

namespace {

// A steady clock, so that a change of the system time cannot distort the measured render
// durations.
double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

CPUProjectionFrames::CPUProjectionFrames(QObject* parent, Renderer renderer, Clock clock)
    : QObject(parent), renderer_(std::move(renderer)), clock_(std::move(clock))
{
    if (!renderer_) renderer_ = renderRequest;
    if (!clock_) clock_ = steadySeconds;
}

CPUProjectionRequest CPUProjectionFrames::transferPreview(CPUProjectionRequest request)
{
    request.scene.stepScale = transferStepScale;
    request.scene.quickPreview = true;
    return request;
}

void CPUProjectionFrames::submit(CPUProjectionRequest request)
{
    // The volumes shown before: the pending request's, else the displayed.
    const auto previous = [&](std::optional<QString> CPUProjectionRequest::Identity::*volume) {
        if (request_ && (request_->identity.*volume)) return request_->identity.*volume;
        return displayed_ ? (*displayed_).*volume : std::nullopt;
    };
    const bool volumesChanged = previous(&CPUProjectionRequest::Identity::anatomy) != request.identity.anatomy ||
                                previous(&CPUProjectionRequest::Identity::emission) != request.identity.emission;
    if (volumesChanged) {
        image_ = QImage();
        emit changed();
        // The generation stays, so the loop survives: the cancelled render's callback publishes no
        // image and goes on to run, which takes the new request.
        if (token_) token_->cancel();
    }
    // Ends the waiting or running polish with its loop, so that running_ is false below and the
    // new request starts at once.
    if (polishing_) cancel();
    request_ = std::move(request);
    if (running_) return;

    const long long generation = ++generation_;
    running_ = true;
    // Started from the event loop, not from here: three submissions in one turn fill the same
    // slot, and run renders the third alone.
    QTimer::singleShot(0, this, [this, generation] { run(generation); });
}

void CPUProjectionFrames::cancel()
{
    // Callbacks and timers already queued still arrive, but with an older number, so they neither
    // publish nor touch the state of a loop started later.
    ++generation_;
    if (token_) token_->cancel();
    running_ = false;
    request_.reset();
    token_.reset();
    polishing_ = false;
}

void CPUProjectionFrames::show(const CPUProjectionRequest::Identity& identity, std::optional<float> turn, QImage image)
{
    // Comes first, or a render in flight could later replace this picture.
    cancel();
    image_ = std::move(image);
    error_.reset();
    displayed_ = identity;
    displayedTurn_ = turn;
    emit changed();
}

void CPUProjectionFrames::run(long long generation)
{
    if (generation_ != generation || !request_) return finish(generation);

    const auto request = std::make_shared<const CPUProjectionRequest>(std::move(*request_));
    // Moving out leaves the optional engaged; without the reset the loop would see this request as
    // a newer one and skip its polish.
    request_.reset();
    const RayCancellation token;
    token_ = token;

    // Nothing displayed counts as another curve; no curve is never a change.
    const std::optional<HUColorCurve>& curve = request->identity.colorCurve;
    const bool curveChanged = curve && (!displayed_ || displayed_->colorCurve != curve);
    const int side = curveChanged ? transferPreviewSide_ : previewSide;
    // A pane's first picture (or its first of other volumes) also builds the
    // volume's fields and tables once: its time says nothing of the next.
    const bool aims = curveChanged && !image_.isNull();
    const double start = clock_();
    ++renders_;
    renderer_(curveChanged ? transferPreview(*request) : *request, side, token, this,
              [this, generation, request, side, curveChanged, aims, start, token](QImage image,
                                                                                   std::exception_ptr error) {
                  // Aimed before previewed, which may start the next preview at once and would
                  // otherwise use the old size.
                  if (aims && !error && !token.isCancelled()) aim(clock_() - start, image, 1);
                  previewed(generation, request, side, curveChanged, token, image, error);
              });
}

void CPUProjectionFrames::previewed(long long generation, const SharedRequest& request, int side, bool curveChanged,
                                    const RayCancellation& token, const QImage& image, const std::exception_ptr& error)
{
    if (!error) {
        if (generation_ == generation && !token.isCancelled()) {
            image_ = image;
            error_.reset();
            displayed_ = request->identity;
            displayedTurn_ = request->turn;
            emit changed();
        }
    } else if (const std::optional<QString> text = renderFailureText(error); text && generation_ == generation) {
        // Kept beside an image already shown; the canvas draws it over the image.
        error_ = text;
        emit changed();
    }

    // A colour-curve preview is polished even at full size: it sampled sparsely.
    const std::int64_t longer = std::max(request->identity.width, request->identity.height);
    // With an unchanged curve, an 800 × 600 pane is polished after its 312 px preview, while a 300
    // × 200 pane is already at full size and is not.
    if (!request_ && generation_ == generation && !token.isCancelled() && (side < longer || curveChanged)) {
        polishing_ = true;
        const RayCancellation polishToken;
        token_ = polishToken;
        QTimer::singleShot(polishDelayMilliseconds, this,
                           [this, generation, request, polishToken] { polish(generation, request, polishToken); });
        return;
    }
    // Whatever the outcome, the loop has to come back to run: if it stopped here, running_ would
    // stay true and later submissions would wait in the slot without a render.
    run(generation);
}

void CPUProjectionFrames::polish(long long generation, const SharedRequest& request, const RayCancellation& token)
{
    // The delay may have outlived its loop. A stale generation then passes through polished, run
    // and finish without changing anything.
    if (request_ || token.isCancelled() || generation_ != generation) return polished(generation);
    ++renders_;
    const double start = clock_();
    renderer_(*request, polishSide, token, this,
              [this, generation, request, token, start](QImage image, std::exception_ptr error) {
                  // A polished curve tells what the first preview of its next
                  // drag may cost: that preview samples transferStepScale
                  // times more sparsely.
                  if (!error && !token.isCancelled() && request->identity.colorCurve)
                      aim(clock_() - start, image, transferStepScale);
                  // A failed polish is silent: the preview stays.
                  if (!error && generation_ == generation && !token.isCancelled()) {
                      image_ = image;
                      displayed_ = request->identity;
                      displayedTurn_ = request->turn;
                      emit changed();
                  }
                  polished(generation);
              });
}

void CPUProjectionFrames::aim(double seconds, const QImage& image, double denser)
{
    // Render time grows with the pixel count and the samples per pixel.
    const double elapsed = std::max(seconds / denser, shortestDuration);
    // The side goes with the square root of time, as pixels grow with its square. A 312 px preview
    // that took 0.16 s gives sqrt(0.04 / 0.16) = 0.5, so about 156 px; a 900 px polish of 2.56 s
    // counts as 0.64 s and gives about 225 px.
    double next = std::sqrt(previewBudget / elapsed) * double(std::max(image.width(), image.height()));
    // Kept within 48 to 312; an image without pixels gives 0 and so 48.
    next = next >= smallestTransferSide ? std::min(next, double(previewSide)) : smallestTransferSide;
    transferPreviewSide_ = int(next);
}

void CPUProjectionFrames::polished(long long generation)
{
    if (generation_ == generation) polishing_ = false;
    run(generation);
}

void CPUProjectionFrames::finish(long long generation)
{
    // An outdated loop must not clear the flags and token of the one that replaced it.
    if (generation_ != generation) return;
    running_ = false;
    token_.reset();
    polishing_ = false;
}

}  // namespace cardenor
