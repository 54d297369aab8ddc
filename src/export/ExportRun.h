#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <exception>
#include <functional>

#include "core/Cancellation.h"
#include "scene/Camera.h"

namespace cardenor {

// Receives one rendered frame, or the error of its render (image null).
using FrameDone = std::function<void(QImage image, std::exception_ptr error)>;
// Renders one frame at the camera's size and calls `done` later on the main
// thread, not at all once `receiver` is gone. The application binds the
// workspace's projection renderer with the engine read once; tests a fake.
using FrameRenderer = std::function<void(const Camera& camera, QObject* receiver, FrameDone done)>;
// Burns the overlays into a frame (main thread); throws on failure.
using FrameOverlays = std::function<QImage(const QImage& frame, const Camera& camera)>;

// The frame loop shared by the exports that render frames and write them:
// per frame the cancellation check, camera, render, overlays (when given),
// then the write on a worker thread, then progress(i + 1). Renders stay on
// the main thread; writes, the finishing step and the move run on one
// worker so the window stays live. At most two frames are held: the next
// renders while the previous is written. An object of the main thread,
// driven by the event loop; `done` is called once, later, with the result
// path or the error, after the clean-up has run.
class ExportRun : public QObject {
    Q_OBJECT
public:
    struct Steps {
        std::int64_t frameCount = 0;
        std::function<Camera(std::int64_t frame)> camera;
        FrameRenderer render;
        FrameOverlays overlays;  // empty: frames are written as rendered
        // Worker thread, frames in order; throws on failure.
        std::function<void(const QImage& frame, const Camera& camera, std::int64_t index)> write;
        // Worker thread, after the last write: finishes and moves the result
        // into place, giving its path; throws on failure.
        std::function<QString()> finish;
        // Main thread, on every exit, once the worker is idle.
        std::function<void()> cleanUp;
    };
    using Progress = std::function<void(std::int64_t finished)>;
    using Done = std::function<void(const QString& result, std::exception_ptr error)>;

    ExportRun(Steps steps, Progress progress, Done done, QObject* parent = nullptr);
    // Waits for the worker and cleans up when the run did not end.
    ~ExportRun() override;

    // Starts on the next turn of the event loop.
    void start();
    // Ends on the next turn of the event loop with `error`, rendering nothing.
    void refuse(std::exception_ptr error);
    // Cancellation is tested before each frame renders; a frame under way is
    // completed (a cancel after the last render still places the result).
    void cancel() { token_.cancel(); }
    const CancellationToken& token() const { return token_; }
    bool isRunning() const { return started_ && !ended_; }

    // What a cancelled export reports.
    static const char* cancelledMessage() { return "The export was cancelled."; }

private:
    void renderNext();
    void rendered(QImage image, std::exception_ptr error);
    void submitWrite();
    void written(std::exception_ptr error);
    void finished(QString result, std::exception_ptr error);
    void fail(std::exception_ptr error);
    void end(const QString& result, std::exception_ptr error);

    Steps steps_;
    Progress progress_;
    Done done_;
    CancellationToken token_;
    QThreadPool worker_;
    std::int64_t nextRender_ = 0;  // the frame rendered next
    std::int64_t nextWrite_ = 0;   // the frame written next
    bool rendering_ = false;
    bool writing_ = false;
    bool held_ = false;  // a rendered frame waits for the worker
    QImage heldFrame_;
    Camera heldCamera_;
    std::exception_ptr failure_;
    bool started_ = false;
    bool ended_ = false;
};

}  // namespace cardenor
