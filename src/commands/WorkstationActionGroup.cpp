/*
 * Assembles the catalogue of action names, once, from the command titles, a few literal names and
 * the reference organs. Command titles are taken from the same raw values the toolbar uses, so
 * they cannot drift apart from it. The literal names have no such tie: they must match, letter for
 * letter, the names that the action performer compares against.
 */
#include "commands/WorkstationActionGroup.h"

#include "commands/WorkCommand.h"
#include "measure/ReferenceOrgan.h"

namespace cardenor {

namespace {

// The section groups hold 10 + 7 + 9 + 8 + 5 = 39 names, and the display group adds five more
// before the organs.
std::vector<WorkstationActionGroup> catalogue()
{
    // The toolbar's sections with their commands, in the catalogue's order
    // (not the sections' declared one), and the actions each adds.
    const std::pair<ToolSection, QStringList> sections[] = {
        {ToolSection::study, {QStringLiteral("Study Database"), QStringLiteral("Close Study")}},
        {ToolSection::view, {QStringLiteral("Toggle Crosshairs"), QStringLiteral("Hide Viewport Overlays")}},
        {ToolSection::navigation, {QStringLiteral("Cancel Tool")}},
        {ToolSection::analysis, {QStringLiteral("Deauville"), QStringLiteral("Clear All")}},
        {ToolSection::reconstruction, {}},
    };
    std::vector<WorkstationActionGroup> groups;
    for (const auto& [section, extras] : sections) {
        WorkstationActionGroup group{rawValue(section), {}};
        // Commands keep their section's shown order, and the extra actions follow them.
        for (const WorkCommand command : commands(section)) group.actions.append(rawValue(command));
        group.actions.append(extras);
        groups.push_back(std::move(group));
    }
    WorkstationActionGroup display{QStringLiteral("Image Display"),
                                   {QStringLiteral("Hide Patient Data"), QStringLiteral("Window / Level"),
                                    QStringLiteral("Toggle Fusion"), QStringLiteral("Unfuse"),
                                    QStringLiteral("Metal Artifact Reduction")}};
    // Uses the same `title` call as the performer's organ row, so a new organ is listed and
    // recognised without further changes here.
    for (const ReferenceOrgan organ : allCases<ReferenceOrgan>()) display.actions.append(title(organ));
    groups.push_back(std::move(display));
    return groups;
}

}  // namespace

const std::vector<WorkstationActionGroup>& WorkstationActionGroup::all()
{
    static const std::vector<WorkstationActionGroup> groups = catalogue();
    return groups;
}

}  // namespace cardenor
