#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <variant>
#include <vector>

#include "core/Date.h"

namespace cardenor {

// A failure to decode a stored record: the file or value is not of the
// form its keys define.
class CodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PlistValue;
using PlistArray = std::vector<PlistValue>;
using PlistDict = std::map<QString, PlistValue>;

// One property-list value. Booleans, integers and reals stay distinct
// kinds, as they are in the file.
class PlistValue {
public:
    enum class Kind { boolean, integer, real, string, data, date, array, dict };

    PlistValue() : value_(PlistDict{}) {}
    PlistValue(bool v) : value_(v) {}
    PlistValue(int v) : value_(std::int64_t(v)) {}
    PlistValue(std::int64_t v) : value_(v) {}
    PlistValue(double v) : value_(v) {}
    PlistValue(float v) : value_(double(v)) {}
    PlistValue(const char* v) : value_(QString::fromUtf8(v)) {}
    PlistValue(QString v) : value_(std::move(v)) {}
    PlistValue(QByteArray v) : value_(std::move(v)) {}
    PlistValue(Date v) : value_(v) {}
    PlistValue(PlistArray v) : value_(std::move(v)) {}
    PlistValue(PlistDict v) : value_(std::move(v)) {}

    Kind kind() const { return Kind(value_.index()); }

    bool isBool() const { return kind() == Kind::boolean; }
    bool isInteger() const { return kind() == Kind::integer; }
    bool isReal() const { return kind() == Kind::real; }
    bool isString() const { return kind() == Kind::string; }
    bool isData() const { return kind() == Kind::data; }
    bool isDate() const { return kind() == Kind::date; }
    bool isArray() const { return kind() == Kind::array; }
    bool isDict() const { return kind() == Kind::dict; }

    // Exact accessors: they throw CodingError when the kind differs.
    bool boolValue() const { return get<bool>("a Boolean"); }
    std::int64_t integerValue() const { return get<std::int64_t>("an integer"); }
    double realValue() const { return get<double>("a real number"); }
    const QString& stringValue() const { return get<QString>("a string"); }
    const QByteArray& dataValue() const { return get<QByteArray>("data"); }
    Date dateValue() const { return get<Date>("a date"); }
    const PlistArray& arrayValue() const { return get<PlistArray>("an array"); }
    const PlistDict& dictValue() const { return get<PlistDict>("a dictionary"); }
    PlistArray& arrayValue() { return const_cast<PlistArray&>(std::as_const(*this).arrayValue()); }
    PlistDict& dictValue() { return const_cast<PlistDict&>(std::as_const(*this).dictValue()); }

    bool operator==(const PlistValue&) const = default;

private:
    template <typename T>
    const T& get(const char* expected) const
    {
        if (const T* v = std::get_if<T>(&value_)) return *v;
        throw CodingError(std::string("Expected ") + expected);
    }

    std::variant<bool, std::int64_t, double, QString, QByteArray, Date, PlistArray, PlistDict> value_;
};

namespace PropertyList {

// Reads a binary ("bplist00") or XML property list; throws CodingError.
PlistValue read(const QByteArray& bytes);
QByteArray writeBinary(const PlistValue& value);
QByteArray writeXML(const PlistValue& value);

}  // namespace PropertyList

}  // namespace cardenor
