/*
 * Turns presses, drags, menu picks and colour changes on a transfer graph into whole new curves.
 * hit() finds the layer under the pointer, press() keeps a copy of it, and dragTo() shifts that
 * copy into one pending step, which deliverPendingDrag() passes on when the spacing allows. Edits
 * to a single layer go through replace(), adding and deleting go straight to commit(), and
 * commit() installs the result with update() before it calls the receiver. The selection is kept
 * by layer id and the node by index, so update() checks both against each new curve. dragTo() does
 * nothing until a press() has hit a layer.
 */
#include "vrt/VRTTransferGraphModel.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/ValueCoding.h"

namespace cardenor {

namespace {

// commit() looks for this id on the first layer to decide whether the native window may stay.
const QString baseLayerID = QStringLiteral("original");

double steadySeconds()
{
    // A steady clock never steps back, so a change of the system time can't stretch or skip the
    // drag spacing.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// From p to the segment a–b, the projection clamped to its ends.
double segmentDistance(QPointF p, QPointF a, QPointF b)
{
    const QPointF d = b - a;
    const double length2 = d.x() * d.x() + d.y() * d.y();
    // Two stops at the same place give a length of zero; t is then 0 and the distance is taken to
    // a, with no division by zero.
    double t = length2 > 0 ? ((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return distance(p, a + t * d);
}

}  // namespace

QString transferGraphDetail(const HUColorCurve::Layer* layer, std::optional<int> node)
{
    if (!layer || layer->stops.empty()) return QStringLiteral("No filters");
    // A node index outside the stops falls through to the text for the whole layer.
    if (node && *node >= 0 && *node < int(layer->stops.size())) {
        const HUColorCurve::Stop& stop = layer->stops[std::size_t(*node)];
        return QStringLiteral("%1 HU   %2%").arg(stop.hu).arg(std::lround(double(stop.rgba.w) * 100));
    }
    return QStringLiteral("%1 to %2 HU").arg(layer->stops.front().hu).arg(layer->stops.back().hu);
}

// An empty clock is replaced by the steady one. The starting curve is dereferenced unchecked, so
// HUColorCurve::make() must accept an empty list of layers.
VRTTransferGraphModel::VRTTransferGraphModel(Clock clock)
    : clock_(clock ? std::move(clock) : Clock(steadySeconds)), curve_(*HUColorCurve::make({}))
{
}

// ---- Host ------------------------------------------------------------------

void VRTTransferGraphModel::update(const HUColorCurve& curve)
{
    // Only ids and names count here, so moving or recolouring stops refreshes the controls without
    // rebuilding the list.
    const auto sameList = [](const std::vector<Layer>& a, const std::vector<Layer>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const Layer& x, const Layer& y) { return x.id == y.id && x.name == y.name; });
    };
    // This has to be worked out before the assignment below overwrites the old layers.
    const bool rebuild = !sameList(curve_.layers(), curve.layers());
    curve_ = curve;
    // Looked up after the assignment, as the pointer leads into the layers of curve_.
    const Layer* selected = selectedLayer();
    if (!selected) {
        // A selection whose layer is gone moves to the last layer, or to none when the curve is
        // empty.
        select(curve_.layers().empty() ? std::nullopt : std::optional(curve_.layers().back().id));
    } else if (selectedNode_ && *selectedNode_ >= int(selected->stops.size())) {
        // Selecting the same layer again drops a node index past its last stop; controls() and
        // recolor() index the stops with it unchecked.
        select(selection_);
    }
    // The list gets its new rows before the controls are synced, as listIndex counts in the new
    // list.
    if (rebuild && hooks.rebuildList) hooks.rebuildList();
    syncControls();
}

void VRTTransferGraphModel::detach()
{
    if (timerPending_) {
        timerPending_ = false;
        if (hooks.stopTimer) hooks.stopTimer();
    }
    pendingDrag_.reset();
    if (hooks.releaseWell) hooks.releaseWell();
    // A later commit() still updates the graph itself but finds no receiver to call.
    edit_ = nullptr;
}

// ---- Curve flow --------------------------------------------------------------

void VRTTransferGraphModel::commit(std::vector<Layer> layers)
{
    const std::vector<Layer>& current = curve_.layers();
    // The base counts as kept only if the first layer equals the current first one in full, not
    // just by id.
    const bool baseKept = !layers.empty() && layers.front().id == baseLayerID && !current.empty() &&
                          layers.front() == current.front();
    std::optional<WidthLevel> window;
    // With a basis the curve's own window is carried over whatever happens to the layers. Without
    // one, a kept base takes the curve's window or else the host's, and a changed base leaves the
    // window empty.
    if (curve_.basis()) window = curve_.nativeWindow();
    else if (baseKept) window = curve_.nativeWindow() ? curve_.nativeWindow() : nativeWindow_;

    const std::optional<HUColorCurve> next = HUColorCurve::make(std::move(layers), window, curve_.basis());
    if (!next || *next == curve_) {
        syncControls();
        return;
    }
    // The graph takes the new curve first, so a receiver that reads it back sees the edit already
    // in place.
    update(*next);
    // The receiver may detach this graph while it runs: it runs a copy.
    if (const Edit receiver = edit_) receiver(*next);
}

void VRTTransferGraphModel::replace(const Layer& layer)
{
    const int index = indexOf(layer.id);
    // A delayed drag step may arrive after its layer was removed; it then ends here.
    if (index < 0) return;
    std::vector<Layer> layers = curve_.layers();
    layers[std::size_t(index)] = layer;
    commit(std::move(layers));
}

void VRTTransferGraphModel::select(const std::optional<QString>& filterID)
{
    // An open colour panel must not recolour the newly selected layer.
    if (filterID != selection_ || selectedNode_) {
        if (hooks.releaseWell) hooks.releaseWell();
    }
    selection_ = filterID;
    // Each selection clears the node, so press() and rightPress() set theirs after calling
    // select().
    selectedNode_.reset();
    nodeColor_ = false;
}

void VRTTransferGraphModel::syncControls()
{
    if (hooks.syncControls) hooks.syncControls();
}

int VRTTransferGraphModel::indexOf(const QString& id) const
{
    const std::vector<Layer>& layers = curve_.layers();
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (layers[i].id == id) return int(i);
    return -1;
}

// The pointer leads into curve_ and is good only until the next update(); callers that edit copy
// the layer first.
const HUColorCurve::Layer* VRTTransferGraphModel::selectedLayer() const
{
    if (!selection_) return nullptr;
    const int index = indexOf(*selection_);
    return index < 0 ? nullptr : &curve_.layers()[std::size_t(index)];
}

VRTTransferGraphModel::Controls VRTTransferGraphModel::controls() const
{
    Controls c;
    const Layer* layer = selectedLayer();
    c.enabled = layer != nullptr;
    if (!layer) {
        c.detail = transferGraphDetail(nullptr, std::nullopt);
        return c;
    }
    c.listIndex = indexOf(layer->id);
    // The first stop stands for the whole layer.
    const int k = nodeColor_ && selectedNode_ ? *selectedNode_ : 0;
    // Index 0 is read unchecked, so a selected layer must have at least one stop.
    const Float4 rgba = layer->stops[std::size_t(k)].rgba;
    c.wellColor = Float3{rgba.x, rgba.y, rgba.z};
    c.detail = transferGraphDetail(layer, selectedNode_);
    return c;
}

std::vector<QString> VRTTransferGraphModel::listTitles() const
{
    std::vector<QString> titles;
    int position = 1;
    for (const Layer& layer : curve_.layers()) titles.push_back(QStringLiteral("%1. %2").arg(position++).arg(layer.name));
    return titles;
}

// ---- Controls ----------------------------------------------------------------

bool VRTTransferGraphModel::addFilter(const QString& shapeTitle)
{
    const std::optional<HUColorCurve::Shape> shape = fromRawValue<HUColorCurve::Shape>(shapeTitle);
    if (!shape) return false;
    Layer added = Layer::withShape(*shape);
    // Selected before the commit, so that update() finds the new id in the new curve and keeps it.
    select(added.id);
    std::vector<Layer> layers = curve_.layers();
    layers.push_back(std::move(added));
    commit(std::move(layers));
    return true;
}

bool VRTTransferGraphModel::chooseFilter(int index)
{
    if (index < 0 || index >= int(curve_.layers().size())) return false;
    select(curve_.layers()[std::size_t(index)].id);
    syncControls();
    return true;
}

bool VRTTransferGraphModel::deleteFilter()
{
    if (!selection_) return false;
    // The press ends here, so further pointer moves can't produce steps for the deleted layer.
    drag_.reset();
    std::vector<Layer> layers;
    for (const Layer& layer : curve_.layers())
        if (layer.id != *selection_) layers.push_back(layer);
    // update() repairs the stale selection: the last remaining layer.
    commit(std::move(layers));
    return true;
}

// ---- Geometry ----------------------------------------------------------------

QRectF VRTTransferGraphModel::plotRect(QSizeF bounds)
{
    // Leaves 7 points at each side, 34 above and 42 below: bounds of 300 by 176 give a plot of 286
    // by 100 with its bottom at 134. The minimum of 1 keeps the divisions by width and height
    // valid before the widget has a size.
    return {7, 34, std::max(bounds.width() - 14, 1.0), std::max(bounds.height() - 76, 1.0)};
}

// Opacity grows upwards while y grows downwards: in a plot 100 high with its bottom at 134, an
// opacity of 0.35 lies at y = 99.
QPointF VRTTransferGraphModel::point(int hu, float opacity) const
{
    const QRectF plot = plotRect();
    const int offset = hu - HUColorCurve::minimumHU;  // in integers before the division
    return {plot.left() + double(offset) / 4095.0 * plot.width(), plot.bottom() - plot.height() * double(opacity)};
}

int VRTTransferGraphModel::huDistance(double dx) const
{
    // In a plot 286 wide a move of 2 points is 28.6 HU, rounded to 29.
    return int(std::lround(dx * 4095.0 / plotRect().width()));
}

// The inverse of point() for x. The result isn't clamped, so a position outside the plot gives a
// value outside the axis.
int VRTTransferGraphModel::huAt(double x) const
{
    const QRectF plot = plotRect();
    return int(std::lround((x - plot.left()) * 4095.0 / plot.width())) + HUColorCurve::minimumHU;
}

// ---- Drawing and hit test ------------------------------------------------------

std::vector<const HUColorCurve::Layer*> VRTTransferGraphModel::drawingOrder() const
{
    std::vector<const Layer*> order;
    const Layer* selected = nullptr;
    for (const Layer& layer : curve_.layers()) {
        if (selection_ && layer.id == *selection_) selected = &layer;
        else order.push_back(&layer);
    }
    if (selected) order.push_back(selected);
    return order;
}

QPainterPath VRTTransferGraphModel::fillPath(const std::vector<HUColorCurve::Stop>& stops, bool extendEnds) const
{
    QPainterPath path;
    if (stops.empty()) return path;
    const HUColorCurve::Stop& first = stops.front();
    const HUColorCurve::Stop& last = stops.back();
    // With extended ends the first and last opacity run flat to the ends of the axis; otherwise
    // the outline drops to the baseline at the outer stops.
    const int x0 = extendEnds ? HUColorCurve::minimumHU : first.hu;
    const int x1 = extendEnds ? HUColorCurve::maximumHU : last.hu;
    path.moveTo(point(x0, 0));
    path.lineTo(point(x0, first.rgba.w));
    for (const HUColorCurve::Stop& stop : stops) path.lineTo(point(stop.hu, stop.rgba.w));
    path.lineTo(point(x1, last.rgba.w));
    path.lineTo(point(x1, 0));
    path.closeSubpath();
    return path;
}

std::optional<VRTTransferGraphModel::Hit> VRTTransferGraphModel::hit(QPointF p) const
{
    const std::vector<const Layer*> order = drawingOrder();
    // The drawing order is walked backwards, so what is painted on top is tried first.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const Layer& layer = **it;
        int nearest = -1;
        double best = 0;
        for (std::size_t i = 0; i < layer.stops.size(); ++i) {
            const double d = distance(p, point(layer.stops[i].hu, layer.stops[i].rgba.w));
            // The strict comparison keeps the earlier of two stops that are equally near.
            if (nearest < 0 || d < best) {
                nearest = int(i);
                best = d;
            }
        }
        if (nearest >= 0 && best <= nodeReach) return Hit{layer, nearest, HitKind::node};
    }
    // This pass finishes one layer before it goes to the next, so the filled area of an upper
    // layer wins over a segment of a lower one.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const Layer& layer = **it;
        for (std::size_t i = 0; i + 1 < layer.stops.size(); ++i) {
            const QPointF a = point(layer.stops[i].hu, layer.stops[i].rgba.w);
            const QPointF b = point(layer.stops[i + 1].hu, layer.stops[i + 1].rgba.w);
            if (segmentDistance(p, a, b) <= segmentReach) return Hit{layer, int(i), HitKind::segment};
        }
        if (fillPath(layer.stops, layer.extendEnds).contains(p)) return Hit{layer, 0, HitKind::area};
    }
    return std::nullopt;
}

