#include "render/views/GpuCanvas.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Failure.h"
#include "render/CPUProjectionRequest.h"
#include "render/CPUProjectionRender.h"
#include "render/CPUSliceDraw.h"
#include "scene/Camera.h"
#include "scene/Palette.h"
#include "volume/Volume.h"
#include "vrt/VRTMask.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceMARLink.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

namespace {

constexpr int frameInterval = 16;       // ms, the frame trigger

}  // namespace

// Tells whether taking over `display` would alter the picture. With flags x = 1, y = 0, z = 0, a
// change of the emission range in z or w gives false, and the window subscription in observe then
// stores the value without asking for a frame.
bool showsDisplayChange(const GPUParameters& params, Float4 display)
{
    // The anatomical window (x, y) colours only a shown anatomy; the
    // emission range (z, w) only a shown emission. The looks use all four.
    const Float4& now = params.display;
    const bool look = params.flags.z >= 2;
    const bool anatomy = look || params.flags.x > 0, emission = look || params.flags.y > 0;
    const auto differs = [](float a, float b) { return !(a == b); };  // NaN lanes always differ
    return (anatomy && (differs(now.x, display.x) || differs(now.y, display.y))) ||
           (emission && (differs(now.z, display.z) || differs(now.w, display.w)));
}

GpuCanvas::GpuCanvas(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    link_.setInterval(frameInterval);
    connect(&link_, &QTimer::timeout, this, &GpuCanvas::refresh);
    try {
        // An engine still starting is taken when it has: the pane shows its
        // CPU stand-in meanwhile.
        if (GpuEngine* engine = GpuEngine::sharedIfStarted())
            attach(*engine);
        else
            GpuEngine::whenStarted(this, [this] { engineStarted(); });
    } catch (const std::exception& error) {
        setFailureLater(QString::fromStdString(error.what()));
    }
}

void GpuCanvas::attach(GpuEngine& engine)
{
    engine_ = &engine;
    frames_ = std::make_shared<FrameState>(engine);
}

void GpuCanvas::engineStarted()
{
    try {
        attach(GpuEngine::shared());
    } catch (const std::exception& error) {
        // Without parameters draw just pauses, so the failure text is what remains to be reported.
        params_.reset();
        standIn_.reset();
        setFailureLater(QString::fromStdString(error.what()));
        return;
    }
    if (Workspace* w = workspace_; w && lastUpdate_)
        updateCanvas(*w, lastUpdate_->camera, lastUpdate_->pane, lastUpdate_->showsPendingCut);
}

GpuCanvas::~GpuCanvas() { stop(); }

void GpuCanvas::setFailureLater(std::optional<QString> text)
{
    // Never during the view update itself.
    QMetaObject::invokeMethod(
        this,
        [this, text = std::move(text)] {
            // Compared when the call runs, not when it is queued, so equal texts queued in a row
            // emit one signal.
            if (failure_ == text) return;
            failure_ = text;
            emit failureChanged(failure_);
        },
        Qt::QueuedConnection);
}

// ---- Observing the workspace --------------------------------------------------

