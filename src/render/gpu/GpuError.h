#pragma once

#include <stdexcept>
#include <string>

namespace cardenor {

// A failure reported by the GPU platform itself (EGL, shader compilation,
// program linking, a GL error after a frame), passed on with the
// platform's own text.
class GpuPlatformError : public std::runtime_error {
public:
    explicit GpuPlatformError(const std::string& message) : std::runtime_error(message) { }
};

}  // namespace cardenor
