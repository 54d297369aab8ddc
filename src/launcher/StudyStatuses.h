#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QColor>
#include <QString>

namespace cardenor {

struct StudyRecord;

// One built-in reading status. Its colour is written into "Studies.json"
// and under "launcher.statusColors" when the reader picks it, so these
// components must never change once released.
struct StudyStatus {
    QString name;
    std::array<double, 3> rgb;  // sRGB, 0…1

    QColor color() const { return QColor::fromRgbF(float(rgb[0]), float(rgb[1]), float(rgb[2])); }
    std::vector<double> components() const { return {rgb[0], rgb[1], rgb[2]}; }
};

// The built-in statuses in their sort order: Read (blue), Reviewed
// (purple), Pending (orange), Signed (green).
const std::array<StudyStatus, 4>& defaultStudyStatuses();

// The colour of a status that is neither stored nor built in.
inline constexpr std::array<double, 3> secondaryStatusRGB{0.557, 0.557, 0.576};
inline QColor secondaryStatusColor()
{
    return QColor::fromRgbF(float(secondaryStatusRGB[0]), float(secondaryStatusRGB[1]), float(secondaryStatusRGB[2]));
}

// The colour rule of a record's status.
namespace StatusColors {
// None without a status name (or an empty one); the stored colour when it
// holds exactly three components within 0…1; else the built-in status of
// that exact name; else the secondary grey.
std::optional<QColor> color(const StudyRecord& record);
}  // namespace StatusColors

}  // namespace cardenor