void GpuCanvas::observe(Workspace& model, Pane pane)
{
    // Each view update calls this, so an unchanged workspace and pane must keep their connections.
    if (workspace_ == &model && role_ == pane) return;
    for (const QMetaObject::Connection& c : subscriptions_) disconnect(c);
    subscriptions_.clear();
    workspace_ = &model;
    role_ = pane;
    // Otherwise the new pane's first intensity could equal the old pane's and be skipped as a
    // duplicate.
    lastIntensity_.reset();

    // A short cut for window changes: the display values are patched into params_ without binding
    // the textures again.
    const auto intensityChanged = [this, pane] {
        Workspace* w = workspace_;
        if (!w) return;
        const PaneIntensity intensity = w->windowing().intensity(pane);
        if (lastIntensity_ == intensity) return;  // duplicates removed
        lastIntensity_ = intensity;
        if (w->isVRT()) return;
        if (!params_) return unpause();
        const Float4 display = GPUParameters::displayOf(w->nuclear().get(), intensity, w->settings.current()->normalization);
        const bool shown = showsDisplayChange(*params_, display);
        // Stored even when the change does not show, so a frame drawn for another reason carries
        // the current values.
        params_->display = display;
        if (shown) unpause();
    };
    const auto palettesChanged = [this, pane] {
        Workspace* w = workspace_;
        if (!w) return;
        if (params_) {
            params_->flags.w = float(tableIndex(w->palette(pane)));
            params_->slab.z = w->windowing().usesInversePalette(pane) ? 1.0f : 0.0f;
        }
        unpause();
    };
    const auto imageChanged = [this] {
        Workspace* w = workspace_;
        if (!w || !params_) return;
        // An expired weak pointer and a workspace without anatomy both give null, so the flag
        // tells the two apart. If the anatomy itself has changed, params_ belongs to the old one
        // and is not bound to the new here.
        const bool same = boundWithoutAnatomy_ ? !w->anatomy() : boundAnatomy_.lock() == w->anatomy();
        if (!same) return;
        try {
            bind(*w, *params_, paneColorCurve(*w, *params_));
        } catch (const std::exception&) {
            params_.reset();
        }
    };
    subscriptions_.push_back(connect(&model, &Workspace::marImageChanged, this, imageChanged));
    // The signal names the changed property by its address; properties other than these two are
    // passed over.
    subscriptions_.push_back(connect(&model, &Workspace::changed, this,
                                     [this, intensityChanged, palettesChanged](const void* property) {
                                         Workspace* w = workspace_;
                                         if (!w) return;
                                         if (property == &w->windowing().windows) intensityChanged();
                                         if (property == &w->palettes) palettesChanged();
                                     }));
    // Both deliver the current value at once.
    intensityChanged();
    palettesChanged();
}

void GpuCanvas::stop()
{
    for (const QMetaObject::Connection& c : subscriptions_) disconnect(c);
    subscriptions_.clear();
    workspace_ = nullptr;
    role_.reset();
    lastUpdate_.reset();
    letGo();
}

void GpuCanvas::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    if (!visible) letGo();
}

// Drops what was bound and drawn but keeps the workspace, the pane and the subscriptions, so the
// next updateCanvas can start afresh; stop forgets those as well. inFlight_ is left as it is: a
// frame under way still reports to frameArrived, which clears it.
void GpuCanvas::letGo()
{
    pause();
    // Cancelled before the reset, so that the completion, when it still comes, sees its token
    // cancelled and leaves the members alone.
    if (standInRender_) standInRender_->cancel();
    standInRender_.reset();
    standInStale_ = false;
    standIn_.reset();
    params_.reset();
    masks_.reset();
    transfer_ = ct_ = nm_ = feature_ = nullptr;
    depths_.reset();
    boundAnatomy_.reset();
    boundWithoutAnatomy_ = false;
    // The frames and the projection image are keyed by the resources'
    // addresses, which later textures may take.
    turnInFlight_.reset();
    revolution_.clear();
    image_ = QImage();
    showsStandIn_ = false;
    // The frame state is handed over to the frame thread for release. A frame under way shares it
    // and keeps it alive until it is done, and draw makes a new one when needed.
    if (engine_ && frames_) engine_->releaseOnFrameThread(std::move(frames_));
    frames_.reset();
}

// ---- View updates ---------------------------------------------------------------

