/*
 * Places statistics boxes beside a projection and joins them to their marks with leader lines.
 * configure computes the cards from the workspace's marks, reuses or creates a box for each card
 * whose owner is found, and deletes the boxes left over; painting then draws leaders for cards
 * that have a box. A box changes nothing in the marks itself but calls the actions it was given,
 * and it shows the result only once configure runs again with new cards.
 */
#include "viewport/views/MIPRegionStatistics.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "platform/views/Accessible.h"
#include "platform/views/ClickThrough.h"
#include "viewport/CardFace.h"
#include "viewport/MIPCallouts.h"
#include "viewport/ProgramColors.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

MIPRegionStatistics::MIPRegionStatistics(Workspace& model, Pane pane, QWidget* parent)
    : QWidget(parent), model_(&model), pane_(pane)
{
    letClicksThrough(*this);
    setAttribute(Qt::WA_NoSystemBackground);
}

// The boxes are normally children of the pane rather than of this layer, so Qt would not delete
// them along with the layer.
MIPRegionStatistics::~MIPRegionStatistics() { clear(); }

void MIPRegionStatistics::clear()
{
    // The pointer is null if the pane has already destroyed the box, and deleting null does
    // nothing.
    for (auto& [id, box] : boxes_) delete box.data();
    boxes_.clear();
    cards_.clear();
}

MIPCallout* MIPRegionStatistics::callout(const QString& markID) const
{
    const auto found = boxes_.find(markID);
    return found == boxes_.end() ? nullptr : found->second.data();
}

std::vector<MIPCallout*> MIPRegionStatistics::callouts() const
{
    std::vector<MIPCallout*> result;
    // Keeps the order of the cards, and skips those configure gave no box because their owner was
    // not found.
    for (const StatisticsCard& card : cards_)
        if (MIPCallout* box = callout(card.mark.id)) result.push_back(box);
    return result;
}

void MIPRegionStatistics::configure(Inputs inputs)
{
    inputs_ = std::move(inputs);
    if (!model_ || !inputs_.volume) return clear();
    Workspace& m = *model_;
    const Volume& volume = *inputs_.volume;
    cards_ = mipCallouts::cards(m.marks(), m.windowing(), pane_, inputs_.entries, volume, inputs_.camera,
                                inputs_.headerRows);

    // Boxes still wanted move from boxes_ into this map, so those remaining in boxes_ at the end
    // are stale. With boxes A and B and cards for B and C, B is moved over, C is created and A is
    // deleted.
    std::map<QString, QPointer<MIPCallout>> boxes;
    for (const StatisticsCard& card : cards_) {
        // This refers into cards_, which the next configure replaces; the actions below therefore
        // capture the id by value.
        const QString& id = card.mark.id;
        // The owner must still exist.
        QPointer<Workspace> owner;
        if (inputs_.notes)
            if (const auto entry = inputs_.notes->entries().find(id); entry != inputs_.notes->entries().end())
                owner = qobject_cast<Workspace*>(entry->second.owner.data());
        // A card without a living owner gets no box, and a box it had before stays in boxes_ to be
        // deleted below. Without notes that holds for every card.
        if (!owner) continue;

        QPointer<MIPCallout> box;
        if (const auto found = boxes_.find(id); found != boxes_.end()) {
            box = found->second;
            boxes_.erase(found);
        }
        if (!box) {
            // Made a sibling of the layer, because the layer lets clicks through and the box must
            // receive them.
            box = new MIPCallout(parentWidget() ? parentWidget() : this);
            // A new child starts on top of its siblings. Putting the box under the layer and then
            // the layer under the box leaves the two adjacent, box above, without raising the
            // layer over the pane's other children.
            box->stackUnder(this);
            stackUnder(box);
        }
        const bool collapsed = mipCallouts::isCollapsed(m.marks(), pane_, id);
        const auto score = m.marks().deauvilleRows(card.mark, volume);
        const Calibration display = volume.suvDisplay(inputs_.configuration.normalization);
        MIPCallout::Face face;
        face.card = card;
        face.header = mipCallouts::header(card.mark, display, collapsed);
        face.rows = mipCallouts::rows(card.mark, volume, score, inputs_.configuration);
        face.selected = inputs_.selected == id;
        face.collapsed = collapsed;
        face.accessibilityValue = mipCallouts::accessibilityValue(
            collapsed, mipCallouts::maximumText(card.mark, display), display.unit, face.rows);

        MIPCallout::Actions actions;
        // The actions may be called long after this method, so they hold the workspaces weakly and
        // check them first. Toggle and move act on this pane's workspace, while select goes to the
        // workspace that owns the mark.
        QPointer<Workspace> workspace(&m);
        const Pane pane = pane_;
        const auto shown = inputs_.volume;
        const Size viewSize = inputs_.camera.size;
        actions.toggle = [workspace, id, shown, pane] {
            if (workspace) mipCallouts::toggle(workspace->marks(), id, shown, pane);
        };
        actions.move = [workspace, id, shown, pane, viewSize](Point centre) {
            if (workspace) mipCallouts::move(workspace->marks(), id, shown, pane, centre, viewSize);
        };
        actions.select = [owner, id](bool toggle) {
            if (owner) owner->marks().selectMeasurement(id, toggle);
        };
        box->configure(std::move(face), std::move(actions));
        box->show();
        boxes.emplace(id, box);
    }
    for (auto& [id, box] : boxes_) delete box.data();
    boxes_ = std::move(boxes);
    update();
}

