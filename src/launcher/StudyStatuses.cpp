/*
 * Holds the built-in statuses and decides the colour of a record's status. The record's own
 * components are tried before the built-in table, so a stored colour wins even under a built-in
 * name.
 */
#include "launcher/StudyStatuses.h"

#include "database/StudyRecord.h"

namespace cardenor {

const std::array<StudyStatus, 4>& defaultStudyStatuses()
{
    static const std::array<StudyStatus, 4> statuses{{
        {QStringLiteral("Read"), {0.157, 0.471, 0.961}},
        {QStringLiteral("Reviewed"), {0.588, 0.361, 0.851}},
        {QStringLiteral("Pending"), {0.961, 0.561, 0.102}},
        {QStringLiteral("Signed"), {0.216, 0.702, 0.361}},
    }};
    return statuses;
}

std::optional<QColor> StatusColors::color(const StudyRecord& record)
{
    if (!record.statusName || record.statusName->isEmpty()) return std::nullopt;
    // Bad components are dropped as a whole, not clamped: {0.5, 0.5, 1.2} leads on to the lookup
    // by name.
    if (record.statusRGB && record.statusRGB->size() == 3) {
        const std::vector<double>& c = *record.statusRGB;
        const auto inRange = [](double v) { return v >= 0 && v <= 1; };  // NaN fails both
        if (inRange(c[0]) && inRange(c[1]) && inRange(c[2]))
            return QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]));
    }
    for (const StudyStatus& status : defaultStudyStatuses())
        if (status.name == *record.statusName) return status.color();
    return secondaryStatusColor();
}

}  // namespace cardenor