// ---- Gestures ------------------------------------------------------------------

void VRTTransferGraphModel::press(QPointF p, int clickCount)
{
    // The old press ends even when the new one hits nothing; the selection stays in that case.
    drag_.reset();
    didStartDrag_ = false;
    const std::optional<Hit> h = hit(p);
    if (!h) return;
    select(h->layer.id);
    const int last = int(h->layer.stops.size()) - 1;
    int lower = 0;
    int upper = last;
    switch (h->kind) {
    case HitKind::node:
        selectedNode_ = h->index;
        // Equal bounds make the drag move this one stop alone.
        lower = upper = h->index;
        break;
    case HitKind::segment:
        if (clickCount == 2) {
            // Returns without setting drag_, so moving on after the double click drags nothing.
            insertStop(h->layer, h->index, p);
            return;
        }
        // A layer spanning the whole axis (a base curve) bends at the
        // pressed segment; any other moves as a whole.
        if (h->layer.extendEnds && h->layer.stops.front().hu == HUColorCurve::minimumHU &&
            h->layer.stops.back().hu == HUColorCurve::maximumHU) {
            lower = h->index;
            upper = h->index + 1;
        }
        break;
    case HitKind::area:
        break;
    }
    drag_ = Drag{h->layer, lower, upper, p};
    syncControls();
}

