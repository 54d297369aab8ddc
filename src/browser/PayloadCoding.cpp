/*
 * Small decoding steps for JSON payloads, built to be chained. Each returns an empty optional on
 * failure and writes a message through the error pointer if there is one, so callers only test the
 * result and return. The UUID reader builds on the member lookup and passes its message on
 * untouched.
 */
#include "browser/PayloadCoding.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include "core/Uuid.h"

namespace cardenor::payload {

std::optional<QJsonObject> object(const QByteArray& json, QString* error)
{
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parse);
    if (parse.error != QJsonParseError::NoError) return fail(error, parse.errorString());
    if (!document.isObject()) return fail(error, QStringLiteral("Expected a JSON object."));
    return document.object();
}

std::optional<QJsonValue> member(const QJsonObject& object, const QString& key, QString* error)
{
    const auto found = object.constFind(key);
    // Only absence fails here: a key holding JSON null is found, and checking the type is left to
    // the caller.
    if (found == object.constEnd()) return fail(error, QStringLiteral("No value for the key \"%1\".").arg(key));
    return *found;
}

std::optional<QString> uuid(const QJsonObject& object, const QString& key, QString* error)
{
    const std::optional<QJsonValue> value = member(object, key, error);
    if (!value) return std::nullopt;
    if (!value->isString()) return fail(error, QStringLiteral("Expected a string for \"%1\".").arg(key));
    const std::optional<std::string> canonical = canonicalUuidText(value->toString().toStdString());
    if (!canonical) return fail(error, QStringLiteral("Attempted to decode a UUID from invalid UUID string."));
    return QString::fromStdString(*canonical);
}

QString uuidText(const QString& uuid)
{
    const std::optional<std::string> canonical = canonicalUuidText(uuid.toStdString());
    // Text that does not parse as a UUID is returned unchanged instead of failing.
    return canonical ? QString::fromStdString(*canonical) : uuid;
}

}  // namespace cardenor::payload
