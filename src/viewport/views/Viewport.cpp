/*
 * Runs one image pane: a canvas with a fixed stack of child layers and controls over it, fed from
 * a ViewportModel. Changes to the workspace, settings, pane state, notes or batch plan go through
 * scheduleRefresh(), which folds a burst of them into one pass. That pass, refresh(), brings the
 * model up to date, works out the camera for the current size, feeds the children and ends with
 * place() for their geometry. The camera, cards and marks it stores are read later by the layers'
 * painters, so they must be set before a repaint runs. A resize refreshes at once instead of
 * waiting.
 */
#include "viewport/views/Viewport.h"

#include <QEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "display/CTWindowLibrary.h"
#include "display/views/IntensityWindowControl.h"
#include "export/BatchPlan.h"
#include "measure/MeasurementDrag.h"
#include "measure/PatientNotes.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/views/Accessible.h"
#include "platform/views/AnchoredPopup.h"
#include "platform/views/Glyphs.h"
#include "platform/views/StationaryToolbarTip.h"
#include "preferences/StationPreferences.h"
#include "render/EngineFailure.h"
#include "render/gpu/GpuEngine.h"
#include "theme/WorkstationTheme.h"
#include "viewport/views/BatchOverlays.h"
#include "viewport/views/MIPRegionStatistics.h"
#include "viewport/views/PaneControls.h"
#include "viewport/views/SegmentModeBar.h"
#include "viewport/views/SlabOptions.h"
#include "viewport/views/SnapshotAnchor.h"
#include "viewport/views/StatisticsCardLayer.h"
#include "viewport/views/ViewportInput.h"
#include "volume/Volume.h"
#include "volume/views/DICOMCorners.h"
#include "vrt/views/VRTPaneOverlays.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceTools.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"

Q_LOGGING_CATEGORY(viewportLog, "cardenor.viewport")

namespace cardenor {

namespace {

constexpr int columnInset = 6;
constexpr int columnSpacing = 5;
constexpr int rowSpacing = 3;
constexpr QSize fusionButtonSize{22, 18};
constexpr QSize slabButtonSize{24, 24};
constexpr QSize cineButtonSize{24, 22};
constexpr int edgeInset = 6;
// Measured to the loupe's face, not to its widget: refreshMagnifier() takes the shadow's 3 off, so
// the widget starts at y = 29.
constexpr int magnifierTop = 32;
constexpr int magnifierShadow = 3;  // the loupe's shadow reaches this far beyond it
constexpr double magnifierRadius = 9;

// Loads the picture on the first call and keeps it for the whole process. A file that is absent or
// cannot be read is logged once, and later calls return the same null image.
QImage slabPicture()
{
    static const QImage picture = [] {
        const auto path = Resources::path(QStringLiteral("icons/tool-slab"), QStringLiteral("png"));
        QImage image = path ? QImage(*path) : QImage();
        if (image.isNull()) qCWarning(viewportLog) << "The slab button's picture \"tool-slab\" is missing.";
        return image;
    }();
    return picture;
}

// A label over the image: white text, padded by the style's standard margin,
// optionally on black; it takes no clicks.
QLabel* makeTextLabel(QWidget* parent, bool onBlack)
{
    auto* label = new QLabel(parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    const int margin = label->style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    label->setContentsMargins(margin, margin, margin, margin);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, Qt::white);
    colours.setColor(QPalette::Window, Qt::black);
    label->setPalette(colours);
    // The black Window colour set above shows only when the label fills its own background;
    // otherwise the image stays visible behind the text.
    label->setAutoFillBackground(onBlack);
    label->hide();
    return label;
}

// The pane's failure sentence: white on a near-opaque plate that
// `ViewportModel::failurePlate` sizes.
QLabel* makeFailureLabel(QWidget* parent)
{
    QLabel* label = makeTextLabel(parent, true);
    const int padding = int(ViewportModel::failurePadding);
    label->setContentsMargins(padding, padding, padding, padding);
    QPalette colours = label->palette();
    // The plate shows because makeTextLabel() was asked for a filled background, and the fill uses
    // this palette colour with its alpha.
    colours.setColor(QPalette::Window, QColor::fromRgbF(0, 0, 0, 0.86f));
    label->setPalette(colours);
    return label;
}

// Shows or hides without touching a widget already in that state.
void setShown(QWidget* widget, bool shown)
{
    // isVisibleTo() tells whether the widget would show once its parent does. Plain isVisible() is
    // false for the children of a pane that is itself not yet on screen, so it could not tell a
    // hidden child from a waiting one. A null widget is ignored.
    if (widget && widget->isVisibleTo(widget->parentWidget()) != shown) widget->setVisible(shown);
}

}  // namespace

// ---- The magnifier -------------------------------------------------------------------------

// The loupe of a measurement drag: a canvas of the pane's kind on the
// magnified camera, the dragged mark and a reticle over it, clipped to a
// rounded square with a white edge and a soft shadow. Made when a drag
// starts in the pane and dropped when it ends; it takes no clicks.
class Viewport::Magnifier : public QWidget {
public:
    // The loupe's own label speaks for it, so the reticle layer is hidden from accessibility. The
    // canvas is not made here but by present(), which knows the engine kind.
    explicit Magnifier(QWidget* parent) : QWidget(parent), layer_(new PaneLayer(this))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        accessible::setLabel(*this, QStringLiteral("Measurement magnifier"));
        accessible::setHidden(*layer_, true);
        error_ = makeTextLabel(this, true);
    }

    // Null before the first present(), after dismiss(), and when the GPU canvas could not be made.
    PaneCanvas* canvas() const { return canvas_.get(); }

