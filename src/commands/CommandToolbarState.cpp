/*
 * Holds the state and rules behind a command toolbar: which commands are enabled or lit, what each
 * does, and which popup or alert is open. Three workspaces take part: the window's library_, the
 * shown m_, and the active one, which active() looks up afresh from m_. Their changes arrive
 * through watch() and are gathered into one workspacesChanged signal, while the toolbar's own
 * popups, alerts and remembered tools are announced by stateChanged. Clicks enter through
 * perform(), and shortcuts through receiveShortcut(), which ends there too unless the command
 * opens a popup; both obey isEnabled().
 */
#include "commands/CommandToolbarState.h"

#include <QTimer>

#include <algorithm>

#include <exception>

#include "commands/SlabSummary.h"
#include "platform/NotificationCenter.h"
#include "preferences/SettingsTables.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceSaving.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceMARLink.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceTools.h"

namespace cardenor {

namespace {

// The tool of a command that simply picks one (not the measure and region
// groups, whose click picks the remembered tool).
std::optional<DrawTool> plainTool(WorkCommand command)
{
    // Both groups would otherwise be treated as one fixed tool, and the tool last chosen in them
    // would be lost on a click.
    if (command == WorkCommand::measure || command == WorkCommand::roi) return std::nullopt;
    return tool(command);
}

}  // namespace

QString failureTitle(WorkCommand command)
{
    // The menu calls `save` "Save as PNG…"; a title takes no ellipsis.
    if (command == WorkCommand::save) return QStringLiteral("Save as PNG");
    return rawValue(command);
}

CommandToolbarState::CommandToolbarState(Workspace& library, Workspace& m, StudyDatabase& database,
                                         std::vector<ToolSection> sections, QObject* parent)
    : QObject(parent),
      library_(&library),
      m_(&m),
      database_(&database),
      sections_(std::move(sections)),
      lastTool_(m.tools().tool())
{
    // The frame makes a toolbar again when the shown or active workspace
    // changes: the cells start from the tool in use, not from the defaults.
    const auto regions = roiTools();
    // Any other tool, such as a plain pointer, leaves both remembered tools at their defaults.
    if (std::find(regions.begin(), regions.end(), lastTool_) != regions.end())
        regionTool_ = lastTool_;
    else if (isMeasureTool(lastTool_))
        measureTool_ = lastTool_;
    NotificationCenter::shared().observe(
        workstationShortcutNotification, this, [this](const QVariantMap& info) { receiveShortcut(info); }, &library);
    watch();
}

// Null once the shown workspace is gone, so a non-null answer also proves that m_ is set;
// isEnabled, isSelected and perform rely on this.
Workspace* CommandToolbarState::active() const { return m_ ? &m_->activeSlotWorkspace() : nullptr; }

// The connections move before the tool is noted, so later tool changes are heard from the new
// workspace and no longer from the old one, unless that is still the library or active one.
void CommandToolbarState::setShown(Workspace& m)
{
    if (m_ == &m) return;
    m_ = &m;
    watch();
    noteToolOf(m.tools().tool());
    scheduleRefresh();
}

// Connects to the three workspaces as they are now, each once.
void CommandToolbarState::watch()
{
    for (const QMetaObject::Connection& connection : watching_) disconnect(connection);
    watching_.clear();
    watchedActive_ = active();
    std::vector<Workspace*> watched;
    // One workspace can fill several roles. If the library is also shown and another is active,
    // the list holds two; without the check a single change would run the handler twice.
    for (Workspace* w : {library_.data(), m_.data(), watchedActive_.data()})
        if (w && std::find(watched.begin(), watched.end(), w) == watched.end()) watched.push_back(w);
    for (Workspace* w : watched) {
        watching_.push_back(connect(w, &Workspace::changed, this, [this, w](const void* property) {
            // The signal names the changed property by its address. Only the shown workspace's
            // tool is remembered; a tool change in the others merely causes a refresh.
            if (w == m_ && property == &m_->tools().tool) noteToolOf(m_->tools().tool());
            scheduleRefresh();
        }));
    }
}

// Remembers the last tool of the measure and region groups, which a click on the group's button
// picks again. Going from a region tool to a plain one updates lastTool_ but keeps regionTool_, so
// the region button still returns to the same tool.
void CommandToolbarState::noteToolOf(DrawTool tool)
{
    if (tool == lastTool_) return;
    lastTool_ = tool;
    const auto regions = roiTools();
    if (std::find(regions.begin(), regions.end(), tool) != regions.end()) {
        regionTool_ = tool;
        emit stateChanged();
    } else if (isMeasureTool(tool)) {
        measureTool_ = tool;
        emit stateChanged();
    }
}

void CommandToolbarState::scheduleRefresh()
{
    // Ten changes before the event loop turns give one timer and one signal.
    if (refreshPending_) return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the signal, so a change made by a listener schedules another refresh
        // rather than being dropped.
        refreshPending_ = false;
        // The active slot may have moved without setShown being called. Reconnecting here, from
        // the event loop, keeps watch() from replacing connections while a workspace is still
        // emitting through them.
        if (watchedActive_ != active()) watch();
        emit workspacesChanged();
    });
}

