/*
 * Puts a search field above a study table on one shared LauncherState, so that typing changes the
 * state's query.
 */
#include "launcher/views/LauncherStandIn.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "launcher/LauncherState.h"
#include "launcher/views/LauncherTable.h"

namespace cardenor {

LauncherStandIn::LauncherStandIn(LauncherState& state, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    search_ = new QLineEdit(state.query(), this);
    search_->setPlaceholderText(QStringLiteral("Search studies"));
    search_->setAccessibleName(QStringLiteral("Search studies"));
    search_->setClearButtonEnabled(true);
    table_ = new LauncherTable(state, this);
    layout->addWidget(search_);
    layout->addWidget(table_, 1);
    // Connected after the field took the state's query, so the initial text is not sent back.
    // textChanged also reports text set by code.
    connect(search_, &QLineEdit::textChanged, &state, &LauncherState::setQuery);
}

}  // namespace cardenor