    // Shows the loupe of side `side` for the drag; `kind` is the pane's canvas kind.
    void present(ViewportModel& model, const PaneCanvasMaker& maker, PaneCanvas::Kind kind, const Camera& paneCamera,
                 double side)
    {
        // With no magnified camera the loupe is left just as it was, shown or hidden.
        const std::optional<Camera> camera = model.magnifierCamera(paneCamera, side);
        if (!camera) return;
        // The canvas is kept from one move of the drag to the next and made anew only for another
        // kind. After a failed GPU attempt it is still null, so the next call tries again.
        if (!canvas_ || canvas_->kind() != kind) makeCanvas(maker, kind);
        const int s = int(std::lround(side));
        const QRect inner(magnifierShadow, magnifierShadow, s, s);
        if (canvas_) {
            canvas_->widget()->setGeometry(inner);
            QPainterPath clip;
            clip.addRoundedRect(QRectF(0, 0, s, s), magnifierRadius, magnifierRadius);
            // A canvas is a widget that draws itself, so the parent's painter cannot clip it; the
            // mask is what cuts its corners to the rounded square.
            canvas_->widget()->setMask(QRegion(clip.toFillPolygon().toPolygon()));
            // The last argument is the text switch, which the pane's own canvas gets from the
            // model; the loupe's image is drawn without texts.
            canvas_->update(model.m, model.pane, *camera, false);
        }
        error_->setGeometry(inner);
        layer_->setGeometry(inner);
        // A canvas made just now is the newest child and lies on top, so the reticle has to be
        // raised over it again.
        layer_->raise();
        error_->raise();  // what the loupe cannot draw, over the reticle
        // Needs a drag in progress, as the result is dereferenced unchecked; refreshMagnifier()
        // gets here only when the model says the loupe shows. The painter below takes copies of
        // the drag and both cameras, so a later repaint draws the state of this call. The model is
        // held by address, being a member of the pane that owns this loupe.
        const MeasurementDrag drag = *model.m.marks().measurementDrag();
        const ViewportModel* drawer = &model;
        layer_->setPainter([drawer, drag, paneCamera, camera = *camera](QPainter& painter, QSize size) {
            drawer->drawMagnifier(painter, Size{double(size.width()), double(size.height())}, drag, paneCamera, camera);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath edge;
            // A pen one wide is centred on its path, so the path is set in by half a unit: at side
            // 100 it runs from 0.5 to 99.5 and the stroke covers 0 to 1 and 99 to 100. The radius
            // shrinks by the same half to keep the outer curve at 9.
            edge.addRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), magnifierRadius - 0.5,
                                magnifierRadius - 0.5);
            painter.strokePath(edge, QPen(QColor::fromRgbF(1, 1, 1, 0.9f), 1));
        });
        QWidget::show();
    }

    // Drops the canvas as well as hiding the loupe, so the next drag starts with a new one. The
    // pane's destructor relies on this to release the canvas early.
    void dismiss()
    {
        hide();
        canvas_.reset();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The shadow: dark rings fading outwards around the loupe.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF inner = QRectF(rect()).adjusted(magnifierShadow, magnifierShadow, -magnifierShadow, -magnifierShadow);
        // The shapes are filled whole, not as rings, so they pile up towards the loupe. Each has
        // an alpha of 0.65 / 4, about 0.16: the outermost band gets one coat, the next two (about
        // 0.30) and the innermost three (about 0.41).
        for (int k = magnifierShadow; k >= 1; --k) {
            QPainterPath ring;
            ring.addRoundedRect(inner.adjusted(-k, -k, k, k), magnifierRadius + k, magnifierRadius + k);
            painter.fillPath(ring, QColor::fromRgbF(0, 0, 0, float(0.65 / (magnifierShadow + 1))));
        }
    }

private:
    // The old canvas and its error text go first, so that a failure leaves no canvas and only the
    // new message. An exception from the GPU maker ends here as text inside the loupe.
    void makeCanvas(const PaneCanvasMaker& maker, PaneCanvas::Kind kind)
    {
        canvas_.reset();
        error_->hide();
        if (kind == PaneCanvas::Kind::cpu) {
            canvas_ = maker.cpu(this);
        } else {
            try {
                canvas_ = maker.gpu(this, {});  // the loupe's failures are not reported
            } catch (const std::exception& error) {
                error_->setText(QString::fromUtf8(error.what()));
                error_->show();
            }
        }
        if (canvas_) {
            // Clicks must pass through the canvas too, as they do through the loupe. A child made
            // while its parent is already on screen stays hidden until it is shown explicitly.
            canvas_->widget()->setAttribute(Qt::WA_TransparentForMouseEvents);
            canvas_->widget()->show();
        }
    }

    // Null whenever there is no loupe image to draw. The label and the layer below are children of
    // this widget, which deletes them.
    std::unique_ptr<PaneCanvas> canvas_;
    QLabel* error_;
    PaneLayer* layer_;
};

// ---- Construction ---------------------------------------------------------------------------

