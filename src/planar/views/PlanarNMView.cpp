/*
 * Shows one frame of a planar series at a time, coloured through a table and an intensity ceiling,
 * with overlay controls, an ellipse drawn by dragging, and cine playback. The frame number lives
 * behind the binding index_ and is read afresh when needed; refresh() then brings image, texts and
 * play button in line with it. Painting and mouse handling share the geometry of fittedImage(),
 * while the ellipse is kept in image pixels. Cine ticks reschedule themselves and are cancelled by
 * a generation number.
 */
#include "planar/views/PlanarNMView.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QSlider>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/ValueCoding.h"
#include "platform/views/ClickThrough.h"
#include "theme/WorkstationTheme.h"
#include "viewport/views/PaneControls.h"
#include "volume/views/DICOMCorners.h"
#include "workspace/WorkspaceTasks.h"

namespace cardenor {

namespace {

const QColor roiColour(255, 149, 0);
const QString playSymbol = QStringLiteral("play.fill");
const QString pauseSymbol = QStringLiteral("pause.fill");
constexpr QSize playButtonSize{24, 18};

QLabel* overlayText(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFont(workstationCaptionFont());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    letClicksThrough(*label);
    return label;
}

// The slider holds whole numbers, so a level is scaled and rounded to the nearest position. The
// slider's own signal divides by the same factor.
int sliderValue(double level) { return int(std::lround(level * PlanarNMView::ceilingSliderSteps)); }

}  // namespace

// The parameters have been moved from by the time palette_ and peak_ are worked out, so these read
// the members settings_ and series_, which must be declared ahead of them in the class. A stored
// lut that matches no table falls back to geColor.
PlanarNMView::PlanarNMView(ReferenceSeries series, Binding<int> index, bool overlays,
                           std::optional<Binding<bool>> playback, std::function<void()> select,
                           SettingsSource settings, UserDefaults* defaults, QWidget* parent)
    : QWidget(parent),
      series_(std::move(series)),
      index_(std::move(index)),
      overlays_(overlays),
      playback_(std::move(playback)),
      select_(std::move(select)),
      settings_(std::move(settings)),
      defaults_(defaults),
      palette_(fromRawValue<Palette>(settings_.current()->lut).value_or(Palette::geColor)),
      peak_(cardenor::seriesPeak(series_))
{
    // Qt no longer clears the background with this set, so paintEvent must cover the whole widget,
    // as its black fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    buildOverlay();
    refresh();
}

PlanarNMView::~PlanarNMView() = default;

void PlanarNMView::buildOverlay()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(overlayPadding, overlayPadding, overlayPadding, overlayPadding);
    column->setSpacing(4);

    corners_ = new DICOMCorners(settings_, defaults_, this);
    column->addWidget(corners_, 1);

    roiLine_ = overlayText(this);
    column->addWidget(roiLine_);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    column->addLayout(row);

    // The colour tables in their own order, each by its name.
    auto* lutBox = new QWidget(this);
    lutBox->setFixedWidth(lutPickerWidth);
    auto* lutRow = new QHBoxLayout(lutBox);
    lutRow->setContentsMargins(0, 0, 0, 0);
    lutRow->setSpacing(4);
    QLabel* lutLabel = overlayText(lutBox);
    lutLabel->setText(QStringLiteral("LUT"));
    lutRow->addWidget(lutLabel);
    lutPicker_ = new QComboBox(lutBox);
    lutPicker_->setFont(workstationCaptionFont());
    lutPicker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    lutPicker_->setMinimumContentsLength(4);
    // Adding the first item makes it current. The signal is connected only afterwards, since it
    // would otherwise call setPalette with that table and refresh widgets not built yet.
    for (Palette palette : allCases<Palette>()) lutPicker_->addItem(rawValue(palette));
    lutPicker_->setCurrentIndex(tableIndex(palette_));
    lutPicker_->setAccessibleName(QStringLiteral("LUT"));
    lutRow->addWidget(lutPicker_, 1);
    connect(lutPicker_, &QComboBox::currentIndexChanged, this, [this](int chosen) {
        if (chosen >= 0 && chosen < paletteCount) setPalette(allCases<Palette>()[std::size_t(chosen)]);
    });
    row->addWidget(lutBox);

