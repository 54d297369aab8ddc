/*
 * Draws the layers of a colour curve over a histogram and turns mouse, key, menu and button input
 * into calls on VRTTransferGraphModel. Control runs both ways: the widget hands events to model_,
 * and the model calls back through its hooks to rebuild the layer list, sync the controls, release
 * the colour well or run the drag timer. Painting reads the curve, selection and geometry from the
 * model, so the widget keeps no copy of them. The constructor installs the hooks and the
 * destructor clears them, while syncingWell_ keeps the widget's own changes to the well from
 * coming back as edits.
 */
#include "vrt/views/VRTTransferGraph.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QToolButton>

#include <cmath>

#include "platform/ValueCoding.h"
#include "platform/views/Accessible.h"
#include "platform/views/Glyphs.h"
#include "platform/views/PaletteFollow.h"
#include "theme/WorkstationTheme.h"
#include "vrt/views/NodeColorWell.h"

namespace cardenor {

namespace {

using MenuItem = VRTTransferGraphModel::MenuItem;

const QFont& labelFont()
{
    // Built at the first call and kept, so no font is made during static initialization, before
    // the application object exists.
    static const QFont font = workstationFont(9);  // the family's digits are all of one width
    return font;
}

QColor secondaryColor(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }

// The stop's own opacity, rgba.w, is left out on purpose: the graph shows it as the height of the
// node, and alpha only sets how strongly the colour is painted.
QColor stopColor(const HUColorCurve::Stop& stop, double alpha)
{
    return QColor::fromRgbF(stop.rgba.x, stop.rgba.y, stop.rgba.z, float(alpha));
}

}  // namespace

VRTTransferGraph::VRTTransferGraph(QWidget* parent, VRTTransferGraphModel::Clock clock)
    : QWidget(parent), model_(std::move(clock)), add_(new QToolButton(this)), list_(new QComboBox(this)),
      trash_(new QToolButton(this)), well_(new NodeColorWell(this)), detail_(new QLabel(this))
{
    // Click or Tab focus is needed for Backspace and Delete to reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    // The right press shows the graph's own menu; nothing goes to the parent.
    setContextMenuPolicy(Qt::PreventContextMenu);
    setAccessibleName(QStringLiteral("HU color and opacity filters"));
    setToolTip(QStringLiteral("Drag a filter to move it, or drag a corner to change HU and opacity."));

    add_->setText(QStringLiteral("+ Add Filter"));
    add_->setPopupMode(QToolButton::InstantPopup);
    auto* shapes = new QMenu(add_);
    // Each action keeps its own copy of the title, because the loop variable is gone by the time
    // the action is triggered.
    for (const HUColorCurve::Shape shape : allCases<HUColorCurve::Shape>())
        shapes->addAction(rawValue(shape), this, [this, title = rawValue(shape)] {
            if (model_.addFilter(title)) setFocus();
        });
    add_->setMenu(shapes);

    list_->setAccessibleName(QStringLiteral("Selected tissue filter"));
    // QComboBox emits activated only for a choice by the user, so index changes made by
    // rebuildList and syncControls do not select a filter here.
    connect(list_, &QComboBox::activated, this, [this](int index) {
        if (model_.chooseFilter(index)) setFocus();
    });

    trash_->setAutoRaise(true);
    // Drawn in the text colour of the appearance shown, again at each switch.
    followPalette(*trash_, [this] { trash_->setIcon(glyphIcon(QStringLiteral("trash"), trash_->palette().color(QPalette::WindowText))); });
    trash_->setIconSize({16, 16});
    trash_->setProperty("symbolName", QStringLiteral("trash"));
    trash_->setAccessibleName(QStringLiteral("Delete Filter"));
    trash_->setToolTip(
        QStringLiteral("Delete Filter (%1)").arg(QKeySequence(Qt::Key_Backspace).toString(QKeySequence::NativeText)));
    // A click on the trash leaves the focus where it is; deleteFilter moves it to the graph only
    // when the model reports a deletion.
    trash_->setFocusPolicy(Qt::NoFocus);
    connect(trash_, &QToolButton::clicked, this, &VRTTransferGraph::deleteFilter);

    well_->setAccessibleName(QStringLiteral("Filter color"));
    // A click on the well itself means the whole filter, so the model is told this before any
    // colour arrives. The guarded pointer covers a click handled after the graph is gone.
    well_->beforeClick = [self = QPointer<VRTTransferGraph>(this)] {
        if (!self) return;
        self->model_.pickColor(false);
    };
    connect(well_, &NodeColorWell::colorChanged, this, &VRTTransferGraph::recolor);

    add_->setFont(workstationCaptionFont());
    list_->setFont(workstationCaptionFont());
    detail_->setFont(labelFont());
    detail_->setForegroundRole(QPalette::PlaceholderText);

    dragTimer_.setSingleShot(true);
    dragTimer_.setTimerType(Qt::PreciseTimer);
    connect(&dragTimer_, &QTimer::timeout, this, [this] { model_.deliverPendingDrag(); });

    model_.hooks.rebuildList = [this] { rebuildList(); };
    model_.hooks.syncControls = [this] { syncControls(); };
    model_.hooks.releaseWell = [this] { releaseWell(); };
    // QTimer takes whole milliseconds; rounding up keeps the timer from being set shorter than the
    // model asked. A delay of 0.0125 s becomes 13 ms, not 12.
    model_.hooks.startTimer = [this](double seconds) { dragTimer_.start(int(std::ceil(seconds * 1000))); };
    model_.hooks.stopTimer = [this] { dragTimer_.stop(); };
    layoutControls();
}

VRTTransferGraph::~VRTTransferGraph()
{
    // The hooks capture this and must go first. Members are destroyed in reverse order of
    // declaration, so dragTimer_ dies before model_, and a hook called that late would reach a
    // dead timer.
    model_.hooks = {};
    well_->deactivate();
}

void VRTTransferGraph::setHistogram(std::vector<float> bins) { model_.setHistogram(std::move(bins)); }

// ---- Controls ----------------------------------------------------------------

void VRTTransferGraph::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

// Places the controls in a row above and a row below the plot, and gives the model the widget's
// size, from which hit testing and painting take their geometry. Runs at construction and on each
// resize.
void VRTTransferGraph::layoutControls()
{
    const double w = width();
    const double h = height();
    model_.setBounds(size());
    // The add button takes 48% of the width up to 105, and the list the rest after a gap of 3. At
    // width 200 the button is 96 wide and the list starts at 99 with 101; at width 300 they are
    // 105 and 192. The lower bound of 1 keeps the list from a negative width in a very narrow
    // panel.
    const double c = std::min(w * 0.48, 105.0);
    add_->setGeometry(QRectF(0, 0, c, 24).toRect());
    list_->setGeometry(QRectF(c + 3, 0, std::max(w - c - 3, 1.0), 24).toRect());
    well_->setGeometry(QRectF(4, h - 20, 25, 18).toRect());
    trash_->setGeometry(QRectF(w - 25, h - 21, 24, 20).toRect());
    detail_->setGeometry(QRectF(33, h - 19, std::max(w - 59, 1.0), 16).toRect());
}

void VRTTransferGraph::rebuildList()
{
    // Clearing and refilling changes the current index, which must not be signalled as a choice.
    // The first item added becomes current, so syncControls has to run afterwards to show the real
    // selection.
    const QSignalBlocker quiet(list_);
    list_->clear();
    for (const QString& title : model_.listTitles()) list_->addItem(title);
}

// Copies the model's control state into the widgets, writing only what differs. Enabled states and
// the read-out are set before the early return, so they are right even when no filter is selected
// and the well is released.
void VRTTransferGraph::syncControls()
{
    const VRTTransferGraphModel::Controls c = model_.controls();
    list_->setEnabled(c.enabled);
    trash_->setEnabled(c.enabled);
    well_->setEnabled(c.enabled);
    if (detail_->text() != c.detail) detail_->setText(c.detail);
    if (!c.enabled || !c.wellColor) {
        releaseWell();
        // The qualified name requests a repaint; the graph's own update overload installs a curve.
        QWidget::update();
        return;
    }
    if (list_->currentIndex() != c.listIndex) {
        const QSignalBlocker quiet(list_);
        list_->setCurrentIndex(c.listIndex);
    }
    const QColor colour = QColor::fromRgbF(c.wellColor->x, c.wellColor->y, c.wellColor->z);
    if (well_->color() != colour) {
        // Without this flag, a colorChanged raised by setColor would enter recolor and write the
        // displayed colour back to the model as an edit.
        syncingWell_ = true;
        well_->setColor(colour);
        syncingWell_ = false;
    }
    QWidget::update();
}

void VRTTransferGraph::releaseWell()
{
    syncingWell_ = true;
    well_->deactivate();
    syncingWell_ = false;
    well_->update();
}

void VRTTransferGraph::deleteFilter()
{
    if (model_.deleteFilter()) setFocus();
}

// The model learns whether the colour is for one node or the whole filter before the well opens,
// so that the first colour picked already goes to the right target.
void VRTTransferGraph::pickColor(bool forNode)
{
    model_.pickColor(forNode);
    well_->activate();
}

void VRTTransferGraph::recolor()
{
    // Only a colour picked by the user counts: changes made while syncing, with the well inactive
    // or with no layer selected are dropped.
    if (syncingWell_ || !well_->isActive() || !model_.selectedLayer()) return;
    // The picker may return a colour in another model such as HSV; the curve is given red, green
    // and blue as fractions from 0 to 1.
    const QColor srgb = well_->color().toRgb();
    if (!srgb.isValid()) return;
    model_.recolor({float(srgb.redF()), float(srgb.greenF()), float(srgb.blueF())});
}

// ---- Drawing ---------------------------------------------------------------------

void VRTTransferGraph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    const QColor label = colours.color(QPalette::WindowText);
    const QRectF plot = model_.plotRect();

