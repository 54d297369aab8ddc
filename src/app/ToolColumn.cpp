/*
 * Builds a column of tool panels and keeps it on the workspace being shown. toolColumnPlan decides
 * which workspace each panel works on. The constructor makes the two toolbars once, and
 * placePanels sets the other panels around work_, whose place in the layout is the anchor for
 * theirs. setShown hands the toolbars their new workspaces, then discards those panels and makes
 * them again from a fresh plan.
 */
#include "app/ToolColumn.h"

#include <QVBoxLayout>

#include <vector>

#include "commands/views/CommandToolbar.h"
#include "export/views/ExportPanels.h"
#include "inspector/InspectorRules.h"
#include "inspector/views/Inspector.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceVRT.h"

namespace cardenor {

ToolColumnPlan toolColumnPlan(Workspace& library, Workspace& m)
{
    ToolColumnPlan plan;
    plan.studyM = &m;
    plan.studyActive = &m.activeSlotWorkspace();
    // An export over the oblique tab takes precedence: the work sections then follow its workspace
    // and obliqueHost is m. With only the export tab showing, exportWorkspace is m itself and
    // obliqueHost stays null.
    Workspace* over = m.tabs().exportOverOblique().get();
    plan.exportMode = library.tabs().showingExport() || over;
    plan.exportWorkspace = over ? over : &m;
    plan.obliqueHost = over ? &m : nullptr;
    Workspace& work = plan.exportMode ? *plan.exportWorkspace : m;
    plan.workM = &work;
    plan.workActive = &work.activeSlotWorkspace();
    return plan;
}

ToolColumn::ToolColumn(Workspace& library, Workspace& m, CTWindowLibrary& windows, StudyDatabase& database,
                       QWidget* parent) : QWidget(parent), library_(&library), m_(&m), windows_(windows), database_(database)
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(6);
    const ToolColumnPlan plan = toolColumnPlan(library, m);
    const std::vector<ToolSection> work{ToolSection::view, ToolSection::navigation, ToolSection::analysis,
                                        ToolSection::reconstruction};

    study_ = new CommandToolbar(library, *plan.studyM, database, {ToolSection::study}, this);
    column_->addWidget(study_);
    // Outside export mode the shown workspace's sections and inspector; in
    // it the export workspace's (which carries its own patient notes).
    work_ = new CommandToolbar(library, *plan.workM, database, work, this);
    column_->addWidget(work_);
    column_->addStretch(1);
    placePanels(plan);
}

void ToolColumn::setShown(Workspace& m)
{
    if (!library_) return;
    // Must come before placePanels, which makes the cine panel from m_ and not from the plan.
    m_ = &m;
    const ToolColumnPlan plan = toolColumnPlan(*library_, m);
    study_->setShown(*plan.studyM);
    work_->setShown(*plan.workM);
    for (QWidget* panel : {static_cast<QWidget*>(cine_), static_cast<QWidget*>(batch_), static_cast<QWidget*>(inspector_)}) {
        if (!panel) continue;
        column_->removeWidget(panel);
        panel->hide();
        panel->deleteLater();  // the change may come from inside one of them
    }
    // Cleared by hand, since the old panels live on until the event loop runs; batch_ would
    // otherwise stay stale when the new plan is not in export mode.
    cine_ = nullptr;
    batch_ = nullptr;
    inspector_ = nullptr;
    placePanels(plan);
}

void ToolColumn::placePanels(const ToolColumnPlan& plan)
{
    Workspace& library = *library_;
    cine_ = new VRTCinePanel(*m_, this);
    // Inserting at the index of work_ pushes work_ down, so the cine panel comes first, then the
    // batch settings, then work_.
    column_->insertWidget(column_->indexOf(work_), cine_);
    if (plan.exportMode) {
        batch_ = new BatchSettings(*plan.exportWorkspace, plan.exportWorkspace->exporting().batchPlan, library, plan.obliqueHost, this);
        batch_->setDatabase(&database_);
        column_->insertWidget(column_->indexOf(work_), batch_);
    }
    inspector_ = new Inspector(library, *plan.workM, *plan.workActive, inspectorNotes(library, *plan.workM), windows_,
                               StationPreferences::shared(), UserDefaults::standard(), this);
    column_->insertWidget(column_->indexOf(work_) + 1, inspector_);
    refresh();
}

void ToolColumn::refresh()
{
    if (m_) cine_->setVisible(m_->vrt().vrtExportPresented());
}

}  // namespace cardenor