    ceilingSlider_ = new QSlider(Qt::Horizontal, this);
    ceilingSlider_->setRange(sliderValue(planarLevelMinimum), sliderValue(planarLevelMaximum));
    ceilingSlider_->setValue(sliderValue(level_));
    ceilingSlider_->setMaximumWidth(ceilingSliderMaximumWidth);
    ceilingSlider_->setAccessibleName(QStringLiteral("Intensity ceiling"));
    connect(ceilingSlider_, &QSlider::valueChanged, this,
            [this](int value) { setLevel(double(value) / ceilingSliderSteps); });
    row->addWidget(ceilingSlider_);

    ceilingLabel_ = overlayText(this);
    row->addWidget(ceilingLabel_);
    row->addStretch(1);
    frameLabel_ = overlayText(this);
    row->addWidget(frameLabel_);

    playButton_ = new PaneButton(this);
    connect(playButton_, &QAbstractButton::clicked, this, &PlanarNMView::togglePlay);
    row->addWidget(playButton_);

    // Scrolling over the controls steps frames like anywhere else in the
    // viewer; it never turns the table or the ceiling.
    for (QWidget* control : {lutBox, static_cast<QWidget*>(lutPicker_), static_cast<QWidget*>(ceilingSlider_),
                             static_cast<QWidget*>(playButton_)})
        control->installEventFilter(this);
}

// Null when the bound index lies outside the frames, so callers must test the result. The pointer
// leads into series_.frames and holds only while that vector is unchanged.
const ReferenceCapture* PlanarNMView::currentCapture() const
{
    const int index = index_();
    if (index < 0 || index >= frameCount()) return nullptr;
    return &series_.frames[std::size_t(index)];
}

bool PlanarNMView::isPlaying() const { return playback_ ? playback_->get() : localCine_; }

FittedImage PlanarNMView::fittedImage() const
{
    const ReferenceCapture* capture = currentCapture();
    if (!capture) return {};
    // The size is that of the decoded image even when the coloured one is drawn, so painting,
    // presses and drags agree on one scale.
    return fitImage(QSizeF(size()), capture->image.size());
}

void PlanarNMView::refresh()
{
    render();
    updateTexts();
    updatePlayButton();
    update();
}

void PlanarNMView::setOverlays(bool overlays)
{
    if (overlays == overlays_) return;
    overlays_ = overlays;
    refresh();
}

void PlanarNMView::setPalette(Palette palette)
{
    // The picker follows with its signals blocked, or it would call setPalette again from inside
    // this call. When the picker itself made the call, its index already matches.
    if (lutPicker_->currentIndex() != tableIndex(palette)) {
        const QSignalBlocker quiet(lutPicker_);
        lutPicker_->setCurrentIndex(tableIndex(palette));
    }
    if (palette == palette_) return;
    palette_ = palette;
    refresh();
}

void PlanarNMView::setLevel(double level)
{
    // A NaN would pass through the clamp, as its comparisons are false.
    if (!std::isfinite(level)) return;
    level = std::clamp(level, planarLevelMinimum, planarLevelMaximum);
    // A level between two positions moves the slider to the nearest, while level_ keeps the exact
    // value. Unblocked, the slider would call back with its rounded level and colour the frame
    // once more.
    if (ceilingSlider_->value() != sliderValue(level)) {
        const QSignalBlocker quiet(ceilingSlider_);
        ceilingSlider_->setValue(sliderValue(level));
    }
    if (level == level_) return;
    level_ = level;
    refresh();
}