Viewport::Viewport(Workspace& m, Pane pane, Environment environment, Options options, QWidget* parent)
    : QWidget(parent),
      model_(m, pane),
      environment_(std::move(environment)),
      settings_(*environment_.settings),
      windows_(*environment_.windows)
{
    model_.selectedSlot = options.selectedSlot;
    model_.showsSwapHandle = options.showsSwapHandle;
    model_.batchCamera = options.batchCamera;
    // Promises Qt that paintEvent() covers the whole pane, which it does with black; Qt then skips
    // clearing the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    // Lets a layout squeeze the pane almost to nothing, which is why place() holds several widths
    // and heights to at least 1.
    setMinimumSize(1, 1);

    // Back to front; later siblings lie above earlier ones.
    anchor_ = new SnapshotAnchor(m, pane, this);
    engineError_ = makeFailureLabel(this);
    placeholder_ = new QWidget(this);
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    {
        auto* stack = new QVBoxLayout(placeholder_);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(10);
        placeholderGlyph_ = new GlyphView(QStringLiteral("square.dashed"), QSize(23, 23), placeholder_);
        placeholderGlyph_->setColour(QColor(Qt::gray));
        placeholderLabel_ = new QLabel(ViewportModel::placeholderText, placeholder_);
        placeholderLabel_->setFont(workstationCaptionFont());
        QPalette grey = placeholderLabel_->palette();
        grey.setColor(QPalette::WindowText, Qt::gray);
        placeholderLabel_->setPalette(grey);
        stack->addWidget(placeholderGlyph_, 0, Qt::AlignHCenter);
        stack->addWidget(placeholderLabel_, 0, Qt::AlignHCenter);
    }
    placeholder_->hide();

    overlay_ = new PaneLayer(this);
    // Reads camera_, cardList_ and marks_ when the paint event comes, not now. refresh() sets all
    // three before it calls update() on this layer.
    overlay_->setPainter([this](QPainter& painter, QSize size) {
        model_.drawOverlay(painter, Size{double(size.width()), double(size.height())}, camera_, model_.accent,
                           cardList_, marks_);
    });
    referenceOrgans_ = new PaneLayer(this);
    // This painter also writes: readings_ keeps what the last paint returned and is emptied when
    // there is no reference volume. The obstacles come from the geometry of other children, which
    // is up to date because a repaint asked for in refresh() comes after place() has run.
    referenceOrgans_->setPainter([this](QPainter& painter, QSize size) {
        if (!referenceVolume_) {
            readings_.clear();
            return;
        }
        readings_ = model_.drawReferenceOrgans(painter, Size{double(size.width()), double(size.height())},
                                               *referenceVolume_, camera_, readingObstacles());
    });
    input_ = new ViewportInput(m, pane, &settings_, this);
    rangeBox_ = new BatchRangeBox(this);
    projectionGuide_ = new BatchProjectionGuide(this);
    cropFrame_ = new PaneLayer(this);
    cropFrame_->setPainter([this](QPainter& painter, QSize) {
        // The paint event comes later than the refresh that showed this layer, so the plan is
        // looked up and tested again here.
        if (!model_.m.exporting().batchPlan) return;
        const Rect crop = model_.m.exporting().batchPlan->cropFrame();
        painter.setPen(QPen(QColor(128, 0, 128), 1));
        painter.drawRect(QRectF(crop.x, crop.y, crop.width, crop.height));
    });
    cards_ = new StatisticsCardLayer(this);
    cards_->setPinHandler([this](std::optional<PinnedAdjustment> pin) {
        // The model keeps the pin while a boundary edit lasts, and the refresh then asks it for
        // the cards again. An empty pin ends the edit the same way.
        model_.pinnedAdjustment = std::move(pin);
        scheduleRefresh();
    });
    mipStatistics_ = new MIPRegionStatistics(m, pane, this);
    failure_ = makeFailureLabel(this);
    cropGuide_ = new VRTCropGuide(m, this);
    // Over the crop guide, which lets presses beside its handles go to the
    // pane: a lasso drawn with 3D Crop on reaches the canvas. With a cut
    // pending the canvas lets them through, to the handles as well.
    sculpt_ = new VRTSculptCanvas(m, pane, this);
    cube_ = new VRTOrientationCube(m, pane, this);

    fusionButton_ = new PaneButton(this);
    connect(fusionButton_, &QAbstractButton::clicked, this, [this] { model_.toggleFusion(); });
    crosshairNotice_ = new PaneLayer(this);
    crosshairNotice_->setPainter([this](QPainter& painter, QSize size) {
        painter.fillRect(QRect(QPoint(), size), QColor::fromRgbF(0, 0, 0, 0.7f));
        painter.setFont(workstationCaptionFont());
        painter.setPen(model_.accent);
        // Cut with an ellipsis in a pane narrower than the notice.
        const QString text = painter.fontMetrics().elidedText(ViewportModel::crosshairNotice, Qt::ElideRight,
                                                              std::max(size.width() - 8, 0));
        painter.drawText(QRect(QPoint(), size), Qt::AlignCenter, text);
    });
    segmentBar_ = new SegmentModeBar(m.marks(), this);
    slabButton_ = new PaneButton(this);
    {
        PaneButton::Face face;
        face.size = slabButtonSize;
        face.backingOpacity = 0.62;
        face.picture = slabPicture();
        face.pictureSize = QSize(21, 18);
        slabButton_->setFace(face);
    }
    slabTip_ = new StationaryToolbarTip(slabButton_, ViewportModel::slabTip);
    connect(slabButton_, &QAbstractButton::clicked, this, &Viewport::openSlabOptions);
    magnifier_ = new Magnifier(this);
    magnifier_->hide();
    corners_ = new DICOMCorners(settings_, *environment_.defaults, this);
    cine_ = new PaneButton(this);
    cine_->setToolTip(ViewportModel::cineHelp);
    connect(cine_, &QAbstractButton::clicked, this, [this] { model_.toggleCine(); });
    border_ = new PaneLayer(this);
    border_->setPainter([this](QPainter& painter, QSize size) {
        // Asks the model directly; drawnBorder_ serves refresh() only to tell whether a repaint is
        // due.
        const auto border = model_.paneBorder();
        if (!border) return;
        QPen pen(border->colour, border->width);
        // Mitred corners keep the frame's outer corners square instead of bevelled.
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        // The stroke is centred on the rectangle, so half the width on each side keeps it inside
        // the pane. For a width of 3 the rectangle starts at 1.5 and is 3 smaller than the pane,
        // and the stroke covers exactly the outer 3.
        const double half = border->width / 2;
        painter.drawRect(QRectF(half, half, size.width() - border->width, size.height() - border->width));
    });

    // A child made before its parent is shown would come up together with it. Hidden explicitly,
    // these appear only once refresh() finds a reason for them.
    for (QWidget* hidden : std::initializer_list<QWidget*>{
             overlay_, referenceOrgans_, input_, rangeBox_, projectionGuide_, cropFrame_, cards_, mipStatistics_,
             sculpt_, cropGuide_, cube_, fusionButton_, crosshairNotice_, segmentBar_, slabButton_, corners_, cine_,
             border_})
        hidden->hide();

    // Observation: every change ends in one refresh.
    connect(&m, &Workspace::changed, this, &Viewport::noteChange);
    // Unlike the workspace's signal, which noteChange() sorts by property, a change of the
    // settings or of the pane's state leads to a full refresh.
    connect(&settings_, &StationPreferences::changed, this, [this] { scheduleRefresh(); });
    connect(&interaction_, &PaneState::changed, this, [this] { scheduleRefresh(); });
    if (m.exporting().batchPlan) connect(m.exporting().batchPlan.get(), &BatchPlan::changed, this, [this] { scheduleRefresh(); });
    // Run directly rather than queued, so the children are configured and placed when the
    // constructor returns.
    refresh();
}

// QWidget deletes the children only after this class's members are gone, so the canvases are
// released by hand here, while the other children still exist.
Viewport::~Viewport()
{
    // The canvases go before the children they refer to.
    magnifier_->dismiss();
    canvas_.reset();
}

