#pragma once

#include <stdexcept>
#include <string>

namespace cardenor {

// The one error of the system: it carries a finished, user-facing sentence.
class ImportError : public std::runtime_error {
public:
    explicit ImportError(const std::string& message) : std::runtime_error(message) {}
    explicit ImportError(const char* message) : std::runtime_error(message) {}

    std::string message() const { return what(); }
};

}  // namespace cardenor
