#include "render/views/GpuCanvas.h"

#include <QMetaObject>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/ImportError.h"
#include "render/CPUProjectionRequest.h"
#include "scene/Camera.h"
#include "scene/Palette.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

namespace cardenor {

namespace {

constexpr int frameInterval = 16;       // ms, the frame trigger
constexpr int completionInterval = 1;   // ms, polling the frame in flight

}  // namespace

GpuCanvas::GpuCanvas(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    link_.setInterval(frameInterval);
    connect(&link_, &QTimer::timeout, this, &GpuCanvas::refresh);
    completion_.setInterval(completionInterval);
    connect(&completion_, &QTimer::timeout, this, &GpuCanvas::pollCompletion);
    try {
        engine_ = &GpuEngine::shared();
        target_ = std::make_unique<GpuFrameTarget>(*engine_);
    } catch (const std::exception& error) {
        setFailureLater(QString::fromStdString(error.what()));
    }
}

GpuCanvas::~GpuCanvas() { stop(); }

void GpuCanvas::setFailureLater(std::optional<QString> text)
{
    // Never during the view update itself.
    QMetaObject::invokeMethod(
        this,
        [this, text = std::move(text)] {
            if (failure_ == text) return;
            failure_ = text;
            emit failureChanged(failure_);
        },
        Qt::QueuedConnection);
}

// ---- Observing the workspace --------------------------------------------------

void GpuCanvas::observe(Workspace& model, Pane pane)
{
    if (workspace_ == &model && role_ == pane) return;
    for (const QMetaObject::Connection& c : subscriptions_) disconnect(c);
    subscriptions_.clear();
    workspace_ = &model;
    role_ = pane;
    lastIntensity_.reset();

    const auto intensityChanged = [this, pane] {
        Workspace* w = workspace_;
        if (!w) return;
        const PaneIntensity intensity = w->intensity(pane);
        if (lastIntensity_ == intensity) return;  // duplicates removed
        lastIntensity_ = intensity;
        if (w->isVRT()) return;
        if (params_)
            params_->display = GPUParameters::displayOf(w->nuclear().get(), intensity, w->settings.current()->normalization);
        unpause();
    };
    const auto palettesChanged = [this, pane] {
        Workspace* w = workspace_;
        if (!w) return;
        if (params_) {
            params_->flags.w = float(tableIndex(w->palette(pane)));
            params_->slab.z = w->usesInversePalette(pane) ? 1.0f : 0.0f;
        }
        unpause();
    };
    const auto imageChanged = [this] {
        Workspace* w = workspace_;
        if (!w || !params_) return;
        const bool same = boundWithoutAnatomy_ ? !w->anatomy() : boundAnatomy_.lock() == w->anatomy();
        if (!same) return;
        try {
            bind(*w, *params_, paneColorCurve(*w, *params_));
        } catch (const std::exception&) {
            params_.reset();
        }
    };
    subscriptions_.push_back(connect(&model, &Workspace::marImageChanged, this, imageChanged));
    subscriptions_.push_back(connect(&model, &Workspace::changed, this,
                                     [this, intensityChanged, palettesChanged](const void* property) {
                                         Workspace* w = workspace_;
                                         if (!w) return;
                                         if (property == &w->windows) intensityChanged();
                                         if (property == &w->palettes) palettesChanged();
                                     }));
    // Both deliver the current value at once.
    intensityChanged();
    palettesChanged();
}

void GpuCanvas::stop()
{
    pause();
    for (const QMetaObject::Connection& c : subscriptions_) disconnect(c);
    subscriptions_.clear();
}

// ---- View updates ---------------------------------------------------------------

void GpuCanvas::updateCanvas(Workspace& model, const Camera& camera, Pane pane, bool showsPendingCut)
{
    if (!engine_) return;
    // The canvas value: parameters, curve and masks of the pane.
    GPUParameters parameters(model, camera, pane);
    const bool leavePendingOut = !showsPendingCut && parameters.vrt.z != 0;
    if (leavePendingOut) parameters.vrt.z = 0;
    const std::optional<HUColorCurve> curve = paneColorCurve(model, parameters);
    const std::vector<VRTMask> masks = paneVRTMasks(model, parameters, leavePendingOut);

    observe(model, pane);
    std::shared_ptr<VRTMaskBuffers> buffers = engine_->maskBuffers(model, masks);
    if (!masks.empty() && !buffers) {
        params_.reset();
        if (!failure_) setFailureLater(QStringLiteral("Insufficient memory for VRT mask"));
        return;
    }
    if (buffers != masks_) {
        masks_ = buffers;
        unpause();
    }
    parameters.vrt.y = float(masks.size());
    const bool playing = model.isProjection(pane) && model.isPlaying(pane);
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
    GpuTexturePtr ct = engine_->anatomyTexture(model.anatomy(), model.marDisplay());
    GpuTexturePtr nm = engine_->texture(model.nuclear());
    GpuBufferPtr depths = engine_->depthTable(model.anatomy());
    if (!ct || !nm || !depths) throw ImportError("Insufficient GPU texture memory");
    GPUParameters copy = params;
    GpuTexturePtr feature = engine_->featureTexture(model, copy, ct, nm);
    GpuTexturePtr transfer = engine_->transferTexture(curve);
    boundAnatomy_ = model.anatomy();
    boundWithoutAnatomy_ = !model.anatomy();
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

void GpuCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    unpause();
}

QSize GpuCanvas::drawableSize() const
{
    const qreal ratio = devicePixelRatioF();
    return {std::max(1, int(std::lround(width() * ratio))), std::max(1, int(std::lround(height() * ratio)))};
}

// ---- Frames ------------------------------------------------------------------------

void GpuCanvas::refresh() { draw(); }

void GpuCanvas::draw()
{
    if (!params_ || !ct_ || !nm_ || !depths_ || !engine_) {
        pause();
        return;
    }
    if (target_->isInFlight()) return;  // the next tick retries

    const QSize size = drawableSize();
    const GpuContext::Current current(*engine_->context());
    if (!target_->begin(size)) return;  // skipped; the trigger keeps running
    const GPUParameters& p = *params_;
    const GpuEngine::PaneResources resources{ct_, nm_, feature_, transfer_, depths_, masks_};
    const bool projection = p.flags.z == 1 && p.optics.x <= 0 && p.clipLower.w <= 0;
    if (!projection || !projection_.render(*engine_, p, resources, rotatingProjection_, size.width(), size.height()))
        engine_->encodePanePass(p, resources, size.width(), size.height());
    target_->end();
    ++framesDrawn_;
    pause();
    completion_.start();
}

void GpuCanvas::pollCompletion()
{
    if (!target_ || !target_->isInFlight()) {
        completion_.stop();
        return;
    }
    std::optional<QImage> frame = target_->poll();
    if (!frame) return;
    completion_.stop();
    if (!frame->isNull()) {
        frame->setDevicePixelRatio(devicePixelRatioF());
        image_ = std::move(*frame);
    }
    update();
    emit frameShown();
}

void GpuCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (image_.isNull())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawImage(rect(), image_);
}

}  // namespace cardenor
