/*
 * Lists the tabs a workspace has open, draws them as a row of buttons, and switches, steps through
 * or closes them. Both the list and the chosen tab are worked out from the workspace each time,
 * and a click only writes to the workspace. ViewerTabStrip::refresh brings the views back in line
 * with it, so it has to run after the tabs or the selection change. The painted parts take their
 * colours from the state of the tab that holds them.
 */
#include "app/ViewerTabStrip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <optional>

#include "platform/views/Accessible.h"
#include "platform/views/ChosenState.h"
#include "platform/views/Glyphs.h"
#include "platform/views/PlainButton.h"
#include "theme/Theme.h"
#include "theme/WorkstationTheme.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceTabs.h"

namespace cardenor {

namespace {

constexpr int tabHeight = 26;
constexpr double tabRadius = 5;

}  // namespace

std::vector<ViewerTab> viewerTabs(const Workspace& library)
{
    // Main Layout is listed whatever the workspace holds, so the list is never empty; the others
    // follow in a fixed order, not in the order they were opened.
    std::vector<ViewerTab> tabs{{QStringLiteral("Main Layout"), false}};
    if (library.tabs().obliqueTab()) tabs.push_back({QStringLiteral("3D MPR"), true});
    if (library.tabs().vrtTab()) tabs.push_back({QStringLiteral("VRT"), false});
    if (library.tabs().exportTab()) tabs.push_back({QStringLiteral("Export"), false});
    return tabs;
}

bool isViewerTabSelected(const ViewerTab& tab, const Workspace& library)
{
    // Export outranks VRT, and VRT outranks the layout tabs: while showingExport is set, no other
    // tab counts as selected, even if showingVRT is set too. Only when neither applies does the
    // oblique flag tell Main Layout from 3D MPR.
    if (tab.isExport() || library.tabs().showingExport()) return tab.isExport() && library.tabs().showingExport();
    if (tab.isVRT() || library.tabs().showingVRT()) return tab.isVRT() && library.tabs().showingVRT();
    return tab.oblique == library.tabs().showingObliqueTab();
}

void selectViewerTab(const ViewerTab& tab, Workspace& library)
{
    // All three states are written on each selection, so choosing a layout tab also clears the VRT
    // or export view that would outrank it. The VRT and Export tabs carry oblique false, so
    // choosing one passes false here.
    library.tabs().showLayoutTab(tab.oblique);
    library.tabs().showingVRT.set(tab.isVRT());
    library.tabs().showingExport.set(tab.isExport());
}

bool stepViewerTab(Workspace& library, int step)
{
    const std::vector<ViewerTab> tabs = viewerTabs(library);
    const int count = int(tabs.size());
    if (count < 2 || step == 0) return false;
    // Stepping starts from the first tab if none counts as selected.
    int shown = 0;
    for (int i = 0; i < count; ++i)
        if (isViewerTabSelected(tabs[std::size_t(i)], library)) shown = i;
    // The added count keeps the index from going negative, as % keeps the sign of its left side:
    // with 3 tabs, shown 0 and step -1, (-1 % 3 + 3) % 3 = 2, the last tab.
    selectViewerTab(tabs[std::size_t(((shown + step) % count + count) % count)], library);
    return true;
}

void closeViewerTab(const ViewerTab& tab, Workspace& library)
{
    // The showing flag is cleared together with its tab, or the flag would go on outranking the
    // tabs that remain. Main Layout matches no branch, so closing it does nothing.
    if (tab.isExport()) {
        library.tabs().exportTab.set(nullptr);
        library.tabs().showingExport.set(false);
    } else if (tab.isVRT()) {
        library.tabs().vrtTab.set(nullptr);
        library.tabs().showingVRT.set(false);
    } else if (tab.oblique) {
        library.tabs().closeObliqueTab();
    }
}

QColor viewerTabFill(const QColor& primary)
{
    QColor fill = primary;
    fill.setAlphaF(0.045f);
    return fill;
}

ChosenColours viewerTabChosenColours(const QColor& accent, const QColor& strip, const QColor& primary)
{
    // The unchosen tab as it shows: its faint fill over the strip.
    const QColor fill = viewerTabFill(primary);
    // Each channel moves 4.5% of the way from the strip to the text colour: a strip channel of 1.0
    // under a primary of 0 gives 0.955. The result is opaque, so the chosen colours are derived
    // from what is seen.
    const float a = fill.alphaF();
    const QColor s = strip.toRgb(), f = fill.toRgb();
    const QColor unchosen = QColor::fromRgbF(s.redF() + (f.redF() - s.redF()) * a,
                                             s.greenF() + (f.greenF() - s.greenF()) * a,
                                             s.blueF() + (f.blueF() - s.blueF()) * a);
    return chosenColours(accent, unchosen);
}

// ---- One tab ---------------------------------------------------------------

namespace {

// The chosen colours of the tab that holds `part`, while it is chosen.
std::optional<ChosenColours> chosenFor(const QWidget& part)
{
    // Works only for direct children of a ViewerTabView; under another parent the cast gives null
    // and the part paints as unchosen.
    const auto* tab = qobject_cast<const ViewerTabView*>(part.parentWidget());
    if (!tab || !tab->selected()) return std::nullopt;
    return viewerTabChosenColours(workstationAccent(), tab->palette().color(QPalette::Window),
                                  tab->palette().color(QPalette::WindowText));
}

// The tab's text, padded 11 on either side, 26 high; checked while its tab
// is chosen (a click leaves the state to the workspace).
class TabTitleButton : public PlainButton {
public:
    TabTitleButton(const QString& text, QWidget* parent) : PlainButton(parent)
    {
        setText(text);
        setFont(workstationBodyFont());
        setFixedHeight(tabHeight);
        setCursor(Qt::PointingHandCursor);
        setCheckable(true);
    }
    // The 22 is the 11 on either side that paintEvent takes off again, so the two must change
    // together.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 22, tabHeight}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setFont(font());
        const std::optional<ChosenColours> chosen = chosenFor(*this);
        painter.setPen(chosen ? chosen->text : palette().color(QPalette::WindowText));
        painter.drawText(rect().adjusted(11, 0, -11, 0), Qt::AlignCenter, text());
        // Ended before the base class paints, since a widget can have only one active painter at a
        // time.
        painter.end();
        PlainButton::paintEvent(event);
    }
};

class TabCloseButton : public PlainButton {
public:
    explicit TabCloseButton(QWidget* parent) : PlainButton(parent)
    {
        setFixedSize(tabHeight, tabHeight);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const std::optional<ChosenColours> chosen = chosenFor(*this);
        QColor colour = chosen ? chosen->text : palette().color(QPalette::WindowText);
        if (!underMouse()) colour.setAlphaF(0.8f);
        drawGlyph(painter, QRectF(rect()).adjusted(8.5, 8.5, -8.5, -8.5), QStringLiteral("xmark"), colour);
        // On a chosen tab the ring stands 3:1 from its fill.
        paintFocusRing(painter, *this, QRectF(rect()), 4, chosen ? chosen->ground : QColor());
    }
};

}  // namespace

