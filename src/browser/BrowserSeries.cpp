/*
 * Writes a browser series as JSON drag bytes and reads it back. Both directions share the key
 * constants, which keeps them in agreement. Reading checks member by member and stops at the first
 * problem, so a caller gets either a complete item or none.
 */
#include "browser/BrowserSeries.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "browser/PayloadCoding.h"

namespace cardenor {

namespace {

const QString volumeKey = QStringLiteral("volume");
const QString referenceKey = QStringLiteral("reference");
const QString valueKey = QStringLiteral("_0");

}  // namespace

QByteArray BrowserSeries::json() const
{
    const bool volume = kind == Kind::volume;
    // Only a volume id is a UUID and goes through the UUID writer; a reference id is free text and
    // is written as it stands.
    const QJsonObject value{{valueKey, volume ? payload::uuidText(series) : series}};
    const QJsonObject object{{QStringLiteral("session"), payload::uuidText(session)},
                             {QStringLiteral("series"), QJsonObject{{volume ? volumeKey : referenceKey, value}}},
                             {QStringLiteral("fusionOnly"), fusionOnly}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<BrowserSeries> BrowserSeries::fromJSON(const QByteArray& json, QString* error)
{
    using payload::fail;
    const std::optional<QJsonObject> object = payload::object(json, error);
    if (!object) return std::nullopt;

    BrowserSeries item;
    const std::optional<QString> session = payload::uuid(*object, QStringLiteral("session"), error);
    if (!session) return std::nullopt;
    item.session = *session;

    const std::optional<QJsonValue> series = payload::member(*object, QStringLiteral("series"), error);
    if (!series) return std::nullopt;
    if (!series->isObject()) return fail(error, QStringLiteral("Expected an object for \"series\"."));
    const QJsonObject cases = series->toObject();
    const bool volume = cases.contains(volumeKey);
    // Equal answers mean that both cases are present or neither is, and both are refused. Past
    // this line exactly one exists, so volume alone tells which.
    if (volume == cases.contains(referenceKey)) return fail(error, QStringLiteral("Invalid number of keys found, expected one."));
    const QJsonValue value = cases.value(volume ? volumeKey : referenceKey);
    if (!value.isObject()) return fail(error, QStringLiteral("Expected an object for the series case."));
    if (volume) {
        const std::optional<QString> id = payload::uuid(value.toObject(), valueKey, error);
        if (!id) return std::nullopt;
        item.kind = Kind::volume;
        item.series = *id;
    } else {
        // Any string is accepted as a reference id, even an empty one, while a volume id must pass
        // the UUID reader.
        const std::optional<QJsonValue> id = payload::member(value.toObject(), valueKey, error);
        if (!id) return std::nullopt;
        if (!id->isString()) return fail(error, QStringLiteral("Expected a string for \"_0\"."));
        item.kind = Kind::reference;
        item.series = id->toString();
    }

    const std::optional<QJsonValue> fusionOnly = payload::member(*object, QStringLiteral("fusionOnly"), error);
    if (!fusionOnly) return std::nullopt;
    // Checked explicitly because toBool would quietly turn a value of another type, such as the
    // number 1, into false.
    if (!fusionOnly->isBool()) return fail(error, QStringLiteral("Expected a Boolean for \"fusionOnly\"."));
    item.fusionOnly = fusionOnly->toBool();
    return item;
}

}  // namespace cardenor
