/*
 * Shows what one slot workspace of the grid holds and keeps that view current. Change signals from
 * the parent, the slot and the parent's root only mark a refresh as pending; the event loop then
 * runs a single refresh. That refresh works out the kind of content, rebuilds the child views if
 * the kind, series or viewport pane differs, and pushes the present state into them. Clicks write
 * to the workspaces rather than to the views, which follow when a change is reported. The pane
 * shares ownership of the slot but only watches the parent, through a pointer that turns null when
 * the parent goes.
 */
#include "commands/views/AssignedPane.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "browser/BrowserSeries.h"
#include "commands/PaneGridCells.h"
#include "planar/views/PlanarNMView.h"
#include "platform/views/Accessible.h"
#include "platform/views/AnchoredPopup.h"
#include "theme/WorkstationTheme.h"
#include "viewport/views/PaneControls.h"
#include "viewport/views/SnapshotAnchor.h"
#include "volume/ClinicalMetadata.h"
#include "volume/Volume.h"
#include "volume/views/DICOMCorners.h"
#include "volume/views/ScanBadge.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {

namespace {

// Null when the slot has no reference series or one without frames, which kindOf takes as viewport
// content. The pointer leads into the slot's own series, so use it at once and do not store it.
const ReferenceCapture* shownCapture(const Workspace& slot)
{
    const auto& series = slot.referenceSeries();
    if (!series || series->frames.empty()) return nullptr;
    const int count = int(series->frames.size());
    return &series->frames[std::size_t(shownReferenceFrame(slot.referenceFrame(), count))];
}

}  // namespace

// The captured image of the shown frame on black: stretched into the cell
// keeping its aspect, mirrored as the slot's focused pane is, with the
// active outline. A click makes the slot the active one, a double click
// enlarges it (or restores the grid).
class AssignedPane::CapturedImage : public QWidget {
public:
    explicit CapturedImage(AssignedPane& owner) : QWidget(&owner), owner_(owner)
    {
        // Qt then leaves the background uncleared, so paintEvent must cover the whole rectangle
        // itself; its black fill does that, also when there is no image.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // AssignedPane::refresh fills these in and then calls update(); painting uses them alone and
    // does not look at the slot.
    QImage image;
    Float2 flip{1, 1};
    bool outline = false;
    QColor accent;

    // The smaller of the two ratios makes the image fit both ways, and the rest is split evenly. A
    // 128 × 256 image in a 400 × 300 cell gets min(3.125, 1.171875), so it is drawn 150 × 300 at x
    // = 125, y = 0. The early return for a null image also keeps the divisions off zero.
    QRectF imageRect() const
    {
        if (image.isNull() || width() <= 0 || height() <= 0) return {};
        const double scale = std::min(width() / double(image.width()), height() / double(image.height()));
        const QSizeF size(image.width() * scale, image.height() * scale);
        return {QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (!image.isNull()) {
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // Mirrors about the middle of the cell, not about its origin: with flip.x = -1 in a
            // cell 400 wide, x = 125 lands on 275. The save and restore around it keep the outline
            // below out of the mirroring.
            const QPointF centre = QRectF(rect()).center();
            painter.translate(centre);
            painter.scale(flip.x, flip.y);
            painter.translate(-centre);
            painter.drawImage(imageRect(), image);
            painter.restore();
        }
        if (outline) {
            // Half a pixel in from each edge, the 1 wide pen covers just the outermost pixels: in
            // a cell 100 wide the strokes fill 0 to 1 and 99 to 100. The miter join keeps the
            // corners square.
            QPen pen(accent, 1);
            pen.setJoinStyle(Qt::MiterJoin);
            pen.setMiterLimit(10);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));  // inside the border
        }
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) owner_.activate();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // Qt sends an ordinary press before the double click, so the slot has already been made
        // the active one here.
        if (event->button() != Qt::LeftButton) return;
        Workspace& slot = owner_.slot();
        slot.layout().toggleMaximized(slot.focusedPane());
    }

private:
    AssignedPane& owner_;
};

