#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "render/GPUParameters.h"
#include "render/RayScene.h"
#include "render/RevolutionFrames.h"
#include "render/gpu/GpuEngine.h"
#include "render/gpu/GpuFrameTarget.h"
#include "render/gpu/GpuProjectionCache.h"
#include "scene/Camera.h"
#include "scene/Pane.h"
#include "scene/PaneIntensity.h"

namespace cardenor {

class Volume;
class Workspace;
struct Camera;
struct MARDisplay;

// Whether a new `display` lane changes the picture of a pane of these
// parameters: a CT window change does not redraw a pane that shows no CT.
bool showsDisplayChange(const GPUParameters& params, Float4 display);

// The live GPU picture of one pane. The engine's frame thread draws into
// the canvas's own framebuffer and reads the frame back; it is shown as an
// image, so the canvas works alike on a desktop, under Xvfb and on the
// offscreen platform, and the main thread never waits for a software
// rasteriser. A frame trigger (a 16 ms timer, its first tick at once after
// idle) runs only between a change and the next drawn frame, with at most
// one frame in flight; a plain projection pane reuses its projection image
// while its geometry is unchanged. The volume textures are made on the
// engine's uploader thread; until they are, a slice pane shows the same
// picture drawn on the CPU, a projection pane the CPU caster's. Main thread.
class GpuCanvas : public QWidget {
    Q_OBJECT

public:
    explicit GpuCanvas(QWidget* parent = nullptr);
    ~GpuCanvas() override;

    // The view update of the pane: the parameters of the pane for its
    // camera, the volumes, the colour curve and the cut masks, observing
    // the workspace's windows, palettes and corrected image.
    // `showsPendingCut` false leaves the cut awaiting confirmation out.
    void updateCanvas(Workspace& model, const Camera& camera, Pane pane, bool showsPendingCut = true);
    // Ends drawing and observing and lets go of what the pane showed.
    void stop();
    // Hidden, the canvas lets go of its textures, buffers and stand-in
    // volumes, so that a pane that no longer shows a volume holds none of a
    // closed study's; the next view update binds them again (from the
    // engine's caches while the volumes live).
    void setVisible(bool visible) override;

    // The pane's failure text, none while drawing succeeds. Changes reach
    // it (and `failureChanged`) later on the main thread.
    const std::optional<QString>& failureText() const { return failure_; }
    // Projections computed so far (a plain projection pane's image is
    // reused while its geometry stays).
    int projectionsComputed() const { return projectionsComputed_; }
    Int3 projectionSize() const { return projectionSize_; }
    // The last frame read back.
    const QImage& image() const { return image_; }
    // The picture shown is a frame of the GPU passes, not the CPU stand-in.
    bool showsGpuFrame() const { return !image_.isNull() && !showsStandIn_; }
    // The volume textures are still being made.
    bool awaitsTextures() const { return standIn_.has_value(); }
    // Frames committed to the GPU so far, and whether the trigger runs.
    int framesDrawn() const { return framesDrawn_; }
    // Frames of a turning pane shown again from its revolution instead of
    // drawn.
    int framesReplayed() const { return framesReplayed_; }
    bool isTriggerRunning() const { return link_.isActive(); }
    bool isFrameInFlight() const { return inFlight_; }
    // The parameters of the next frame, none while drawing is off.
    const std::optional<GPUParameters>& parameters() const { return params_; }

signals:
    void failureChanged(const std::optional<QString>& text);
    void frameShown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void observe(Workspace& model, Pane pane);
    void bind(Workspace& model, const GPUParameters& params, const std::optional<HUColorCurve>& curve);
    void texturesArrived();
    void attach(GpuEngine& engine);
    void engineStarted();
    void drawStandIn();
    void renderProjectionStandIn();
    void setFailureLater(std::optional<QString> text);
    void refresh();
    void draw();
    void frameArrived(QImage frame, int projections, Int3 projectionSize);
    void unpause();
    void pause() { link_.stop(); }
    void letGo();
    void keepTurnFrame();
    QSize drawableSize() const;

    GpuEngine* engine_ = nullptr;
    QTimer link_;
    bool rotatingProjection_ = false;
    std::optional<GPUParameters> params_;
    std::shared_ptr<VRTMaskBuffers> masks_;
    GpuTexturePtr transfer_;
    GpuTexturePtr ct_;
    GpuTexturePtr nm_;
    GpuTexturePtr feature_;
    GpuBufferPtr depths_;
    std::weak_ptr<Volume> boundAnatomy_;
    // While the textures are made: the volumes the stand-in draws and the
    // curve to bind with once they are there.
    struct StandIn {
        std::shared_ptr<const Volume> anatomy;
        std::shared_ptr<const Volume> emission;
        std::shared_ptr<const Volume> depthsOf;
        std::optional<HUColorCurve> curve;
    };
    static StandIn standInOf(const Workspace& model, const std::optional<HUColorCurve>& curve);
    std::optional<StandIn> standIn_;
    // The last view update, made again when the engine has started.
    struct LastUpdate {
        Camera camera;
        Pane pane;
        bool showsPendingCut;
    };
    std::optional<LastUpdate> lastUpdate_;
    bool showsStandIn_ = false;
    // The CPU caster's stand-in picture of a projection pane in flight, and
    // whether the pane changed meanwhile.
    std::optional<RayCancellation> standInRender_;
    bool standInStale_ = false;
    bool boundWithoutAnatomy_ = false;
    QPointer<Workspace> workspace_;
    std::optional<Pane> role_;
    std::vector<QMetaObject::Connection> subscriptions_;
    std::optional<PaneIntensity> lastIntensity_;
    std::optional<QString> failure_;

    // The drawable and the projection image, used on the frame thread.
    struct FrameState {
        explicit FrameState(GpuEngine& engine) : target(engine) { }
        GpuFrameTarget target;
        GpuProjectionCache projection;
    };
    std::shared_ptr<FrameState> frames_;
    bool inFlight_ = false;
    int projectionsComputed_ = 0;
    Int3 projectionSize_;
    QImage image_;
    int framesDrawn_ = 0;

    // What a turning pane's frame shows: parameters, bound resources, size.
    struct FrameKey {
        GPUParameters params;
        const void* resources[6] = {};
        QSize size;
        friend bool operator==(const FrameKey& a, const FrameKey& b)
        {
            return a.params == b.params && std::equal(a.resources, a.resources + 6, b.resources) && a.size == b.size;
        }
    };
    // The angle of the last view update, the frame in flight's key and angle.
    float angle_ = 0;
    std::optional<std::pair<FrameKey, float>> turnInFlight_;
    RevolutionFrames<FrameKey> revolution_;
    int framesReplayed_ = 0;
};

}  // namespace cardenor
