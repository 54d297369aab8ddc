/*
 * Drives an export as a small state machine on the main thread, with one worker thread for
 * writing. A rendered frame is parked in the held slot; submitting it to the worker empties the
 * slot and lets the next render begin. Worker results come back as queued calls, so the flags and
 * counters change only on the main thread. After the last write the worker runs the finishing
 * step, and success, failure and cancellation all meet in one ending function.
 */
#include "export/ExportRun.h"

#include <QPointer>
#include <QTimer>

#include "core/Failure.h"

namespace cardenor {

ExportRun::ExportRun(Steps steps, Progress progress, Done done, QObject* parent)
    : QObject(parent), steps_(std::move(steps)), progress_(std::move(progress)), done_(std::move(done))
{
    // One worker: writes stay in frame order.
    worker_.setMaxThreadCount(1);
}

ExportRun::~ExportRun()
{
    // The worker may still be using what the clean-up removes, so it is waited for first. `done_`
    // is not called on this path.
    worker_.waitForDone();
    if (started_ && !ended_ && steps_.cleanUp) steps_.cleanUp();
}

void ExportRun::start()
{
    if (started_) return;
    started_ = true;
    QTimer::singleShot(0, this, [this] { renderNext(); });
}

void ExportRun::refuse(std::exception_ptr error)
{
    // Shares `started_` with start(), so whichever of the two is called first decides the run.
    if (started_) return;
    started_ = true;
    QTimer::singleShot(0, this, [this, error] { end({}, error); });
}

void ExportRun::renderNext()
{
    // Called after a submit as well as after a write, so it must do nothing when a render is under
    // way or a frame is waiting. The `held_` test is what limits the run to two frames.
    if (ended_ || failure_ || rendering_ || held_ || nextRender_ >= steps_.frameCount) return;
    // The one cancellation point: before a frame renders.
    if (token_.isCancelled()) return fail(std::make_exception_ptr(Failure(cancelledMessage())));
    const std::int64_t frame = nextRender_++;
    rendering_ = true;
    try {
        heldCamera_ = steps_.camera(frame);
        steps_.render(heldCamera_, this, [this](QImage image, std::exception_ptr error) {
            rendered(std::move(image), error);
        });
    } catch (...) {
        rendering_ = false;
        fail(std::current_exception());
    }
}

void ExportRun::rendered(QImage image, std::exception_ptr error)
{
    rendering_ = false;
    // The run may have failed while this frame was rendering; the late image is then dropped.
    if (ended_ || failure_) return;
    if (!error && image.isNull()) error = std::make_exception_ptr(Failure("The frame could not be rendered."));
    if (error) return fail(error);
    if (steps_.overlays) {
        try {
            image = steps_.overlays(image, heldCamera_);
        } catch (...) {
            return fail(std::current_exception());
        }
    }
    heldFrame_ = std::move(image);
    held_ = true;
    if (!writing_) submitWrite();
}

void ExportRun::submitWrite()
{
    const std::int64_t index = nextWrite_++;
    QImage frame = std::move(heldFrame_);
    // Copied before renderNext() below replaces `heldCamera_` with the next frame's camera.
    const Camera camera = heldCamera_;
    heldFrame_ = QImage();
    held_ = false;
    writing_ = true;
    QPointer<ExportRun> self(this);
    auto write = steps_.write;
    worker_.start([self, write, frame = std::move(frame), camera, index]() mutable {
        std::exception_ptr error;
        try {
            write(frame, camera, index);
        } catch (...) {
            error = std::current_exception();
        }
        // Frees the pixels before reporting back, so a third frame is not alive beside the next
        // two.
        frame = QImage();
        if (self) QMetaObject::invokeMethod(self, [self, error] { if (self) self->written(error); }, Qt::QueuedConnection);
    });
    // The next frame renders while this one is written.
    renderNext();
}

void ExportRun::written(std::exception_ptr error)
{
    writing_ = false;
    // The first failure is kept; a later one does not replace it.
    if (error && !failure_) failure_ = error;
    // A frame written is reported even when the run stops after it.
    if (!error && progress_) progress_(nextWrite_);
    // A render still under way answers to an ended run and is dropped.
    if (failure_) return end({}, failure_);
    if (held_) return submitWrite();
    if (nextWrite_ < steps_.frameCount) return renderNext();

    // Marks the worker as busy for the finishing step too.
    writing_ = true;
    QPointer<ExportRun> self(this);
    auto finish = steps_.finish;
    worker_.start([self, finish] {
        QString result;
        std::exception_ptr error;
        try {
            result = finish();
        } catch (...) {
            error = std::current_exception();
        }
        if (self)
            QMetaObject::invokeMethod(self, [self, result, error] { if (self) self->finished(result, error); },
                                      Qt::QueuedConnection);
    });
}

void ExportRun::finished(QString result, std::exception_ptr error)
{
    writing_ = false;
    end(result, error);
}

void ExportRun::fail(std::exception_ptr error)
{
    if (!failure_) failure_ = error;
    heldFrame_ = QImage();
    held_ = false;
    // A write under way ends first; its answer ends the run.
    if (!writing_) end({}, failure_);
}

void ExportRun::end(const QString& result, std::exception_ptr error)
{
    if (ended_) return;
    // Set before the callbacks, so a call back into the run cannot clean up or report twice.
    ended_ = true;
    if (steps_.cleanUp) steps_.cleanUp();
    if (done_) done_(error ? QString() : result, error);
}

}  // namespace cardenor
