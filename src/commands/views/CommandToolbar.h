#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "commands/CommandToolbarState.h"
#include "commands/WorkCommand.h"
#include "platform/views/AnchoredPopup.h"

class QAbstractButton;
class QVBoxLayout;

namespace cardenor {

class CommandCell;
class SidebarSection;
class StudyDatabase;
class Workspace;

// The command toolbar of a window's side panel: its sections one below the
// other, each a collapsible sidebar section with a grid of command cells
// (the analysis section adds the Deauville button), over the window's
// workspace `library`, the shown workspace `m` and `m`'s active slot. A
// click performs the command; `layout`, `link` and `slab` open their popup
// beside the cell, `measure` and `roi` by a long press or their chevron. A
// shortcut posted as "nerith.workstationShortcut" with this window's
// workspace performs a command of its sections or opens its popup beside
// the whole toolbar. A failed save, export or restore shows in a window-
// modal alert titled for what was being done (`failureTitle`).
//
// The cells re-read their state once per turn of the event loop after
// changes of the workspaces. A cell popup and a shortcut popup are never
// open together (each is a Qt popup that takes the mouse and keyboard).
class CommandToolbar : public QWidget {
    Q_OBJECT
public:
    CommandToolbar(Workspace& library, Workspace& m, StudyDatabase& database, std::vector<ToolSection> sections,
                   QWidget* parent = nullptr);
    ~CommandToolbar() override;

    CommandToolbarState& state() const { return *state_; }
    const std::vector<ToolSection>& sections() const { return sections_; }
    Workspace* m() const { return state_->m(); }
    Workspace* active() const { return state_->active(); }
    // The window shows another tab; the toolbar keeps its state.
    void setShown(Workspace& m);

    bool isEnabled(WorkCommand command) const { return state_->isEnabled(command); }
    bool isSelected(WorkCommand command) const { return state_->isSelected(command); }
    void perform(WorkCommand command) { state_->perform(command); }

    // The framed popup of a cell (body font) and the content of a popup:
    // new widgets, none for the commands without a popup.
    QWidget* popupPanel(WorkCommand command);
    QWidget* popupContent(WorkCommand command);

    // ---- Parts, for tests and the bench ------------------------------------
    QAbstractButton* cell(WorkCommand command) const;
    // The options button of `measure` and `roi`, else none.
    QAbstractButton* chevron(WorkCommand command) const;
    SidebarSection* section(ToolSection section) const;
    // The open popovers and alert, or none.
    AnchoredPopup* cellPopover() const { return cellPopover_; }
    AnchoredPopup* shortcutPopover() const { return shortcutPopover_; }
    QMessageBox* alert() const { return alert_; }
    QWidget* deauvilleButton() const { return deauville_; }
    // How many times the cells re-read their state.
    std::uint64_t refreshCount() const { return refreshes_; }

    // Re-reads every cell and the popups now.
    void refresh();

private:
    void applyPopups();
    void applyAlert();
    void applyDeauville();

    CommandToolbarState* state_;
    std::vector<ToolSection> sections_;
    QVBoxLayout* stack_;
    std::map<WorkCommand, CommandCell*> cells_;
    std::map<ToolSection, SidebarSection*> sectionViews_;
    QVBoxLayout* deauvilleHost_ = nullptr;
    QPointer<QWidget> deauville_;
    const void* deauvilleSource_ = nullptr;
    QPointer<AnchoredPopup> cellPopover_;
    std::optional<WorkCommand> cellPopoverCommand_;
    QPointer<AnchoredPopup> shortcutPopover_;
    QPointer<QMessageBox> alert_;
    std::uint64_t refreshes_ = 0;
};

}  // namespace cardenor
