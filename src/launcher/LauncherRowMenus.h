#pragma once

#include <set>
#include <vector>

#include <QStringList>

#include "database/StudyDatabase.h"
#include "launcher/LauncherMenuItem.h"
#include "launcher/LauncherRow.h"

namespace cardenor {

class LauncherActions;
class LauncherMenuActions;
class LauncherSeriesActions;
class LauncherState;

// The custom status names of the status submenu: the names of the colour
// table that are not built in, in code-point order of their composed
// (NFC) text, so letter case counts and the locale does not.
QStringList customStatusNames(const StudyDatabase::StatusColors& colors);

// The context menus of the study table as menu data, built afresh from the
// selection, the catalogue and the albums each time one is shown. Every
// item acts on copies taken when the menu was built, so a catalogue that
// publishes while the menu is open changes nothing it does. Main thread.
class LauncherRowMenus {
public:
    LauncherRowMenus(LauncherState& state, LauncherSeriesActions& series, LauncherActions& actions,
                     LauncherMenuActions& menus);

    // The menu of the rows with these ids (those not shown are ignored):
    // several studies, one study, "Open" for one acquisition or series
    // row, "Compare" for two acquisition rows, else nothing.
    std::vector<LauncherMenuItem> rowMenu(const std::set<QString>& ids);
    // Two or more study rows, in display order.
    std::vector<LauncherMenuItem> studiesMenu(const std::vector<LauncherRow>& studyRows);
    std::vector<LauncherMenuItem> studyMenu(const StudyRecord& record);
    // The built-in statuses, the custom ones, a separator, "Clear Status".
    std::vector<LauncherMenuItem> statusMenu(const std::set<QString>& ids);

private:
    LauncherState& state_;
    LauncherSeriesActions& series_;
    LauncherActions& actions_;
    LauncherMenuActions& menus_;
};

}  // namespace cardenor
