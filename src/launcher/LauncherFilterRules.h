#pragma once

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QDate>
#include <QDateTime>
#include <QString>

#include "database/StudyFilters.h"
#include "platform/Binding.h"

namespace cardenor {

// Day texts of the filters: "yyyy-MM-dd" in the Gregorian calendar and the
// local time zone.
struct LauncherDateFormatter {
    QString string(const QDateTime& moment) const;
    QString string(const QDate& day) const;
    // None when the text is no such day (an empty text included).
    std::optional<QDate> date(const QString& text) const;
};
LauncherDateFormatter launcherDateFormatter();

// The current moment; tests give their own.
using LauncherClock = std::function<QDateTime()>;

// One text row of the filter fields: its label, placeholder and member.
struct LauncherFilterField {
    QString label;
    QString placeholder;
    QString StudyFilters::*member;
};
// Name, Age, Patient ID, Modality, Study Type, Comments; Modality and
// Study Type alone for an album's rules. The status picker follows them
// outside album mode.
std::vector<LauncherFilterField> launcherFilterFields(bool album);
// The status picker: "All Statuses" (no filter), "Unassigned" (""), then
// each name.
std::vector<std::pair<QString, std::optional<QString>>> statusPickerEntries(const std::vector<QString>& statuses);

// The scan-date block's rules over a bound filter value: presets, the
// custom range and its two pickers. Only `since` and `until` are written.
class LauncherDateRules {
public:
    static const std::array<std::array<QString, 3>, 2>& rows();

    explicit LauncherDateRules(Binding<StudyFilters> filters, LauncherClock clock = {});

    // (since, until) of a preset at the current moment; empty texts for
    // "All Dates", "Custom Range" and any other title.
    std::pair<QString, QString> range(const QString& title) const;
    // A button press.
    void select(const QString& title);
    bool isActive(const QString& title) const;
    bool custom() const { return custom_; }
    // When the block is shown: custom unless the range is that of a preset.
    void recomputeCustom();
    // After the filters changed anywhere: both bounds empty end custom mode.
    void filtersChanged();

    // The pickers: the parsed bound, or today.
    QDate fromDate() const;
    QDate throughDate() const;
    // A "From" day after "Through" moves "Through"; a "Through" day before
    // "From" moves "From".
    void setFrom(const QDate& day);
    void setThrough(const QDate& day);

private:
    QDateTime now() const;

    Binding<StudyFilters> filters_;
    LauncherClock clock_;
    bool custom_ = false;
};

}  // namespace cardenor
