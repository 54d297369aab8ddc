#pragma once

#include <optional>
#include <set>
#include <functional>
#include <utility>
#include <vector>

#include <QWidget>

#include "launcher/LauncherMenuItem.h"

class QLabel;
class QMenu;

namespace cardenor {

class GlyphView;
class LauncherSeriesActions;
class LauncherState;
class LauncherTable;

// The title and description of the placeholder over an empty study table
// (or over the table while the catalogue is being read), or nothing while
// some study passes the search, filters and album.
std::optional<std::pair<QString, QString>> launcherEmptyState(const LauncherState& state);

// The study table with its row menu, its primary action (double click or
// Return only: some desktop styles activate items on a single click) and
// the placeholder shown when no study passes.
class LauncherTableArea : public QWidget {
    Q_OBJECT
public:
    LauncherTableArea(LauncherState& state, LauncherSeriesActions& actions, QWidget* parent = nullptr);

    LauncherTable* table() const { return table_; }
    QWidget* placeholder() const { return placeholder_; }
    QLabel* placeholderTitle() const { return title_; }
    QLabel* placeholderDescription() const { return description_; }

    // The rows a click on `row` acts on: the selection when it holds the
    // row, else that row alone; the selection for row −1.
    std::set<QString> actedOnRows(int row) const;
    // Opens the visible acted-on rows, in display order.
    void performPrimaryAction(const std::set<QString>& ids);

    // The menu of the rows a right click acts on: the items the menu source
    // gives for them, rendered into a menu deleted when it closes; none
    // without items.
    using RowMenuSource = std::function<std::vector<LauncherMenuItem>(const std::set<QString>&)>;
    void setRowMenuSource(RowMenuSource source) { rowMenuSource_ = std::move(source); }
    virtual QMenu* rowMenu(const std::set<QString>& ids);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updatePlaceholder();

    LauncherState& state_;
    LauncherSeriesActions& actions_;
    RowMenuSource rowMenuSource_;
    LauncherTable* table_;
    QWidget* placeholder_;
    QLabel* title_;
    QLabel* description_;
};

}  // namespace cardenor
