#pragma once

#include <QString>
#include <QUuid>

#include <array>
#include <optional>
#include <vector>

namespace cardenor {

// A colour as red, green and blue components in 0…1.
using RGBTriple = std::array<double, 3>;

// The accent colour choices of the user interface; the raw value is also
// the display name.
enum class WorkstationAccent { green, blue, teal, purple, pink, orange, custom };

const std::vector<WorkstationAccent>& allWorkstationAccents();
QString rawValue(WorkstationAccent accent);
std::optional<WorkstationAccent> workstationAccentFromRaw(const QString& raw);

// A custom accent colour saved under a name.
struct NamedAccent {
    QUuid id;
    QString name;
    RGBTriple rgb{};

    bool operator==(const NamedAccent&) const = default;
};

}  // namespace cardenor
