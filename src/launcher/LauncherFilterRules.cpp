/*
 * Turns the launcher's filter choices into values of StudyFilters: the text rows, the status
 * entries and the scan-date range. Days are kept as fixed-width texts, year first, so comparing
 * two texts compares the days. LauncherDateRules reads the bound filters afresh in each operation,
 * changes a copy and writes it back in one step. Beside the filters it keeps only the custom mode,
 * which cannot be read off the bounds alone.
 */
#include "launcher/LauncherFilterRules.h"

#include <QCalendar>

namespace cardenor {

namespace {
// Built during static initialisation, so the formatter must not be used by static objects of other
// source files.
const QString dayFormat = QStringLiteral("yyyy-MM-dd");
}

// The local day counts: 23:30 UTC on 10 March is "2024-03-11" one hour east of UTC.
QString LauncherDateFormatter::string(const QDateTime& moment) const { return string(moment.toLocalTime().date()); }

QString LauncherDateFormatter::string(const QDate& day) const
{
    return day.toString(dayFormat, QCalendar(QCalendar::System::Gregorian));
}

std::optional<QDate> LauncherDateFormatter::date(const QString& text) const
{
    // Rejects days the calendar lacks as well as malformed texts: "2024-02-30" gives none.
    const QDate day = QDate::fromString(text, dayFormat, QCalendar(QCalendar::System::Gregorian));
    if (!day.isValid()) return std::nullopt;
    return day;
}

LauncherDateFormatter launcherDateFormatter() { return {}; }

std::vector<LauncherFilterField> launcherFilterFields(bool album)
{
    const QString any = QStringLiteral("Any");
    std::vector<LauncherFilterField> fields;
    if (!album) {
        fields.push_back({QStringLiteral("Name"), any, &StudyFilters::name});
        fields.push_back({QStringLiteral("Age"), any, &StudyFilters::age});
        fields.push_back({QStringLiteral("Patient ID"), any, &StudyFilters::patientID});
    }
    fields.push_back({QStringLiteral("Modality"), QStringLiteral("e.g. NM"), &StudyFilters::modality});
    fields.push_back({QStringLiteral("Study Type"), any, &StudyFilters::type});
    if (!album) fields.push_back({QStringLiteral("Comments"), any, &StudyFilters::comments});
    return fields;
}

// No value and an empty value differ here: the first means no filter, the second is a filter for
// studies without a status.
std::vector<std::pair<QString, std::optional<QString>>> statusPickerEntries(const std::vector<QString>& statuses)
{
    std::vector<std::pair<QString, std::optional<QString>>> entries{
        {QStringLiteral("All Statuses"), std::nullopt}, {QStringLiteral("Unassigned"), QString()}};
    for (const QString& name : statuses) entries.emplace_back(name, name);
    return entries;
}

const std::array<std::array<QString, 3>, 2>& LauncherDateRules::rows()
{
    // The titles are also the keys that range, select and isActive compare, so a text changed here
    // must change there too.
    static const std::array<std::array<QString, 3>, 2> titles{{
        {QStringLiteral("All Dates"), QStringLiteral("Today"), QStringLiteral("Last Week")},
        {QStringLiteral("Last 2 Weeks"), QStringLiteral("Last Month"), QStringLiteral("Custom Range")},
    }};
    return titles;
}

LauncherDateRules::LauncherDateRules(Binding<StudyFilters> filters, LauncherClock clock)
    : filters_(std::move(filters)), clock_(std::move(clock))
{
}

QDateTime LauncherDateRules::now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }

std::pair<QString, QString> LauncherDateRules::range(const QString& title) const
{
    // Read once, so both bounds rest on the same day. The presets count today: on 2024-03-10 "Last
    // Week" starts at 2024-03-04, seven days in all.
    const QDate today = now().toLocalTime().date();
    QDate since;
    if (title == u"Today") since = today;
    else if (title == u"Last Week") since = today.addDays(-6);
    else if (title == u"Last 2 Weeks") since = today.addDays(-13);
    else if (title == u"Last Month") since = today.addMonths(-1);  // 31 March → 29 February
    else return {};
    if (!since.isValid()) since = today;
    const LauncherDateFormatter format;
    return {format.string(since), format.string(today)};
}

void LauncherDateRules::select(const QString& title)
{
    custom_ = title == u"Custom Range";
    StudyFilters filters = filters_();
    if (!custom_) {
        std::tie(filters.since, filters.until) = range(title);
    } else {
        // Both bounds are filled, since filtersChanged ends custom mode when both are empty. A
        // lone bound is kept: with only since at a future day, until becomes that day and not
        // today.
        const QString today = launcherDateFormatter().string(now());
        if (filters.since.isEmpty()) filters.since = filters.until.isEmpty() ? today : filters.until;
        if (filters.until.isEmpty()) filters.until = std::max(today, filters.since);
    }
    filters_.set(filters);
}

bool LauncherDateRules::isActive(const QString& title) const
{
    if (title == u"Custom Range") return custom_;
    // In custom mode no preset is active, even if the bounds happen to equal one.
    if (custom_) return false;
    const StudyFilters filters = filters_();
    return std::make_pair(filters.since, filters.until) == range(title);
}

void LauncherDateRules::recomputeCustom()
{
    const StudyFilters filters = filters_();
    const auto current = std::make_pair(filters.since, filters.until);
    // Custom until a preset matches; two empty bounds match "All Dates".
    custom_ = true;
    for (const auto& row : rows())
        for (const QString& title : row) {
            if (title == u"Custom Range") continue;
            if (range(title) == current) custom_ = false;
        }
}

void LauncherDateRules::filtersChanged()
{
    const StudyFilters filters = filters_();
    if (filters.since.isEmpty() && filters.until.isEmpty()) custom_ = false;
}

QDate LauncherDateRules::fromDate() const
{
    return launcherDateFormatter().date(filters_().since).value_or(now().toLocalTime().date());
}

QDate LauncherDateRules::throughDate() const
{
    return launcherDateFormatter().date(filters_().until).value_or(now().toLocalTime().date());
}

void LauncherDateRules::setFrom(const QDate& day)
{
    StudyFilters filters = filters_();
    filters.since = launcherDateFormatter().string(day);
    // An empty until sorts before any day, so it is filled too. With until at 2024-03-05, choosing
    // 2024-03-10 sets both bounds to 2024-03-10.
    if (filters.until < filters.since) filters.until = filters.since;
    filters_.set(filters);
}

void LauncherDateRules::setThrough(const QDate& day)
{
    StudyFilters filters = filters_();
    filters.until = launcherDateFormatter().string(day);
    // An empty since is never later than the chosen day, so it stays empty here, unlike until in
    // setFrom.
    if (filters.until < filters.since) filters.since = filters.until;
    filters_.set(filters);
}

}  // namespace cardenor
