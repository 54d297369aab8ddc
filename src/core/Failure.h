#pragma once

#include <stdexcept>
#include <string>

namespace cardenor {

// The one error of the system: it carries a finished, user-facing sentence.
// Imports throw its ImportError kind; everything else throws it as is.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
    explicit Failure(const char* message) : std::runtime_error(message) {}

    std::string message() const { return what(); }
};

}  // namespace cardenor
