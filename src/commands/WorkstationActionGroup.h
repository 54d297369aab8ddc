#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace cardenor {

// One titled group of the workstation's action names: the names that key
// the `keys` setting, as the shortcut page and the manual's keyboard tables
// list them.
struct WorkstationActionGroup {
    QString title;
    QStringList actions;

    // The built-in catalogue, 46 names in six groups: the toolbar sections
    // "Study Management", "View & Layout", "Navigation & Orientation",
    // "Analysis & Measurement" and "Reconstructions & 3D MPR" with their
    // commands' titles and a few further actions, then "Image Display"
    // ending with the reference organs. Built on first use, then fixed.
    static const std::vector<WorkstationActionGroup>& all();
};

}  // namespace cardenor
