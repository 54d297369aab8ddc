/*
 * Turns a shared CommandToolbarState into widgets and feeds user input back to it. Cells send
 * clicks, long presses and menu choices to the state; its two change signals run refresh(), which
 * re-reads the cells and then brings the Deauville button, the popovers and the alert into line.
 * The widgets hold no decisions of their own: a popover or alert that closes reports its dismissal
 * to the state. That report can run refresh() again inside the call that closed it, so member
 * pointers are cleared before close() or checked again after it.
 */
#include "commands/views/CommandToolbar.h"
#include "commands/views/LayoutPicker.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "commands/views/CommandPopups.h"
#include "measure/views/DeauvilleButton.h"
#include "platform/views/AnchoredPopup.h"
#include "platform/views/CommandIcon.h"
#include "platform/views/Glyphs.h"
#include "platform/views/PlainButton.h"
#include "platform/views/SidebarSection.h"
#include "platform/views/StationaryToolbarTip.h"
#include "render/views/PNGSavePanel.h"
#include "theme/WorkstationTheme.h"
#include "viewport/views/SlabOptions.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceTools.h"

namespace cardenor {

namespace {

constexpr int longPressMilliseconds = 500;
// Distance the pointer may stray during a long press, as horizontal plus vertical travel: 5 right
// and 5 down (10) still counts as held, 6 and 5 (11) cancels it.
constexpr int longPressSlop = 10;

// The commands whose cell gets a chevron, a long press and a context menu; for the others a press,
// however long, stays an ordinary click.
bool hasToolGroup(WorkCommand command) { return command == WorkCommand::measure || command == WorkCommand::roi; }

// A popover of the toolbar. The click outside that closes it does nothing
// else: Qt would otherwise hand it on to the widget under the pointer.
class CommandPopover : public AnchoredPopup {
public:
    using AnchoredPopup::AnchoredPopup;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // An open Qt popup also receives presses outside itself, so the position is tested against
        // its own rectangle. The attribute has to be set before the base class handles the press
        // and the popup closes; otherwise the same press could go on to a cell underneath and
        // perform its command.
        if (!rect().contains(event->position().toPoint())) setAttribute(Qt::WA_NoMouseReplay);
        AnchoredPopup::mousePressEvent(event);
    }
};

// The button of a cell; for the tool groups a press held still for half a
// second opens the list instead of clicking.
class CellButton : public PlainButton {
public:
    // Left empty for commands without a tool group, and then the timer is not started at all.
    std::function<void()> longPressed;

    explicit CellButton(QWidget* parent) : PlainButton(parent)
    {
        timer_.setSingleShot(true);
        timer_.setInterval(longPressMilliseconds);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            // Both flags are settled before the callback, because that may open a popup which
            // takes the mouse. From here on the release belongs to the long press and must not
            // click.
            held_ = true;
            setDown(false);
            if (longPressed) longPressed();
        });
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // The release after a long press may have gone to the popup instead of this button. A flag
        // left over from that would swallow the next real click, so each press starts afresh.
        held_ = false;
        if (longPressed && event->button() == Qt::LeftButton) {
            pressedAt_ = event->position().toPoint();
            timer_.start();
        }
        PlainButton::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Once the pointer strays too far the timer stays off until the next press; the press
        // itself goes on as a normal one and can still click.
        if (timer_.isActive() && (event->position().toPoint() - pressedAt_).manhattanLength() > longPressSlop)
            timer_.stop();
        PlainButton::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A release before the half second is a plain click, and stopping the timer keeps the list
        // from opening after it.
        timer_.stop();
        // The base class is skipped here, so no clicked signal is emitted and the command is not
        // performed on top of the opened list. The button is raised again because a move since the
        // timeout may have pressed it down through the base class.
        if (held_) {
            held_ = false;
            setDown(false);
            event->accept();
            return;
        }
        PlainButton::mouseReleaseEvent(event);
    }

