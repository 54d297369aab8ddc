/*
 * Builds and updates a row of tabs, one for all studies and one per album. Database, row and
 * presentation signals all lead to refresh, which creates the tabs anew only if the albums' ids,
 * names or order changed, and otherwise just renews colours, states and handlers. An album tab
 * only paints; a transparent control laid over it takes the input and calls back into the launcher
 * state. The controls and the shown id and name pairs run in parallel, while the tab list is one
 * longer because of its first tab.
 */
#include "launcher/views/LauncherAlbumStrip.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <cmath>

#include "database/StudyDatabase.h"
#include "launcher/LauncherShapes.h"
#include "launcher/LauncherState.h"
#include "launcher/views/AlbumTabControl.h"
#include "platform/views/ChosenState.h"
#include "theme/Contrast.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

using namespace AlbumTabMetrics;

namespace {

// The "All Studies" tab as a page tab, selected while no album is active,
// like the album tabs' controls.
class AllStudiesTabAccessible : public QAccessibleWidget {
public:
    explicit AllStudiesTabAccessible(LauncherAlbumTab* tab) : QAccessibleWidget(tab, QAccessible::PageTab) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = static_cast<const LauncherAlbumTab*>(widget())->isSelectedTab();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override
    {
        if (action == pressAction()) static_cast<LauncherAlbumTab*>(widget())->click();
    }
};

// Answers only for the tab without an album ID. Album tabs get null here, since their page tab
// role belongs to the control over them.
QAccessibleInterface* allStudiesTabAccessible(const QString&, QObject* object)
{
    auto* tab = qobject_cast<LauncherAlbumTab*>(object);
    return tab && !tab->albumID() ? new AllStudiesTabAccessible(tab) : nullptr;
}

}  // namespace

LauncherAlbumTab::LauncherAlbumTab(const QString& title, std::optional<QString> albumID, QWidget* parent)
    : QAbstractButton(parent), albumID_(std::move(albumID))
{
    static const bool installed = [] {
        QAccessible::installFactory(allStudiesTabAccessible);
        return true;
    }();
    (void)installed;
    setText(title);
    setAccessibleName(title);
    // An album tab takes no focus because its control does; with both focusable, Tab would stop
    // twice on each album. The test reads the member, as the parameter has been moved from.
    setFocusPolicy(albumID_ ? Qt::NoFocus : Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LauncherAlbumTab::setTabState(AlbumTabState state)
{
    if (state == state_) return;
    state_ = state;
    update();
}

// Changes only what assistive technology reads. The painting depends on the tab state, so no
// repaint is asked for here.
void LauncherAlbumTab::setSelectedTab(bool selected)
{
    if (selected == selected_) return;
    selected_ = selected;
    if (QAccessible::isActive()) {
        // Sent after selected_ is set, because the event says only that the selection changed and
        // a client then reads the new value from state().
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void LauncherAlbumTab::setAccent(const QColor& accent)
{
    accent_ = accent;
    update();
}

QSize LauncherAlbumTab::sizeHint() const
{
    // The label's true (fractional) width rounded up: a rounded-down width
    // made the painter cut the last letters of a title that fits.
    const int label = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text())));
    // With insets of 11 and 18, a title 61.2 wide is counted as 62 and gives a tab 91 wide.
    return QSize(leadingInset + label + trailingInset, AlbumTabMetrics::height);
}

void LauncherAlbumTab::resizeEvent(QResizeEvent*)
{
    // The control laid over an album tab covers it.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setGeometry(rect());
}

// Limits clicks to the tab's outline, so the corners of the rectangle outside it don't press the
// "All Studies" tab.
bool LauncherAlbumTab::hitButton(const QPoint& pos) const
{
    return launcherAlbumTabPath(QRectF(rect())).contains(QPointF(pos));
}

void LauncherAlbumTab::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette().color(QPalette::WindowText);
    QColor secondary = primary;
    secondary.setAlphaF(0.55f);
    // An invalid accent, as before the first setAccent, falls back to the palette's highlight
    // colour.
    const AlbumTabLook look = albumTabLook(state_, accent_.isValid() ? accent_ : palette().color(QPalette::Highlight),
                                           primary, secondary);
    const QPainterPath path = launcherAlbumTabPath(QRectF(rect()));
    painter.fillPath(path, look.fill);
    QPen pen(look.stroke, strokeWidth);
    pen.setMiterLimit(10);
    painter.strokePath(path, pen);
    painter.setPen(primary);
    const QRect label = rect().adjusted(leadingInset, 0, -trailingInset, 0);
    painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, label.width()));
    if (showsFocusRing(*this)) {
        const QColor window = palette().color(QPalette::Window);
        // Builds the outline anew in a smaller rectangle, so the ring keeps the tab's shape inside
        // the painted edge.
        const auto inset = [this](double by) { return launcherAlbumTabPath(QRectF(rect()).adjusted(by, by, -by, -by)); };
        // A plain tab needs no separator: a ring 2 wide at inset 1 covers the band from 0 to 2.
        if (state_ == AlbumTabState::plain) {
            QPen ring(focusRingColour(window), 2);
            ring.setMiterLimit(10);
            painter.strokePath(inset(1), ring);
        } else {
            // The accent's outline carries the state: the ring goes inside
            // it, 3:1 from it and from the tint it encloses.
            const QColor ground = composedOver(look.fill, window);
            const FocusRingColours colours = focusRingBeside(accent_.isValid() ? accent_ : currentAccentColor(), ground,
                                                             composedOver(look.stroke, ground));
            // Counts the inset from the edge. With a separator, 1 wide at inset 1, it covers 0.5
            // to 1.5 and the ring, 2 wide at 2.5, covers 1.5 to 3.5, so they touch without
            // overlapping. Without one the ring moves out to 0.5 to 2.5.
            double at = 1;
            if (colours.separator.isValid()) {
                QPen separator(colours.separator, 1);
                separator.setMiterLimit(10);
                painter.strokePath(inset(at), separator);
                at += 1;
            }
            QPen ring(colours.ring, 2);
            ring.setMiterLimit(10);
            painter.strokePath(inset(at + 0.5), ring);
        }
    }
}

