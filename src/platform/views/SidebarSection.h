#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QGridLayout;
class QVBoxLayout;

namespace cardenor {

class GlyphView;
class UserDefaults;

namespace SidebarLayout {
// The spacing between the sections of a sidebar column, points.
inline constexpr int sectionSpacing = 6;
}  // namespace SidebarLayout

// The folder a sidebar section is drawn as: a box with rounded corners
// whose top edge drops 7 points to the right of a tab at the top left. The
// tab ends `tabWidth` from the left, but never closer than 16 points to the
// right edge, so that its slanted end still fits.
struct FolderOutline {
    qreal tabWidth = 0;

    QPainterPath path(const QRectF& rect) const;
};

// A collapsible section of a sidebar, drawn as a folder whose tab carries
// the title: a header row (a disclosure chevron, the title and, while open,
// an accessory at the right) over the content, `spacing` apart. Whether it
// is open lives in the user defaults under "workstation.sidebar.expanded."
// followed by the key (the title unless another is passed), open when the
// key is absent; sections of one key follow each other in every window.
class SidebarSection : public QWidget {
    Q_OBJECT
public:
    // `defaults`: where the section remembers whether it is open, shared by
    // every section of its key; none: it remembers for its own life.
    SidebarSection(const QString& title, int spacing, QWidget* accessory = nullptr, QWidget* parent = nullptr,
                   const std::optional<QString>& key = std::nullopt, UserDefaults* defaults = nullptr);

    static QString expansionKey(const QString& key);
    // The points of the title's tab size, before the desktop's text scaling.
    static constexpr double titleSize = 13;

    const QString& title() const { return title_; }
    QVBoxLayout* content() const { return content_; }
    QWidget* contentWidget() const { return body_; }
    // The header's toggle: its whole row takes the click.
    QAbstractButton* disclosure() const { return disclosure_; }
    // "chevron.down" while open, "chevron.right" while closed.
    const GlyphView& chevron() const { return *chevron_; }
    QWidget* accessory() const { return accessory_; }
    // The folder drawn behind the section: its tab is the title's width in
    // the workstation font at the title size, plus 30.
    FolderOutline folder() const;

    bool isExpanded() const;
    // Writes the flag; every section of the key follows its change.
    void setExpanded(bool expanded);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void apply();

    QString title_;
    QString key_;
    UserDefaults* defaults_;
    bool expanded_ = true;  // without user defaults
    QAbstractButton* disclosure_;
    GlyphView* chevron_;
    QWidget* accessory_;
    QWidget* body_;
    QVBoxLayout* content_;
};

// A grid of four flexible columns (at least 10 points, 2 apart, leading)
// whose rows are 4 points apart, padded 5 points above and below; widgets
// fill it row by row.
class SidebarIconGrid : public QWidget {
    Q_OBJECT
public:
    explicit SidebarIconGrid(QWidget* parent = nullptr);
    void add(QWidget* widget);
    int count() const { return count_; }

private:
    QGridLayout* grid_;
    int count_ = 0;
};

}  // namespace cardenor