// Lists the controls in row order. They belong to the pane, and refreshSideColumn() may delete
// them at the next refresh, so the pointers are not for keeping.
std::vector<IntensityWindowControl*> Viewport::windowControls() const
{
    std::vector<IntensityWindowControl*> controls;
    for (const WindowSlot& slot : windowRow_) controls.push_back(slot.control);
    return controls;
}

// Null while no loupe is up, so a caller has to test it.
PaneCanvas* Viewport::magnifierCanvas() const { return magnifier_->canvas(); }

QWidget* Viewport::magnifier() const { return magnifier_; }

// Once set, this colour wins over the accent derived from the settings in every later refresh.
void Viewport::setAccent(const QColor& accent)
{
    environment_.accent = accent;
    scheduleRefresh();
}

// ---- Refresh -----------------------------------------------------------------------------------

void Viewport::noteChange(const void* property)
{
    // A property is told apart by the address of the workspace member that changed, so the
    // comparisons here and below are between pointers, not values.
    Workspace& m = model_.m;
    // The GPU canvas and the window bars follow the windows themselves; the
    // CPU canvas needs a new request.
    if (property == &m.windowing().windows) {
        // Refreshes the canvas alone, without touching the overlays. If a full refresh is already
        // queued it stays full, as scheduleRefresh() keeps the larger of the two.
        if (canvas_ && canvas_->kind() == PaneCanvas::Kind::cpu) scheduleRefresh(Pending::canvas);
        return;
    }
    // The turn of a projection shows in projection panes only.
    const WorkspaceCine& cine = m.cine();
    // Gathers the properties of turning and projection playback. A slice pane returns on them
    // below, so a running cine does not make it refresh for a change it does not show.
    const bool turn = property == &cine.angle || property == &cine.rotating || property == &cine.projectionAngles ||
                      property == &cine.projectionPlaying || property == &cine.cinePreview;
    if (turn && !m.isProjection(model_.pane)) return;
    scheduleRefresh();
}

void Viewport::setSlotOptions(bool selectedSlot, bool showsSwapHandle)
{
    // Repeating the same options costs nothing; only a real change queues a refresh.
    if (model_.selectedSlot == selectedSlot && model_.showsSwapHandle == showsSwapHandle) return;
    model_.selectedSlot = selectedSlot;
    model_.showsSwapHandle = showsSwapHandle;
    scheduleRefresh();
}

void Viewport::setBatchCamera(const Camera& camera)
{
    if (model_.batchCamera == camera) return;
    model_.batchCamera = camera;
    scheduleRefresh();
}

// Queues at most one pass, run when control returns to the event loop. std::max relies on Pending
// being ordered none, canvas, full: canvas, then full, then canvas again starts one timer and ends
// as one full refresh. The timer is tied to this pane and does not fire once the pane is gone.
void Viewport::scheduleRefresh(Pending what)
{
    const bool queued = pending_ != Pending::none;
    pending_ = std::max(pending_, what);
    if (queued) return;
    QTimer::singleShot(0, this, [this] { refreshNow(); });
}

// Does nothing when pending_ is back to none, as happens when a resize refreshed the pane before
// the timer fired.
void Viewport::refreshNow()
{
    if (pending_ == Pending::full) {
        refresh();
    } else if (pending_ == Pending::canvas) {
        // Cleared before the update, so a change reported while the canvas draws queues a new pass
        // instead of being lost.
        pending_ = Pending::none;
        if (canvas_) canvas_->update(model_.m, model_.pane, camera_, model_.textVisible);
    }
}

void Viewport::observeNotes()
{
    // The root workspace carries the text switch; the notes may be replaced
    // with a new study.
    Workspace& root = model_.m.root();
    // Connections are swapped only when the root is another object; otherwise each refresh would
    // add one more connection and one more call per change.
    if (root_ != &root) {
        for (const auto& c : rootConnections_) disconnect(c);
        rootConnections_.clear();
        root_ = &root;
        // When the pane's own workspace is the root, noteChange() already hears its changes, and a
        // second connection would be redundant.
        if (&root != &model_.m)
            rootConnections_.push_back(connect(&root, &Workspace::changed, this, [this](const void* property) {
                if (root_ && property == &root_->viewportTextVisible) scheduleRefresh();
            }));
    }
    PatientNotes* notes = model_.m.marks().patientNotes.get();
    // The same guard by identity as for the root. Without notes the old connections are dropped
    // and none is made.
    if (notes != notes_) {
        for (const auto& c : noteConnections_) disconnect(c);
        noteConnections_.clear();
        notes_ = notes;
        if (notes) noteConnections_.push_back(connect(notes, &PatientNotes::changed, this, [this] { scheduleRefresh(); }));
    }
}

