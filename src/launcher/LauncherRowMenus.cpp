/*
 * Turns the ids selected in the study table into menu items with their actions. rowMenu matches
 * the ids against the rows now shown and picks the case; studiesMenu, studyMenu and statusMenu
 * then fill their lists from top to bottom, so the order of the push_back calls is the order of
 * the menu. An item may run long after its builder has returned: the closures made here own their
 * records, ids or held rows, but reach the action objects through this, so the LauncherRowMenus
 * object must outlive the menus it hands out.
 */
#include "launcher/LauncherRowMenus.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>

#include "launcher/LauncherActions.h"
#include "launcher/LauncherAlbums.h"
#include "launcher/LauncherLists.h"
#include "launcher/LauncherSeriesActions.h"
#include "launcher/LauncherState.h"
#include "launcher/StudyStatuses.h"

namespace cardenor {

namespace {

LauncherMenuItem button(const QString& title, std::function<void()> action)
{
    LauncherMenuItem item;
    item.title = title;
    item.action = std::move(action);
    return item;
}

LauncherMenuItem separator()
{
    LauncherMenuItem item;
    item.role = LauncherMenuItem::Role::separator;
    return item;
}

LauncherMenuItem text(const QString& title)
{
    LauncherMenuItem item;
    item.title = title;
    item.role = LauncherMenuItem::Role::text;
    item.enabled = false;
    return item;
}

// Rows that point into copies of their records and series instead of the
// worklist, which may publish again before an item is chosen.
struct HeldRows {
    // Records and series sit behind shared pointers, so the raw pointers in rows keep their
    // targets while these containers grow and for as long as the HeldRows lives.
    std::map<QString, std::shared_ptr<const StudyRecord>> records;
    std::vector<std::shared_ptr<const SeriesIndex>> series;
    std::vector<LauncherRow> rows;
};

// Copies what the rows point to, since a LauncherRow owns neither its record nor its series. Two
// acquisition rows of study S1 share one copied record: the first fills the entry under S1, the
// second finds it filled and takes the same address. The result is a shared pointer so that copies
// of a menu item's closure share one HeldRows.
std::shared_ptr<const HeldRows> holdRows(const std::vector<LauncherRow>& rows)
{
    auto held = std::make_shared<HeldRows>();
    for (const LauncherRow& row : rows) {
        auto& record = held->records[row.record->id];
        if (!record) record = std::make_shared<const StudyRecord>(*row.record);
        // The acquisition is a shared pointer and keeps itself alive; the series starts as null
        // and is set below only for a series row.
        LauncherRow copy{record.get(), row.acquisition, nullptr};
        if (row.series) {
            held->series.push_back(std::make_shared<const SeriesIndex>(*row.series));
            copy.series = held->series.back().get();
        }
        held->rows.push_back(std::move(copy));
    }
    return held;
}

// Only stages the deletion and lets the user be asked. The records go into the state before the
// flag and the signal, so a listener to presentationChanged finds them in place; an empty list
// presents nothing.
void askToDelete(LauncherState& state, std::vector<StudyRecord> records)
{
    if (records.empty()) return;
    state.studiesToDelete = std::move(records);
    state.deletePresented = true;
    emit state.presentationChanged();
}

}  // namespace

QStringList customStatusNames(const StudyDatabase::StatusColors& colors)
{
    std::vector<std::pair<QList<uint>, QString>> keyed;
    for (const auto& [name, color] : colors) {
        const auto& builtIn = defaultStudyStatuses();
        // The comparison is exact: a custom name that differs from a built-in one only in letter
        // case is still listed.
        if (std::any_of(builtIn.begin(), builtIn.end(), [&](const StudyStatus& s) { return s.name == name; })) continue;
        // Code points are the key because QString orders by UTF-16 units, where a character above
        // U+FFFF, stored as surrogates from D800 on, would come before one at U+FF00. "Zeta" (5A)
        // thus precedes "alpha" (61). The name beside the key stays as the table spells it, so
        // statusMenu can look it up again.
        keyed.emplace_back(name.normalized(QString::NormalizationForm_C).toUcs4(), name);
    }
    // Names that differ only in how their accents are composed have equal keys; the stable sort
    // leaves them in the table's order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList names;
    for (auto& [key, name] : keyed) names << std::move(name);
    return names;
}

LauncherRowMenus::LauncherRowMenus(LauncherState& state, LauncherSeriesActions& series, LauncherActions& actions,
                                   LauncherMenuActions& menus)
    : state_(state), series_(series), actions_(actions), menus_(menus)
{
}

// Study rows take precedence: with two studies and a series row selected, the menu is for the two
// studies and the series row drops out. One study beside an acquisition falls through to
// canCompare, which is given all the selected rows.
std::vector<LauncherMenuItem> LauncherRowMenus::rowMenu(const std::set<QString>& ids)
{
    const std::vector<LauncherRow> rows = selectedRows(state_.visibleRows(), ids);
    std::vector<LauncherRow> studyRows;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(studyRows),
                 [](const LauncherRow& row) { return row.isStudyRow(); });
    if (studyRows.size() > 1) return studiesMenu(studyRows);
    if (rows.size() == 1) {
        if (rows[0].isStudyRow()) return studyMenu(*rows[0].record);
        const std::shared_ptr<const HeldRows> held = holdRows(rows);
        // The id is copied while the row's series pointer is still good; an acquisition row passes
        // none.
        const std::optional<QString> series = rows[0].series ? std::optional(rows[0].series->id) : std::nullopt;
        return {button(QStringLiteral("Open"), [this, held, series] { series_.open(held->rows, series); })};
    }
    if (canCompare(rows)) {
        const std::shared_ptr<const HeldRows> held = holdRows(rows);
        return {button(QStringLiteral("Compare"), [this, held] { series_.open(held->rows, std::nullopt); })};
    }
    return {};
}

