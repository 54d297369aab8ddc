#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QGridLayout;

namespace cardenor {

// The measures shared by the sidebars of the tool column.
struct SidebarLayout {
    static constexpr int sectionSpacing = 6;
};

// A titled section of a sidebar: a heading button that collapses and
// expands its content, the state remembered in the user defaults under
// "workstation.sidebar.expanded." and the storage key (the title when none
// is given); expanded when nothing is stored.
//
// Completed by the menus work (sidebar sections): the heading's look and
// disclosure symbol. Until then a flat heading button with a chevron.
class SidebarSection : public QWidget {
    Q_OBJECT
public:
    SidebarSection(const QString& title, const std::optional<QString>& storageKey, int spacing, QWidget* content,
                   QWidget* parent = nullptr);

    static QString defaultsKey(const QString& storageKey);

    QString title() const { return title_; }
    QAbstractButton* heading() const { return heading_; }
    QWidget* content() const { return content_; }
    bool isExpanded() const;
    void setExpanded(bool expanded);

private:
    void apply();

    QString title_;
    QString key_;
    QAbstractButton* heading_;
    QWidget* content_;
};

// The grid of command cells of a sidebar section: four columns, filled
// row by row.
//
// Completed by the menus work (sidebar sections): its spacing and the
// alignment of a short last row.
class SidebarIconGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int columns = 4;

    explicit SidebarIconGrid(QWidget* parent = nullptr);

    // Puts `cell` in the next place.
    void add(QWidget* cell);

private:
    QGridLayout* grid_;
    int count_ = 0;
};

}  // namespace cardenor