// The order matters. The notes are found before they are handed to the model, the settings come
// before the camera, and the camera before the canvas and the layers that take it. Visibility is
// settled before place(), which lays out by what is shown.
void Viewport::refresh()
{
    // Cleared first, so that a change raised by the work below queues another refresh.
    pending_ = Pending::none;
    Workspace& m = model_.m;
    observeNotes();
    model_.settings = settings_.configuration();
    model_.engine = settings_.projectionEngine();
    // A colour given by the pane's owner goes before the one from the settings.
    model_.accent = environment_.accent ? *environment_.accent : accentColor(model_.settings);
    model_.textVisible = m.viewportTextShown();
    model_.patientNotes = notes_;
    // One device pixel in the pane's own units: 0.5 on a screen with a ratio of 2. The lower bound
    // of 0.01 keeps the division away from zero.
    model_.pixel = 1 / std::max(devicePixelRatioF(), 0.01);
    const Size size{double(width()), double(height())};
    camera_ = model_.camera(size);
    const bool text = model_.textVisible;
    const bool hasVolume = m.volume(model_.pane) != nullptr;

    refreshCanvas(hasVolume);

    // Overlays over the image, only while texts are shown.
    const bool overlays = hasVolume && text;
    cardList_ = overlays ? model_.statisticsCards(camera_, model_.columnHeight(size.height)) : std::vector<StatisticsCard>{};
    marks_ = overlays ? model_.marks() : std::vector<ImageMeasurement>{};
    referenceVolume_ = overlays ? model_.referenceOrganVolume() : nullptr;
    setShown(overlay_, overlays);
    setShown(referenceOrgans_, overlays && referenceVolume_);
    // Being shown already does not repaint a layer, so the repaint is asked for whenever its
    // camera, cards or marks may have changed.
    if (overlays) overlay_->update();
    if (referenceVolume_) referenceOrgans_->update();

    setShown(input_, hasVolume);
    if (hasVolume) {
        // The function given here is called back with the start point of a drag and offers it to
        // the batch range box. It returns nothing when the box is not visible or takes no drag at
        // that point.
        input_->configure(camera_, cardList_, text, [this](Point start) -> std::optional<ViewportInput::BatchDrag> {
            if (!rangeBox_->isVisible()) return std::nullopt;
            const auto drag = rangeBox_->dragHandler(model_.m.tools().tool(), start);
            if (!drag) return std::nullopt;
            return ViewportInput::BatchDrag(*drag);
        });
    }

    const auto overlayKind = hasVolume ? model_.exportOverlay() : ViewportModel::ExportOverlay::none;
    // The stack may be absent. The range box and the projection guide are then left with what they
    // were last given, while the overlay kind alone decides whether they show.
    const auto stack = model_.exportStack();
    setShown(rangeBox_, overlayKind == ViewportModel::ExportOverlay::rangeBox);
    setShown(projectionGuide_, overlayKind == ViewportModel::ExportOverlay::projectionGuide);
    setShown(cropFrame_, overlayKind == ViewportModel::ExportOverlay::cropFrame);
    if (stack && overlayKind == ViewportModel::ExportOverlay::rangeBox) rangeBox_->configure(m.exporting().batchPlan, *stack, camera_);
    if (stack && overlayKind == ViewportModel::ExportOverlay::projectionGuide)
        projectionGuide_->configure(m.exporting().batchPlan, *stack, camera_);
    if (overlayKind == ViewportModel::ExportOverlay::cropFrame) cropFrame_->update();

    setShown(cards_, overlays);
    // Called with the empty list too, when texts are off or there is no volume, so the layer is
    // told that the cards are gone.
    cards_->setCards(cardList_, camera_, model_);
    const bool mipStatistics = hasVolume && model_.showsMIPStatistics();
    setShown(mipStatistics_, mipStatistics);
    if (mipStatistics) {
        // The volume is dereferenced at once, so showsMIPStatistics() must hold only while a
        // nuclear volume is loaded. The notes, by contrast, may be missing; entries and selection
        // then stay empty.
        const auto emission = m.nuclear();
        MIPRegionStatistics::Inputs callouts;
        if (notes_) {
            callouts.entries = notes_->emissionEntries(emission->id());
            if (const auto& selection = notes_->functionalSelection()) callouts.selected = selection->id;
        }
        callouts.volume = emission;
        callouts.camera = camera_;
        callouts.headerRows = emission->clinicalMetadata(m.location(model_.pane)).overlayLines().size();
        callouts.configuration = model_.settings;
        callouts.notes = notes_;
        mipStatistics_->configure(std::move(callouts));
    } else {
        mipStatistics_->clear();
    }
    setShown(sculpt_, hasVolume && model_.showsSculptCanvas());
    sculpt_->setCamera(camera_);

    const auto& failure = interaction_.failure();
    // This label carries what a working GPU canvas reports through its callback. A canvas that
    // could not be made at all is reported by engineError_ in refreshCanvas(). CPU rendering never
    // shows this one, even if an old failure is still stored.
    const bool showsFailure = hasVolume && !model_.cpuRendering() && failure.has_value();
    // If the engine itself failed to start, the sentence that names what this pane needs replaces
    // the canvas's own message.
    if (showsFailure) failure_->setText(GpuEngine::startFailed() ? engineFailureText() : *failure);
    setShown(failure_, showsFailure);

    const auto bounds = m.vrt().vrtBounds();
    // The guide is configured from the bounds before it is shown, so it needs them as well as the
    // model's consent.
    const bool crop = hasVolume && model_.showsCropGuide() && bounds;
    if (crop) cropGuide_->configure(camera_, *bounds);
    setShown(cropGuide_, crop);
    setShown(cube_, hasVolume && model_.showsOrientationCube());
    cube_->setCamera(camera_);

    refreshSideColumn();
    setShown(crosshairNotice_, model_.showsCrosshairNotice());
    if (crosshairNotice_->isVisibleTo(this)) crosshairNotice_->update();
    setShown(segmentBar_, model_.showsSegmentBar());
    // The bar was built on the pane's own marks; a workspace with a primary owner uses the owner's
    // marks instead, so the choice is made again at each refresh.
    segmentBar_->setModel((m.primaryOwner ? *m.primaryOwner : m).marks());
    segmentBar_->setAccent(model_.accent);
    refreshSlabControl();
    refreshMagnifier();
    refreshCorners();

    setShown(cine_, model_.showsCine());
    if (model_.showsCine()) {
        PaneButton::Face face;
        face.size = cineButtonSize;
        face.radius = 4;
        face.backingOpacity = 0.65;
        face.symbol = model_.cineSymbol();
        face.symbolSize = 11;
        cine_->setFace(face);
        accessible::setLabel(*cine_, model_.cineAccessibilityLabel());
        accessible::setValue(*cine_, model_.cineAccessibilityValue());
    }

    const auto border = model_.paneBorder();
    setShown(border_, border.has_value());
    // Repaints only on a change of colour, width or presence, as the painter draws nothing else.
    if (border != drawnBorder_) {
        drawnBorder_ = border;
        border_->update();
    }

    accessible::setLabel(*this, model_.title());
    accessible::setValue(*this, model_.accessibilityValue());
    accessible::setSelected(*this, model_.isSelected());

    // Comes after all showing and hiding, because the side column, the failure plates and the
    // crosshair notice are laid out by what is visible. The signal follows, so a listener finds
    // the geometry settled.
    place();
    emit refreshed();
}