void VRTTransferGraphModel::insertStop(Layer layer, int segment, QPointF p)
{
    const int h = huAt(p.x());
    const HUColorCurve::Stop a = layer.stops[std::size_t(segment)];
    const HUColorCurve::Stop b = layer.stops[std::size_t(segment + 1)];
    // The new stop must lie strictly between its neighbours; stops at 100 and 101 HU leave no room
    // for one.
    if (!(a.hu < h && h < b.hu)) {
        syncControls();
        return;
    }
    // Between 250 and 550 HU a press at 325 gives t = 0.25, so opacities of 0 and 0.4 yield 0.1.
    // The height of the press is ignored and the new stop lies on the existing line.
    const float t = float(h - a.hu) / float(b.hu - a.hu);
    Float4 rgba;
    for (int c = 0; c < 4; ++c) rgba[c] = a.rgba[c] + t * (b.rgba[c] - a.rgba[c]);
    layer.stops.insert(layer.stops.begin() + segment + 1, HUColorCurve::Stop{h, rgba});
    // Set before replace(), so the controls synced by the commit already show the new stop.
    selectedNode_ = segment + 1;
    replace(layer);  // at once, not throttled
}

void VRTTransferGraphModel::dragTo(QPointF p)
{
    if (!drag_) return;
    // The threshold is tested until it is first passed; after that, moves back near the start
    // count too.
    if (!didStartDrag_) {
        if (distance(drag_->start, p) < dragThreshold) return;
        didStartDrag_ = true;
    }
    const QRectF plot = plotRect();
    const int byHU = huDistance(p.x() - drag_->start.x());
    // The shift in HU is relative, but the opacity is the target for the lower stop: from 0.35,
    // dragging 20 points up in a plot 100 high asks for 0.55.
    const float opacity = float(double(drag_->initial.stops[std::size_t(drag_->lower)].rgba.w) +
                                (drag_->start.y() - p.y()) / plot.height());
    // Every step starts again from the layer as pressed.
    pendingDrag_ = drag_->initial.shifted(drag_->lower, drag_->upper, byHU, opacity);

    // With the last delivery at 10.000 s and the clock at 10.006 s, about 0.0107 s remain. While a
    // timer is pending, a newer step only replaces pendingDrag_.
    const double wait = lastDelivery_ + deliverySpacing - clock_();
    if (wait <= 0) {
        deliverPendingDrag();
    } else if (!timerPending_) {
        timerPending_ = true;
        if (hooks.startTimer) hooks.startTimer(wait);
    }
}

