#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

#include "commands/CaptureCalls.h"
#include "commands/WorkCommand.h"
#include "measure/DrawTool.h"
#include "scene/SlabSettings.h"

namespace cardenor {

class StudyDatabase;
class Workspace;

// The title of the alert of a failed save, export or restore: what the
// reader was doing ("Save as PNG", "Export", "Save Workspace", "Restore
// Workspace").
QString failureTitle(WorkCommand command);

// What a command toolbar knows and decides, without its widgets: over the
// window's workspace (`library`), the shown workspace (`m`) and `m`'s active
// slot workspace (`active`, looked up at each use), it says which commands
// are enabled and shown selected and carries them out; it keeps the
// remembered region and measure tools, the open popups, the shortcut
// road's flags and the last failure of a save.
//
// It carries out the "nerith.workstationShortcut" notifications posted with
// its own `library` for the commands of its sections, and remembers every
// new tool of `m`. Changes of the three workspaces reach the view as one
// `workspacesChanged` per turn of the event loop. Main thread.
class CommandToolbarState : public QObject {
    Q_OBJECT
public:
    // Saves `active`'s image as PNG and answers a failure; the view puts
    // the renderer's save with its file dialog here.
    using PNGSave = std::function<void(Workspace& active, CaptureDone done)>;

    CommandToolbarState(Workspace& library, Workspace& m, StudyDatabase& database,
                        std::vector<ToolSection> sections, QObject* parent = nullptr);

    Workspace* library() const { return library_; }
    Workspace* m() const { return m_; }
    // `m`'s active slot workspace now; none once `m` is gone.
    Workspace* active() const;
    const std::vector<ToolSection>& sections() const { return sections_; }
    // The window shows another tab: the state stays, and a tool of the new
    // `m` other than the last one seen counts as a change of tool.
    void setShown(Workspace& m);

    // ---- The rules ---------------------------------------------------------
    bool isEnabled(WorkCommand command) const;
    bool isSelected(WorkCommand command) const;
    // A disabled command does nothing.
    void perform(WorkCommand command);
    // The focused pane of `active` has a slice volume that can take a slab.
    bool slabAvailable() const;
    SlabSettings focusedSlab() const;
    // The spoken value of the slab cell: its summary while a slab is
    // available, else empty.
    QString slabValue() const;
    // The analysis section shows the Deauville button.
    bool showsDeauville() const;

    // ---- The state ---------------------------------------------------------
    DrawTool regionTool() const { return regionTool_; }
    DrawTool measureTool() const { return measureTool_; }
    std::optional<WorkCommand> popup() const { return popup_; }
    std::optional<WorkCommand> shortcutPopup() const { return shortcutPopup_; }
    bool customGridOptions() const { return customGridOptions_; }
    bool comparativeOptions() const { return comparativeOptions_; }
    const std::optional<QString>& saveError() const { return saveError_; }
    // What was being done when `saveError` came: the alert's title.
    const QString& saveErrorTitle() const { return saveErrorTitle_; }

    // The long press or chevron of the measure and ROI cells.
    void openPopup(WorkCommand command);
    // The user closed the cell popover of `command`: clears `popup` only
    // while it still names that command.
    void dismissPopup(WorkCommand command);
    void dismissShortcutPopup();
    // "OK" of the alert.
    void dismissAlert();
    // A row of a tool list: `m.tool` becomes the tool, the cell popup closes.
    void chooseTool(DrawTool tool);
    // The closing actions of the layout and link popups.
    void layoutDone();
    void syncWindows();
    void unlinkWindows();
    void toggleScanAlignment(bool landmarks);

    // The body of `save` on a volume; none saves nothing.
    PNGSave savePNG;

signals:
    // A field of the toolbar's own state changed.
    void stateChanged();
    // The workspaces changed since the last turn of the event loop.
    void workspacesChanged();

private:
    void receiveShortcut(const QVariantMap& info);
    void noteToolOf(DrawTool tool);
    void watch();
    void scheduleRefresh();
    void closePopups();
    void setSaveError(WorkCommand command, const QString& sentence);
    void setPopup(std::optional<WorkCommand> popup);

    QPointer<Workspace> library_;
    QPointer<Workspace> m_;
    StudyDatabase* database_;
    std::vector<ToolSection> sections_;
    DrawTool regionTool_ = DrawTool::roi;
    DrawTool measureTool_ = DrawTool::measure;
    std::optional<WorkCommand> popup_;
    std::optional<WorkCommand> shortcutPopup_;
    bool customGridOptions_ = false;
    bool comparativeOptions_ = false;
    std::optional<QString> saveError_;
    QString saveErrorTitle_;

    DrawTool lastTool_;
    QPointer<Workspace> watchedActive_;
    std::vector<QMetaObject::Connection> watching_;
    bool refreshPending_ = false;
};

}  // namespace cardenor