private:
    QTimer timer_;
    QPoint pressedAt_;
    bool held_ = false;
};

}  // namespace

// One command's place in the grid: its button with the command tile, and
// for the tool groups the chevron beside it. Popovers open against it.
class CommandCell : public QWidget {
public:
    CommandCell(CommandToolbarState& state, WorkCommand command, QWidget* parent)
        : QWidget(parent), command_(command), button_(new CellButton(this))
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        // Qt flips the check mark itself on a click; the next display() sets it back to what the
        // state says, so the mark follows the selection and not the number of clicks.
        button_->setCheckable(true);
        button_->setAccessibleName(rawValue(command));
        auto* face = new QHBoxLayout(button_);
        face->setContentsMargins(0, 0, 0, 0);
        icon_ = new CommandIcon(iconName(command), false, button_);
        face->addWidget(icon_);
        button_->setFixedSize(CommandIcon::tileSize);
        row->addWidget(button_, 0, Qt::AlignVCenter);
        tip_ = new StationaryToolbarTip(button_, tooltip(command), true);
        QObject::connect(button_, &QAbstractButton::clicked, this, [&state, command] { state.perform(command); });

        // A tool group can be reached in three ways: the long press and the chevron both ask the
        // state for the popup, while the context menu picks a tool directly. A short click still
        // performs the command.
        if (hasToolGroup(command)) {
            button_->longPressed = [&state, command] { state.openPopup(command); };
            auto* chevron = new QToolButton(this);
            chevron->setAutoRaise(true);
            chevron->setFixedSize(16, 35);
            chevron->setAccessibleName(rawValue(command) + QStringLiteral(" options"));
            auto* glyph = new GlyphView(QStringLiteral("chevron.down"), QSize(9, 9), chevron);
            // Centred by hand with whole-number division: (16 - 9) / 2 gives 3 and (35 - 9) / 2
            // gives 13, so the 9 by 9 glyph sits half a point left of the true middle.
            glyph->move((16 - 9) / 2, (35 - 9) / 2);
            QObject::connect(chevron, &QAbstractButton::clicked, this, [&state, command] { state.openPopup(command); });
            chevron_ = chevron;
            row->addWidget(chevron, 0, Qt::AlignVCenter);

            button_->setContextMenuPolicy(Qt::CustomContextMenu);
            QObject::connect(button_, &QWidget::customContextMenuRequested, this, [this, &state](const QPoint& at) {
                // On the heap and watched: the cell, and the menu with it,
                // may go while the menu's loop runs.
                const QPointer<QMenu> menu = new QMenu(this);
                // Asked for each time the menu opens, since the shown workspace can change during
                // the cell's life. It may be null, and then no tool is checked.
                const Workspace* m = state.m();
                for (DrawTool tool : command_ == WorkCommand::measure ? measureTools() : roiTools()) {
                    QAction* item = menu->addAction(rawValue(tool), [&state, tool] { state.chooseTool(tool); });
                    item->setCheckable(true);
                    item->setChecked(m && m->tools().tool() == tool);
                }
                menu->exec(button_->mapToGlobal(at));
                // If the cell went during the loop, the watched pointer now reads null and the
                // delete does nothing. No member may be touched after exec() for the same reason.
                delete menu.data();
            });
        }
    }

    // Called for each cell on every refresh, so it reads from the state and changes nothing in it.
    void display(const CommandToolbarState& state)
    {
        const bool selected = state.isSelected(command_);
        button_->setEnabled(state.isEnabled(command_));
        button_->setChecked(selected);
        icon_->setSelected(selected);
        if (command_ == WorkCommand::slab) button_->setAccessibleDescription(state.slabValue());
        // Tips are switched off while a popup of whichever cell is open, not just this one, so
        // none appears over the open list.
        tip_->setEnabled(!state.popup());
    }

    QAbstractButton* button() const { return button_; }
    QAbstractButton* chevron() const { return chevron_; }