AssignedPane::AssignedPane(Workspace& parent, std::shared_ptr<Workspace> slot, int index, int number,
                           Viewport::Environment environment, QWidget* parentWidget)
    : QWidget(parentWidget),
      parent_(&parent),
      slot_(std::move(slot)),
      index_(index),
      number_(number),
      environment_(std::move(environment)),
      assignButton_(new PaneButton(this))
{
    setAutoFillBackground(false);
    // The button is the one child made here; unlike the content views it lives as long as the
    // pane.
    connect(assignButton_, &QAbstractButton::clicked, this, &AssignedPane::toggleAssigning);
    const auto observe = [this](Workspace* w) {
        connect(w, &Workspace::changed, this, &AssignedPane::scheduleRefresh);
    };
    observe(&parent);
    observe(slot_.get());
    // When the parent is its own root, a second connection would only call scheduleRefresh twice
    // for the same change.
    if (&parent.root() != &parent) observe(&parent.root());
    // Runs directly rather than through the timer, so the content exists as soon as the
    // constructor returns.
    refresh();
}

AssignedPane::~AssignedPane()
{
    // The popover is a child of the button; it must not report its closing
    // to a pane half torn down.
    if (popover_) {
        popover_->disconnect(this);
        delete popover_.data();
    }
}

// Any result but viewport means that the series exists and has frames, which refresh and
// buildContent rely on when they dereference it. Only the shown frame is tested, so stepping
// through a series whose frames differ in planarVolume can change the kind and with it the views.
AssignedPane::Kind AssignedPane::kindOf(const Workspace& slot)
{
    const ReferenceCapture* capture = shownCapture(slot);
    if (!capture) return Kind::viewport;
    return capture->planarVolume ? Kind::planar : Kind::captured;
}

// Also 0 when there are no frames, so the result alone does not prove that a frame exists; step
// tests for that separately.
int AssignedPane::shownFrame() const
{
    const auto& series = slot_->referenceSeries();
    return series && !series->frames.empty() ? shownReferenceFrame(slot_->referenceFrame(), int(series->frames.size()))
                                             : 0;
}

// The number reaches the button's label with the next refresh. A popover that is already open
// keeps the title it was made with.
void AssignedPane::setNumber(int number)
{
    if (number == number_) return;
    number_ = number;
    scheduleRefresh();
}

void AssignedPane::setScanBadgeRow(std::optional<int> row)
{
    if (row == badgeRow_) return;
    badgeRow_ = row;
    scheduleRefresh();
}

// Runs on every refresh, so a new badge is made only when the row differs. The present row is read
// from the overlay itself, which is why corners made afresh get their badge without further
// bookkeeping: they report no row, badgeRow_ says 2, and a badge for row 2 is set.
void AssignedPane::showScanBadge(DICOMCorners* corners)
{
    if (!corners || !parent_) return;
    const std::optional<int> shown = corners->scanBadge() ? std::optional(corners->scanBadge()->row()) : std::nullopt;
    if (shown != badgeRow_)
        corners->setScanBadge(badgeRow_ ? new ScanBadge(parent_->comparison(), parent_->study(), *badgeRow_) : nullptr);
}

bool AssignedPane::textVisible() const { return parent_ && parent_->viewportTextShown(); }

QColor AssignedPane::accent() const { return environment_.accent ? *environment_.accent : currentAccentColor(); }

QWidget* AssignedPane::capturedImage() const { return captured_; }

QRectF AssignedPane::imageRect() const { return captured_ ? captured_->imageRect() : QRectF(); }

bool AssignedPane::showsActiveOutline() const { return captured_ && captured_->outline; }

void AssignedPane::scheduleRefresh()
{
    if (pending_) return;
    pending_ = true;
    // The zero timer fires once control is back in the event loop, so ten signals in a row cost
    // one refresh. pending_ is tested again because refreshNow may have done the work meanwhile,
    // and the context object drops the call if the pane is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (pending_) refresh();
    });
}

void AssignedPane::refreshNow()
{
    if (pending_) refresh();
}