ViewerTabView::ViewerTabView(Workspace& library, ViewerTab tab, QWidget* parent)
    : QWidget(parent), library_(&library), tab_(std::move(tab))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    main_ = new TabTitleButton(tab_.text, this);
    accessible::setLabel(*main_, tab_.text + QStringLiteral(" tab"));
    connect(main_, &QAbstractButton::clicked, this, [this] {
        if (library_) selectViewerTab(tab_, *library_);
    });
    row->addWidget(main_);
    if (tab_.closable()) {
        close_ = new TabCloseButton(this);
        accessible::setLabel(*close_, QStringLiteral("Close ") + tab_.text + QStringLiteral(" tab"));
        close_->setToolTip(QStringLiteral("Close ") + tab_.text);
        connect(close_, &QAbstractButton::clicked, this, [this] {
            if (library_) closeViewerTab(tab_, *library_);
        });
        row->addWidget(close_);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSelected(false);
}

// The title button's checked state is the one record of the selection; the fill, the title and the
// cross all read it through chosenFor.
bool ViewerTabView::selected() const { return main_->isChecked(); }

void ViewerTabView::setSelected(bool selected)
{
    main_->setChecked(selected);
    accessible::setSelected(*main_, selected);
    update();
}

void ViewerTabView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, tabRadius, tabRadius);
    // The chosen tab in the accent's chosen colours, which stand 3:1 from
    // the unchosen tabs and the strip and carry their text 4.5:1.
    if (const std::optional<ChosenColours> chosen = chosenFor(*main_)) painter.fillPath(shape, chosen->ground);
    else painter.fillPath(shape, viewerTabFill(palette().color(QPalette::WindowText)));
}

// ---- The strip -------------------------------------------------------------

ViewerTabStrip::ViewerTabStrip(Workspace& library, QWidget* parent) : QWidget(parent), library_(&library)
{
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(6);
    // The stretch stays last: refresh inserts the views before it, which keeps them packed at the
    // start of the row.
    row_->addStretch(1);
    refresh();
}

ViewerTabView* ViewerTabStrip::tab(const QString& text) const
{
    for (ViewerTabView* view : views_)
        if (view->tab().text == text) return view;
    return nullptr;
}

void ViewerTabStrip::refresh()
{
    if (!library_) return;
    const std::vector<ViewerTab> tabs = viewerTabs(*library_);
    // The views are made again only when the list itself differs, so a mere change of selection
    // keeps the widgets and their keyboard focus.
    if (tabs != shown_) {
        for (ViewerTabView* view : views_) {
            row_->removeWidget(view);
            view->hide();
            // Deferred, so that a view whose own click led to this refresh outlives its handler.
            view->deleteLater();
        }
        views_.clear();
        for (const ViewerTab& tab : tabs) {
            auto* view = new ViewerTabView(*library_, tab, this);
            row_->insertWidget(int(views_.size()), view, 0, Qt::AlignVCenter);
            views_.push_back(view);
        }
        shown_ = tabs;
    }
    // Runs on every refresh, as new views start unselected and the selection can change while the
    // list stays the same.
    for (ViewerTabView* view : views_) view->setSelected(isViewerTabSelected(view->tab(), *library_));
}

}  // namespace cardenor
