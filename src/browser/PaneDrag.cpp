/*
 * Turns a pane drag into compact JSON and back. Decoding runs through the payload helpers one step
 * at a time; a step that fails records its error text and yields nothing, so the first failure
 * ends the decoding and the caller gets a complete value or none.
 */
#include "browser/PaneDrag.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

#include "browser/PayloadCoding.h"

namespace cardenor {

QByteArray PaneDrag::json() const
{
    const QJsonObject object{{QStringLiteral("session"), payload::uuidText(session)},
                             {QStringLiteral("paneID"), paneID}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<PaneDrag> PaneDrag::fromJSON(const QByteArray& json, QString* error)
{
    const std::optional<QJsonObject> object = payload::object(json, error);
    if (!object) return std::nullopt;
    const std::optional<QString> session = payload::uuid(*object, QStringLiteral("session"), error);
    if (!session) return std::nullopt;
    const std::optional<QJsonValue> pane = payload::member(*object, QStringLiteral("paneID"), error);
    if (!pane) return std::nullopt;
    // A JSON number is a double here: only a whole number in the range of
    // an int is a pane.
    const double number = pane->toDouble(std::numeric_limits<double>::quiet_NaN());
    // NaN differs from itself, so it fails too. 2.0 passes, 2.5 does not; the range check must
    // precede the cast, which is undefined outside int.
    if (!pane->isDouble() || number != std::trunc(number) || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return payload::fail(error, QStringLiteral("Expected an integer for \"paneID\"."));
    return PaneDrag{*session, int(number)};
}

}  // namespace cardenor