void MIPRegionStatistics::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const StatisticsCard& card : cards_) {
        if (!callout(card.mark.id)) continue;
        const auto leader = mipCallouts::leader(card.mark, card.frame(), inputs_.camera);
        if (!leader) continue;
        const auto [p, edge] = *leader;
        const QPen pen(color(card.mark), 0.8);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(QPointF(p.x, p.y), QPointF(edge.x, edge.y));
        painter.drawEllipse(QPointF(p.x, p.y), 2, 2);
    }
}

// ---- One box ------------------------------------------------------------------------

MIPCallout::MIPCallout(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_NoSystemBackground); }

void MIPCallout::configure(Face face, Actions actions)
{
    face_ = std::move(face);
    actions_ = std::move(actions);
    // The aligned rectangle is the smallest whole-pixel one around the frame: x 10.4 and width
    // 100.2 give x 10 and width 101. The fraction lost here is why chevronRect and paintEvent
    // subtract pos() from the frame instead of starting at zero.
    setGeometry(QRectF(face_.card.frame().x, face_.card.frame().y, face_.card.frame().width, face_.card.frame().height)
                    .toAlignedRect());
    accessible::setLabel(*this, cardFace::accessibilityLabel(face_.card.mark));
    accessible::setValue(*this, face_.accessibilityValue);
    update();
}

QRectF MIPCallout::chevronRect() const
{
    // The chevron constants are in unscaled card units, so at scale 0.5 an offset of 8 becomes 4,
    // counted from the frame's corner within the widget.
    const double s = face_.card.scale();
    const QPointF origin = QPointF(face_.card.frame().x, face_.card.frame().y) - QPointF(pos());
    return QRectF(origin.x() + mipCallouts::chevron.x * s, origin.y() + mipCallouts::chevron.y * s,
                  mipCallouts::chevron.width * s, mipCallouts::chevron.height * s);
}

void MIPCallout::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Shifts the origin back to the parent's, because the card's frame is given in the parent's
    // coordinates.
    painter.translate(-QPointF(pos()));
    cardFace::transformToFrame(painter, face_.card);
    mipCallouts::draw(painter, face_.card, face_.header, face_.rows, face_.selected, face_.collapsed);
}

void MIPCallout::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return event->ignore();
    // Global, because the box moves under the pointer during a drag and local positions would
    // shift with it.
    pressed_ = event->globalPosition();
    // Decided at the press: one that starts on the chevron never becomes a drag or a selection.
    onChevron_ = chevronRect().contains(event->position());
    dragging_ = false;
}

void MIPCallout::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressed_ || onChevron_) return;
    const QPointF d = event->globalPosition() - *pressed_;
    // A movement of (2, 2), about 2.8 long, still counts as a click; (3, 0) starts a drag. Once
    // started, the drag goes on even when the pointer comes back near the press.
    if (!dragging_ && std::hypot(d.x(), d.y()) < 3) return;
    dragging_ = true;
    // Kept from the first step on, since configure may replace the frame meanwhile. Offsets of 5
    // and then 8 from a centre at 200 give 205 and 208, not 213.
    if (!dragStart_) dragStart_ = face_.card.frame().center();
    if (actions_.move) actions_.move(Point{dragStart_->x + d.x(), dragStart_->y + d.y()});
}

void MIPCallout::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressed_) return event->ignore();
    // The outcome is read before the state is reset, and the reset comes before any action, so the
    // next press starts afresh whatever the action sets off.
    const bool clicked = !dragging_;
    const bool chevron = onChevron_ && chevronRect().contains(event->position());
    pressed_.reset();
    dragging_ = false;
    dragStart_.reset();
    if (!clicked) return;
    // Toggling needs both press and release on the chevron; sliding off it before the release does
    // nothing.
    if (chevron) {
        if (actions_.toggle) actions_.toggle();
    } else if (!onChevron_ && actions_.select) {
        actions_.select(event->modifiers().testAnyFlags(Qt::AltModifier | Qt::ControlModifier));
    }
}

}  // namespace cardenor
