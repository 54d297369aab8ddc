#pragma once

#include <QWidget>

class QLineEdit;

namespace cardenor {

class LauncherState;
class LauncherTable;

// What the window shows of the launcher until its full window lands: a
// "Search studies" field over the study table. The host adds its own
// buttons around it.
class LauncherStandIn : public QWidget {
    Q_OBJECT
public:
    explicit LauncherStandIn(LauncherState& state, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    LauncherTable* table() const { return table_; }

private:
    QLineEdit* search_;
    LauncherTable* table_;
};

}  // namespace cardenor