private:
    WorkCommand command_;
    CellButton* button_;
    CommandIcon* icon_;
    StationaryToolbarTip* tip_;
    // Stays null for commands without a tool group.
    QAbstractButton* chevron_ = nullptr;
};

// The state is declared before the section list in the class and so is built first; it reads
// `sections` before the move empties it. Reordering those two members would hand it a moved-from
// list.
CommandToolbar::CommandToolbar(Workspace& library, Workspace& m, StudyDatabase& database,
                               std::vector<ToolSection> sections, QWidget* parent)
    : QWidget(parent),
      state_(new CommandToolbarState(library, m, database, sections, this)),
      sections_(std::move(sections))
{
    // The save callback watches the toolbar instead of capturing it, as the callback is stored in
    // another object. With the toolbar gone, the save panel is made without a parent window.
    QPointer<QWidget> self(this);
    state_->savePNG = [self](Workspace& active, CaptureDone done) {
        saveActiveImageAsPNG(active, pngSavePanel(self ? self->window() : nullptr), self, std::move(done));
    };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(5, 0, 5, 0);
    stack_ = new QVBoxLayout;
    stack_->setSpacing(SidebarLayout::sectionSpacing);
    stack_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    outer->addLayout(stack_);

    for (ToolSection section : sections_) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(15);
        auto* grid = new SidebarIconGrid(content);
        for (WorkCommand command : commands(section)) {
            auto* cell = new CommandCell(*state_, command, grid);
            grid->add(cell);
            // There is one entry per command. A command listed in two sections would be found, and
            // refreshed, only in the later one.
            cells_[command] = cell;
        }
        column->addWidget(grid);
        // The host layout stays empty until applyDeauville() fills it. Without an analysis section
        // it remains null, which turns that method off.
        if (section == ToolSection::analysis) {
            deauvilleHost_ = new QVBoxLayout;
            deauvilleHost_->setContentsMargins(0, 0, 0, 0);
            column->addLayout(deauvilleHost_);
        }
        const std::optional<QString> key =
            section == ToolSection::reconstruction ? std::optional(storageKey(section)) : std::nullopt;
        auto* view = new SidebarSection(rawValue(section), 15, nullptr, this, key, library.defaults);
        view->content()->addWidget(content);
        sectionViews_[section] = view;
        stack_->addWidget(view);
    }

    connect(state_, &CommandToolbarState::workspacesChanged, this, &CommandToolbar::refresh);
    connect(state_, &CommandToolbarState::stateChanged, this, &CommandToolbar::refresh);
    // A new toolbar has had no signal yet, so it is filled in once by hand. This comes last
    // because refresh() walks the cells and the host layout built above.
    refresh();
}

CommandToolbar::~CommandToolbar()
{
    // Open popovers and the alert go first, without telling the state,
    // which is deleted before the cells that anchor them.
    for (QWidget* open : {static_cast<QWidget*>(cellPopover_), static_cast<QWidget*>(shortcutPopover_),
                          static_cast<QWidget*>(alert_)}) {
        if (!open) continue;
        // Cuts the closed and finished handlers, which would otherwise call into the state while
        // the toolbar is being torn down. The alert needs the explicit delete for another reason
        // too: its parent is the window, so it would outlive a toolbar that is a child of that
        // window.
        open->disconnect(this);
        delete open;
    }
}

void CommandToolbar::setShown(Workspace& m) { state_->setShown(m); }

// Null when the command is in none of this toolbar's sections.
QAbstractButton* CommandToolbar::cell(WorkCommand command) const
{
    const auto found = cells_.find(command);
    return found != cells_.end() ? found->second->button() : nullptr;
}

// Null in two cases: the command has no cell here, or its cell has no tool group.
QAbstractButton* CommandToolbar::chevron(WorkCommand command) const
{
    const auto found = cells_.find(command);
    return found != cells_.end() ? found->second->chevron() : nullptr;
}

SidebarSection* CommandToolbar::section(ToolSection section) const
{
    const auto found = sectionViews_.find(section);
    return found != sectionViews_.end() ? found->second : nullptr;
}

