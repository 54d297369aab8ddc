#pragma once

#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "launcher/LauncherState.h"
#include "launcher/views/LauncherTable.h"

namespace cardenor {

// The study table under a "Search studies" field alone, without the
// launcher window around it: for the table's tests and benchmark.
class LauncherStandIn : public QWidget {
public:
    explicit LauncherStandIn(LauncherState& state, QWidget* parent = nullptr) : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        search_ = new QLineEdit(state.query(), this);
        search_->setPlaceholderText(QStringLiteral("Search studies"));
        search_->setAccessibleName(QStringLiteral("Search studies"));
        search_->setClearButtonEnabled(true);
        table_ = new LauncherTable(state, this);
        layout->addWidget(search_);
        layout->addWidget(table_, 1);
        connect(search_, &QLineEdit::textChanged, &state, &LauncherState::setQuery);
    }

    QLineEdit* searchField() const { return search_; }
    LauncherTable* table() const { return table_; }

private:
    QLineEdit* search_;
    LauncherTable* table_;
};

}  // namespace cardenor