// ---- The rules -------------------------------------------------------------

bool CommandToolbarState::slabAvailable() const
{
    const Workspace* a = active();
    if (!a || a->referenceSeries()) return false;
    // What counts as a volume depends on the focused pane: emission needs the nuclear data,
    // anatomy the anatomical volume, and the other panes the primary one. A projection has no
    // slab.
    const Pane focused = a->focusedPane();
    if (a->isProjection(focused)) return false;
    switch (focused) {
    case Pane::emission: return a->nuclear() != nullptr;
    case Pane::anatomy: return a->anatomy() != nullptr;
    default: return a->primaryVolume() != nullptr;
    }
}

SlabSettings CommandToolbarState::focusedSlab() const
{
    const Workspace* a = active();
    if (!a) return {};
    // A pane without an entry gets default settings; the lookup adds nothing to the map.
    const auto entry = a->slabs().find(a->focusedPane());
    return entry != a->slabs().end() ? entry->second : SlabSettings();
}

QString CommandToolbarState::slabValue() const
{
    if (!slabAvailable()) return {};
    const SlabSettings slab = focusedSlab();
    return slabSummary(slab.mode, slab.thickness);
}

bool CommandToolbarState::showsDeauville() const
{
    const Workspace* a = active();
    return a && a->nuclear() && !a->referenceSeries();
}

// Decides whether a command may run now; perform() and receiveShortcut() both ask it. Commands
// without a rule of their own, such as layout and link, are enabled as soon as there is a library
// and an active workspace.
bool CommandToolbarState::isEnabled(WorkCommand command) const
{
    const Workspace* a = active();
    if (!a || !library_) return false;
    using C = WorkCommand;
    // Comes before the volume rules, because a planar workspace refuses these five even where a
    // volume is present.
    if (a->isPlanar() && (command == C::orthogonal || command == C::oblique || command == C::mip ||
                          command == C::slab || command == C::vrt))
        return false;
    const bool noReference = !a->referenceSeries();
    // The first asks for the workspace's primary volume whichever pane has the focus, the second
    // for a volume in the focused pane itself. A reference series on show turns both off.
    const bool studyVolume = noReference && a->primaryVolume();
    const bool paneVolume = noReference && a->volume(a->focusedPane());
    switch (command) {
    case C::sync: return !m_->tabs().isObliqueSession;
    // A reference series can play too, but needs two frames: with one, cine stays disabled.
    case C::cine: return paneVolume || (a->referenceSeries() && a->referenceSeries()->frames.size() >= 2);
    case C::orthogonal:
    case C::save:
    case C::batchExport: return studyVolume;
    case C::oblique:
    case C::mip: return paneVolume;
    case C::slab: return slabAvailable();
    case C::vrt: return library_->marLink().vrtSourceVolume() != nullptr;
    case C::importStudy:
    case C::prior: return !library_->study().loading();
    case C::snapshot: return !library_->study().snapshotBusy() && (a->primaryVolume() || a->referenceSeries());
    case C::saveWorkspace:
    case C::restoreWorkspace: return !library_->study().loading() && !library_->study().browserStudies().empty();
    default: return true;
    }
}

// Tells whether a command's button is lit. The answer comes from the workspace the command acts
// on: tools, linking and lines from the shown one, flips, cine and slab from the active one's
// focused pane, and layout, VRT, browser and export from the library.
bool CommandToolbarState::isSelected(WorkCommand command) const
{
    const Workspace* a = active();
    if (!a || !library_) return false;
    const Workspace& m = *m_;
    using C = WorkCommand;
    if (const auto pointer = plainTool(command)) return *pointer == m.tools().tool();
    switch (command) {
    case C::measure: return isMeasureTool(m.tools().tool());
    case C::roi: {
        const auto regions = roiTools();
        return std::find(regions.begin(), regions.end(), m.tools().tool()) != regions.end();
    }
    case C::segmentation: return m.tools().tool() == DrawTool::segment;
    case C::sync: return m.linking().synchronized();
    // Either kind of link lights the button: panes marked as linked, or an offset set between two
    // compared scans.
    case C::link: return !m.linking().linkedSelection().empty() || m.comparison().scanOffset().has_value();
    case C::lines: return m.referenceLines();
    case C::flipVertical: return a->flip(a->focusedPane()).y < 0;
    case C::flipHorizontal: return a->flip(a->focusedPane()).x < 0;
    case C::cine: return a->cine().isPlaying(a->focusedPane());
    case C::orthogonal: return library_->layout().orthogonalLayoutActive();
    case C::oblique: return m.tabs().isObliqueSession;
    case C::mip: return a->isProjection(a->focusedPane());
    // A slab that is available but has zero thickness is not lit.
    case C::slab: return slabAvailable() && focusedSlab().thickness > 0;
    case C::vrt: return library_->tabs().showingVRT();
    case C::browser: return library_->study().browserVisible();
    case C::batchExport: return library_->tabs().showingExport();
    default: return false;
    }
}

