/*
 * Converts between Qt's JSON values and property-list values, recursing through arrays and
 * dictionaries in both directions. Reading runs Qt's parser first and then toPlist; writing runs
 * fromPlist first and then Qt's serialiser. Parse errors and unsupported values leave as
 * CodingError. The round trip does not keep each kind: data returns as a string and a date as a
 * number, because JSON text has no mark for either.
 */
#include "platform/JsonCoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

namespace cardenor::Json {

PlistValue toPlist(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool: return PlistValue(value.toBool());
    case QJsonValue::Double: {
        // The parser keeps whole numbers without fraction or exponent as integers.
        const QVariant number = value.toVariant();
        // Integers stay on a 64-bit path because a double is exact only up to 2^53:
        // 9007199254740993 would come back as 9007199254740992.
        if (number.typeId() == QMetaType::LongLong) return PlistValue(std::int64_t(number.toLongLong()));
        return PlistValue(value.toDouble());
    }
    case QJsonValue::String: return PlistValue(value.toString());
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        PlistArray result;
        result.reserve(std::size_t(array.size()));
        for (const QJsonValue& item : array) result.push_back(toPlist(item));
        return PlistValue(std::move(result));
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        PlistDict result;
        // A null member is left out, so {"a":null,"b":1} gives a dictionary with only b.
        for (auto it = object.begin(); it != object.end(); ++it)
            if (!it.value().isNull()) result.emplace(it.key(), toPlist(it.value()));
        return PlistValue(std::move(result));
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined: break;
    }
    // Reached by a null at the top level or inside an array: [1,null] fails as a whole, since
    // dropping the element would shift those after it.
    throw CodingError("Unexpected null value");
}

QJsonValue fromPlist(const PlistValue& value)
{
    switch (value.kind()) {
    case PlistValue::Kind::boolean: return QJsonValue(value.boolValue());
    case PlistValue::Kind::integer: return QJsonValue(qint64(value.integerValue()));
    case PlistValue::Kind::real: {
        const double number = value.realValue();
        // Qt would write NaN or infinity as null, and the number would be lost on reading.
        if (!std::isfinite(number)) throw CodingError("A number is not finite");
        return QJsonValue(number);
    }
    case PlistValue::Kind::string: return QJsonValue(value.stringValue());
    case PlistValue::Kind::data: return QJsonValue(QString::fromLatin1(value.dataValue().toBase64()));
    case PlistValue::Kind::date: {
        const double seconds = value.dateValue().secondsSinceReferenceDate;
        if (!std::isfinite(seconds)) throw CodingError("A date is not finite");
        // Reads back as an integer or a real; plistCast<Date> accepts both.
        return QJsonValue(seconds);
    }
    case PlistValue::Kind::array: {
        QJsonArray array;
        for (const PlistValue& item : value.arrayValue()) array.append(fromPlist(item));
        return array;
    }
    case PlistValue::Kind::dict: {
        QJsonObject object;
        for (const auto& [key, item] : value.dictValue()) object.insert(key, fromPlist(item));
        return object;
    }
    }
    throw CodingError("Unsupported value");
}

PlistValue parse(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) throw CodingError(error.errorString().toStdString());
    // The top level must be an array or an object, although write can also produce a bare scalar.
    if (document.isArray()) return toPlist(document.array());
    if (document.isObject()) return toPlist(document.object());
    throw CodingError("Not a JSON document");
}

QByteArray write(const PlistValue& value)
{
    const QJsonValue json = fromPlist(value);
    if (json.isArray()) return QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact);
    if (json.isObject()) return QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact);
    // A bare scalar: write it as the single element of an array and strip the brackets.
    const QByteArray text = QJsonDocument(QJsonArray{json}).toJson(QJsonDocument::Compact);
    // Compact output has one bracket at each end and no line break, so ["a"] with its 5 bytes
    // gives the 3 bytes "a".
    return text.mid(1, text.size() - 2);
}

}  // namespace cardenor::Json
