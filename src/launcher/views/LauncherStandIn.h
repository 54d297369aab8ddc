#pragma once

#include <QWidget>

class QLineEdit;

namespace cardenor {

class LauncherState;
class LauncherTable;

// The study table under a "Search studies" field alone, without the
// launcher window around it: for the table's tests and benchmark.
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