// Makes the content without a parent, so the caller takes ownership; popupPanel() and
// applyPopups() put it in a frame. Null means there is nothing to show, either because the command
// has no popup or because the workspace it needs is absent.
QWidget* CommandToolbar::popupContent(WorkCommand command)
{
    CommandToolbarState& state = *state_;
    switch (command) {
    case WorkCommand::layout: {
        // The two variants of the picker count only when a shortcut asked for it. Opened from its
        // cell, it comes up in full with the comparison collapsed, whatever the options in the
        // state say.
        const bool fromShortcut = state.shortcutPopup() == WorkCommand::layout;
        const bool comparing = fromShortcut && state.comparativeOptions();
        const bool customGridOnly = fromShortcut && state.customGridOptions();
        Workspace* m = state.m();
        if (!m) return nullptr;
        auto* picker = new LayoutPicker(*m, comparing, customGridOnly, [&state] { state.layoutDone(); });
        picker->setObjectName(QStringLiteral("LayoutPicker"));
        picker->setProperty("comparisonOptions", comparing);
        picker->setProperty("customGridOnly", customGridOnly);
        return picker;
    }
    case WorkCommand::link: return new LinkOptions(state);
    case WorkCommand::measure: return new ToolList(state, true);
    case WorkCommand::roi: return new ToolList(state, false);
    case WorkCommand::slab: {
        Workspace* active = state.active();
        return active ? new SlabOptions(*active, active->focusedPane()) : nullptr;
    }
    default: return nullptr;
    }
}

namespace {

// The popup column: 14 points inset, 7 between rows, at least 170 wide.
QWidget* framed(QWidget* content)
{
    // Passes null through, so callers test one pointer for both the content and its frame.
    if (!content) return nullptr;
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(7);
    column->addWidget(content);
    panel->setMinimumWidth(170);
    return panel;
}

}  // namespace

QWidget* CommandToolbar::popupPanel(WorkCommand command)
{
    QWidget* panel = framed(popupContent(command));
    // Set on the frame, from where the contents inherit it unless they set a font of their own.
    if (panel) panel->setFont(workstationBodyFont());
    return panel;
}

void CommandToolbar::refresh()
{
    // Nested runs count as well, for example one started by a popover closing within
    // applyPopups().
    ++refreshes_;
    for (const auto& [command, cell] : cells_) cell->display(*state_);
    applyDeauville();
    applyPopups();
    applyAlert();
}

void CommandToolbar::applyDeauville()
{
    if (!deauvilleHost_) return;
    Workspace* active = state_->active();
    const bool shown = state_->showsDeauville();
    // Reads through `active` without a check, so showsDeauville() must not be true while there is
    // no active workspace. The address serves as the identity of what the button was built for and
    // is not dereferenced later.
    const void* source = shown ? static_cast<const void*>(active->nuclear().get()) : nullptr;
    // Keeps a button whose source is unchanged, so a refresh does not tear down a widget in use.
    // Going from one nuclear object to another changes the address: the old button is deleted and
    // a new one built. The guarded pointer also notices a button deleted elsewhere.
    if (source == deauvilleSource_ && (deauville_ || !shown)) return;
    delete deauville_;
    deauvilleSource_ = source;
    if (!shown) return;
    deauville_ = new DeauvilleButton(&active->marks(), active->marks().patientNotes, active->nuclear(), this);
    deauvilleHost_->addWidget(deauville_, 0, Qt::AlignLeft);
}

