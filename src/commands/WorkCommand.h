#pragma once

#include <QString>

#include <array>
#include <optional>
#include <span>

#include "measure/DrawTool.h"
#include "platform/ValueCoding.h"

namespace cardenor {

// The 32 work commands of the toolbar, the menus and the guide. The raw
// value is the command's title: the menu title, the cell's accessible name
// and the name a shortcut carries. A text converts back only when it equals
// a title exactly ("Sync" is `link`, "Synchronize" is `sync`).
enum class WorkCommand {
    layout,
    fit,
    sync,
    link,
    lines,
    zoom,
    pan,
    rotate,
    slices,
    flipVertical,
    flipHorizontal,
    voi,
    arrow,
    reset,
    cine,
    measure,
    roi,
    annotate,
    segmentation,
    orthogonal,
    oblique,
    mip,
    slab,
    vrt,
    importStudy,
    browser,
    prior,
    save,
    batchExport,
    snapshot,
    saveWorkspace,
    restoreWorkspace,
};

template <>
struct RawValues<WorkCommand> {
    static constexpr const char* typeName = "WorkCommand";
    static constexpr std::array<const char*, 32> values = {
        "Layout",          "Fit",           "Synchronize",      "Sync",
        "Reference Lines", "Zoom",          "Pan",              "Rotate",
        "Navigate Slices", "Flip Vertically", "Flip Horizontally", "VOI",
        "Arrow",           "Reset Orientation", "Play / Cine",  "Measure",
        "ROI",             "Annotate",      "Segmentation",     "Orthogonal",
        "Oblique / 3D MPR", "MIP",          "Slab Thickness",   "VRT",
        "Import DICOM",    "Study Browser", "Prior Comparison", "Save",
        "Export",          "Snapshot",      "Save Workspace",   "Restore Workspace",
    };
};

// The five titled groups of commands, in the toolbar's order of the side
// panel's two toolbars.
enum class ToolSection {
    view,
    navigation,
    analysis,
    reconstruction,
    study,
};

template <>
struct RawValues<ToolSection> {
    static constexpr const char* typeName = "ToolSection";
    static constexpr std::array<const char*, 5> values = {
        "View & Layout", "Navigation & Orientation", "Analysis & Measurement", "Reconstructions & 3D MPR",
        "Study Management",
    };
};

// The picture's name: "tool-" and the case name ("tool-flipVertical"),
// except "tool-import" for `importStudy`.
QString iconName(WorkCommand command);
// "Title — what it does", the toolbar's tip.
QString tooltip(WorkCommand command);
// The pointer tool the command stands for, or none.
std::optional<DrawTool> tool(WorkCommand command);

// The section's commands in the order shown (not the declaration order).
std::span<const WorkCommand> commands(ToolSection section);
// The one section that holds the command.
ToolSection section(WorkCommand command);
// Where the section's expanded state lives under
// "workstation.sidebar.expanded.": its title, except "Reconstruction & MPR".
QString storageKey(ToolSection section);

// A study menu's title as the menu bar gets it ("View & Layout", …, "Image
// Display"): its "&" doubled so that it shows, and its first letter marked
// as the menu's mnemonic, which no other title of the bar (File, Edit,
// Window, Help) takes.
QString studyMenuBarText(const QString& title);

}  // namespace cardenor
