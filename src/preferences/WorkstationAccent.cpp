/*
 * Turns accent choices into their text names and back. The way back walks the list of choices and
 * compares the names rawValue gives, so an accent left out of the list could not be found by its
 * name.
 */
#include "preferences/WorkstationAccent.h"

namespace cardenor {

const std::vector<WorkstationAccent>& allWorkstationAccents()
{
    static const std::vector<WorkstationAccent> all{WorkstationAccent::green,  WorkstationAccent::blue,
                                                    WorkstationAccent::teal,   WorkstationAccent::purple,
                                                    WorkstationAccent::pink,   WorkstationAccent::orange,
                                                    WorkstationAccent::custom};
    return all;
}

QString rawValue(WorkstationAccent accent)
{
    // These strings repeat RawValues<WorkstationAccent>::values in the header, so a changed name
    // has to change in both places.
    switch (accent) {
    case WorkstationAccent::green: return QStringLiteral("Green");
    case WorkstationAccent::blue: return QStringLiteral("Blue");
    case WorkstationAccent::teal: return QStringLiteral("Teal");
    case WorkstationAccent::purple: return QStringLiteral("Purple");
    case WorkstationAccent::pink: return QStringLiteral("Pink");
    case WorkstationAccent::orange: return QStringLiteral("Orange");
    case WorkstationAccent::custom: return QStringLiteral("Custom");
    }
    return {};
}

std::optional<WorkstationAccent> workstationAccentFromRaw(const QString& raw)
{
    // The comparison is exact, including case: "Green" is found, "green" gives none.
    for (WorkstationAccent accent : allWorkstationAccents())
        if (rawValue(accent) == raw) return accent;
    return std::nullopt;
}

}  // namespace cardenor
