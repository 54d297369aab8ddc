/*
 * Holds the fixed facts about the work commands and answers lookups on them. Pictures and help
 * texts sit in one table indexed by the command's enum value, while the section lists decide both
 * the grouping and the shown order. The section of a command is found by searching those lists, so
 * membership is written down in one place only. Titles come from the raw values in the header.
 */
#include "commands/WorkCommand.h"

namespace cardenor {

namespace {

// One table row per command, found by position alone: `voi` has the value 11 and reads row 11. A
// new command needs its row at the same place here as in the enum, or the commands after it show
// each other's pictures and help. `picture` is read as Latin-1 and `help` as UTF-8, so only the
// help may hold characters such as the typographic apostrophe.
struct CommandFacts {
    const char* picture;
    const char* help;
};

// In declaration order.
constexpr std::array<CommandFacts, 32> facts = {{
    {"layout", "Choose the viewport grid and arrangement"},
    {"fit", "Fit all visible panes and reset their pan"},
    {"sync", "Link or unlink slice position, pan, zoom and orientation"},
    {"link", "Link selected panes or align current and prior scan levels"},
    {"lines", "Show or hide crosshair reference lines"},
    {"zoom", "Drag up to magnify or down to reduce the image"},
    {"pan", "Drag to move the image. Hold the right mouse button to pan with any tool"},
    {"rotate", "Drag to rotate the image or MIP"},
    {"slices", "Drag vertically to move through slices"},
    {"flipVertical", "Mirror the selected viewport from top to bottom"},
    {"flipHorizontal", "Mirror the selected viewport from left to right"},
    {"voi", "Draw a 3D spherical volume of interest"},
    {"arrow", "Drag from the tail to the anatomical target"},
    // Shortcuts read as Qt writes them on this platform.
    {"reset", "Restore the original plane and MIP angles (Ctrl+R)"},
    {"cine", "Play or pause slices or rotation in the selected viewport"},
    {"measure", "Choose length, angle, circle and angle, or perpendicular calipers"},
    {"roi", "Choose a region shape for intensity statistics"},
    {"annotate", "Drag the tip to the target or the tail to position the text. Double-click to edit text"},
    {"segmentation", "Click a PET/SPECT lesion or draw a line across a CT target (S)"},
    {"orthogonal", "Show fused and anatomical axial, sagittal and coronal views in a 2 \u00D7 3 grid"},
    {"oblique", "Open a 3D MPR tab for the selected series"},
    {"mip", "Toggle a 3D maximum intensity projection in the selected pane"},
    {"slab", "Choose slab thickness and projection for the selected MPR pane"},
    {"vrt", "Render the selected CT volume in 3D"},
    {"import", "Load a DICOM study folder"},
    {"browser", "Show or hide the series list"},
    {"prior", "Add a comparison study beneath the current study"},
    {"save", "Save the active image as a PNG"},
    {"batchExport", "Export a slice range or a rotating MIP series"},
    {"snapshot", "Capture highlighted viewport as DICOM Secondary Capture for film printing"},
    {"saveWorkspace", "Save this study\u2019s layout, open tabs, analysis and measurements"},
    {"restoreWorkspace", "Reopen the workspace saved for this study"},
}};

using C = WorkCommand;
// The five lists hold 5 + 8 + 6 + 5 + 8 = 32 commands, each exactly once. A new command must join
// one of them, or it appears in no section.
constexpr std::array<C, 5> viewCommands{C::layout, C::fit, C::sync, C::link, C::lines};
// Differs from the declaration order: `reset` and `cine` come before the two flips.
constexpr std::array<C, 8> navigationCommands{C::zoom,  C::pan,  C::rotate,       C::slices,
                                              C::reset, C::cine, C::flipVertical, C::flipHorizontal};
constexpr std::array<C, 6> analysisCommands{C::measure, C::roi, C::voi, C::annotate, C::arrow, C::segmentation};
constexpr std::array<C, 5> reconstructionCommands{C::orthogonal, C::oblique, C::mip, C::slab, C::vrt};
constexpr std::array<C, 8> studyCommands{C::importStudy, C::browser,  C::prior,         C::save,
                                         C::batchExport, C::snapshot, C::saveWorkspace, C::restoreWorkspace};

}  // namespace

QString iconName(WorkCommand command)
{
    return QStringLiteral("tool-") + QLatin1String(facts[std::size_t(command)].picture);
}

// `fit` gives "Fit — Fit all visible panes and reset their pan".
QString tooltip(WorkCommand command)
{
    return rawValue(command) + QStringLiteral(" \u2014 ") + QString::fromUtf8(facts[std::size_t(command)].help);
}

// The default case covers commands without a pointer tool of their own here, `segmentation` among
// them. A newly added command also lands there without notice until it gets a case.
std::optional<DrawTool> tool(WorkCommand command)
{
    switch (command) {
    case C::zoom: return DrawTool::zoom;
    case C::pan: return DrawTool::pan;
    case C::rotate: return DrawTool::rotate;
    case C::slices: return DrawTool::slices;
    case C::voi: return DrawTool::voi;
    case C::arrow: return DrawTool::arrow;
    case C::measure: return DrawTool::measure;
    case C::roi: return DrawTool::roi;
    case C::annotate: return DrawTool::annotate;
    default: return std::nullopt;
    }
}

// The spans point into the constant arrays above, which live as long as the program, so callers
// may keep them. A value outside the enum gives an empty span.
std::span<const WorkCommand> commands(ToolSection section)
{
    switch (section) {
    case ToolSection::view: return viewCommands;
    case ToolSection::navigation: return navigationCommands;
    case ToolSection::analysis: return analysisCommands;
    case ToolSection::reconstruction: return reconstructionCommands;
    case ToolSection::study: return studyCommands;
    }
    return {};
}

// Searches the sections' lists in turn, at most 32 comparisons. A command left out of the lists
// would be reported as `view` by the last line.
ToolSection section(WorkCommand command)
{
    for (ToolSection candidate : allCases<ToolSection>())
        for (WorkCommand member : commands(candidate))
            if (member == command) return candidate;
    return ToolSection::view;  // unreachable: every command has a section
}

// The reconstruction key differs from that section's title and must stay as it is, or the state
// stored under it is no longer found. For the other sections the title is the key, so retitling
// one changes where its state is looked up.
QString storageKey(ToolSection section)
{
    return section == ToolSection::reconstruction ? QStringLiteral("Reconstruction & MPR") : rawValue(section);
}

QString studyMenuBarText(const QString& title)
{
    // "View & Layout" becomes "&View && Layout". The mnemonic mark goes on after the doubling,
    // since otherwise it would be doubled too and show as a plain character. The replacement works
    // on a copy because it changes the string in place.
    return QLatin1Char('&') + QString(title).replace(u'&', QStringLiteral("&&"));
}

}  // namespace cardenor
