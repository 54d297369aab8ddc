#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

#include "theme/Contrast.h"

class QHBoxLayout;

namespace cardenor {

class Workspace;

// One tab of the viewer tabs bar: "Main Layout", "3D MPR", "VRT" or
// "Export". All state lives in the window's workspace (`library`).
struct ViewerTab {
    QString text;
    bool oblique = false;

    bool isVRT() const { return text == u"VRT"; }
    bool isExport() const { return text == u"Export"; }
    bool closable() const { return oblique || isVRT() || isExport(); }
    friend bool operator==(const ViewerTab&, const ViewerTab&) = default;
};

// "Main Layout", then each tab whose child workspace exists.
std::vector<ViewerTab> viewerTabs(const Workspace& library);
// Export wins over VRT, VRT over the oblique tab; "Main Layout" is
// selected when no other view shows.
bool isViewerTabSelected(const ViewerTab& tab, const Workspace& library);
void selectViewerTab(const ViewerTab& tab, Workspace& library);
void closeViewerTab(const ViewerTab& tab, Workspace& library);
// Shows the tab `step` places after the one shown (before it for a
// negative step), round the list; false when there is no other tab.
bool stepViewerTab(Workspace& library, int step);
// The fill behind an unchosen tab: the text colour at 4.5 %.
QColor viewerTabFill(const QColor& primary);
// The chosen tab's fill and text: the accent's chosen colours beside an
// unchosen tab (its fill over `strip`, the strip's ground).
ChosenColours viewerTabChosenColours(const QColor& accent, const QColor& strip, const QColor& primary);

// One tab: the tab's text as its main button and, for the closable tabs,
// an "xmark" close button, on a rounded rectangle filled with the accent's
// chosen colour while selected.
class ViewerTabView : public QWidget {
    Q_OBJECT
public:
    ViewerTabView(Workspace& library, ViewerTab tab, QWidget* parent = nullptr);

    const ViewerTab& tab() const { return tab_; }
    QAbstractButton* mainButton() const { return main_; }
    QAbstractButton* closeButton() const { return close_; }  // null for "Main Layout"
    // Chosen: the main button is checked.
    bool selected() const;
    void setSelected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<Workspace> library_;
    ViewerTab tab_;
    QAbstractButton* main_;
    QAbstractButton* close_ = nullptr;
};

// The row of tabs in the tabs bar, 6 apart, pushed to the leading edge.
// It follows the window workspace's tabs and flags in place.
class ViewerTabStrip : public QWidget {
    Q_OBJECT
public:
    explicit ViewerTabStrip(Workspace& library, QWidget* parent = nullptr);

    // Rebuilds the tabs only when the list changed; selection in place.
    void refresh();
    const std::vector<ViewerTabView*>& tabs() const { return views_; }
    ViewerTabView* tab(const QString& text) const;

private:
    QPointer<Workspace> library_;
    QHBoxLayout* row_;
    std::vector<ViewerTab> shown_;
    std::vector<ViewerTabView*> views_;
};

}  // namespace cardenor