    painter.setPen(Qt::NoPen);
    painter.setBrush(colours.color(QPalette::Base));
    painter.drawRoundedRect(plot.adjusted(-4, -4, 4, 4), 4, 4);

    const std::vector<float>& bins = model_.histogram();
    if (!bins.empty()) {
        QColor bar = secondaryColor(colours);
        bar.setAlphaF(0.23f);
        // The bins share the plot width evenly: 200 bins over 400 pixels give bars 2 wide, and bin
        // 10 starts 20 from the left edge.
        const double step = plot.width() / double(bins.size());
        for (std::size_t j = 0; j < bins.size(); ++j) {
            const double v = bins[j];
            // Written as a negation so that NaN is skipped along with zero and negative values. A
            // bin is a fraction of the plot height: 0.5 fills the lower half.
            if (!(v > 0)) continue;
            painter.fillRect(QRectF(plot.left() + double(j) * step, plot.bottom() - plot.height() * v, step,
                                    plot.height() * v),
                             bar);
        }
    }

    const std::optional<QString>& selection = model_.selection();
    const std::optional<int>& selectedNode = model_.selectedNode();
    for (const HUColorCurve::Layer* layer : model_.drawingOrder()) {
        const bool selected = selection && layer->id == *selection;
        const QPainterPath path = model_.fillPath(layer->stops, layer->extendEnds);
        QLinearGradient gradient(plot.left(), 0, plot.right(), 0);
        // Pad spread continues the first and last stop colours to the ends of the shape, beyond
        // the outermost stops.
        gradient.setSpread(QGradient::PadSpread);
        // Gradient positions run from 0 to 1 over the axis from −1024 to 3071, so a stop at 0 HU
        // sits at 1024/4095, about 0.25.
        for (const HUColorCurve::Stop& stop : layer->stops)
            gradient.setColorAt(double(stop.hu - HUColorCurve::minimumHU) / 4095.0, stopColor(stop, selected ? 0.43 : 0.25));
        painter.fillPath(path, gradient);

        painter.setBrush(Qt::NoBrush);
        // An unselected outline takes the colour of the first stop, so a layer drawn here must
        // have at least one stop.
        painter.setPen(selected ? QPen(label, 1.65) : QPen(stopColor(layer->stops.front(), 1), 1));
        painter.drawPath(path);

        painter.setPen(QPen(label, 1));
        for (std::size_t i = 0; i < layer->stops.size(); ++i) {
            const HUColorCurve::Stop& stop = layer->stops[i];
            // Three radii tell the nodes apart: 2.5 in an unselected layer, 3.8 in the selected
            // one and 4.8 for its selected node.
            const double r = !selected ? 2.5 : selectedNode && *selectedNode == int(i) ? 4.8 : 3.8;
            painter.setBrush(stopColor(stop, 1));
            painter.drawEllipse(model_.point(stop.hu, stop.rgba.w), r, r);
        }
    }

