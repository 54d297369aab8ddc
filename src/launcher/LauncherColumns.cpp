/*
 * Keeps the study table's titles, sort fields and widths in one static table and answers lookups
 * on it. A column reaches its entry by index, a sort field by a scan, and a header click turns the
 * column's field into the next sort.
 */
#include "launcher/LauncherColumns.h"

namespace cardenor {

const std::array<LauncherColumnSpec, launcherColumnCount>& launcherColumns()
{
    using F = LauncherSortField;
    // Entries stand in the order of LauncherColumn, whose value is the index; a moved entry would
    // give columns the wrong title and field.
    static const std::array<LauncherColumnSpec, launcherColumnCount> columns{{
        {QStringLiteral("Patient Name"), F::title, 135, 180, std::nullopt},
        {QStringLiteral("Age"), F::age, 34, 45, 58},
        {QStringLiteral("Modality"), F::modality, 55, 72, std::nullopt},
        {QStringLiteral("Patient ID"), F::patientID, 60, 95, std::nullopt},
        {QStringLiteral("Scan Date"), F::date, 78, 115, std::nullopt},
        {QStringLiteral("Study Type"), F::studyType, 65, 90, std::nullopt},
        {QStringLiteral("Comment"), F::comment, 80, 115, std::nullopt},
        {QStringLiteral("Report"), F::report, 108, 130, std::nullopt},
        {QStringLiteral("Status"), F::status, 90, 108, std::nullopt},
    }};
    return columns;
}

const LauncherColumnSpec& launcherColumn(LauncherColumn column) { return launcherColumns()[std::size_t(column)]; }

LauncherColumn launcherColumn(LauncherSortField field)
{
    for (int i = 0; i < launcherColumnCount; ++i)
        if (launcherColumns()[std::size_t(i)].sortField == field) return LauncherColumn(i);
    return LauncherColumn::scanDate;
}

std::optional<LauncherSort> sortAfterHeaderClick(const LauncherSort& current, LauncherColumn column)
{
    const auto& field = launcherColumn(column).sortField;
    if (!field) return std::nullopt;
    // Only the leading key counts: a click on Age turns age ascending into descending, while
    // another header starts ascending as the single key.
    const bool same = !current.empty() && current.front().field == *field;
    return LauncherSort{{*field, same ? !current.front().ascending : true}};
}

}  // namespace cardenor
