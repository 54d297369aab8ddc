/*
 * Decides whether a menu entry is enabled and checked, and writes the slab settings of the focused
 * pane. validate applies the gates first, then takes the model's active slot workspace as target
 * and visits the entry's choice; named commands go on to validateCommand. Grid layout and the VRT
 * tab are read from library, tools and linking from model, and palettes and slabs from target. The
 * apply functions at the end store what the slab entries read back for their check marks.
 */
#include "commands/MenuChoice.h"

#include <algorithm>

#include "mar/MetalReduction.h"
#include "measure/DrawTool.h"
#include "scene/AnatomicalWindow.h"
#include "segmentation/LesionMask.h"
#include "segmentation/SegmentationMode.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceCine.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceMarks.h"
#include "workspace/WorkspaceMARLink.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceTools.h"
#include "workspace/WorkspaceVRT.h"
#include "workspace/WorkspaceLinking.h"
#include "workspace/WorkspaceWindows.h"
#include "workspace/WorkspaceLayout.h"

namespace cardenor {

namespace {

using VolumePtr = Workspace::VolumePtr;

// A primary volume, not planar, no reference series.
bool baseCondition(const Workspace& target)
{
    return target.primaryVolume() && !target.isPlanar() && !target.referenceSeries().has_value();
}

// While the focused pane is a projection, which is when "MIP" is checked, the thickness, mode and
// single slice entries are all disabled.
bool slabCondition(const Workspace& target)
{
    return baseCondition(target) && !target.isProjection(target.focusedPane());
}

// Looks the pane up without inserting: a pane that has no entry yet reads as default SlabSettings.
SlabSettings slabOf(const Workspace& target)
{
    const auto& slabs = target.slabs();
    const auto found = slabs.find(target.focusedPane());
    return found != slabs.end() ? found->second : SlabSettings{};
}

bool noMaximisedSlot(const Workspace& library)
{
    return !library.maximizedAssignment().has_value() && !library.layout().soloPane().has_value();
}

// True when the VRT tab already holds a lesion, or when the selected measurement has a
// segmentation made on this very volume. Sources are compared by pointer, so an equal copy does
// not match. Call it with a volume that is set; a null one would match a segmentation without a
// source.
bool lesionAvailable(const Workspace& library, const Workspace& target, const VolumePtr& source)
{
    if (const auto& tab = library.tabs().vrtTab(); tab && tab->vrt().vrtLesion()) return true;
    const auto selected = target.marks().selectedMeasurement();
    return selected && selected->segmentation && selected->segmentation->source.get() == source.get();
}

// Starts from enabled and unchecked, so a name that nothing below matches stays that way. The name
// is tried as a tool, a segmentation mode and a palette first; the chain of names then runs as
// well and can overwrite those results.
MenuValidation validateCommand(const QString& name, const Workspace& model, const Workspace& library,
                               const Workspace& target, const MenuHost& host)
{
    MenuValidation result{true, false};
    if (const auto tool = fromRawValue<DrawTool>(name)) result.checked = model.tools().tool() == *tool;
    // The stored mode alone does not check its entry; the segment tool must be active too.
    if (const auto mode = fromRawValue<SegmentationMode>(name))
        result.checked =
            model.tools().tool() == DrawTool::segment && model.marks().segmentationSettings().mode == *mode;
    if (const auto palette = fromRawValue<Palette>(name)) {
        result.checked = target.palette(target.focusedPane()) == *palette;
        result.enabled = target.nuclear() != nullptr;
    }

    if (name == u"Hide Patient Data") result.checked = host.hidePatientData;
    else if (name == u"Hide Viewport Overlays") result.checked = !library.viewportTextVisible();
    else if (name == u"Reference Lines") result.checked = model.referenceLines();
    else if (name == u"Synchronize") {
        result.enabled = !model.tabs().isObliqueSession;
        result.checked = model.linking().synchronized();
    } else if (name == u"Study Browser") result.checked = library.study().browserVisible();
    else if (name == u"Play / Cine") result.checked = target.cine().isPlaying(target.focusedPane());
    else if (name == u"VOI") result.checked = model.tools().tool() == DrawTool::voi;
    else if (name == u"Navigate Slices") result.checked = model.tools().tool() == DrawTool::slices;
    else if (name == u"VRT") {
        result.enabled = library.marLink().vrtSourceVolume() != nullptr;
        result.checked = library.tabs().showingVRT();
    } else if (name == u"MIP") {
        result.enabled = baseCondition(target);
        result.checked = target.isProjection(target.focusedPane());
    } else if (name == u"Oblique / 3D MPR" || name == u"Orthogonal") result.enabled = baseCondition(target);
    else if (name == u"Slab Thickness") result.enabled = slabCondition(target);
    else if (name == u"Metal Artifact Reduction") {
        const VolumePtr mar = target.marLink().marVolume();
        result.enabled = mar != nullptr;
        result.checked = mar && mar->metalReduction().enabled();
    } else if (name == u"Clear All")
        result.enabled = library.marks().hasAnnotations();
    else if (name == u"Liver Reference" || name == u"Mediastinal BP Reference")
        result.enabled = target.marks().petVolume() != nullptr;
    else if (name == u"Toggle Fusion") {
        result.enabled = target.nuclear() && !target.isPlanar();
        result.checked = target.isFused(target.focusedPane());
    } else if (name == u"Snapshot")
        result.enabled = !library.study().snapshotBusy() && (target.primaryVolume() || target.referenceSeries().has_value());
    return result;
}

}  // namespace

Pane ctWindowPane(const Workspace& target)
{
    const Pane pane = target.focusedPane();
    return pane == Pane::emission || pane == Pane::mip ? Pane::anatomy : pane;
}

// A null list leaves just the built-in presets.
std::vector<CTWindowPreset> ctWindowPresets(const std::vector<CTWindowPreset>* saved)
{
    std::vector<CTWindowPreset> all = CTWindowPreset::presets();
    if (saved) all.insert(all.end(), saved->begin(), saved->end());
    return all;
}

// While text is edited, an entry without a key equivalent stays available. validate relies on this
// test to rule out null workspaces before it dereferences them.
bool passesGates(const MenuEntry& entry, const MenuHost& host)
{
    return host.model && host.library && !host.showsSheet && !(host.editingText && entry.hasKeyEquivalent);
}

// A blocked entry comes back disabled and unchecked, which looks the same as an ordinary disabled
// one. A caller that wants to keep the old check mark has to ask passesGates itself.
MenuValidation validate(const MenuEntry& entry, const MenuHost& host)
{
    if (!passesGates(entry, host)) return {};
    const Workspace& model = *host.model;
    const Workspace& library = *host.library;
    const Workspace& target = model.activeSlotWorkspace();

    // There is one lambda per alternative and no catch-all, so a new alternative of Choice does
    // not compile until it is handled here.
    return std::visit(
        ChoiceVisitor{
            [&](const choice::command& c) { return validateCommand(c.name, model, library, target, host); },
            [&](const choice::grid& c) {
                // With a slot maximised or a pane solo, the window counts as the single grid: a
                // stored quad preset then checks the single entry, not the quad one. During a
                // comparison no grid entry is checked.
                const PaneGridPreset shown =
                    noMaximisedSlot(library) ? library.layout().preset() : PaneGridPreset::single();
                return MenuValidation{true, !library.comparison().comparing() && shown == c.preset};
            },
            [&](const choice::arrangement& c) {
                return MenuValidation{true, !library.comparison().comparing() && library.layout().preset() == PaneGridPreset::quad() &&
                                                library.layout().gridLayout() == c.layout && noMaximisedSlot(library)};
            },
            [&](const choice::comparison& c) {
                return MenuValidation{true, library.comparison().comparing() && library.layout().preset() == c.preset};
            },
            [&](const choice::palette& c) {
                // Reads the emission pane or the fused palette, whichever pane has the focus; the
                // palettes matched by name in validateCommand read the focused pane instead.
                const Palette shown = target.isPlanar() ? target.palette(Pane::emission) : target.fusedPalette();
                return MenuValidation{target.nuclear() != nullptr, shown == c.table};
            },
            [&](const choice::thickness& c) {
                // Exact float comparison works because applyThickness stores the same conversion:
                // 5 is kept as 5.0f and matches the 5 mm entry, while 4.5 would match none.
                return MenuValidation{slabCondition(target), slabOf(target).thickness == float(c.millimetres)};
            },
            [&](const choice::slab& c) {
                // At thickness 0 the mode is still stored, but the single slice entry carries the
                // check mark instead.
                const SlabSettings slab = slabOf(target);
                return MenuValidation{slabCondition(target), slab.thickness > 0 && slab.mode == c.mode};
            },
            [&](const choice::singleSlice&) {
                return MenuValidation{slabCondition(target), slabOf(target).thickness == 0};
            },
            [&](const choice::window& c) {
                const VolumePtr anatomy = target.anatomy();
                const bool ct = anatomy && anatomy->modality() == u"CT";
                // Matching yields a name, so a saved window named like a built-in one is checked
                // together with it. The check mark does not depend on `ct`, so a disabled entry
                // can show it.
                const auto matched = target.windowing().intensity(ctWindowPane(target))
                                         .anatomicalSetting.matchingPresetName(ctWindowPresets(host.savedWindows));
                return MenuValidation{ct, matched && *matched == c.name};
            },
            [&](const choice::tissue& c) {
                const VolumePtr source = library.marLink().vrtSourceVolume();
                // The modality decides first; the lesion preset also needs a lesion to show. The
                // null test comes before both uses of the volume.
                bool enabled = source && accepts(c.preset, source->modality());
                if (enabled && c.preset == Tissue::lesion) enabled = lesionAvailable(library, target, source);
                const auto& tab = library.tabs().vrtTab();
                return MenuValidation{enabled, library.tabs().showingVRT() && tab && tab->vrt().tissue() == c.preset};
            },
            [&](const choice::transfer& c) {
                const VolumePtr source = library.marLink().vrtSourceVolume();
                // The base tissue is stored as text; a text that names no tissue disables the
                // entry.
                const auto base = fromRawValue<Tissue>(c.preset.base);
                return MenuValidation{source && base && accepts(*base, source->modality()), false};
            },
            [&](const choice::editWindows&) {
                const VolumePtr anatomy = target.anatomy();
                // Tests that the list of saved windows exists, not that it holds any; an empty
                // list is enough.
                return MenuValidation{anatomy && anatomy->modality() == u"CT" && host.savedWindows, false};
            },
            [&](const choice::link&) {
                const WorkspaceLinking& links = model.linking();
                // Linking needs at least two marked panes and is off while the panes are
                // synchronized.
                return MenuValidation{!links.synchronized() && links.markedPanes().size() >= 2, false};
            },
            [&](const choice::unlink&) { return MenuValidation{!model.linking().linkedSelection().empty(), false}; },
            [&](const choice::compareLink&) {
                // Checked once a scan offset exists, which is also the point where the landmark
                // entry below becomes disabled.
                return MenuValidation{model.comparison().canSyncComparisonRows(), model.comparison().scanOffset().has_value()};
            },
            [&](const choice::landmark&) {
                return MenuValidation{model.comparison().canSyncComparisonRows() && !model.comparison().scanOffset().has_value(), false};
            },
        },
        entry.choice);
}

// Indexing adds default settings for a pane that has none; otherwise just the thickness changes
// and the mode survives.
void applyThickness(Workspace& target, int millimetres)
{
    const Pane pane = target.focusedPane();
    target.slabs.modify([&](PaneMap<SlabSettings>& slabs) { slabs[pane].thickness = float(millimetres); });
}

void applySlabMode(Workspace& target, SlabMode mode)
{
    const Pane pane = target.focusedPane();
    target.slabs.modify([&](PaneMap<SlabSettings>& slabs) {
        const float current = slabs.count(pane) ? slabs[pane].thickness : 0;
        // A projection needs some thickness, or validate would not check its mode: from a single
        // slice, 0 becomes 1 mm, while 5 mm stays 5 mm.
        slabs[pane] = SlabSettings{std::max(current, 1.0f), mode};
    });
}

// Thickness 0 stands for a single slice. The mode is left in place, so choosing a thickness later
// brings it back.
void applySingleSlice(Workspace& target)
{
    const Pane pane = target.focusedPane();
    target.slabs.modify([&](PaneMap<SlabSettings>& slabs) { slabs[pane].thickness = 0; });
}

}  // namespace cardenor