void VRTTransferGraphModel::deliverPendingDrag()
{
    // Reached from release() or dragTo() as well as from the timer, so a timer still waiting is
    // stopped and the next step can start its own.
    if (timerPending_) {
        timerPending_ = false;
        if (hooks.stopTimer) hooks.stopTimer();
    }
    if (!pendingDrag_) return;
    const Layer layer = std::move(*pendingDrag_);
    // Emptied before the edit goes out, so a receiver that calls back in can't deliver the same
    // step twice.
    pendingDrag_.reset();
    lastDelivery_ = clock_();
    replace(layer);
}

void VRTTransferGraphModel::release()
{
    // Skips the remaining wait, so the final position isn't lost when the button goes up within
    // the spacing.
    deliverPendingDrag();
    drag_.reset();
}

std::vector<VRTTransferGraphModel::MenuItem> VRTTransferGraphModel::rightPress(QPointF p)
{
    const std::optional<Hit> h = hit(p);
    if (!h) return {};
    select(h->layer.id);
    if (h->kind == HitKind::node) selectedNode_ = h->index;
    syncControls();
    std::vector<MenuItem> items{MenuItem::filterColor};
    // select() has cleared any earlier node, so these items appear only when this press hit one.
    if (selectedNode_) {
        items.push_back(MenuItem::nodeColor);
        if (h->layer.stops.size() > 2) items.push_back(MenuItem::deleteNode);
    }
    items.push_back(MenuItem::deleteFilter);
    return items;
}

