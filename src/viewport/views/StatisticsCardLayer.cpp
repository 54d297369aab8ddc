/*
 * Shows the statistics cards of one pane in three forms: live SegmentCard widgets for expanded
 * lesions, and painted faces for other lesions and for regions, the latter fed by a RegionCallout
 * that samples the volume. setCards() is the entry point; it matches cards to existing views and
 * callouts by mark id, reuses those that still fit and drops the rest. It then gives each painted
 * face an invisible child for accessibility. Samples that arrive later refresh only the values and
 * the painting.
 */
#include "viewport/views/StatisticsCardLayer.h"

#include <QPainter>

#include <algorithm>

#include "platform/views/Accessible.h"
#include "platform/views/ClickThrough.h"
#include "segmentation/LesionMask.h"
#include "viewport/CardFace.h"
#include "viewport/ViewportModel.h"
#include "viewport/views/SegmentCard.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceWindows.h"

namespace cardenor {

namespace {

bool contains(const std::vector<QString>& ids, const QString& id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

StatisticsCardLayer::StatisticsCardLayer(QWidget* parent) : QWidget(parent)
{
    letClicksThrough(*this);
    setAttribute(Qt::WA_NoSystemBackground);
}

// Covers painted faces only; an editable lesion card is a widget of its own and yields null here.
QWidget* StatisticsCardLayer::accessibleCard(const QString& markID) const
{
    const auto found = elements_.find(markID);
    return found == elements_.end() ? nullptr : found->second.data();
}

// The segment cards are usually children of this layer's parent, so they would outlive the layer.
// Those the parent has already destroyed read as null, and deleting null does nothing.
StatisticsCardLayer::~StatisticsCardLayer()
{
    for (auto& [id, card] : segmentCards_) delete card.data();
}

RegionCallout* StatisticsCardLayer::callout(const QString& markID) const
{
    const auto found = callouts_.find(markID);
    return found == callouts_.end() ? nullptr : found->second.get();
}

SegmentCard* StatisticsCardLayer::segmentCard(const QString& markID) const
{
    const auto found = segmentCards_.find(markID);
    return found == segmentCards_.end() ? nullptr : found->second.data();
}

void StatisticsCardLayer::setCards(std::vector<StatisticsCard> cards, const Camera& camera, const ViewportModel& model)
{
    cards_ = std::move(cards);
    // Faces hold plain pointers into callouts_, so they go before any callout is replaced.
    faces_.clear();
    configuration_ = model.settings;
    Workspace& m = model.m;
    const std::shared_ptr<Volume> volume = paneCards::statisticsVolume(m, model.pane);
    // Reused entries move from the member maps into these new ones, so whatever is left in the
    // members at the end belongs to cards that are gone.
    std::map<QString, std::unique_ptr<RegionCallout>> callouts;
    std::map<QString, QPointer<SegmentCard>> segmentCards;

    for (const StatisticsCard& card : cards_) {
        const ImageMeasurement& mark = card.mark;
        if (const auto& mask = mark.segmentation) {
            // The lesion's tolerances are edited in its owner's marks, which need not be those of
            // m, while collapsing and moving below act on m.
            Workspace& owner = paneCards::owner(model, mark.id);
            std::vector<Measurements::Row> metrics = paneCards::segmentRows(model, mark, camera);
            if (mask->source) {
                const auto score = m.marks().deauvilleRows(mark, *mask->source);
                metrics.insert(metrics.end(), score.begin(), score.end());
            }
            // Only a full-size, expanded card has live controls; a smaller or collapsed one is
            // painted as a face, and its former view is deleted below.
            const bool editable = card.expandedContentSize.width == StatisticsCard::fullSize.width && !card.isCollapsed();
            if (!editable) {
                faces_.push_back(
                    {card, contains(owner.marks().selectedIDs(), mark.id),
                     mask->source ? mask->source->suvDisplay(configuration_.normalization).unit : QString(),
                     std::move(metrics)});
                continue;
            }
            QPointer<SegmentCard> view;
            if (const auto found = segmentCards_.find(mark.id); found != segmentCards_.end()) {
                view = found->second;
                segmentCards_.erase(found);
            }
            // marks() is null once the owner is gone, so a view bound to a closed workspace is
            // replaced as well as one bound to other marks.
            if (!view || view->marks() != &owner.marks()) {
                delete view.data();
                view = new SegmentCard(owner.marks(), owner.windowing(), parentWidget() ? parentWidget() : this);
                // Just above this layer in the pane's stack.
                view->stackUnder(this);
                // stackUnder puts a widget directly beneath its argument: the first call brings
                // the view next to this layer, and this one swaps the two.
                stackUnder(view);
            }
            SegmentCard::Actions actions;
            const Pane pane = model.pane;
            const Size viewSize = camera.size;
            QPointer<Workspace> workspace(&m);
            // The frame is the one from this call, so an edit pins the card where it stood when
            // last configured; the end of the edit passes an empty value to release it.
            actions.onEditing = [this, id = mark.id, frame = card.expandedFrame](bool editing) {
                if (pin_) pin_(editing ? std::optional(PinnedAdjustment{id, frame}) : std::nullopt);
            };
            actions.onHeaderClick = [workspace, mark, pane](Qt::KeyboardModifiers modifiers) {
                if (!workspace) return;
                // Hands over the record this card was built from before the toggle, which names
                // the mark by id alone.
                workspace->marks().updateMeasurement(mark);
                workspace->marks().toggleStatisticsBox(mark.id, pane,
                                                       modifiers.testAnyFlags(Qt::AltModifier | Qt::ControlModifier));
            };
            actions.onMove = [workspace, mark, pane, viewSize](Point centre) {
                if (!workspace) return;
                workspace->marks().updateMeasurement(mark);
                workspace->marks().moveStatisticsBox(mark.id, pane, centre, viewSize);
            };
            view->configure(card, metrics, std::move(actions));
            view->show();
            segmentCards.emplace(mark.id, view);
            continue;
        }

        const auto region = mark.region();
        // A mark with no measurable region, or a pane with no statistics volume, gets neither a
        // face nor an accessibility element.
        if (!region || !volume) continue;
        // The last input is true when the volume is the one named by the mark's ctSourceID or, for
        // a mark that names none, the workspace's nuclear volume.
        RegionCallout::Inputs inputs{card,
                                     *region,
                                     volume,
                                     // A sphere at the threshold its record keeps, as its card.
                                     mark.countedThreshold(m.windowing().threshold()),
                                     contains(m.marks().selectedIDs(), mark.id),
                                     m.marks().deauvilleRows(mark, *volume),
                                     mark.ctSourceID ? *mark.ctSourceID == volume->id() : volume == m.nuclear()};
        std::unique_ptr<RegionCallout> callout;
        if (const auto found = callouts_.find(mark.id); found != callouts_.end()) {
            callout = std::move(found->second);
            callouts_.erase(found);
        }
        // A new volume starts a new callout.
        if (callout && callout->inputs().volume == volume) {
            callout->setInputs(std::move(inputs));
        } else {
            callout = std::make_unique<RegionCallout>(std::move(inputs), entry_);
            // Samples can arrive after setCards() has returned; the faces already point to the
            // callout, so new values need only a description and a repaint.
            connect(callout.get(), &RegionCallout::sampled, this, [this] {
                describeValues();
                update();
            });
        }
        faces_.push_back(
            {card, contains(m.marks().selectedIDs(), mark.id), callout->unit(configuration_), {}, callout.get()});
        callouts.emplace(mark.id, std::move(callout));
    }
    // Cards that went away cancel their samples and close their views.
    for (auto& [id, card] : segmentCards_) delete card.data();
    // Destroys the callouts that were not claimed above. The faces stay valid, because moving a
    // unique_ptr between maps does not move the object it owns.
    callouts_ = std::move(callouts);
    segmentCards_ = std::move(segmentCards);
    describeFaces(m, model.pane);
    update();
}

// Keeps one invisible child per painted face, placed over its frame. Elements are reused by mark
// id, so a card keeps the same accessible object from one update to the next, and the unclaimed
// ones are deleted at the end.
void StatisticsCardLayer::describeFaces(Workspace& m, Pane pane)
{
    std::map<QString, QPointer<QWidget>> elements;
    for (const Face& face : faces_) {
        const ImageMeasurement& mark = face.card.mark;
        QPointer<QWidget> element;
        if (const auto found = elements_.find(mark.id); found != elements_.end()) {
            element = found->second;
            elements_.erase(found);
        }
        if (!element) {
            element = new QWidget(this);
            letClicksThrough(*element);
            element->setAttribute(Qt::WA_NoSystemBackground);
        }
        const Rect frame = face.card.frame();
        element->setGeometry(QRectF(frame.x, frame.y, frame.width, frame.height).toAlignedRect());
        accessible::setLabel(*element, cardFace::accessibilityLabel(mark));
        if (face.callout) {
            // A region card is a button whose default action collapses or
            // expands it on this pane, as a click on it does.
            QPointer<Workspace> workspace(&m);
            // The workspace is held weakly because the element can still be triggered after it has
            // closed.
            accessible::setActions(*element, [workspace, id = mark.id, pane] {
                if (workspace) workspace->marks().toggleStatisticsBox(id, pane, false);
            });
            accessible::setHint(*element, cardFace::accessibilityHint(face.card));
        }
        element->show();
        elements.emplace(mark.id, element);
    }
    for (auto& [id, element] : elements_) delete element.data();
    elements_ = std::move(elements);
    describeValues();
}

// Separate from describeFaces() so that new samples change the spoken values without touching the
// elements or their geometry.
void StatisticsCardLayer::describeValues()
{
    for (const Face& face : faces_) {
        QWidget* element = accessibleCard(face.card.mark.id);
        if (!element) continue;
        accessible::setValue(*element, cardFace::accessibilityValue(
                                           face.card, face.unit,
                                           face.callout ? face.callout->rows(configuration_) : face.rows));
    }
}

void StatisticsCardLayer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    for (const Face& face : faces_) {
        // Each card sets its own transform, which must not carry over to the next one.
        painter.save();
        cardFace::transformToFrame(painter, face.card);
        // A callout's rows are fetched at paint time, so they include the samples received so far;
        // a lesion's rows were fixed in setCards().
        cardFace::draw(painter, face.card, face.selected, face.unit,
                       face.callout ? face.callout->rows(configuration_) : face.rows);
        painter.restore();
    }
}

}  // namespace cardenor