void GpuCanvas::updateCanvas(Workspace& model, const Camera& camera, Pane pane, bool showsPendingCut)
{
    // `camera` may refer to lastUpdate_->camera itself, as when engineStarted calls. The temporary
    // copies it first, and assigning to a filled optional keeps the stored object in place, so the
    // reference stays good; a reset before this line would leave it dangling.
    lastUpdate_ = LastUpdate{camera, pane, showsPendingCut};
    if (!engine_) {
        // The engine is still starting: the stand-in of the pane meanwhile.
        if (failure_) return;
        GPUParameters parameters(model, camera, pane);
        observe(model, pane);
        standIn_ = standInOf(model, std::nullopt);
        params_ = parameters;
        unpause();
        return;
    }
    // The canvas value: parameters, curve and masks of the pane.
    GPUParameters parameters(model, camera, pane);
    // A pending cut that is not to be shown has to leave both places that carry it: vrt.z here and
    // the mask list below.
    const bool leavePendingOut = !showsPendingCut && parameters.vrt.z != 0;
    if (leavePendingOut) parameters.vrt.z = 0;
    const std::optional<HUColorCurve> curve = paneColorCurve(model, parameters);
    const std::vector<VRTMask> masks = paneVRTMasks(model, parameters, leavePendingOut);

    observe(model, pane);
    std::shared_ptr<VRTMaskBuffers> buffers = engine_->maskBuffers(model, masks);
    // A null buffer is a failure just when there were masks to put in it.
    if (!masks.empty() && !buffers) {
        params_.reset();
        if (!failure_) setFailureLater(QStringLiteral("Insufficient memory for VRT mask"));
        return;
    }
    // The comparison at the end of bind does not cover the masks, so a new buffer asks for its
    // frame here.
    if (buffers != masks_) {
        masks_ = buffers;
        unpause();
    }
    // Set once the final list is known, so that the count agrees with the records in the buffer.
    parameters.vrt.y = float(masks.size());
    angle_ = model.cine().projectionAngle(pane);
    const bool playing = model.isProjection(pane) && model.cine().isPlaying(pane);
    // Whether the pane turns goes into the projection render but is not part of params_, so bind
    // would not notice a start or stop by itself.
    if (playing != rotatingProjection_) {
        rotatingProjection_ = playing;
        unpause();
    }
    try {
        bind(model, parameters, curve);
        if (failure_) setFailureLater(std::nullopt);
    } catch (const std::exception& error) {
        params_.reset();
        const QString text = QString::fromStdString(error.what());
        if (failure_ != text) setFailureLater(text);
    }
}

void GpuCanvas::bind(Workspace& model, const GPUParameters& params, const std::optional<HUColorCurve>& curve)
{
    bool anatomyPending = false, emissionPending = false;
    const auto arrived = [this] { texturesArrived(); };
    // A slice or projection pane does not wait for a volume it does not
    // show: the placeholder stands in (an emission-only pane needs no CT
    // texture). The looks may read both volumes whatever they show.
    const bool look = params.flags.z >= 2;
    const bool anatomyShown = look || params.flags.x > 0, emissionShown = look || params.flags.y > 0;
    GpuTexturePtr ct = anatomyShown ? engine_->anatomyTextureSoon(model.anatomy(), model.marLink().marDisplay(), anatomyPending,
                                                                  this, arrived)
                                    : engine_->placeholder();
    GpuTexturePtr nm =
        emissionShown ? engine_->textureSoon(model.nuclear(), emissionPending, this, arrived) : engine_->placeholder();
    boundAnatomy_ = model.anatomy();
    boundWithoutAnatomy_ = !model.anatomy();
    // Tested after both textures have been asked for, so the second does not wait for the first to
    // arrive.
    if (anatomyPending || emissionPending) {
        standIn_ = standInOf(model, curve);
        // With these empty, the comparison below fails once the textures are there, and the first
        // real frame is drawn.
        ct_ = nm_ = nullptr;
        params_ = params;
        unpause();
        return;
    }
    standIn_.reset();
    // A CPU preview that finishes late must not replace the GPU picture.
    if (standInRender_) standInRender_->cancel();
    standInRender_.reset();
    standInStale_ = false;
    GpuBufferPtr depths = engine_->depthTable(model.anatomy());
    if (!ct || !nm || !depths) throw Failure("Insufficient GPU texture memory");
    GPUParameters copy = params;
    GpuTexturePtr feature = engine_->featureTexture(model, copy, ct, nm);
    GpuTexturePtr transfer = engine_->transferTexture(curve);
    // Compares the textures by pointer and the parameters as they stand after featureTexture. A
    // view update that changes nothing ends here and leaves an idle pane idle.
    if (ct == ct_ && nm == nm_ && depths == depths_ && feature == feature_ && transfer == transfer_ && params_ &&
        *params_ == copy)
        return;
    transfer_ = transfer;
    ct_ = ct;
    nm_ = nm;
    depths_ = depths;
    feature_ = feature;
    params_ = copy;
    unpause();
}

// The pixels come from the displayed anatomy, but the slice depths from the anatomy itself, the
// one bind takes its depth table from.
GpuCanvas::StandIn GpuCanvas::standInOf(const Workspace& model, const std::optional<HUColorCurve>& curve)
{
    return {model.displayedAnatomy(), model.nuclear(), model.anatomy(), curve};
}

