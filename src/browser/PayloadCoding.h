#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The JSON pieces the two drag payloads share: the object itself, UUID
// members written in upper case and read in either case, and the decoding
// error text, which stays inside the process (a refused drag says nothing).
namespace cardenor::payload {

// Records the error text when asked for, and gives no value.
inline std::nullopt_t fail(QString* error, const QString& text)
{
    if (error) *error = text;
    return std::nullopt;
}

// The top-level object of the bytes.
std::optional<QJsonObject> object(const QByteArray& json, QString* error);
// A member that must be present.
std::optional<QJsonValue> member(const QJsonObject& object, const QString& key, QString* error);
// A UUID member, normalised to upper case.
std::optional<QString> uuid(const QJsonObject& object, const QString& key, QString* error);
// A UUID as written: upper case.
QString uuidText(const QString& uuid);

}  // namespace cardenor::payload
