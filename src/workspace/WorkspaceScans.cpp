// The scans of a window's series browser and the workspaces behind them.

#include <QStringList>

#include <algorithm>

#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceTabs.h"

namespace cardenor {

// Lists the scans a window's browser can offer, finds one of them again from a set of series keys,
// and walks the tree of workspaces. The list from the browser studies is what the lookup takes as
// its choices, and a choice's label joins whichever of title and date-time is not empty. The two
// tree walks call each other, one adding a workspace itself, the other going through its children.
QString WorkspaceComparison::ScanChoice::label() const
{
    QStringList parts;
    if (!acquisition.title.isEmpty()) parts.push_back(acquisition.title);
    if (QString when = acquisition.info.dateTimeText(); !when.isEmpty()) parts.push_back(std::move(when));
    return parts.join(QStringLiteral(" \u00B7 "));
}

std::vector<WorkspaceComparison::ScanChoice> WorkspaceComparison::allBrowserSeries() const
{
    std::vector<ScanChoice> choices;
    for (const BrowserStudy& study : workspace_.study().browserStudies())
        for (const BrowserAcquisition& acquisition : study.acquisitions)
            if (!acquisition.volumes.empty() || !acquisition.references.empty()) choices.push_back({study, acquisition});
    return choices;
}

std::optional<WorkspaceComparison::ScanChoice> WorkspaceComparison::scanChoice(const BrowserAcquisition& matching,
                                                                               const QString& study,
                                                                               const std::vector<ScanChoice>& choices)
{
    // Both key lists are sets, so they are sorted as std::includes requires.
    const std::set<QString> keys = matching.seriesKeys();
    std::vector<const ScanChoice*> kept;
    for (const ScanChoice& choice : choices) {
        if (choice.study.id != study) continue;
        const std::set<QString> own = choice.acquisition.seriesKeys();
        // A choice is kept when all its series lie within the wanted ones: for keys {A, B, C}, {A,
        // B} and {C} stay, {A, D} goes. Without the empty check, a choice without keys would match
        // everything.
        if (!own.empty() && std::includes(keys.begin(), keys.end(), own.begin(), own.end())) kept.push_back(&choice);
    }
    // An equal id settles it; otherwise only a sole candidate is taken, and two or more give
    // nothing.
    for (const ScanChoice* choice : kept)
        if (choice->acquisition.id == matching.id) return *choice;
    if (kept.size() == 1) return *kept.front();
    return std::nullopt;
}

std::vector<Workspace*> Workspace::allWorkspaces()
{
    std::vector<Workspace*> children;
    for (const auto& [index, slot] : assignedPanes())
        if (slot) children.push_back(slot.get());
    for (const auto& [key, tab] : tabs().tabWorkspaces()) children.push_back(tab);
    // Parents come before their children, and slots before tabs.
    std::vector<Workspace*> result{this};
    const std::vector<Workspace*> below = allWorkspaces(children);
    result.insert(result.end(), below.begin(), below.end());
    return result;
}

std::vector<Workspace*> Workspace::allWorkspaces(const std::vector<Workspace*>& workspaces)
{
    std::vector<Workspace*> result;
    for (Workspace* workspace : workspaces) {
        if (!workspace) continue;
        const std::vector<Workspace*> tree = workspace->allWorkspaces();
        result.insert(result.end(), tree.begin(), tree.end());
    }
    return result;
}

}  // namespace cardenor