// The colouring runs again only when the frame, the table or the ceiling
// changed since the last one.
void PlanarNMView::render()
{
    // The key leaves out series_ and peak_ because nothing here changes them after construction.
    // Code that did would have to reset rendered_, or the old picture would stay.
    const RenderKey key{index_(), palette_, level_};
    if (rendered_ == key) return;
    rendered_ = key;
    const ReferenceCapture* capture = currentCapture();
    image_ = capture ? renderFrame(*capture, palette_, planarCeiling(level_, peak_)) : QImage();
}

void PlanarNMView::updateTexts()
{
    const ReferenceCapture* capture = currentCapture();
    const int index = index_();
    const bool shown = capture != nullptr;

    DICOMCorners::Content content;
    if (capture) {
        content.metadata = capture->clinical;
        content.image = ImagePosition{index + 1, frameCount()};
    }
    const DICOMCorners::Content& shownContent = corners_->content();
    // Compared first, so a refresh that changes only the table or ceiling leaves the corners
    // alone.
    if (content.metadata != shownContent.metadata || content.image != shownContent.image) corners_->setContent(content);
    corners_->setVisible(overlays_);

    updateRoiLine();
    ceilingLabel_->setText(capture ? ceilingText(peak_, level_, capture->unit) : QString());
    frameLabel_->setText(capture ? frameText(*capture, index, frameCount()) : QString());

    for (QWidget* control : {lutPicker_->parentWidget(), static_cast<QWidget*>(ceilingSlider_),
                             static_cast<QWidget*>(ceilingLabel_), static_cast<QWidget*>(frameLabel_)}) {
        control->setVisible(overlays_);
        control->setEnabled(shown);
    }
}

void PlanarNMView::updateRoiLine()
{
    const ReferenceCapture* capture = currentCapture();
    roiLine_->setVisible(overlays_ && roi_);
    // The region outlives a frame change, so its statistics are taken again from the capture now
    // shown.
    roiLine_->setText(capture && roi_ ? roiStatisticsText(*capture, *roi_) : QString());
}

void PlanarNMView::updatePlayButton()
{
    playButton_->setVisible(overlays_ && frameCount() >= 2);
    playButton_->setEnabled(currentCapture() != nullptr);
    PaneButton::Face face;
    face.size = playButtonSize;
    face.symbol = isPlaying() ? pauseSymbol : playSymbol;
    face.symbolSize = 11;  // as the pane's own cine button
    playButton_->setFace(face);
    playButton_->setAccessibleName(isPlaying() ? QStringLiteral("Pause") : QStringLiteral("Play"));
}

void PlanarNMView::select()
{
    if (select_) select_();
}

void PlanarNMView::step(int frames)
{
    select();
    const int count = frameCount();
    if (count == 0) return;
    const int current = index_();
    // The sum is widened so that a large step cannot overflow, then held at the ends without
    // wrapping: with 60 frames, 58 plus 5 gives 59.
    const int next = int(std::clamp<long long>(static_cast<long long>(current) + frames, 0, count - 1));
    if (next != current) index_.set(next);
    refresh();
}

void PlanarNMView::togglePlay()
{
    select();
    if (playback_) {
        // With a shared binding only its flag is flipped; the view's own timer runs on localCine_,
        // which this branch leaves alone.
        playback_->set(!playback_->get());
    } else {
        localCine_ = !localCine_;
        if (localCine_)
            startCine();
        else
            stopCine();
    }
    updatePlayButton();
}

// ---- Cine ------------------------------------------------------------------------------------

// The view's own cine runs while it is shown: one step after another, each
// after the pause the `fps` setting gives at that moment.
void PlanarNMView::startCine()
{
    // cineRunning_ means that a tick is pending, so being shown and being started cannot set off
    // two chains.
    if (!localCine_ || cineRunning_ || !isVisible()) return;
    cineRunning_ = true;
    const int generation = ++cineGeneration_;
    // A scheduled task is not withdrawn, only outdated. If tick 5 is pending, a stop makes the
    // generation 6 and a restart 7, so tick 5 does nothing when it fires. The QPointer covers a
    // view destroyed in the meantime.
    TaskScheduler::current().schedule(planarCineInterval(settings_.current()->fps),
                                      [view = QPointer<PlanarNMView>(this), generation] {
                                          if (view && view->cineGeneration_ == generation) view->cineTick();
                                      });
}