// Starts from the obstacles the model knows and adds the widgets over the image. Children's
// geometries can be used as they are, because the layer that draws the readings covers the whole
// pane and shares its coordinates.
ViewportModel::ReadingObstacles Viewport::readingObstacles() const
{
    // The readings stay clear of what lies over them or beside them.
    ViewportModel::ReadingObstacles obstacles = model_.readingObstacles(
        camera_, cardList_, mipStatistics_->isVisibleTo(this) ? mipStatistics_->cards() : std::vector<StatisticsCard>{},
        marks_);
    const auto add = [](std::vector<Rect>& to, const QRect& r) {
        to.push_back(Rect{double(r.x()), double(r.y()), double(r.width()), double(r.height())});
    };
    for (const WindowSlot& slot : windowRow_)
        if (slot.control->isVisibleTo(this)) add(obstacles.controls, slot.control->geometry());
    for (const QWidget* control : std::initializer_list<const QWidget*>{fusionButton_, slabButton_, cine_, cube_,
                                                                        segmentBar_, crosshairNotice_})
        if (control->isVisibleTo(this)) add(obstacles.controls, control->geometry());
    if (corners_->isVisibleTo(this)) {
        // Line boxes have fractional edges; toAlignedRect() rounds outwards, so no part of a line
        // is left uncovered.
        for (const DICOMCorners::Line& line : corners_->lines()) add(obstacles.areas, line.box.toAlignedRect());
        if (badge_ && badge_->isVisibleTo(this))
            add(obstacles.areas, QRect(badge_->mapTo(this, QPoint()), badge_->size()));
    }
    return obstacles;
}

QString Viewport::engineFailureText() const
{
    // The sentence depends on what the pane draws: a projection pane and a slice pane ask the
    // engine for different things.
    return gpuEngineFailureSentence(model_.m.isProjection(model_.pane) ? GpuNeed::projection : GpuNeed::slice);
}

void Viewport::refreshCanvas(bool hasVolume)
{
    Workspace& m = model_.m;
    const PaneCanvas::Kind kind = model_.cpuRendering() ? PaneCanvas::Kind::cpu : PaneCanvas::Kind::gpu;
    setShown(placeholder_, !hasVolume);
    if (!hasVolume) {
        placeholderGlyph_->setSymbolName(model_.placeholderSymbol());
        // The canvas is hidden, not dropped, when the volume goes, so the next volume finds it
        // ready.
        if (canvas_) setShown(canvas_->widget(), false);
        setShown(engineError_, false);
        return;
    }
    // One canvas per pane, made on first need and kept; another only when
    // the engine choice for the pane changes.
    if ((canvas_ && canvas_->kind() != kind) || (failedKind_ && *failedKind_ != kind)) {
        // Forgetting failedKind_ with the canvas gives the new engine choice its own attempt, and
        // the stored failure goes because it belonged to the old canvas.
        canvas_.reset();
        failedKind_.reset();
        interaction_.failure.set(std::nullopt);
    }
    // A kind that failed is not tried again at each refresh; only a change of kind clears the
    // mark.
    if (!canvas_ && !failedKind_) {
        if (kind == PaneCanvas::Kind::cpu) {
            canvas_ = environment_.canvases.cpu(this);
        } else {
            try {
                canvas_ = environment_.canvases.gpu(this, [this](const std::optional<QString>& text) {
                    // Repeated reports of the same text are dropped: a new failure schedules a
                    // refresh, which updates the canvas again and may bring the same report back.
                    if (interaction_.failure() != text) interaction_.failure.set(text);
                });
            } catch (const std::exception& error) {
                failedKind_ = kind;
                engineError_->setText(GpuEngine::startFailed() ? engineFailureText() : QString::fromUtf8(error.what()));
            }
        }
        if (canvas_) {
            QWidget* widget = canvas_->widget();
            widget->setAttribute(Qt::WA_TransparentForMouseEvents);
            // A canvas made after the other children would lie on top of them. This puts it under
            // the overlay, and so under all layers made after that, but above the placeholder.
            widget->stackUnder(overlay_);
            widget->setGeometry(rect());
        }
    }
    setShown(engineError_, failedKind_.has_value());
    if (canvas_) {
        // Needed for a new canvas as well as a returning one, and done before the update so that
        // the canvas is visible when asked to draw.
        setShown(canvas_->widget(), true);
        canvas_->update(m, model_.pane, camera_, model_.textVisible);
    }
}

void Viewport::refreshSideColumn()
{
    const bool text = model_.textVisible;
    // With texts off there is no fusion button, and the window row below empties as well.
    const auto button = text ? model_.fusionButton() : std::nullopt;
    setShown(fusionButton_, button.has_value());
    if (button) {
        PaneButton::Face face;
        face.size = fusionButtonSize;
        face.backingOpacity = 0.55;
        face.symbol = button->symbol;
        face.symbolSize = 9;
        face.text = button->letter;
        face.font = workstationCaptionFont();
        fusionButton_->setFace(face);
        fusionButton_->setToolTip(button->help);
        accessible::setLabel(*fusionButton_, button->accessibilityLabel);
    }

    // The window row: a control is made anew when what it stands for changes.
    const std::vector<ViewportModel::WindowControl> specs =
        text ? model_.windowControls() : std::vector<ViewportModel::WindowControl>{};
    const QString title = model_.title();
    std::vector<WindowSlot> row;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const ViewportModel::WindowControl& spec = specs[i];
        IntensityWindowControl* control = nullptr;
        // Old and new controls are matched by position as well as identity. If a row of A and B
        // becomes B alone, position 0 held A, so B is made anew and both old controls go.
        if (i < windowRow_.size() && windowRow_[i].spec.identity == spec.identity &&
            windowRow_[i].spec.anatomical == spec.anatomical) {
            // Leaves null in the old slot, so the deletion at the end passes over a control that
            // was taken into the new row.
            control = std::exchange(windowRow_[i].control, nullptr);
            control->setColourTable(spec.palette);
            control->setOnLightBackground(spec.onLightBackground);
            control->setPaneTitle(title);
        } else {
            control = new IntensityWindowControl(model_.m, model_.pane, spec.palette, title, spec.onLightBackground,
                                                 spec.anatomical, windows_, settings_, this);
            // A new child would come to lie on top of everything; this keeps the control below the
            // crosshair notice and the bars and buttons made after it.
            control->stackUnder(crosshairNotice_);
            control->show();
        }
        control->setTextVisible(text);
        row.push_back({spec, control});
    }
    // What is left in the old row was not reused. If A and B become A and C, the first slot is
    // null, which delete ignores, and B is deleted.
    for (WindowSlot& old : windowRow_) delete old.control;
    windowRow_ = std::move(row);
}