LauncherAlbumStrip::LauncherAlbumStrip(LauncherState& state, QWidget* parent) : QScrollArea(parent), state_(state)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);  // its tab takes the focus, and shows it
    setFixedHeight(AlbumTabMetrics::height + stripTop);
    row_ = new QWidget;
    layout_ = new QHBoxLayout(row_);
    layout_->setSpacing(spacing);
    layout_->setContentsMargins(0, stripTop, stripTrailing, 0);
    // The scroll area does not resize its widget, so the layout itself must keep the row at the
    // size its tabs need as they come and go.
    layout_->setSizeConstraint(QLayout::SetFixedSize);
    setWidget(row_);
    row_->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);

    // Any of these may change what a tab shows; refresh compares for itself, so it can be called
    // freely and in any order.
    connect(&state_.db, &StudyDatabase::changed, this, &LauncherAlbumStrip::refresh);
    connect(&state_, &LauncherState::rowsChanged, this, &LauncherAlbumStrip::refresh);
    connect(&state_, &LauncherState::presentationChanged, this, &LauncherAlbumStrip::refresh);
    refresh();
}

// Finds the album's position in shown_ and uses it for controls_; the two lists must be filled and
// cleared together. An unknown id gives null.
AlbumTabControl* LauncherAlbumStrip::control(const QString& albumID) const
{
    for (std::size_t i = 0; i < shown_.size(); ++i)
        if (shown_[i].first == albumID) return controls_[i];
    return nullptr;
}

void LauncherAlbumStrip::rebuild()
{
    // Later: a handler of one of these tabs may be running.
    for (LauncherAlbumTab* tab : tabs_) {
        layout_->removeWidget(tab);
        tab->hide();
        tab->deleteLater();
    }
    // Emptied at once, although the old tabs live on until the event loop deletes them, so that
    // refresh never reaches a tab on its way out. Each control is a child of its tab and is
    // deleted with it.
    tabs_.clear();
    controls_.clear();
    shown_.clear();
    // Added outside the album loop, so album i has its tab at tabs_[i + 1] but its control and
    // shown pair at i.
    auto* all = new LauncherAlbumTab(QStringLiteral("All Studies"), std::nullopt, row_);
    connect(all, &QAbstractButton::clicked, this, [this] { LauncherAlbums::select(state_, std::nullopt); });
    tabs_.push_back(all);
    layout_->addWidget(all);
    for (const StudyAlbum& album : state_.db.albums()) {
        auto* tab = new LauncherAlbumTab(album.name, album.id, row_);
        tab->setAccessibleName(QString());  // the control over it speaks for it
        auto* control = new AlbumTabControl(tab);
        // Covers the tab at its present size; when the layout later sizes the tab, its resizeEvent
        // stretches the control along.
        control->setGeometry(tab->rect());
        tabs_.push_back(tab);
        controls_.push_back(control);
        shown_.emplace_back(album.id, album.name);
        layout_->addWidget(tab);
    }
}

void LauncherAlbumStrip::refresh()
{
    const std::vector<StudyAlbum>& albums = state_.db.albums();
    // The test for empty tabs matters on the first call: with no albums both sizes are 0, and the
    // "All Studies" tab would otherwise never be made.
    bool same = albums.size() == shown_.size() && !tabs_.empty();
    // Compared position by position, so a changed order rebuilds just as a new, removed or renamed
    // album does.
    for (std::size_t i = 0; same && i < albums.size(); ++i)
        same = albums[i].id == shown_[i].first && albums[i].name == shown_[i].second;
    if (!same) rebuild();

    const std::optional<QString> active = LauncherAlbums::activeAlbumID(state_);
    for (LauncherAlbumTab* tab : tabs_) {
        tab->setAccent(state_.accent);
        tab->setTabState(albumTabState(tab->albumID(), active, state_.dropAlbumID));
        // With no active album both sides are empty optionals and compare equal, which selects
        // "All Studies".
        tab->setSelectedTab(tab->albumID() == active);
    }
    // Indexing controls_ by album is valid because the check above has made the lists match.
    for (std::size_t i = 0; i < albums.size(); ++i) {
        // Copied because the handlers outlive this call, and a reference into the database's list
        // could dangle once that list changes. Each refresh hands over new copies, so a change
        // that needs no rebuild still reaches them.
        const StudyAlbum album = albums[i];
        AlbumTabControl::Handlers handlers;
        handlers.name = album.name;
        handlers.selected = active == album.id;
        handlers.select = [this, id = album.id] { LauncherAlbums::select(state_, id); };
        handlers.edit = [this, album] { LauncherAlbums::editAlbum(state_, album); };
        handlers.remove = [this, album] { LauncherAlbums::requestAlbumDeletion(state_, album); };
        handlers.hover = [this, id = album.id](bool hovering) { LauncherAlbums::setDropTarget(state_, hovering, id); };
        handlers.drop = [this, album](const std::set<QString>& ids) { return LauncherAlbums::dropStudies(state_, ids, album); };
        controls_[i]->setHandlers(std::move(handlers));
    }
}


}  // namespace cardenor
