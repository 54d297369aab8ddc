#pragma once

#include <stdexcept>
#include <string>

namespace cardenor {

// The failure of a segmentation step: one finished sentence for the
// segmentation status line.
class SegmentationError : public std::runtime_error {
public:
    explicit SegmentationError(const std::string& message) : std::runtime_error(message) {}
    explicit SegmentationError(const char* message) : std::runtime_error(message) {}

    std::string message() const { return what(); }
};

}  // namespace cardenor
