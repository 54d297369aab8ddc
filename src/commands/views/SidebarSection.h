#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QGridLayout;
class QVBoxLayout;

namespace cardenor {

class UserDefaults;

namespace SidebarLayout {
// The spacing between the sections of a sidebar column, points.
inline constexpr int sectionSpacing = 6;
}  // namespace SidebarLayout

// A collapsible section of a sidebar: a header with its title, a disclosure
// button and an optional accessory, over a content stack with the given
// spacing. Whether it is expanded lives in the user defaults under
// "workstation.sidebar.expanded." followed by the key (the title unless
// overridden); expanded when the key is absent.
//
// Completed by the menus work (sidebar sections): the header's look (title
// font and its scaling, the disclosure glyph) and its hover.
class SidebarSection : public QWidget {
    Q_OBJECT
public:
    SidebarSection(const QString& title, int spacing, QWidget* accessory = nullptr, QWidget* parent = nullptr,
                   const std::optional<QString>& key = std::nullopt);

    static QString expansionKey(const QString& key);

    const QString& title() const { return title_; }
    QVBoxLayout* content() const { return content_; }
    QWidget* contentWidget() const { return body_; }
    QAbstractButton* disclosure() const { return disclosure_; }
    bool isExpanded() const;
    // Writes the flag; the section follows its key's change.
    void setExpanded(bool expanded);

private:
    void apply();

    QString title_;
    QString key_;
    UserDefaults& defaults_;
    QAbstractButton* disclosure_;
    QWidget* body_;
    QVBoxLayout* content_;
};

// A grid of four flexible columns (at least 10 points, 2 apart, leading)
// whose rows are 4 points apart, padded 5 points above and below; widgets
// fill it row by row.
//
// Completed by the menus work (sidebar sections).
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