    painter.setFont(labelFont());
    painter.setPen(secondaryColor(colours));
    const double y = plot.bottom() + 4;
    const auto axisLabel = [&](const QString& text, double x) {
        painter.drawText(QRectF(x, y, 200, 30), Qt::AlignLeft | Qt::AlignTop, text);
    };
    axisLabel(QStringLiteral("\u22121024"), plot.left() - 3);
    axisLabel(QStringLiteral("0 HU"), model_.point(0, 0).x() - 8);
    axisLabel(QStringLiteral("3071"), plot.right() - 20);
}

// ---- Mouse and keys --------------------------------------------------------------

void VRTTransferGraph::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    const QPointF p = event->position();
    if (event->button() == Qt::RightButton) {
        // The model decides from the position which entries apply. With none, neither the focus
        // nor the menu changes.
        const std::vector<MenuItem> items = model_.rightPress(p);
        if (items.empty()) return;
        setFocus(Qt::MouseFocusReason);
        showMenu(items, event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    model_.press(p, 1);
}

void VRTTransferGraph::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt delivers press, release, double click, release: the double click
    // is the second press.
    if (event->button() != Qt::LeftButton) {
        // A quick second right press also arrives as a double click; it is passed on as an
        // ordinary press so that the menu still opens.
        mousePressEvent(event);
        return;
    }
    event->accept();
    setFocus(Qt::MouseFocusReason);
    model_.press(event->position(), 2);
}