void VRTTransferGraphModel::pickColor(bool forNode)
{
    nodeColor_ = forNode;
    syncControls();
}

void VRTTransferGraphModel::recolor(Float3 srgb)
{
    const Layer* selected = selectedLayer();
    if (!selected) return;
    Layer layer = *selected;
    // The same stop whose colour controls() gives the well.
    const int k = nodeColor_ && selectedNode_ ? *selectedNode_ : 0;
    const Float4 reference = layer.stops[std::size_t(k)].rgba;
    const float dr = srgb.x - reference.x, dg = srgb.y - reference.y, db = srgb.z - reference.z;
    // A colour that matches the reference, such as one the well reports after merely being shown
    // it, makes no edit.
    if (dr * dr + dg * dg + db * db <= 1e-12f) return;
    // Opacity is left alone, so recolouring never changes the shape of the curve.
    const auto paint = [&](HUColorCurve::Stop& stop) {
        stop.rgba.x = srgb.x;
        stop.rgba.y = srgb.y;
        stop.rgba.z = srgb.z;
    };
    if (!nodeColor_) {
        for (HUColorCurve::Stop& stop : layer.stops) paint(stop);
    } else if (selectedNode_) {
        paint(layer.stops[std::size_t(*selectedNode_)]);
    } else {
        return;
    }
    replace(layer);  // one edit per colour, not throttled
}

void VRTTransferGraphModel::deleteNode()
{
    const Layer* selected = selectedLayer();
    // At least two stops remain, the same limit by which rightPress() offers the item.
    if (!selected || !selectedNode_ || selected->stops.size() <= 2) return;
    Layer layer = *selected;
    layer.stops.erase(layer.stops.begin() + *selectedNode_);
    // The index would now name the following stop or none, so it goes before the commit syncs the
    // controls.
    selectedNode_.reset();
    replace(layer);
}

}  // namespace cardenor