// The records keep the display order of the rows, while the ids form a set for the status and
// album items, which need no order.
std::vector<LauncherMenuItem> LauncherRowMenus::studiesMenu(const std::vector<LauncherRow>& studyRows)
{
    const std::size_t count = studyRows.size();
    std::vector<StudyRecord> records;
    std::set<QString> ids;
    for (const LauncherRow& row : studyRows) {
        records.push_back(*row.record);
        ids.insert(row.record->id);
    }

    std::vector<LauncherMenuItem> items;
    items.push_back(text(QStringLiteral("%1 Studies Selected").arg(count)));
    items.push_back(separator());
    if (count == 2) {
        const std::shared_ptr<const HeldRows> held = holdRows(studyRows);
        items.push_back(button(QStringLiteral("Compare Selected Studies (Prior / Current)"),
                               [this, held] { series_.open(held->rows, std::nullopt); }));
        items.push_back(separator());
    }
    LauncherMenuItem status;
    status.title = QStringLiteral("Set Status for %1 Studies").arg(count);
    status.role = LauncherMenuItem::Role::submenu;
    status.children = statusMenu(ids);
    items.push_back(std::move(status));
    for (LauncherMenuItem& item : menus_.albumMenuItems(ids)) items.push_back(std::move(item));
    // Choosing this merges nothing yet: it replaces the state's merge selection and announces it.
    items.push_back(button(QStringLiteral("Merge Selected Studies"), [this, records] {
        state_.mergeSelection = records;
        emit state_.presentationChanged();
    }));
    items.push_back(separator());
    items.push_back(button(QStringLiteral("Export %1 Studies (DICOM)…").arg(count), [this, records] {
        if (!records.empty()) series_.exportDICOM(false, records, std::nullopt);
    }));
    items.push_back(button(QStringLiteral("Anonymize & Export %1 Studies…").arg(count),
                           [this, records] { menus_.exportAnonymizedStudies(records); }));
    items.push_back(separator());
    LauncherMenuItem remove = LauncherMenuActions::deleteStudiesLabel(count);
    remove.action = [this, records] { askToDelete(state_, records); };
    items.push_back(std::move(remove));
    return items;
}

std::vector<LauncherMenuItem> LauncherRowMenus::studyMenu(const StudyRecord& study)
{
    // The parameter may refer into the worklist, so it is copied first; each closure below then
    // holds its own copy.
    const StudyRecord record = study;
    std::vector<LauncherMenuItem> items;
    items.push_back(button(QStringLiteral("Launch Study"), [this, record] { menus_.launchStudy(record); }));
    LauncherMenuItem compare = button(QStringLiteral("Compare With…"), [this, record] { menus_.compareStudy(record); });
    // Decided when the menu is built: in a worklist of one study there is no other to compare
    // with, and the item is listed but disabled.
    compare.enabled = state_.db.worklist().size() >= 2;
    items.push_back(std::move(compare));
    items.push_back(button(QStringLiteral("Edit Study Info"), [this, record] { actions_.editStudyInformation(record); }));
    for (LauncherMenuItem& item : menus_.albumMenuItems({record.id})) items.push_back(std::move(item));
    items.push_back(separator());
    LauncherMenuItem report;
    report.title = QStringLiteral("Write Report");
    report.role = LauncherMenuItem::Role::submenu;
    report.children = actions_.templateMenuItems(record);
    items.push_back(std::move(report));
    items.push_back(button(QStringLiteral("Attach Report…"), [this, record] { actions_.attachExistingReport(record); }));
    items.push_back(separator());
    items.push_back(button(QStringLiteral("Export Study (DICOM)…"),
                           [this, record] { series_.exportDICOM(false, {record}, std::nullopt); }));
    items.push_back(button(QStringLiteral("Anonymize & Export…"), [this, record] { actions_.exportAnonymizedStudy(record); }));
    items.push_back(button(QStringLiteral("Show in File Manager"), [this, record] { series_.showInFileManager(record); }));
    items.push_back(separator());
    LauncherMenuItem remove = button(QStringLiteral("Delete Study"), [this, record] { askToDelete(state_, {record}); });
    remove.role = LauncherMenuItem::Role::destructive;
    items.push_back(std::move(remove));
    return items;
}

std::vector<LauncherMenuItem> LauncherRowMenus::statusMenu(const std::set<QString>& ids)
{
    std::vector<LauncherMenuItem> items;
    for (const StudyStatus& status : defaultStudyStatuses())
        items.push_back(button(status.name, [this, ids, status] { state_.db.setStatus(status.name, status.components(), ids); }));
    // The colours as they are now: a button sets the colour it was listed with.
    const StudyDatabase::StatusColors colors = state_.db.statusColors();
    for (const QString& name : customStatusNames(colors)) {
        // The names were taken from this same copy of the table in its own spelling, so the lookup
        // does not depend on what the database holds by now.
        const auto color = colors.find(name);
        const std::optional<std::vector<double>> rgb =
            color != colors.end() ? std::optional(color->second) : std::nullopt;
        items.push_back(button(name, [this, ids, name, rgb] { state_.db.setStatus(name, rgb, ids); }));
    }
    items.push_back(separator());
    items.push_back(button(QStringLiteral("Clear Status"), [this, ids] { state_.db.setStatus(std::nullopt, std::nullopt, ids); }));
    return items;
}

}  // namespace cardenor