void VRTTransferGraph::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    // Move events report no single button, so the held ones are tested with buttons().
    if (event->buttons() & Qt::LeftButton) model_.dragTo(event->position());
}

void VRTTransferGraph::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton) model_.release();
}

void VRTTransferGraph::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        // Accepted even when nothing gets deleted, so the key does not travel on to a parent
        // widget.
        event->accept();
        deleteFilter();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VRTTransferGraph::showMenu(const std::vector<MenuItem>& items, QPoint globalPosition)
{
    // The previous menu is deleted later rather than at once, as it may still be handling an
    // event.
    if (menu_) menu_->deleteLater();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const MenuItem item : items) {
        switch (item) {
        case MenuItem::filterColor:
            menu->addAction(QStringLiteral("Change Filter Color\u2026"), this, &VRTTransferGraph::pickFilterColor);
            break;
        case MenuItem::nodeColor:
            menu->addAction(QStringLiteral("Change Node Color\u2026"), this, &VRTTransferGraph::pickNodeColor);
            break;
        case MenuItem::deleteNode:
            menu->addAction(QStringLiteral("Delete Node"), this, &VRTTransferGraph::deleteNode);
            break;
        case MenuItem::deleteFilter:
            menu->addAction(QStringLiteral("Delete Filter"), this, &VRTTransferGraph::deleteFilter);
            break;
        }
    }
    menu_ = menu;
    // Unlike exec(), popup() returns at once, so the menu lives on the heap and deletes itself on
    // closing; the guarded menu_ then becomes null.
    menu->popup(globalPosition);
}

}  // namespace cardenor
