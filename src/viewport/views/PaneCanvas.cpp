/*
 * Wraps two canvas widgets in one interface, so that a pane can drive either the same way. Each
 * wrapper creates its widget in its constructor, forwards updates to it and deletes it in its
 * destructor; standard() returns the functions that make the wrappers.
 */
#include "viewport/views/PaneCanvas.h"

#include "render/CPUProjectionRequest.h"
#include "render/gpu/GpuEngine.h"
#include "render/views/CPUProjectionCanvas.h"
#include "render/views/GpuCanvas.h"

namespace cardenor {

namespace {

class GpuPaneCanvas final : public PaneCanvas {
public:
    GpuPaneCanvas(QWidget* parent, CanvasFailureSink failure)
    {
        // Comes before the widget is made: a constructor that throws gets no destructor call, so a
        // canvas created earlier would be left to the parent.
        GpuEngine::sharedIfStarted();  // throws the engine's start-up error; never waits for the start
        canvas_ = new GpuCanvas(parent);
        canvas_->setAttribute(Qt::WA_TransparentForMouseEvents);
        // An unset sink is not connected, since calling an empty function throws. The canvas is
        // also the connection's context, so the connection ends with it.
        if (failure)
            QObject::connect(canvas_, &GpuCanvas::failureChanged, canvas_,
                             [failure = std::move(failure)](const std::optional<QString>& text) { failure(text); });
    }
    ~GpuPaneCanvas() override { delete canvas_; }

    Kind kind() const override { return Kind::gpu; }
    QWidget* widget() const override { return canvas_; }

    // The canvas compares the pane's parameters itself: an equal update
    // draws no frame.
    void update(Workspace& model, Pane pane, const Camera& camera, bool textVisible) override
    {
        canvas_->updateCanvas(model, camera, pane, textVisible);
    }

private:
    // A raw pointer to a child of the pane: the wrapper must be destroyed before the parent, which
    // would otherwise delete the canvas first.
    GpuCanvas* canvas_;
};

class CPUPaneCanvas final : public PaneCanvas {
public:
    explicit CPUPaneCanvas(QWidget* parent) : canvas_(new CPUProjectionCanvas(parent)) {}
    ~CPUPaneCanvas() override { delete canvas_; }

    Kind kind() const override { return Kind::cpu; }
    QWidget* widget() const override { return canvas_; }

    // Only a request of another identity is rendered.
    void update(Workspace& model, Pane pane, const Camera& camera, bool textVisible) override
    {
        canvas_->setRequest(makeCPUProjectionRequest(model, pane, camera, textVisible));
    }

private:
    CPUProjectionCanvas* canvas_;
};

}  // namespace

PaneCanvasMaker PaneCanvasMaker::standard()
{
    return {
        [](QWidget* parent, CanvasFailureSink failure) -> std::unique_ptr<PaneCanvas> {
            return std::make_unique<GpuPaneCanvas>(parent, std::move(failure));
        },
        [](QWidget* parent) -> std::unique_ptr<PaneCanvas> { return std::make_unique<CPUPaneCanvas>(parent); },
    };
}

}  // namespace cardenor
