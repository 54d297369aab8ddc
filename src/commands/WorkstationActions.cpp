/*
 * Carries out a named action by testing the name against a chain of rows; the first match acts and
 * returns. Tool choice and view resets go to the shown workspace, pane-related changes such as
 * palette, CT window and fusion to its active slot workspace, and tabs, database and overlay text
 * to the window's workspace. A recognised name is used up even when its target is absent or its
 * condition fails. Only a name that no row takes is posted as a notification.
 */
#include "commands/WorkstationActions.h"

#include <QPointer>
#include <QVariantMap>

#include "measure/DrawTool.h"
#include "measure/ReferenceOrgan.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "preferences/SettingsTables.h"
#include "scene/CTWindowPreset.h"
#include "scene/Palette.h"
#include "segmentation/SegmentationMode.h"
#include "volume/DICOMCornerText.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceExport.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceMARLink.h"
#include "workspace/WorkspaceSculpting.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceTools.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {

namespace {

// The trailing blank belongs to the prefix: what follows it is compared with the preset names as
// it stands.
const QString ctWindowPrefix = QStringLiteral("CT Window \u00B7 ");

// The named actions that only pick a pointer tool on the shown workspace.
std::optional<DrawTool> namedTool(const QString& action)
{
    // Of the tools' own titles only measuring and statistics tools are accepted here. Another
    // tool's title goes on to the literal names below and, if it is not among them, to the later
    // rows.
    if (const auto tool = fromRawValue<DrawTool>(action); tool && (isMeasureTool(*tool) || isStatisticsTool(*tool)))
        return tool;
    if (action == u"Zoom") return DrawTool::zoom;
    if (action == u"Pan") return DrawTool::pan;
    if (action == u"Window / Level") return DrawTool::window;
    if (action == u"Measure") return DrawTool::measure;
    if (action == u"VOI") return DrawTool::voi;
    return std::nullopt;
}

}  // namespace

void performMenuAction(const QString& action, Workspace& model, Workspace* library,
                       const std::function<void()>& closeStudy)
{
    Workspace& active = model.activeSlotWorkspace();
    // Read once, before anything is changed, so each pane-related row acts on the pane that had
    // the focus when the action arrived.
    const Pane focused = active.focusedPane();

    // Rows 1 and 7 to 11 are tools; their order among the others is moot,
    // since no tool title is another row's name.
    if (const auto tool = namedTool(action)) {
        model.tools().tool.set(*tool);
        return;
    }
    if (const auto mode = fromRawValue<SegmentationMode>(action)) {
        // The mode is stored before the tool is selected, so the tool starts with the new mode.
        // The plain "Segmentation" row further down selects the tool and leaves the mode alone.
        model.marks().segmentationSettings.modify([&](SegmentationSettings& settings) { settings.mode = *mode; });
        model.marks().selectSegmentationTool();
        return;
    }
    if (const auto palette = fromRawValue<Palette>(action)) {
        active.setPalette(*palette, focused);
        return;
    }
    if (action.startsWith(ctWindowPrefix)) {
        const QString name = action.mid(ctWindowPrefix.size());
        // A prefixed name that fits no preset does not return here; it goes on through the later
        // rows and can still be posted at the end.
        for (const CTWindowPreset& preset : CTWindowPreset::presets())
            if (preset.name == name) {
                active.windowing().setAnatomicalWindow(preset.window.width, preset.window.level, preset.name, focused);
                return;
            }
    }
    if (action == u"VRT") {
        // Without a window workspace nothing opens, yet the name is not posted either. The
        // database and overlay rows behave the same way.
        if (library) library->tabs().openVRT();
        return;
    }
    if (action == u"Metal Artifact Reduction") return active.marLink().toggleMetalReduction();
    if (action == u"Segmentation") return model.marks().selectSegmentationTool();
    if (action == u"Clear All") {
        // A batch preview clears its own marks; otherwise the window's workspace is cleared, not
        // the shown one, and nothing happens when there is none.
        Workspace* target = model.exporting().isBatchPreview ? &model : library;
        if (target) target->marks().deleteAllAnnotations();
        return;
    }
    if (action == u"Reset Orientation") return model.layout().resetViews();
    if (action == u"Toggle Fusion") {
        active.toggleFusion(focused);
        return;
    }
    if (action == u"Unfuse") return active.clearFusion(focused);
    if (action == u"Deauville") {
        // Needs a nuclear volume and no reference series in the active slot; otherwise the action
        // does nothing.
        if (!active.referenceSeries() && active.nuclear()) active.marks().toggleDeauville(active.nuclear());
        return;
    }
    if (action == u"Study Database") {
        if (library) library->study().databaseVisible.set(true);
        return;
    }
    if (action == u"Close Study") {
        if (closeStudy) closeStudy();
        return;
    }
    if (action == u"Hide Patient Data") {
        // The window's user defaults, which every pane's corner text follows.
        if (UserDefaults* defaults = model.defaults) {
            // Writes back the opposite of the stored flag, so repeating the action restores the
            // earlier state.
            const bool hidden = defaults->boolean(DICOMCornerText::hidePatientDataKey);
            defaults->set(DICOMCornerText::hidePatientDataKey, PlistValue(!hidden));
        }
        return;
    }
    if (action == u"Hide Viewport Overlays") {
        if (library) library->viewportTextVisible.set(!library->viewportTextVisible());
        return;
    }
    if (action == u"Toggle Crosshairs") return model.setReferenceLines(!model.referenceLines());
    if (action == u"Cancel Tool") {
        // While a VRT tab is being sculpted, cancelling ends the sculpting and leaves the pointer
        // tool as it is. In the other cases the pointer tool is cancelled.
        if (model.isVRT() && model.vrt().sculpt().sculpting()) model.vrt().sculpt().setSculpting(false);
        else model.tools().cancelTool();
        return;
    }
    for (const ReferenceOrgan organ : allCases<ReferenceOrgan>())
        if (action == title(organ)) {
            // Without a PET volume no reference is placed, but the organ's name still counts as
            // handled.
            if (const auto pet = active.marks().petVolume()) active.marks().placeReference(organ, pet);
            return;
        }

    // Reached by names that no row took, for example the command title "Study Browser". `library`
    // may be null here and is passed on as it is.
    NotificationCenter::shared().post(workstationShortcutNotification, {{QStringLiteral("command"), action}}, library);
}

}  // namespace cardenor