void Viewport::refreshSlabControl()
{
    const bool shown = model_.showsSlabControl();
    setShown(slabButton_, shown);
    if (!shown) return;
    slabButton_->setEnabled(model_.slabEnabled());
    accessible::setLabel(*slabButton_, model_.slabAccessibilityLabel());
    accessible::setValue(*slabButton_, model_.slabAccessibilityValue());
    // The tip stays off while the options are open. Closing them schedules a refresh, and this
    // line turns it on again.
    slabTip_->setEnabled(!(slabPopover_ && slabPopover_->isVisible()));
}

void Viewport::openSlabOptions()
{
    // Tested again at the click, because the button's enabled state dates from the last refresh.
    if (!model_.slabEnabled()) return;
    model_.openSlabOptions();
    // The popup is made on first use and kept, while its content is built anew at each opening and
    // so starts from the current state.
    if (!slabPopover_) {
        slabPopover_ = new AnchoredPopup(slabButton_);
        connect(slabPopover_, &AnchoredPopup::closed, this, [this] { scheduleRefresh(); });
    }
    auto* padded = new QWidget;
    auto* layout = new QVBoxLayout(padded);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(new SlabOptions(model_.m, model_.pane, padded));
    slabPopover_->setContent(padded);
    slabPopover_->open();
    // Done at once; no refresh is certain to run just because the popup opened.
    slabTip_->setEnabled(false);
}

void Viewport::refreshMagnifier()
{
    // Ends the loupe when the model no longer wants it or the volume is gone. It is dismissed only
    // while shown, as dismissing drops its canvas.
    if (!model_.showsMagnifier() || !model_.m.volume(model_.pane)) {
        if (magnifier_->isVisibleTo(this)) magnifier_->dismiss();
        return;
    }
    const double side = ViewportModel::magnifierSide(Size{double(width()), double(height())});
    const PaneCanvas::Kind kind = model_.cpuRendering() ? PaneCanvas::Kind::cpu : PaneCanvas::Kind::gpu;
    const int s = int(std::lround(side));
    // The widget is larger than the loupe by the shadow on all sides: a side of 120 gives a widget
    // of 126 at (3, 29), with the image at (6, 32).
    magnifier_->setGeometry(edgeInset - magnifierShadow, magnifierTop - magnifierShadow, s + 2 * magnifierShadow,
                            s + 2 * magnifierShadow);
    magnifier_->present(model_, environment_.canvases, kind, camera_, side);
}

void Viewport::refreshCorners()
{
    // Without corner content the badge falls back to its default value, whose kind decides below
    // whether a badge is kept.
    const auto content = model_.cornerOverlay();
    setShown(corners_, content.has_value());
    const ViewportModel::CornerBadge badge = content ? model_.cornerBadge() : ViewportModel::CornerBadge();
    if (badge.kind == ViewportModel::CornerBadge::Kind::none) {
        if (badge_) corners_->setBadge(nullptr);
    } else if (!badge_) {
        auto* view = new CornerBadgeView;
        // One connection serves the badge for its whole life: the handler reads the kind at the
        // click, so a badge that changes its role needs no new connection.
        connect(view, &QAbstractButton::clicked, this, [this] {
            if (!badge_) return;
            if (badge_->badge().kind == ViewportModel::CornerBadge::Kind::planeCycle) model_.cyclePlane();
            if (badge_->badge().kind == ViewportModel::CornerBadge::Kind::exportOrientation) model_.makeExportTarget();
        });
        badge_ = view;
        // The badge gets its text and font before the overlay takes it, so the overlay has its
        // final look to lay the lines out around.
        view->setBadge(badge, corners_->textFont());
        corners_->setBadge(view);
    } else if (badge_->badge() != badge) {
        badge_->setBadge(badge, corners_->textFont());
        cornerContent_.reset();  // the corner lines are laid out again around the new badge
    }
    if (badge_) {
        // A badge without a spoken label of its own is read out by its visible text.
        accessible::setLabel(*badge_, badge.accessibilityLabel.isEmpty() ? badge.text : badge.accessibilityLabel);
        accessible::setValue(*badge_, badge.accessibilityValue);
    }
    // The overlay lays its lines out anew only when they change.
    if (content != cornerContent_) {
        cornerContent_ = content;
        if (content) corners_->setContent({content->metadata, content->secondSeries, content->processing, content->image});
    }
}

// ---- Geometry ----------------------------------------------------------------------------------