void CommandToolbar::applyPopups()
{
    // Both are copies taken at the start. Closing a popover below can change the state and run
    // this method again, so the guards that follow look at the members, which are current, and not
    // just at these.
    const std::optional<WorkCommand> popup = state_->popup();
    const std::optional<WorkCommand> shortcut = state_->shortcutPopup();

    // The cell popover.
    if (cellPopover_ && cellPopoverCommand_ != popup) {
        AnchoredPopup* closing = cellPopover_;
        // Cleared before close(), so the closed handler finds another value, skips its own cleanup
        // and just reports to the state. Deletion is deferred because the popover may still be
        // inside its own event or signal.
        cellPopover_ = nullptr;
        closing->close();
        closing->deleteLater();
    }
    if (popup && !cellPopover_ && !shortcut) {
        if (QWidget* panel = popupPanel(*popup)) {
            // The command must have a cell here, as at() throws for one that has none.
            auto* popover = new CommandPopover(cells_.at(*popup), AnchoredPopup::Edge::trailing);
            popover->setContent(panel);
            const WorkCommand command = *popup;
            // Serves both ways of closing. When the user closes the popover the member still
            // points to it and is cleared here; when applyPopups() closed it that is already done.
            // The command is kept by value, since the state may have moved on: in a switch from
            // `measure` to `roi` the handler still names `measure`.
            connect(popover, &AnchoredPopup::closed, this, [this, popover, command] {
                if (cellPopover_ == popover) {
                    cellPopover_ = nullptr;
                    popover->deleteLater();
                }
                state_->dismissPopup(command);
            });
            // Recorded before open(), so a refresh that arrives while it opens finds it and does
            // not make a second one.
            cellPopover_ = popover;
            cellPopoverCommand_ = command;
            popover->open();
        }
    }

    // The toolbar popover of a shortcut; it takes the place of a cell popup.
    if (shortcutPopover_ && !shortcut) {
        AnchoredPopup* closing = shortcutPopover_;
        shortcutPopover_ = nullptr;
        closing->close();
        closing->deleteLater();
    }
    if (shortcut && !shortcutPopover_) {
        if (cellPopover_) {
            // Its dismissal refreshes the toolbar, which opens this popover.
            cellPopover_->close();
            // Example: the `measure` popover is open and a shortcut asks for `layout`. The close()
            // above clears the member and tells the state, whose signal runs this method again and
            // opens the shortcut's popover there. Back here it already exists, and going on would
            // open it twice. If no nested run took place, the code below opens it.
            if (shortcutPopover_) return;
        }
        // Its texts keep the toolbar's font.
        if (QWidget* panel = framed(popupContent(*shortcut))) {
            // Anchored to the whole toolbar, so a shortcut's popup does not depend on a cell being
            // there or visible.
            auto* popover = new CommandPopover(this, AnchoredPopup::Edge::trailing);
            popover->setContent(panel);
            connect(popover, &AnchoredPopup::closed, this, [this, popover] {
                if (shortcutPopover_ == popover) {
                    shortcutPopover_ = nullptr;
                    popover->deleteLater();
                }
                state_->dismissShortcutPopup();
            });
            shortcutPopover_ = popover;
            popover->open();
        }
    }
}

void CommandToolbar::applyAlert()
{
    const std::optional<QString>& error = state_->saveError();
    if (!error) {
        if (alert_) {
            QMessageBox* closing = alert_;
            // The same order as for the popovers: with the member cleared, the finished handler
            // leaves the deletion to this branch and only informs the state.
            alert_ = nullptr;
            closing->close();
            closing->deleteLater();
        }
        return;
    }
    // A further error while the alert is open replaces its text, so alerts do not pile up.
    if (alert_) {
        alert_->setWindowTitle(state_->saveErrorTitle());
        alert_->setText(*error);
        return;
    }
    auto* alert = new QMessageBox(QMessageBox::Warning, state_->saveErrorTitle(), *error, QMessageBox::Ok, window());
    alert->setWindowModality(Qt::WindowModal);
    connect(alert, &QMessageBox::finished, this, [this, alert] {
        if (alert_ == alert) {
            alert_ = nullptr;
            alert->deleteLater();
        }
        state_->dismissAlert();
    });
    alert_ = alert;
    // Returns at once, unlike exec(), so refresh() is not held up by a nested event loop; the
    // answer arrives through the finished handler.
    alert->open();
}

}  // namespace cardenor
