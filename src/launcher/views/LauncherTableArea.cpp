/*
 * Wraps the study table in a widget that adds a row menu, an opening action and a message laid
 * over the table when there is nothing to list. Double clicks and Return reach it through an event
 * filter and right clicks through the custom context menu signal. Clicks are first turned into a
 * set of row ids by actedOnRows, while Return takes the selection as it is. The ids then go either
 * to performPrimaryAction or to the menu source. The message is worked out again from the launcher
 * state on each rowsChanged signal. State and actions are held by reference, so both must outlive
 * the widget.
 */
#include "launcher/views/LauncherTableArea.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "database/StudyDatabase.h"
#include "launcher/LauncherSeriesActions.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherTableModel.h"
#include "launcher/views/LauncherMenus.h"
#include "launcher/views/LauncherTable.h"
#include "platform/views/Glyphs.h"
#include "theme/WorkstationTheme.h"

namespace cardenor {

// The order of the tests picks the message: reading wins even while studies are listed, and the
// later cases are reached only when none passes. An album whose three members are all hidden by a
// search thus gives "No matching studies", not "Empty album".
std::optional<std::pair<QString, QString>> launcherEmptyState(const LauncherState& state)
{
    if (state.db.reading())
        return std::pair{QStringLiteral("Reading the study database\u2026"),
                         QStringLiteral("The studies appear as soon as it is read.")};
    if (!state.filteredStudies().empty()) return std::nullopt;
    const std::vector<StudyRecord>& worklist = state.db.worklist();
    if (worklist.empty())
        return std::pair{QStringLiteral("No studies imported"), QStringLiteral("Import a DICOM folder to add studies.")};
    // Membership is tested against the whole worklist, not the filtered studies, to tell an album
    // without members from one whose members are filtered out. Albums that include matches skip
    // this, since dragging rows onto them is not the advice to give.
    if (const StudyAlbum* album = state.activeAlbum(); album && !album->includesMatches()) {
        const bool hasMember =
            std::any_of(worklist.begin(), worklist.end(), [&](const StudyRecord& r) { return album->contains(r); });
        if (!hasMember)
            return std::pair{QStringLiteral("Empty album"),
                             QStringLiteral("Drag study rows from All Studies onto this album tab.")};
    }
    return std::pair{QStringLiteral("No matching studies"), QStringLiteral("Adjust the search or filters.")};
}

// The labels are created as children of placeholder_, so that member must stay declared before
// them in the class.
LauncherTableArea::LauncherTableArea(LauncherState& state, LauncherSeriesActions& actions, QWidget* parent)
    : QWidget(parent),
      state_(state),
      actions_(actions),
      table_(new LauncherTable(state, this)),
      placeholder_(new QWidget(this)),
      title_(new QLabel(placeholder_)),
      description_(new QLabel(placeholder_))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);

    // The placeholder lies over the table and lets every click through.
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* glyph = new GlyphView(QStringLiteral("tray"), QSize(40, 40), placeholder_);
    glyph->setOpacity(0.6);
    title_->setFont(workstationHeadlineFont());
    for (QLabel* label : {title_, description_}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
    }
    description_->setForegroundRole(QPalette::PlaceholderText);
    auto* stack = new QVBoxLayout(placeholder_);
    stack->addStretch(1);
    stack->addWidget(glyph, 0, Qt::AlignHCenter);
    stack->addWidget(title_);
    stack->addWidget(description_);
    stack->addStretch(1);

    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const int row = table_->rowAt(pos.y());
        // Below the last row rowAt gives -1, for which actedOnRows would return the selection;
        // without this test a click on empty space would open the selection's menu.
        if (row < 0) return;
        if (QMenu* menu = rowMenu(actedOnRows(row))) menu->popup(table_->viewport()->mapToGlobal(pos));
    });
    // Both filters are needed: a table view gets its mouse events on the viewport, but its key
    // events on the view itself.
    table_->viewport()->installEventFilter(this);
    table_->installEventFilter(this);
    connect(&state_, &LauncherState::rowsChanged, this, &LauncherTableArea::updatePlaceholder);
    // The signal reports only later changes, so the first state is shown by hand.
    updatePlaceholder();
}

std::set<QString> LauncherTableArea::actedOnRows(int row) const
{
    const LauncherRow* clicked = row >= 0 ? table_->tableModel().row(row) : nullptr;
    if (!clicked || state_.selection().count(clicked->id())) return state_.selection();
    return {clicked->id()};
}

void LauncherTableArea::performPrimaryAction(const std::set<QString>& ids)
{
    // Walking the model's rows rather than the set gives the display order and drops ids without a
    // row. With ids {a, b} and rows b, c, a, the action gets b, then a.
    std::vector<LauncherRow> rows;
    for (const LauncherRow& row : table_->tableModel().rows())
        if (ids.count(row.id())) rows.push_back(row);
    actions_.openRows(rows);
}

QMenu* LauncherTableArea::rowMenu(const std::set<QString>& ids)
{
    if (!rowMenuSource_) return nullptr;
    const std::vector<LauncherMenuItem> items = rowMenuSource_(ids);
    if (items.empty()) return nullptr;
    auto* menu = new QMenu(this);
    // The caller shows the menu with popup(), which returns at once, so the menu has to delete
    // itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    addLauncherMenuItems(*menu, items);
    return menu;
}

bool LauncherTableArea::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true keeps the table from handling the double click as well. Other buttons, and
    // double clicks below the last row, go on to the table.
    if (watched == table_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const int row = table_->rowAt(mouse->position().toPoint().y());
        if (mouse->button() == Qt::LeftButton && row >= 0) {
            performPrimaryAction(actedOnRows(row));
            return true;
        }
    }
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            performPrimaryAction(state_.selection());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LauncherTableArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The placeholder is in no layout, so it has to follow the table's geometry here.
    placeholder_->setGeometry(table_->geometry());
}

void LauncherTableArea::updatePlaceholder()
{
    const auto texts = launcherEmptyState(state_);
    placeholder_->setVisible(texts.has_value());
    if (!texts) return;
    title_->setText(texts->first);
    description_->setText(texts->second);
    placeholder_->setGeometry(table_->geometry());
    placeholder_->raise();
}

}  // namespace cardenor
