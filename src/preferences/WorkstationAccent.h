#pragma once

#include <QString>
#include <QUuid>

#include <array>

#include "platform/ValueCoding.h"

namespace cardenor {

// A colour as red, green and blue components in 0…1.
using RGBTriple = std::array<double, 3>;

// The accent colour choices of the user interface; the raw value is also
// the display name.
enum class WorkstationAccent { green, blue, teal, purple, pink, orange, custom };

template <>
struct RawValues<WorkstationAccent> {
    static constexpr const char* typeName = "WorkstationAccent";
    static constexpr std::array<const char*, 7> values = {"Green", "Blue", "Teal", "Purple", "Pink", "Orange", "Custom"};
};

// A custom accent colour saved under a name.
struct NamedAccent {
    QUuid id;
    QString name;
    RGBTriple rgb{};

    bool operator==(const NamedAccent&) const = default;
};

}  // namespace cardenor