// Called for either texture. If the other is still missing, bind ends in its pending branch again;
// after letGo there is nothing left to bind and the call returns.
void GpuCanvas::texturesArrived()
{
    Workspace* w = workspace_;
    if (!w || !standIn_ || !params_) return;
    // A copy, since bind resets or replaces standIn_ while it still needs the curve it was passed
    // by reference.
    const std::optional<HUColorCurve> curve = standIn_->curve;
    try {
        bind(*w, *params_, curve);
    } catch (const std::exception& error) {
        params_.reset();
        standIn_.reset();
        setFailureLater(QString::fromStdString(error.what()));
    }
}

void GpuCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    unpause();
}

QSize GpuCanvas::drawableSize() const
{
    const qreal ratio = devicePixelRatioF();
    // Rounded to the nearest device pixel: a width of 333 at a ratio of 1.5 gives 500. The minimum
    // of 1 keeps a collapsed pane from asking for an empty target.
    return {std::max(1, int(std::lround(width() * ratio))), std::max(1, int(std::lround(height() * ratio)))};
}

// ---- Frames ------------------------------------------------------------------------

void GpuCanvas::unpause()
{
    // A running timer means that a draw is already due, so a burst of changes shares it.
    if (link_.isActive()) return;
    link_.start();
    // A change after idle is drawn on the next pass of the event loop, not
    // a timer interval later (changes of the same event come along).
    QMetaObject::invokeMethod(
        this, [this] { if (link_.isActive()) draw(); }, Qt::QueuedConnection);
}

void GpuCanvas::refresh() { draw(); }

void GpuCanvas::drawStandIn()
{
    pause();
    // A slice is drawn here at once; other panes are ray cast, and their picture comes back
    // through a completion.
    if (params_->flags.z != 0) return renderProjectionStandIn();
    QImage frame = drawSliceOnCPU(*params_, standIn_->anatomy, standIn_->emission, standIn_->depthsOf, drawableSize());
    if (frame.isNull()) return;
    frame.setDevicePixelRatio(devicePixelRatioF());
    image_ = std::move(frame);
    showsStandIn_ = true;
    update();
}

void GpuCanvas::renderProjectionStandIn()
{
    Workspace* w = workspace_;
    if (!w || !lastUpdate_) return;
    if (standInRender_) {
        standInStale_ = true;  // drawn again when this one is back
        return;
    }
    const QSize size = drawableSize();
    // A preview side: the GPU frame replaces it soon.
    const int side = std::min(std::max(size.width(), size.height()), 512);
    const RayCancellation token;
    standInRender_ = token;
    renderRequest(makeCPUProjectionRequest(*w, lastUpdate_->pane, lastUpdate_->camera, lastUpdate_->showsPendingCut),
                  side, token, this, [this, token](QImage image, std::exception_ptr error) {
                      // A cancelled render must not clear standInRender_, which may by now belong
                      // to a newer one.
                      if (standInRender_ && !token.isCancelled()) standInRender_.reset();
                      if (!standIn_ || token.isCancelled()) return;
                      if (!error && !image.isNull()) {
                          // Sets the ratio so that the small preview has the canvas's logical
                          // width. With 1800 device pixels at a ratio of 2, an image 512 wide gets
                          // about 0.569, and 512 / 0.569 is again 900.
                          image.setDevicePixelRatio(devicePixelRatioF() * double(image.width()) /
                                                    double(std::max(1, drawableSize().width())));
                          image_ = std::move(image);
                          showsStandIn_ = true;
                          update();
                      }
                      // However many changes came during the render, they lead to one more, drawn
                      // from the latest state.
                      if (std::exchange(standInStale_, false)) unpause();
                  });
}