void PlanarNMView::stopCine()
{
    cineRunning_ = false;
    ++cineGeneration_;
}

void PlanarNMView::cineTick()
{
    // Cleared first, because startCine() below returns early while it is set.
    cineRunning_ = false;
    if (!localCine_) return;
    if (const int count = frameCount(); count > 0) {
        // Playback wraps where step() stops: frame 59 of 60 is followed by 0. The remainder keeps
        // the sign, so an index of -5 gives -4, which becomes 56.
        const long long next = (static_cast<long long>(index_()) + 1) % count;
        index_.set(int(next < 0 ? next + count : next));
        refresh();
    }
    startCine();
}

void PlanarNMView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    startCine();
}

void PlanarNMView::hideEvent(QHideEvent* event)
{
    // localCine_ stays as it is, so showEvent can resume the playback that hiding interrupted.
    stopCine();
    QWidget::hideEvent(event);
}

// ---- Drawing and input -----------------------------------------------------------------------

void PlanarNMView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const ReferenceCapture* capture = currentCapture();
    const FittedImage fit = fittedImage();
    if (!capture || !(fit.scale > 0)) return;

    // The coloured counts are smoothed when scaled; a decoded image is not.
    if (!image_.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(fit.rect, image_);
    } else {
        painter.drawImage(fit.rect, capture->image);
    }

    if (overlays_ && roi_) {
        QPen pen(roiColour, 1);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Image pixels become widget positions here: with scale 4 and the picture's corner at
        // (100, 0), a region at (10, 20) of size 30 by 30 is drawn at (140, 80), 120 by 120.
        painter.drawEllipse(QRectF(fit.rect.topLeft() + roi_->topLeft() * fit.scale, roi_->size() * fit.scale));
    }
}

void PlanarNMView::mousePressEvent(QMouseEvent* event)
{
    const FittedImage fit = fittedImage();
    if (event->button() != Qt::LeftButton || !(fit.scale > 0) || !fit.rect.contains(event->position())) {
        event->ignore();
        return;
    }
    // Kept relative to the picture's corner, as roiFromDrag() is given both points that way.
    pressAt_ = event->position() - fit.rect.topLeft();
    dragging_ = false;
    event->accept();
}

void PlanarNMView::mouseMoveEvent(QMouseEvent* event)
{
    const FittedImage fit = fittedImage();
    const ReferenceCapture* capture = currentCapture();
    if (!pressAt_ || !capture || !(fit.scale > 0)) return;
    const QPointF at = event->position() - fit.rect.topLeft();
    if (!dragging_) {
        // Below this distance the press still counts as a tap and an earlier region stays. Once
        // dragging_ is set the test is skipped, so a drag may shrink back towards its start.
        if (std::hypot(at.x() - pressAt_->x(), at.y() - pressAt_->y()) < dragMinimumDistance) return;
        dragging_ = true;
        select();
    }
    roi_ = roiFromDrag(*pressAt_, at, fit.scale, capture->image.size());
    // Only the region's text and outline change, so the full refresh() is not needed.
    updateRoiLine();
    update();
}

void PlanarNMView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressAt_) {
        event->ignore();
        return;
    }
    // A drag has already selected the pane when it began, so each press selects once.
    if (!dragging_) select();  // a tap
    pressAt_.reset();
    dragging_ = false;
}

void PlanarNMView::wheelEvent(QWheelEvent* event) { scroll(*event); }

void PlanarNMView::scroll(QWheelEvent& event)
{
    if (const int steps = wheel_.scroll(event, settings_.current()->natural); steps != 0) step(steps);
    // Consumed, whole step or not, so nothing behind the viewer scrolls.
    event.accept();
}

bool PlanarNMView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel) {
        scroll(*static_cast<QWheelEvent*>(event));
        // Returning true keeps the event from the control, which would otherwise change its own
        // value as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace cardenor