void Viewport::place()
{
    // Places all children from the pane's size and from what is visible now. It changes no
    // content, so event() can call it alone when only a control's width has changed.
    const int w = width(), h = height();
    const QRect whole = rect();
    for (QWidget* layer : std::initializer_list<QWidget*>{anchor_, overlay_, referenceOrgans_, input_,
                                                          rangeBox_, projectionGuide_, cropFrame_, cards_,
                                                          mipStatistics_, sculpt_, cropGuide_, corners_, border_})
        if (layer->geometry() != whole) layer->setGeometry(whole);
    if (canvas_ && canvas_->widget()->geometry() != whole) canvas_->widget()->setGeometry(whole);
    const QSize placeholderSize = placeholder_->sizeHint();
    // Centred at its natural size; in a pane smaller than that it runs over the edges evenly.
    placeholder_->setGeometry(QRect(QPoint((w - placeholderSize.width()) / 2, (h - placeholderSize.height()) / 2),
                                    placeholderSize));

    // The failure sentences, on their plates over everything else in the
    // pane (the window row and the callouts are made after them).
    for (QLabel* label : {engineError_, failure_}) {
        if (!label->isVisibleTo(this)) continue;
        const Rect plate = ViewportModel::failurePlate(Size{double(w), double(h)}, label->text(), label->font());
        const QRect frame(int(plate.x), int(plate.y), int(plate.width), int(plate.height));
        if (label->geometry() != frame) label->setGeometry(frame);
        // raise() moves a child to the end of the list, so a label that is already last is left
        // alone.
        if (children().constLast() != label) label->raise();
    }
    const QSize cube = cube_->sizeHint();
    cube_->setGeometry(QRect(QPoint(w - 16 - cube.width(), h - 35 - cube.height()), cube));

    // The side column: fusion button, then the window row, at the column edge.
    const double columnHeight = model_.columnHeight(h);
    const bool trailing = model_.columnAtTrailingEdge();
    int rowWidth = 0;
    // The column is as wide as the wider of button and row. Controls of 30 and 20 with a gap of 3
    // make 53; at the trailing edge of a pane 500 wide they start at 500 - 6 - 53 = 441.
    for (const WindowSlot& slot : windowRow_) rowWidth += slot.control->sizeHint().width();
    if (windowRow_.size() > 1) rowWidth += rowSpacing * int(windowRow_.size() - 1);
    const bool hasButton = fusionButton_->isVisibleTo(this);
    const int stackWidth = std::max(hasButton ? fusionButtonSize.width() : 0, rowWidth);
    const int left = trailing ? w - columnInset - stackWidth : columnInset;
    // The column is centred in height. For a pane of 400 and a column of 200 it starts at 100.
    const int top = int(std::lround((h - columnHeight) / 2));
    int y = top;
    if (hasButton) {
        fusionButton_->move(left, y);
        y += fusionButtonSize.height() + columnSpacing;
    }
    // The row takes what the button leaves and still ends at the column's foot. With the top at
    // 100 and a height of 200, the button moves y to 100 + 18 + 5 = 123 and the row is 177 high.
    const int rowHeight = std::max(1, top + int(std::lround(columnHeight)) - y);
    int x = left;
    for (const WindowSlot& slot : windowRow_) {
        const int controlWidth = slot.control->sizeHint().width();
        slot.control->setGeometry(x, y, controlWidth, rowHeight);
        x += controlWidth + rowSpacing;
    }

    {
        // Keeps at least 38 free on either side in a pane wide enough, up to the bar's full width.
        const int barWidth = std::max(1, std::min({w - 76, SegmentModeBar::fullWidth}));
        segmentBar_->setGeometry((w - barWidth) / 2, h - 7 - SegmentModeBar::barHeight, barWidth, SegmentModeBar::barHeight);
    }
    slabButton_->move(edgeInset, h - edgeInset - slabButtonSize.height());
    const int cineRight = w - int(std::lround(model_.cineTrailingInset()));
    cine_->move(cineRight - cineButtonSize.width(), h - edgeInset - cineButtonSize.height());

    // Bottom-trailing crosshair notice, within the pane where it fits and
    // lifted above the buttons it would lie behind: the cine and slab
    // buttons, and the grid's swap handle over the pane's corner.
    {
        const QFontMetrics metrics(workstationCaptionFont());
        // As wide as the text plus 8, or as the pane allows. The painter shortens the text to this
        // width less the same 8.
        const QSize notice(std::min(metrics.horizontalAdvance(ViewportModel::crosshairNotice) + 8,
                                    std::max(w - 2 * edgeInset, 1)),
                           metrics.height() + 8);
        const int inset = edgeInset + (model_.showsSwapHandle ? 30 : 0);
        // Keeps to the right edge while there is room: 300 wide with a notice of 120 gives x =
        // 174. With the swap handle and a notice of 288 the right edge would ask for -24, so the
        // second term holds it at 6.
        QRect frame(QPoint(std::max(w - inset - notice.width(), std::min(edgeInset, w - notice.width())),
                           h - edgeInset - notice.height()),
                    notice);
        std::vector<QRect> buttons;
        for (const QWidget* control : std::initializer_list<const QWidget*>{cine_, slabButton_, segmentBar_, cube_})
            if (control->isVisibleTo(this)) buttons.push_back(control->geometry());
        if (model_.showsSwapHandle)  // with the corner beyond it
            buttons.emplace_back(swapHandleFrame(size()).topLeft() - QPoint(4, 4), QPoint(w - 1, h - 1));
        // Lifting the notice over one button can bring it against another, so the list is gone
        // through until nothing moves. Each move goes upwards, and the loop stops when the notice
        // reaches the pane's top, so it ends.
        for (bool moved = true; moved && frame.top() > 0;) {
            moved = false;
            for (const QRect& button : buttons)
                if (button.intersects(frame)) {
                    frame.moveBottom(button.top() - 4);
                    moved = true;
                }
        }
        crosshairNotice_->setGeometry(frame);
    }
}

// Stores the size under this pane's key in the workspace, in the widget's own units and not in
// device pixels.
void Viewport::writeSize()
{
    model_.m.viewportSizes[model_.pane] = Size{double(width()), double(height())};
}

// ---- Events ------------------------------------------------------------------------------------

void Viewport::paintEvent(QPaintEvent*)
{
    // Keeps the promise of WA_OpaquePaintEvent by filling the whole pane, not just the exposed
    // part; the black is what shows around the placeholder.
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

void Viewport::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Written before the refresh, so that whatever reads the stored size during it finds the new
    // one.
    if (event->oldSize() != event->size()) writeSize();
    // The camera follows the size at once, so the canvas never shows a
    // stretched frame.
    refresh();
}

void Viewport::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The first showing records the size even if no change of size was reported before; afterwards
    // resizeEvent() keeps it current.
    if (!shownOnce_) {
        shownOnce_ = true;
        writeSize();
    }
}

// Gives the pane the workspace's focus on a left click. The event is accepted for other buttons
// too, so it does not travel on to the parent widget.
void Viewport::mousePressEvent(QMouseEvent* event)
{
    // Only clicks that no layer above takes reach the black surface.
    if (event->button() == Qt::LeftButton) model_.m.focus(model_.pane);
    event->accept();
}

// A left double click switches the pane between maximized and its place in the layout; the event
// stops here as in mousePressEvent().
void Viewport::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) model_.m.layout().toggleMaximized(model_.pane);
    event->accept();
}

// Lays out only, without a refresh, since the pane's contents are unchanged, and then passes the
// event on to the base class.
bool Viewport::event(QEvent* event)
{
    // A window control asks for another width: lay the column out again.
    if (event->type() == QEvent::LayoutRequest) place();
    return QWidget::event(event);
}

}  // namespace cardenor