void GpuCanvas::draw()
{
    if (params_ && standIn_) return drawStandIn();
    if (!params_ || !ct_ || !nm_ || !depths_ || !engine_) {
        pause();
        return;
    }
    // Returns before pause(), and so the timer keeps ticking. Pausing here would lose a change
    // made during the frame under way.
    if (inFlight_) return;  // the next tick retries
    if (!frames_) frames_ = std::make_shared<FrameState>(*engine_);

    const QSize size = drawableSize();
    // The frame thread gets copies: later changes on the main thread leave this frame alone, and
    // the shared pointers in the resources keep its textures alive until it is drawn.
    const GPUParameters p = *params_;
    const GpuEngine::PaneResources resources{ct_, nm_, feature_, transfer_, depths_, masks_};
    // Only these panes try the cached projection. The others, and a projection whose render
    // returns false, are drawn by encodePanePass.
    const bool projection = p.flags.z == 1 && p.optics.x <= 0 && p.clipLower.w <= 0;
    const bool rotating = rotatingProjection_;
    // Emptied for each new frame, so the picture of a pane that is not turning is not stored under
    // an old angle.
    turnInFlight_.reset();
    if (rotating) {
        FrameKey key{p, {ct_.get(), nm_.get(), feature_.get(), transfer_.get(), depths_.get(), masks_.get()}, size};
        revolution_.retain(key);
        // A turning pane shows the frame it drew at this angle before.
        if (const QImage* frame = revolution_.find(key, angle_)) {
            pause();
            ++framesReplayed_;
            image_ = *frame;
            // A kept frame may be smaller than the drawable, so its ratio shrinks alike and the
            // logical width stays that of the canvas.
            image_.setDevicePixelRatio(devicePixelRatioF() * double(image_.width()) / double(size.width()));
            showsStandIn_ = false;
            update();
            emit frameShown();
            return;
        }
        turnInFlight_.emplace(std::move(key), angle_);
    }
    inFlight_ = true;
    ++framesDrawn_;
    pause();
    // Drawn and read back on the frame thread; the picture comes back to
    // the main thread, which never waits for the rasteriser.
    GpuEngine* engine = engine_;
    // The canvas may be deleted during the drawing. The frame thread just carries this pointer,
    // and it is tested on the main thread; the call is therefore queued on the application, not on
    // the canvas.
    const QPointer<GpuCanvas> self(this);
    engine_->onFrameThread([engine, state = frames_, p, resources, projection, rotating, size,
                            self](GpuEngine::PassObjects objects) {
        QImage image;
        if (state->target.begin(size)) {
            if (!projection ||
                !state->projection.render(*engine, p, resources, rotating, size.width(), size.height(), objects))
                engine->encodePanePass(p, resources, size.width(), size.height(), objects);
            image = state->target.end();
        }
        // Read here, while the state is in this thread's hands, and passed on by value.
        const int computed = state->projection.computations();
        const Int3 projectionSize = state->projection.imageSize();
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) return;  // the process is ending
        QMetaObject::invokeMethod(
            application,
            [self, image = std::move(image), computed, projectionSize]() mutable {
                if (self) self->frameArrived(std::move(image), computed, projectionSize);
            },
            Qt::QueuedConnection);
    });
}

void GpuCanvas::frameArrived(QImage frame, int projections, Int3 projectionSize)
{
    // Cleared before the early returns below; left set, it would make draw wait for good.
    inFlight_ = false;
    if (!params_) return;  // let go of since it was drawn
    projectionsComputed_ = projections;
    projectionSize_ = projectionSize;
    if (frame.isNull()) {
        unpause();  // no target: tried again on the next tick
        return;
    }
    // A frame of what was bound before the textures now awaited is not shown.
    if (!standIn_) {
        frame.setDevicePixelRatio(devicePixelRatioF());
        image_ = std::move(frame);
        showsStandIn_ = false;
        if (turnInFlight_) keepTurnFrame();
    }
    update();
    emit frameShown();
}

void GpuCanvas::keepTurnFrame()
{
    // Kept at the resolution a turning projection is computed at: the
    // frame is stretched to the pane when shown again.
    const auto [key, angle] = *std::exchange(turnInFlight_, std::nullopt);
    // A picture within turningSide is kept as it is. A larger one is scaled until its longer side
    // equals it, the shorter side following in proportion.
    const int longer = std::max(image_.width(), image_.height());
    const QImage kept = longer > GpuProjectionCache::turningSide
                            ? image_.scaled(image_.size() * GpuProjectionCache::turningSide / longer,
                                            Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            : image_;
    revolution_.store(key, angle, kept);
}

void GpuCanvas::paintEvent(QPaintEvent*)
{
    // Either branch covers the whole area, as opaque painting demands. After a resize the last
    // picture is stretched until the new frame arrives.
    QPainter painter(this);
    if (image_.isNull())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawImage(rect(), image_);
}

}  // namespace cardenor