// Runs a command on the library, shown or active workspace, whichever owns it. The check comes
// first because it also guarantees that all three pointers dereferenced below are set.
void CommandToolbarState::perform(WorkCommand command)
{
    if (!isEnabled(command)) return;
    Workspace& library = *library_;
    Workspace& m = *m_;
    Workspace& a = *active();
    const Pane focused = a.focusedPane();
    // Simple tools end here, so the switch only sees commands that do more than pick one tool.
    if (const auto pointer = plainTool(command)) return m.tools().tool.set(*pointer);
    using C = WorkCommand;
    switch (command) {
    case C::layout:
    case C::link:
    case C::slab: setPopup(command); return;
    case C::measure:
        // While a popup is open the click leaves the tool alone; otherwise it brings back the
        // group's last used tool.
        if (!popup_) m.tools().tool.set(measureTool_);
        return;
    case C::roi:
        if (!popup_) m.tools().tool.set(regionTool_);
        return;
    case C::segmentation:
        setPopup(std::nullopt);
        m.marks().selectSegmentationTool();
        return;
    case C::fit: m.layout().fitViews(); return;
    case C::sync: m.linking().toggleSynchronization(); return;
    case C::lines: m.setReferenceLines(!m.referenceLines()); return;
    case C::flipVertical: a.flip(focused, false); return;
    case C::flipHorizontal: a.flip(focused, true); return;
    case C::reset: m.layout().resetViews(); return;
    case C::cine: a.cine().setPlaying(!a.cine().isPlaying(focused), focused); return;
    case C::orthogonal: library.layout().applyOrthogonalLayout(a); return;
    case C::oblique:
        // An oblique session is already in its tab, so the command only switches its oblique state
        // on; elsewhere the library opens such a tab.
        if (m.tabs().isObliqueSession)
            m.oblique.set(true);
        else
            library.tabs().openObliqueTab();
        return;
    case C::mip: a.cine().toggleProjection(); return;
    case C::vrt: library.tabs().openVRT(); return;
    case C::importStudy: library.study().openFolder(false); return;
    case C::prior: library.study().openFolder(true); return;
    case C::browser: library.study().browserVisible.set(!library.study().browserVisible()); return;
    case C::save:
    case C::batchExport: {
        // The export may answer after the frame has replaced this toolbar; the guarded pointer
        // then drops the failure instead of reaching a deleted object.
        QPointer<CommandToolbarState> self(this);
        CaptureDone done = [self, command](const std::optional<QString>& failure) {
            if (self && failure) self->setSaveError(command, *failure);
        };
        // Planar comes first for both commands: save asks for the single frame, batchExport for
        // the choice of format. Otherwise batchExport opens a tab, which shows its own progress
        // and takes no callback.
        if (a.isPlanar())
            exportPlanarView(library, a, command == C::save, std::move(done));
        else if (command == C::batchExport)
            library.exporting().openExportTab(a);
        else if (savePNG)
            savePNG(a, std::move(done));
        return;
    }
    case C::snapshot: {
        // An export laid over an oblique session is captured in place of the shown workspace; in
        // either case it is the active slot inside it that is used.
        Workspace& over = m.tabs().exportOverOblique() ? *m.tabs().exportOverOblique() : m;
        captureKeyImage(library.study(), over.activeSlotWorkspace(), *database_);
        return;
    }
    case C::saveWorkspace:
        try {
            library.saving().storeSession();
        } catch (const std::exception& error) {
            // Returns before the message below, so a failed save shows the alert and never
            // "Workspace saved".
            setSaveError(command, QString::fromUtf8(error.what()));
            return;
        }
        library.study().lastSnapshot.set(std::nullopt);
        library.study().snapshotMessage.set(QStringLiteral("Workspace saved"));
        return;
    case C::restoreWorkspace: {
        // Two guards, because the toolbar and the library can go separately. A failure needs the
        // toolbar for its alert; success is written to the library's study even if the toolbar has
        // been replaced.
        QPointer<CommandToolbarState> self(this);
        QPointer<Workspace> target(&library);
        library.saving().restoreSession(*database_, false, [self, target](const std::optional<QString>& failure) {
            if (failure) {
                if (self) self->setSaveError(C::restoreWorkspace, *failure);
            } else if (target) {
                target->study().lastSnapshot.set(std::nullopt);
                target->study().snapshotMessage.set(QStringLiteral("Workspace restored"));
            }
        });
        return;
    }
    default: return;  // the pointer tools, above
    }
}

