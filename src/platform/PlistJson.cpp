/*
 * Translates between property-list values and Qt's JSON values, recursing through arrays and
 * dictionaries; parseJson and writeJson add the step from and to text. JSON has fewer types, so
 * the way back is not exact: data returns as a Base64 string, a date as a number and a whole real
 * as an integer. What cannot be translated is thrown as CodingError.
 */
#include "platform/PlistJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace cardenor {

QJsonValue plistToJson(const PlistValue& value)
{
    switch (value.kind()) {
    case PlistValue::Kind::boolean:
        return QJsonValue(value.boolValue());
    case PlistValue::Kind::integer:
        return QJsonValue(qint64(value.integerValue()));
    case PlistValue::Kind::real: {
        const double real = value.realValue();
        // Qt would write such a number as null, which jsonToPlist then drops or refuses, so it is
        // stopped here.
        if (!std::isfinite(real)) throw CodingError("A number that is not finite cannot be written as JSON");
        return QJsonValue(real);
    }
    case PlistValue::Kind::string:
        return QJsonValue(value.stringValue());
    case PlistValue::Kind::data:
        return QJsonValue(QString::fromLatin1(value.dataValue().toBase64()));
    case PlistValue::Kind::date:
        return QJsonValue(value.dateValue().secondsSinceReferenceDate);
    case PlistValue::Kind::array: {
        QJsonArray array;
        for (const PlistValue& element : value.arrayValue()) array.append(plistToJson(element));
        return QJsonValue(array);
    }
    case PlistValue::Kind::dict: {
        QJsonObject object;
        for (const auto& [key, element] : value.dictValue()) object.insert(key, plistToJson(element));
        return QJsonValue(object);
    }
    }
    return QJsonValue();
}

PlistValue jsonToPlist(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return PlistValue(value.toBool());
    case QJsonValue::Double: {
        // toInteger gives the default for anything that is not a whole
        // number within range, so compare with the real value.
        const double real = value.toDouble();
        // The lowest integer doubles as the sign of failure, so it counts as a result only when
        // the number really is -2^63. 3.0 gives the integer 3; 2.5 gives the sentinel and stays a
        // real.
        const qint64 integer = value.toInteger(std::numeric_limits<qint64>::min());
        if (integer != std::numeric_limits<qint64>::min() || real == -9223372036854775808.0)
            return PlistValue(std::int64_t(integer));
        return PlistValue(real);
    }
    case QJsonValue::String:
        return PlistValue(value.toString());
    case QJsonValue::Array: {
        PlistArray array;
        for (const QJsonValue& element : value.toArray()) array.push_back(jsonToPlist(element));
        return PlistValue(std::move(array));
    }
    case QJsonValue::Object: {
        PlistDict dict;
        const QJsonObject object = value.toObject();
        // {"a": null, "b": 1} becomes a dictionary with b alone. The test has to come before the
        // recursive call, which throws on null.
        for (auto it = object.begin(); it != object.end(); ++it)
            if (!it.value().isNull()) dict.insert_or_assign(it.key(), jsonToPlist(it.value()));
        return PlistValue(std::move(dict));
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    throw CodingError("Unexpected null value");
}

PlistValue parseJson(const QByteArray& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // Without this check a failed parse would go on as an empty document and read as an empty
    // dictionary.
    if (error.error != QJsonParseError::NoError) throw CodingError(error.errorString().toStdString());
    if (document.isArray()) return jsonToPlist(document.array());
    return jsonToPlist(document.object());
}

QByteArray writeJson(const PlistValue& value)
{
    const QJsonValue json = plistToJson(value);
    // A lone string or number passes plistToJson and is refused only at the end of this function.
    if (json.isArray()) return QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact);
    if (json.isObject()) return QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact);
    throw CodingError("Only an object or an array can be written as a JSON document");
}

}  // namespace cardenor