// The stepper's deletion takes its two child buttons along, so previous_ and next_ are only set to
// null. Pointers got earlier from viewport(), corners() and the other content accessors dangle
// after this.
void AssignedPane::clearContent()
{
    for (QWidget* child : std::initializer_list<QWidget*>{anchor_, viewport_, planar_, captured_, corners_, stepper_})
        delete child;
    anchor_ = nullptr;
    viewport_ = nullptr;
    planar_ = nullptr;
    captured_ = nullptr;
    corners_ = nullptr;
    stepper_ = nullptr;
    previous_ = nullptr;
    next_ = nullptr;
}

// Reads kind_ and pane_, so refresh has to store both before the call.
void AssignedPane::buildContent()
{
    clearContent();
    // No frame has index -1, so the new corners receive their content even when the shown frame is
    // the same as before.
    cornerFrame_ = -1;
    Workspace& slot = *slot_;
    if (kind_ == Kind::viewport) {
        viewport_ = new Viewport(slot, pane_, environment_, {}, this);
        viewport_->show();
    } else {
        anchor_ = new SnapshotAnchor(slot, slot.focusedPane(), this);
        // The bindings hold the slot by shared pointer and so keep it alive for as long as they
        // exist. The frame getter may run after the series has been taken away; it then passes a
        // count of 0.
        const std::shared_ptr<Workspace> keep = slot_;
        if (kind_ == Kind::planar) {
            Binding<int> frame{[keep] {
                                   const int count = keep->referenceSeries() ? int(keep->referenceSeries()->frames.size()) : 0;
                                   return shownReferenceFrame(keep->referenceFrame(), count);
                               },
                               [keep](const int& value) { keep->referenceFrame.set(value); }};
            Binding<bool> playback{[keep] { return keep->cine().isPlaying(keep->focusedPane()); },
                                   [keep](const bool& on) { keep->cine().setPlaying(on, keep->focusedPane()); }};
            planar_ = new PlanarNMView(*slot.referenceSeries(), frame, textVisible(), playback,
                                       [parent = parent_, index = index_] {
                                           if (parent) parent->activeAssignment.set(index);
                                       },
                                       slot.settings, slot.defaults, this);
            planar_->show();
        } else {
            captured_ = new CapturedImage(*this);
            captured_->show();
            corners_ = new DICOMCorners(slot.settings, slot.defaults, this);
            stepper_ = new QWidget(this);
            previous_ = new PaneButton(stepper_);
            next_ = new PaneButton(stepper_);
            PaneButton::Face face;
            face.size = QSize(20, 16);
            face.symbolSize = 9;
            face.symbol = QStringLiteral("chevron.left");
            previous_->setFace(face);
            face.symbol = QStringLiteral("chevron.right");
            next_->setFace(face);
            accessible::setLabel(*previous_, QStringLiteral("Previous image"));
            accessible::setLabel(*next_, QStringLiteral("Next image"));
            // Two 20 × 16 buttons with 3 around them and 4 between: the second starts at x = 27,
            // and the stepper comes to 50 × 22.
            previous_->setGeometry(3, 3, 20, 16);
            next_->setGeometry(3 + 20 + 4, 3, 20, 16);
            stepper_->resize(3 + 20 + 4 + 20 + 3, 3 + 16 + 3);
            connect(previous_, &QAbstractButton::clicked, this, [this] { step(-1); });
            connect(next_, &QAbstractButton::clicked, this, [this] { step(1); });
        }
    }
    // New children are stacked above older siblings, so the button, made in the constructor, would
    // otherwise lie hidden under the content.
    assignButton_->raise();
    place();
}