// ---- The state -------------------------------------------------------------

void CommandToolbarState::setPopup(std::optional<WorkCommand> popup)
{
    // Asking for the popup that is already open changes nothing: a second layout command does not
    // close it.
    if (popup_ == popup) return;
    popup_ = popup;
    emit stateChanged();
}

void CommandToolbarState::setSaveError(WorkCommand command, const QString& sentence)
{
    // The title is stored with the sentence, but only saveError_ tells whether an alert is open;
    // dismissAlert() resets that alone.
    saveErrorTitle_ = failureTitle(command);
    saveError_ = sentence;
    emit stateChanged();
}

void CommandToolbarState::openPopup(WorkCommand command) { setPopup(command); }

void CommandToolbarState::dismissPopup(WorkCommand command)
{
    // Closes the popup only if it still belongs to this command. When slab has replaced layout, a
    // late dismissal of layout leaves slab open.
    if (popup_ == command) setPopup(std::nullopt);
}

void CommandToolbarState::dismissShortcutPopup()
{
    if (!shortcutPopup_) return;
    shortcutPopup_.reset();
    emit stateChanged();
}

void CommandToolbarState::dismissAlert()
{
    if (!saveError_) return;
    saveError_.reset();
    emit stateChanged();
}

// Clears the clicked and the shortcut popup together, with one signal for both and none when
// neither was open.
void CommandToolbarState::closePopups()
{
    if (!popup_ && !shortcutPopup_) return;
    popup_.reset();
    shortcutPopup_.reset();
    emit stateChanged();
}

void CommandToolbarState::chooseTool(DrawTool tool)
{
    // The change comes back through the connection made in watch(), where noteToolOf() remembers a
    // measure or region tool for the next click on its group.
    if (m_) m_->tools().tool.set(tool);
    setPopup(std::nullopt);
}

void CommandToolbarState::layoutDone()
{
    if (library_) library_->tabs().showLayoutTab(false);
    closePopups();
}

void CommandToolbarState::syncWindows()
{
    if (m_) m_->linking().linkMarkedPanes();
    closePopups();
}

void CommandToolbarState::unlinkWindows()
{
    if (m_) m_->linking().clearLinkedPanes();
    closePopups();
}

void CommandToolbarState::toggleScanAlignment(bool landmarks)
{
    if (m_) m_->comparison().toggleScanAlignment(landmarks);
    closePopups();
}

// Handles a command sent by name. A missing value, one that is not a string, or an unknown name is
// ignored.
void CommandToolbarState::receiveShortcut(const QVariantMap& info)
{
    if (!m_ || !library_) return;
    const auto value = info.constFind(QStringLiteral("command"));
    if (value == info.constEnd() || value->typeId() != QMetaType::QString) return;
    const QString name = value->toString();
    const bool customGrid = name == u"Custom Grid";
    const bool comparative = name == u"Comparative Options";
    // Both option names stand for the layout command and differ only in the flag they raise:
    // "Custom Grid" opens the layout popup with customGridOptions_ true and comparativeOptions_
    // false.
    const auto command = fromRawValue<WorkCommand>(customGrid || comparative ? QStringLiteral("Layout") : name);
    if (!command) return;
    // A toolbar answers only for the sections it shows, so a command outside them leaves its flags
    // and popups untouched.
    if (std::find(sections_.begin(), sections_.end(), section(*command)) == sections_.end()) return;
    // Written on every accepted shortcut, so a plain "Layout" or any other command clears what an
    // earlier one raised, even if the command then proves disabled.
    customGridOptions_ = customGrid;
    comparativeOptions_ = comparative;
    emit stateChanged();
    if (!isEnabled(*command)) return;
    if (*command == WorkCommand::layout || *command == WorkCommand::link || *command == WorkCommand::slab) {
        // Kept apart from popup_, so perform() still picks the remembered measure or region tool
        // while only a shortcut popup is open.
        shortcutPopup_ = command;
        emit stateChanged();
    } else {
        perform(*command);
    }
}

}  // namespace cardenor
