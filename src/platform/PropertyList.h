#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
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

namespace plistdetail {

// A value on the heap with value semantics (copies copy it), so that a
// `PlistValue` stays 16 bytes: arrays of millions of numbers (the pixels
// of a cut mask) cost 16 bytes per element, not the size of a map.
template <typename T>
class Boxed {
public:
    Boxed() = default;  // empty
    explicit Boxed(T value) : value_(std::make_unique<T>(std::move(value))) {}
    Boxed(const Boxed& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    Boxed(Boxed&&) noexcept = default;  // leaves the source empty
    Boxed& operator=(const Boxed& other)
    {
        if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;

    const T& get() const { return value_ ? *value_ : empty(); }
    T& get()
    {
        if (!value_) value_ = std::make_unique<T>();
        return *value_;
    }
    friend bool operator==(const Boxed& a, const Boxed& b) { return a.get() == b.get(); }

private:
    static const T& empty()
    {
        static const T none;
        return none;
    }
    std::unique_ptr<T> value_;  // none: the empty value
};

}  // namespace plistdetail

// One property-list value. Booleans, integers and reals stay distinct
// kinds, as they are in the file.
class PlistValue {
public:
    enum class Kind { boolean, integer, real, string, data, date, array, dict };

    PlistValue() : value_(plistdetail::Boxed<PlistDict>()) {}
    PlistValue(bool v) : value_(v) {}
    PlistValue(int v) : value_(std::int64_t(v)) {}
    PlistValue(std::int64_t v) : value_(v) {}
    PlistValue(double v) : value_(v) {}
    PlistValue(float v) : value_(double(v)) {}
    PlistValue(const char* v) : value_(plistdetail::Boxed<QString>(QString::fromUtf8(v))) {}
    PlistValue(QString v) : value_(plistdetail::Boxed<QString>(std::move(v))) {}
    PlistValue(QByteArray v) : value_(plistdetail::Boxed<QByteArray>(std::move(v))) {}
    PlistValue(Date v) : value_(v) {}
    PlistValue(PlistArray v) : value_(plistdetail::Boxed<PlistArray>(std::move(v))) {}
    PlistValue(PlistDict v) : value_(plistdetail::Boxed<PlistDict>(std::move(v))) {}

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
    const QString& stringValue() const { return boxed<QString>("a string"); }
    const QByteArray& dataValue() const { return boxed<QByteArray>("data"); }
    Date dateValue() const { return get<Date>("a date"); }
    const PlistArray& arrayValue() const { return boxed<PlistArray>("an array"); }
    const PlistDict& dictValue() const { return boxed<PlistDict>("a dictionary"); }
    PlistArray& arrayValue() { return boxed<PlistArray>("an array"); }
    PlistDict& dictValue() { return boxed<PlistDict>("a dictionary"); }

    bool operator==(const PlistValue&) const = default;

private:
    template <typename T>
    const T& get(const char* expected) const
    {
        if (const T* v = std::get_if<T>(&value_)) return *v;
        throw CodingError(std::string("Expected ") + expected);
    }
    template <typename T>
    const T& boxed(const char* expected) const
    {
        return get<plistdetail::Boxed<T>>(expected).get();
    }
    template <typename T>
    T& boxed(const char* expected)
    {
        if (auto* v = std::get_if<plistdetail::Boxed<T>>(&value_)) return v->get();
        throw CodingError(std::string("Expected ") + expected);
    }

    // In the order of `Kind`.
    std::variant<bool, std::int64_t, double, plistdetail::Boxed<QString>, plistdetail::Boxed<QByteArray>, Date,
                 plistdetail::Boxed<PlistArray>, plistdetail::Boxed<PlistDict>>
        value_;
};

namespace PropertyList {

// Reads a binary ("bplist00") or XML property list; throws CodingError.
PlistValue read(const QByteArray& bytes);
QByteArray writeBinary(const PlistValue& value);
QByteArray writeXML(const PlistValue& value);

}  // namespace PropertyList

}  // namespace cardenor