void AssignedPane::refresh()
{
    // Cleared before the work, so that a change reported while this runs schedules another pass
    // instead of being lost.
    pending_ = false;
    if (!parent_) return;
    Workspace& parent = *parent_;
    Workspace& slot = *slot_;
    const bool text = textVisible();

    // What the slot shows; its view is made again only when that changes.
    const Kind kind = kindOf(slot);
    const QString series = kind == Kind::viewport ? QString() : slot.referenceSeries()->id;
    const Pane pane = slot.focusedPane();
    // A new focused pane forces a rebuild for viewport content only; the reference views get it
    // through the anchor below. The stored values are updated first because buildContent reads
    // them.
    if (!built_ || kind != kind_ || series != seriesID_ || (kind == Kind::viewport && pane != pane_)) {
        built_ = true;
        kind_ = kind;
        seriesID_ = series;
        pane_ = pane;
        buildContent();
    }

    // Reference views stand for whichever pane their slot has in focus.
    if (anchor_) anchor_->setPane(pane);
    const bool active = parent.activeAssignment() == index_;
    if (viewport_) {
        viewport_->setSlotOptions(active, parent.layout().canReorderPanes());
        showScanBadge(viewport_->cornerOverlay());
    }
    if (planar_) {
        planar_->setOverlays(text);
        planar_->refresh();
        showScanBadge(planar_->corners());
    }
    if (captured_) {
        const auto& frames = slot.referenceSeries()->frames;
        const int count = int(frames.size());
        // Captured content implies at least one frame, so k indexes an existing one.
        const int k = shownFrame();
        const ReferenceCapture& capture = frames[std::size_t(k)];
        captured_->image = capture.image;
        captured_->flip = slot.flip(slot.focusedPane());
        // The outline goes with the viewport text, as do the corners, the stepper and the assign
        // button.
        captured_->outline = text && active;
        captured_->accent = accent();
        captured_->update();
        corners_->setVisible(text);
        if (text) {
            DICOMCorners::Content content;
            content.metadata = capture.clinical;
            content.image = ImagePosition{k + 1, count};
            // Content is set only for a different frame or after a rebuild. cornerFrame_ stays as
            // it was while the text is hidden, so frames stepped through meanwhile are caught up
            // on when the text returns. Positions count from 1: index 0 of 12 is passed as 1 and
            // 12.
            if (cornerFrame_ != k) corners_->setContent(content);
            cornerFrame_ = k;
            showScanBadge(corners_);
        }
        stepper_->setVisible(text);
        // Matches the limits in step: of 12 frames, k = 0 disables the left button and k = 11 the
        // right one, since 12 < 12 is false.
        previous_->setEnabled(k > 0);
        next_->setEnabled(k + 1 < count);
    }

    PaneButton::Face face;
    face.size = QSize(25, 22);
    face.radius = 4;
    face.backingOpacity = 0.75;
    face.symbol = QStringLiteral("square.stack.3d.up");
    face.symbolSize = 14;
    face.colour = accent();
    assignButton_->setFace(face);
    if (labelled_ != number_) accessible::setLabel(*assignButton_, QStringLiteral("Assign series to pane ") + QString::number(number_));
    labelled_ = number_;
    assignButton_->setVisible(text);
    // The popover hangs on the button, so it must not stay open once the button is hidden.
    if (!text && popover_) popover_->close();
    place();
    // Comes last, so that listeners find the content, the button and the geometry all settled.
    emit refreshed();
}

// Needed after a rebuild and a refresh as well as on resize: new children have no geometry yet,
// and the button's position depends on whether panes can be reordered.
void AssignedPane::place()
{
    const QRect area = rect();
    for (QWidget* layer : std::initializer_list<QWidget*>{anchor_, viewport_, planar_, captured_, corners_})
        if (layer) layer->setGeometry(area);
    // The anchor fills the same area as the content, so it goes to the bottom of the stack.
    if (anchor_) anchor_->lower();
    if (stepper_) {
        stepper_->move((area.width() - stepper_->width()) / 2, area.height() - stepper_->height());
        stepper_->raise();
    }
    // The grid's swap handle sits right of the button when it shows.
    const int trailing = 6 + int(overlayInset) + (parent_ && parent_->layout().canReorderPanes() ? 52 : 24);
    // The button's right edge lies `trailing` pixels from the cell's right, 28 more when the
    // handle needs room (52 against 24). Its lower edge stays 6 above the bottom: in a cell 300
    // high its top is at 272.
    assignButton_->setGeometry(area.width() - trailing - 25, area.height() - 6 - 22, 25, 22);
    assignButton_->raise();
}

void AssignedPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

// Writes only on a difference, so repeated clicks in the active slot leave the parent untouched.
void AssignedPane::activate()
{
    if (parent_ && parent_->activeAssignment() != index_) parent_->activeAssignment.set(index_);
}

// Counts from the frame shown, not from the stored number: if referenceFrame holds 40, the series
// has 10 frames and frame 9 is shown, a step of -1 goes to 8 and not to 39. Steps past either end
// are dropped, not wrapped, though the slot still becomes the active one.
void AssignedPane::step(int delta)
{
    activate();
    const auto& series = slot_->referenceSeries();
    if (!series || series->frames.empty()) return;
    const int target = shownFrame() + delta;
    if (target < 0 || target >= int(series->frames.size())) return;
    slot_->referenceFrame.set(target);
}

void AssignedPane::toggleAssigning()
{
    activate();
    if (popover_) {
        popover_->close();
        return;
    }
    auto* popup = new AnchoredPopup(assignButton_, AnchoredPopup::Edge::bottom);
    // The click that dismisses the popover is not replayed: a second press
    // on the button only closes it.
    popup->setAttribute(Qt::WA_NoMouseReplay);
    popup->setContent(makePopoverContent());
    // The comparison keeps a late signal of an older popup from clearing the pointer to a newer
    // one. Deletion is deferred because the popup is still emitting the signal at this point.
    connect(popup, &AnchoredPopup::closed, this, [this, popup] {
        if (popover_ == popup) popover_ = nullptr;
        popup->deleteLater();
    });
    // Stored before opening, so that assigning() already holds true while the popup opens.
    popover_ = popup;
    popup->open();
}

// Lists the volumes and references as they are now; an open popover is not updated when the study
// changes. The widget is returned without a parent, for the caller to hand to the popup.
QWidget* AssignedPane::makePopoverContent()
{
    Workspace& parent = *parent_;
    const int series = int(parent.volumes().size() + parent.study().references().size());
    auto* scroll = new QScrollArea;
    scroll->setFixedSize(popoverWidth, assignPopoverHeight(series));
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto* title = new QLabel(QStringLiteral("Series for pane ") + QString::number(number_));
    title->setFont(workstationHeadlineFont());
    column->addWidget(title);

    // The choices run long after this function has returned, so they capture these copies and not
    // the local reference to the parent.
    const QPointer<Workspace> window = parent_;
    const std::shared_ptr<Workspace> slot = slot_;
    const int index = index_;
    const auto addChoice = [&](const QString& label, std::function<void()> action) {
        auto* button = new QPushButton(label);
        button->setFlat(true);
        button->setMinimumHeight(24);  // with the spacing, 30 per row as the popover's height reckons
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 0px;"));
        column->addWidget(button);
        // The clicked button sits inside the popover that is being closed. It survives its own
        // handler because the popup is only deleted later, from the event loop.
        connect(button, &QPushButton::clicked, this, [this, action = std::move(action)] {
            action();
            if (popover_) popover_->close();
        });
    };
    for (const Workspace::VolumePtr& volume : parent.volumes()) {
        const QString id = volume->id();
        // Keeps the id and not the volume itself. The browser session and the target pane are read
        // at the click, so they are the current ones.
        addChoice(volume->modality() + QStringLiteral(" \u00B7 ") + volume->name(), [window, id, index] {
            if (!window) return;
            window->loading().dropSeries({window->study().browserSession, BrowserSeries::Kind::volume, id, false},
                                         index, arrangementPane(*window, index), false);
        });
    }
    for (const ReferenceSeries& reference : parent.study().references())
        addChoice(reference.name, [slot, reference] { slot->loading().showPlanarSeries(reference, 0); });
    if (parent.volumes().empty() && parent.study().references().empty())
        column->addWidget(new QLabel(QStringLiteral("Load a study to assign a series.")));
    scroll->setWidget(list);
    return scroll;
}

}  // namespace cardenor
