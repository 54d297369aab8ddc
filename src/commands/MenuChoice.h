#pragma once

#include <QString>

#include <variant>
#include <vector>

#include "scene/CTWindowPreset.h"
#include "scene/CustomVRTTransfer.h"
#include "scene/GridLayout.h"
#include "scene/Palette.h"
#include "scene/Pane.h"
#include "scene/PaneGridPreset.h"
#include "scene/SlabSettings.h"
#include "vrt/Tissue.h"

namespace cardenor {

class Workspace;

// What an item of the workstation's injected menus does when chosen. The
// sixteen cases, in the order of the variant's alternatives.
namespace choice {
struct command { QString name; };             // an action name for the action performer
struct grid { PaneGridPreset preset; };       // the window's pane grid
struct arrangement { GridLayout layout; };    // clinical or MPR arrangement
struct comparison { PaneGridPreset preset; }; // a prior/current comparison on a grid
struct palette { Palette table; };            // colour table of the emission image
struct thickness { int millimetres; };        // slab thickness of the target pane
struct window { QString name; };              // a CT window preset
struct tissue { Tissue preset; };             // a VRT tissue preset
struct transfer { CustomVRTTransfer preset; };// a saved custom VRT preset
struct slab { SlabMode mode; };               // slab projection of the target pane
struct editWindows {};
struct singleSlice {};
struct link {};
struct unlink {};
struct compareLink {};
struct landmark {};
}  // namespace choice

// A visitor of the choices from one lambda per case.
template <class... Ts>
struct ChoiceVisitor : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
ChoiceVisitor(Ts...) -> ChoiceVisitor<Ts...>;

using Choice = std::variant<choice::command, choice::grid, choice::arrangement, choice::comparison, choice::palette,
                            choice::thickness, choice::window, choice::tissue, choice::transfer, choice::slab,
                            choice::editWindows, choice::singleSlice, choice::link, choice::unlink,
                            choice::compareLink, choice::landmark>;

// What validation reads of a window: its shown workspace (`model`), its own
// workspace (`library`), its saved CT windows, whether a sheet is open or a
// text field has the focus, and the user default "hidePatientData". Any
// workspace may be missing.
struct MenuHost {
    Workspace* model = nullptr;
    Workspace* library = nullptr;
    const std::vector<CTWindowPreset>* savedWindows = nullptr;  // none: the window has no library
    bool showsSheet = false;
    bool editingText = false;
    bool hidePatientData = false;
};

// One menu item as validation sees it.
struct MenuEntry {
    Choice choice;
    bool hasKeyEquivalent = false;
};

struct MenuValidation {
    bool enabled = false;
    bool checked = false;
    friend bool operator==(const MenuValidation&, const MenuValidation&) = default;
};

// False while the entry is disabled whatever its choice: a workspace is
// missing, a sheet is open, or the entry has a key equivalent while text
// is edited. Such an entry keeps the check mark it showed.
bool passesGates(const MenuEntry& entry, const MenuHost& host);

// Whether the entry is enabled and shows a check mark for the host's
// workspaces. Disabled without both workspaces, while a sheet is open, and
// for an entry with a key equivalent while text is edited.
MenuValidation validate(const MenuEntry& entry, const MenuHost& host);

// The built-in CT windows followed by the saved ones.
std::vector<CTWindowPreset> ctWindowPresets(const std::vector<CTWindowPreset>* saved);

// The pane whose CT window the menus read and write: the target pane, the
// anatomy pane in place of the emission and projection panes.
Pane ctWindowPane(const Workspace& target);

// The slab actions on the target pane of `target`: a thickness keeping the
// mode; a projection at least 1 mm thick; back to one slice keeping the mode.
void applyThickness(Workspace& target, int millimetres);
void applySlabMode(Workspace& target, SlabMode mode);
void applySingleSlice(Workspace& target);

}  // namespace cardenor
