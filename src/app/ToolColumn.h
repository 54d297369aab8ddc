#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace cardenor {

class BatchSettings;
class CTWindowLibrary;
class StudyDatabase;
class CommandToolbar;
class Inspector;
class VRTCinePanel;
class Workspace;

// Which workspace each panel of the tool column works on, for the window's
// workspace and the shown one.
struct ToolColumnPlan {
    Workspace* studyM = nullptr;       // the study section: m and its active slot
    Workspace* studyActive = nullptr;
    bool exportMode = false;           // the export tab, or an export over the oblique tab
    Workspace* exportWorkspace = nullptr;
    Workspace* obliqueHost = nullptr;  // m when the export lies over the oblique tab
    Workspace* workM = nullptr;        // the work sections and the inspector's owner
    Workspace* workActive = nullptr;   // their active workspace and the inspector's m
};
ToolColumnPlan toolColumnPlan(Workspace& library, Workspace& m);

// The content of the tool column: the study section's toolbar, the VRT
// export panel while `m.vrtExportPresented`, then the work sections and
// the inspector, or in export mode the batch settings and the export
// workspace's sections and inspector. When the frame shows another
// workspace or slot, the two toolbars stay (their open popups and
// remembered tools with them) and are handed the new workspaces; the
// panels made over one workspace are made again.
class ToolColumn : public QWidget {
    Q_OBJECT
public:
    ToolColumn(Workspace& library, Workspace& m, CTWindowLibrary& windows, StudyDatabase& database,
               QWidget* parent = nullptr);

    // The frame shows `m` (or `m`'s active slot changed).
    void setShown(Workspace& m);
    // Shows or hides the VRT export panel.
    void refresh();

    CommandToolbar* studyToolbar() const { return study_; }
    VRTCinePanel* cinePanel() const { return cine_; }
    CommandToolbar* workToolbar() const { return work_; }
    Inspector* inspector() const { return inspector_; }
    BatchSettings* batchSettings() const { return batch_; }

private:
    // The VRT export panel, the batch settings and the inspector of `plan`.
    void placePanels(const ToolColumnPlan& plan);

    QPointer<Workspace> library_;
    QPointer<Workspace> m_;
    CTWindowLibrary& windows_;
    StudyDatabase& database_;
    QVBoxLayout* column_;
    CommandToolbar* study_ = nullptr;
    VRTCinePanel* cine_ = nullptr;
    CommandToolbar* work_ = nullptr;
    Inspector* inspector_ = nullptr;
    BatchSettings* batch_ = nullptr;
};

}  // namespace cardenor
