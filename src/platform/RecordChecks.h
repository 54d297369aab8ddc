#pragma once

#include <cmath>
#include <string>

#include "core/Vector.h"
#include "platform/PropertyList.h"

// Checks of decoded records before they are used: a stored file may hold
// values that decode but that no writer of ours produces (NaN, a normal
// that is no unit vector). Failures throw CodingError naming the key, in
// the form of the decoders' own errors.
namespace cardenor {

[[noreturn]] inline void failCheck(const char* key, const char* reason)
{
    throw CodingError(std::string("Key \"") + key + "\": " + reason);
}

inline void checkFinite(const char* key, double value)
{
    if (!std::isfinite(value)) failCheck(key, "Not a finite number");
}

inline void checkFinite(const char* key, Float2 v)
{
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) failCheck(key, "Not a finite number");
}

inline void checkFinite(const char* key, Float3 v)
{
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) failCheck(key, "Not a finite number");
}

inline void checkFinite(const char* key, Float4 v)
{
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z) || !std::isfinite(v.w))
        failCheck(key, "Not a finite number");
}

// A finite vector of unit length within 1e-3.
inline void checkUnit(const char* key, Float3 v)
{
    checkFinite(key, v);
    const double norm = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    if (!(std::abs(norm - 1) <= 1e-3)) failCheck(key, "Not a unit vector");
}

// Runs the check of a nested record, naming its key in the failure.
template <typename Check>
void checkNested(const char* key, Check&& check)
{
    try {
        check();
    } catch (const CodingError& error) {
        throw CodingError(std::string("Key \"") + key + "\": " + error.what());
    }
}

// Runs the check of element `index` of the list under a key.
template <typename Check>
void checkElement(const char* key, std::size_t index, Check&& check)
{
    try {
        check();
    } catch (const CodingError& error) {
        throw CodingError(std::string("Key \"") + key + "\": Index " + std::to_string(index) + ": " + error.what());
    }
}

}  // namespace cardenor
