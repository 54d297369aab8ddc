#pragma once

#include <array>
#include <optional>

#include <QString>

#include "launcher/LauncherLists.h"

namespace cardenor {

// The nine columns of the study table, in order.
enum class LauncherColumn { patientName, age, modality, patientID, scanDate, studyType, comment, report, status };
inline constexpr int launcherColumnCount = 9;

struct LauncherColumnSpec {
    QString title;
    std::optional<LauncherSortField> sortField;  // none: the column does not sort
    int minimum;
    int ideal;
    std::optional<int> maximum;
};

const std::array<LauncherColumnSpec, launcherColumnCount>& launcherColumns();
const LauncherColumnSpec& launcherColumn(LauncherColumn column);
// The column that sorts by the field.
LauncherColumn launcherColumn(LauncherSortField field);

// The sort a click on a sortable header gives: the column's field, reversed
// when the sort already starts with it; none for a column without one.
std::optional<LauncherSort> sortAfterHeaderClick(const LauncherSort& current, LauncherColumn column);

}  // namespace cardenor
